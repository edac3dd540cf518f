#pragma once
// The signals that ask a program to end (SIGTERM when the system ends the session, SIGHUP when the
// terminal goes, SIGINT for Ctrl+C), handled in the event loop rather than inside the signal
// handler, where almost nothing may be done.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class EndSignals : public QObject {
public:
    // Call first thing in main: from here on the signals are noted, not acted on by the system.
    static void Catch();
    // onEnd runs once, from the event loop, when one of the signals has come (also one noted before
    // this was made); it is expected to end the program. Needs the application object.
    explicit EndSignals(std::function<void()> onEnd);
    ~EndSignals() override;

private:
    std::function<void()> onEnd_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform
