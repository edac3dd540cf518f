#pragma once
// The program's windows: caption, style, window state, showing and closing through the close query,
// and the titles that the taskbar shows.
#include "platform/process/application.h"
#include "platform/window/events.h"

#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform {

enum class TFormStyle { Normal, StayOnTop };
enum class TWindowState { Normal, Minimized };

class TForm : public QWidget, public IMainWindow {
public:
    explicit TForm(QWidget* parent = nullptr);
    TCloseQueryEvent OnCloseQuery;

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    void SetClientSize(int width, int height);

    TFormStyle FormStyle() const { return style_; }
    // Stay-on-top brings a window that has been shown to the front as the active window; on
    // Wayland, while no window of the program has the focus, it asks for attention instead.
    void SetFormStyle(TFormStyle style);
    TWindowState WindowState() const;
    // Minimised before the first show makes the first show a minimised one.
    void SetWindowState(TWindowState state);

    void Show();  // centred the first time, then where it was; in front and active
    void Close(); // through the close query
    void Hide();  // out of sight, without the close query
    bool EverShown() const { return everShown_; }

    // Called by the application object. On Wayland the first show asks for no activation but with
    // a launcher's token.
    void ShowFirstTime() override;
    void ApplicationTitleChanged() override;

    // Runs the close query; true when the window may close.
    bool CloseQuery();

    // Whether the taskbar caption names something of the form's own now (an armed job): on Wayland
    // the window's title then carries it. Asked again whenever a button of the form is enabled or
    // disabled.
    virtual bool CaptionOnTaskbar() const { return false; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowNow(bool activate);
    void CentreOnScreen();
    void RecentreOnceFramed();
    void ApplyTitles();
    QString caption_;
    TFormStyle style_ = TFormStyle::Normal;
    bool startMinimized_ = false;
    bool everShown_ = false;
    bool centrePending_ = false; // centred by the client size until the frame is known
    bool shownOnScreen_ = false; // shown other than minimised at least once
    bool showPending_ = false;   // Show() asked, the window not on the screen yet
    std::vector<QPointer<QWidget>> hiddenWithMe_;
};

} // namespace platform
