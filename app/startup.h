#pragma once
#include <QString>

// The program: refuses a second instance, creates the main window (the About window waits for the
// first "?"), runs the message loop until the main window closes, and returns 0. Without a display it
// ends the process with exit code 1 instead, and with 2 when the display goes away while it runs.
int Kyd32Main(int argc, char** argv);

// The application title before the program sets one: the program file's name without its folder,
// cut at its first full stop, the first letter kept and the others in lower case.
QString DefaultTitle(const QString& programPath);
