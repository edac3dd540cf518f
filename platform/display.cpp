/*
 * Opens the display by building the QApplication while Qt's messages are held back, then hands
 * them on to the earlier handler. A fatal message meanwhile ends the process with one line on
 * stderr instead.
 */
#include "platform/display.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct HeldMessage {
    QtMsgType type;
    // A copy, since the context's pointer need not outlive the handler call.
    std::string category;
    QString text;
};

// Qt may write from a thread of its own meanwhile.
std::mutex heldMutex;
std::vector<HeldMessage> held;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt's own fatal here is the platform plugin's: no display. It would abort after it.
    if (type == QtFatalMsg) {
        const QByteArray line = NoDisplayLine(qgetenv("DISPLAY"));
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        // _exit runs no exit handlers and flushes no streams, so the line is pushed out first.
        std::fflush(stderr);
        _exit(1);
    }
    const std::lock_guard<std::mutex> lock(heldMutex);
    held.push_back({type, context.category ? context.category : "", text});
}

} // namespace

QByteArray NoDisplayLine(const QByteArray& display)
{
    if (display.isEmpty())
        return "kyd32: no display to show the window on (DISPLAY is not set); start kyd32 in a desktop "
               "session or set DISPLAY to a running X server\n";
    return "kyd32: cannot connect to the display \"" + display +
           "\"; check that its X server runs and that DISPLAY names it\n";
}

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv)
{
    const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    // Restored before the replay: otherwise each message would return to HoldMessage, which would
    // wait for heldMutex, locked below by this same thread.
    qInstallMessageHandler(previous);
    const std::lock_guard<std::mutex> lock(heldMutex);
    for (const HeldMessage& message : held)
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()),
                          message.text);
    held.clear();
    return application;
}

} // namespace platform
