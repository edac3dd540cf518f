#include "platform/process/display.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct HeldMessage {
    QtMsgType type;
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
        const QByteArray line = NoDisplayLine(qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
        _exit(1);
    }
    const std::lock_guard<std::mutex> lock(heldMutex);
    held.push_back({type, context.category ? context.category : "", text});
}

QtMessageHandler passOn = nullptr;

std::atomic_bool sessionEnds{false};
std::atomic<bool (*)()> sessionOver{nullptr};

// The platform plugin's last words when the display goes: it ends the process with exit code 1
// right after them.
void WatchForLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("The X11 connection broke")) ||
        text.startsWith(QLatin1String("The Wayland connection"))) {
        // Qt's event thread and the main thread may both find the broken connection: one line, and
        // the other waits for the end that the first one brings.
        static std::atomic_flag told;
        if (told.test_and_set())
            for (;;)
                pause();
        const auto over = sessionOver.load();
        if (sessionEnds || (over && over())) {
            std::fflush(stdout);
            _exit(0);
        }
        static const char line[] = "kyd32: the display went away (its X server or Wayland compositor ended); "
                                   "the job, if one was armed, is not carried out\n";
        std::fwrite(line, 1, sizeof line - 1, stderr);
        std::fflush(stderr);
        _exit(DisplayLostExitCode);
    }
    // Qt hands back its own default handler when no other was installed.
    if (passOn)
        passOn(type, context, text);
}

} // namespace

void ExpectTheDisplayToGo()
{
    sessionEnds = true;
}

void TellTheEndOfTheSessionBy(bool (*over)())
{
    sessionOver = over;
}

QByteArray NoDisplayLine(const QByteArray& display, const QByteArray& waylandDisplay)
{
    if (display.isEmpty() && waylandDisplay.isEmpty())
        return "kyd32: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); start "
               "kyd32 in a desktop session or set DISPLAY to a running X server\n";
    if (display.isEmpty())
        return "kyd32: cannot connect to the Wayland display \"" + waylandDisplay +
               "\" (DISPLAY is not set); check that its compositor runs and that WAYLAND_DISPLAY names it\n";
    if (waylandDisplay.isEmpty())
        return "kyd32: cannot connect to the display \"" + display +
               "\"; check that its X server runs and that DISPLAY names it\n";
    return "kyd32: cannot connect to the display \"" + display + "\" nor to the Wayland display \"" +
           waylandDisplay + "\"; check that DISPLAY or WAYLAND_DISPLAY names a running one\n";
}

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv)
{
    const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    const std::lock_guard<std::mutex> lock(heldMutex);
    for (const HeldMessage& message : held)
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()),
                          message.text);
    held.clear();
    passOn = qInstallMessageHandler(WatchForLostDisplay);
    return application;
}

} // namespace platform
