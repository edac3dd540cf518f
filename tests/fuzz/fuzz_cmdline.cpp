// The whole command-line reading of the main window's creation, headless, on any argument list
// (arguments split at NUL bytes, read as the local 8-bit encoding).
#include "fuzzfakes.h"
#include "kyd1/kyd1.h"
#include "platform/process/application.h"

#include <QApplication>
#include <cstdint>
#include <cstdlib>

namespace {
QApplication* app = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList arguments;
    for (const QByteArray& a :
         QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\0'))
        arguments << QString::fromLocal8Bit(a);
    if (arguments.size() > 32)
        return 0;

    fuzz::Clock clock;
    clock.Set(size > 0 ? data[0] % 24 : 12, 30, 0);
    fuzz::Dialogs dialogs;
    fuzz::SessionEnd sessionEnd;
    fuzz::PermissionCheck permission;
    platform::TApplication application(dialogs);
    application.SetTitle(QStringLiteral("Exit from Win-95"));
    TForm1 form(TForm1Services{clock, dialogs, sessionEnd, permission, platform::TimeFormat{}}, arguments);

    const bool start = form.Button1->Enabled(), stop = form.Button2->Enabled();
    if (start && stop)
        std::abort(); // never both between two events
    if (form.AutoStart == 1 && (form.ParamJob < 0 || form.RG1->ItemIndex() < 0))
        std::abort();
    if (form.AutoStart == 0 && (form.RG1->ItemIndex() != 3 || form.EditDT->Text() != QStringLiteral("17:01")))
        std::abort(); // an incomplete job changes no setting
    if (!sessionEnd.requests.empty())
        std::abort(); // nothing fires while the window is made
    if (dialogs.shown.size() > 1)
        std::abort();
    return 0;
}
