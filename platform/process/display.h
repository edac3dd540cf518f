#pragma once
// The display the windows go to. Without one the platform plugin would abort with a core dump
// after several lines of its own; the program says what is missing in one line instead.
#include <QApplication>
#include <QByteArray>
#include <memory>

namespace platform {

// The line for standard error when the display cannot be opened; display is $DISPLAY and
// waylandDisplay $WAYLAND_DISPLAY.
QByteArray NoDisplayLine(const QByteArray& display, const QByteArray& waylandDisplay);

// The exit code when the display goes away while the program runs.
constexpr int DisplayLostExitCode = 2;

// The session ends (the desktop said so, or its session manager left the bus): the display going
// away from now on is the end of the session, and the program then ends with exit code 0 and no
// line, as at any other end of the session. Safe from any thread.
void ExpectTheDisplayToGo();

// How the end of the session is told when the display goes and nothing said so before: over() is
// asked then, from whichever thread found the display gone, and true counts as the end of the
// session (above).
void TellTheEndOfTheSessionBy(bool (*over)());

// Makes the application object. Qt's messages are held back meanwhile: when no display can be
// opened, only NoDisplayLine is written and the process ends with exit code 1; otherwise the held
// messages go out as they would have. Should the display go away later, one line says so and the
// process ends with DisplayLostExitCode.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv);

} // namespace platform
