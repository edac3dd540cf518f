#pragma once
// The application object: title (the taskbar caption), the main window, the message loop, and the
// default error display for exceptions that escape a handler.
#include <QString>
#include <functional>
#include <stdexcept>

namespace platform {

// Where the default error display shows an exception that escaped a handler (the dialogs).
class IExceptionDisplay {
public:
    virtual ~IExceptionDisplay() = default;
    // The default error display: stop icon, one "OK".
    virtual void ExceptionBox(const QString& caption, const QString& text) = 0;
};

// What the application object asks of its main window.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    // Shown when the loop starts (minimised when it was set so).
    virtual void ShowFirstTime() = 0;
    // The taskbar caption changed.
    virtual void ApplicationTitleChanged() = 0;
};

// A text that is not a time or a number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TApplication {
public:
    explicit TApplication(IExceptionDisplay& exceptions);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    QString Title() const { return title_; }
    void SetTitle(const QString& title);

    // The first form made main closes the program when it closes.
    IMainWindow* MainForm() const { return mainForm_; }
    void SetMainForm(IMainWindow* form);

    // Shows the main form (minimised when it was set so) and runs the loop until it closes. A later
    // run leaves the window as it is: it was brought back with a box, and is not minimised again.
    int Run();

    // The default error display: the message in a box captioned with the title.
    void ShowException(const std::exception& error);
    static QString ErrorText(const QString& message);

private:
    IExceptionDisplay& exceptions_;
    QString title_;
    IMainWindow* mainForm_ = nullptr;
    bool ran_ = false;
};

// The one application object of the process (null before it exists).
extern TApplication* Application;

// Runs code that Qt calls into: an exception that escapes it ends it and is shown by the default
// error display, so exceptions never cross Qt's event loop.
void Guarded(const std::function<void()>& handler);

} // namespace platform
