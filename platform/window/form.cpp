#include "platform/window/form.h"

#include "platform/process/application.h"
#include "platform/window/controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace platform {

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// On Wayland a window that asks to be activated without a valid token is announced by the
// desktop (GNOME Shell: "… is ready"). A start asks nothing there: the compositor gives a new
// window the focus by its own rule. A launcher's token, where there is one, is presented by the
// toolkit at the first show.
bool QuietStart()
{
    return OnWayland() && qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN");
}

} // namespace

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setFont(WindowFont());
    QPalette p = palette();
    p.setColor(QPalette::Window, clBtnFace);
    p.setColor(QPalette::Button, clBtnFace);
    setPalette(p);
    setAutoFillBackground(true);
}

void TForm::SetCaption(const QString& caption)
{
    caption_ = caption;
    ApplyTitles();
}

void TForm::SetClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TForm::SetFormStyle(TFormStyle style)
{
    style_ = style;
    // A window still waiting on the taskbar since a minimised start stays there. A Wayland
    // compositor does not say whether it minimised the window (most show it anyway): the window
    // asks to be activated, through xdg-activation where the compositor offers it.
    if (style != TFormStyle::StayOnTop || (!shownOnScreen_ && !OnWayland()))
        return;
    // Wayland lets no program restore a window that the compositor minimised (GNOME does
    // minimise), and the boxes, the window's own there, stay hidden with it: the window is mapped
    // anew, which the compositor places and shows as a new window.
    if (OnWayland() && !QGuiApplication::focusWindow())
        hide();
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    // While none of the program's windows has the focus, an activation of its own would have no
    // input of the user's to show for it: the window asks for attention, with a token from the
    // compositor.
    if (OnWayland() && !QGuiApplication::focusWindow())
        QApplication::alert(this);
    else
        activateWindow();
}

TWindowState TForm::WindowState() const
{
    if (!everShown_)
        return startMinimized_ ? TWindowState::Minimized : TWindowState::Normal;
    return isMinimized() ? TWindowState::Minimized : TWindowState::Normal;
}

void TForm::SetWindowState(TWindowState state)
{
    if (!everShown_) {
        startMinimized_ = state == TWindowState::Minimized;
        return;
    }
    if (state == TWindowState::Minimized) {
        showPending_ = false;
        showMinimized();
    } else {
        showNormal();
    }
}

void TForm::CentreOnScreen()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // move() places the frame; before the first show its size is not known yet, so the client
    // size stands in for it and the frame is centred once the window manager has framed it.
    const QSize frame = frameGeometry().size().expandedTo(size());
    const QRect area = s->geometry();
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!isMinimized())
        shownOnScreen_ = true;
    RecentreOnceFramed();
}

void TForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    RecentreOnceFramed();
}

void TForm::RecentreOnceFramed()
{
    // The window manager's frame becomes known some time after the window is mapped. Moving an
    // iconic window would restore it, so a minimised start waits until it is first restored.
    if (!centrePending_ || !isVisible() || isMinimized() || frameGeometry().size() == size())
        return;
    centrePending_ = false;
    CentreOnScreen();
}

void TForm::Show()
{
    ShowNow(true);
}

void TForm::ShowNow(bool activate)
{
    if (!everShown_) {
        CentreOnScreen();
        centrePending_ = true;
    }
    everShown_ = true;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    if (activate)
        activateWindow();
    // A window manager that is still working through an earlier map and unmap of this window
    // may answer with the minimised state; until the window is on the screen, that answer is
    // not taken (see changeEvent).
    if (QWindow* handle = windowHandle()) {
        handle->installEventFilter(this);
        showPending_ = !handle->isExposed();
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        showPending_ = false;
    return QWidget::eventFilter(watched, event);
}

void TForm::ShowFirstTime()
{
    // On Wayland the show itself asks for no activation (Qt 6.11's would, and the one asked below
    // would then want a second token, from the compositor, with no input of the user's to show for
    // it): a start asks for one only with a launcher's token, which it presents.
    const bool wayland = OnWayland();
    if (wayland) {
        create();
        windowHandle()->setProperty("_q_showWithoutActivating", true);
    }
    if (!startMinimized_) {
        ShowNow(!QuietStart());
    } else {
        // Placed centred now, so that restoring from the taskbar shows it centred.
        CentreOnScreen();
        centrePending_ = true;
        everShown_ = true;
        ApplyTitles();
        showMinimized();
    }
    if (wayland)
        windowHandle()->setProperty("_q_showWithoutActivating", QVariant());
}

void TForm::Close()
{
    close();
}

void TForm::Hide()
{
    showPending_ = false;
    hide();
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery) {
        canClose = false;
        Guarded([&] {
            bool answer = true;
            OnCloseQuery(this, answer);
            canClose = answer;
        });
    }
    return canClose;
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window's close ends the program once the running handler has returned. Outside a
    // loop there is nothing to end, and exit() would make every later loop return at once.
    if (Application && Application->MainForm() == this && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TForm::ApplicationTitleChanged()
{
    ApplyTitles();
}

void TForm::ApplyTitles()
{
    const bool main = Application && Application->MainForm() == this;
    if (!main) {
        setWindowTitle(caption_);
        return;
    }
    // The taskbar names the program by the application title: it is the icon name always, and the
    // title while minimised; the caption bar of the shown window keeps the form's caption.
    const QString title = Application->Title();
    setWindowIconText(title);
    // Wayland knows no icon name, and its compositors may show a window asked to start minimised
    // as a normal one: while the taskbar caption names the form's own (a job armed), the window's
    // title carries it.
    const bool taskbarButton =
        WindowState() == TWindowState::Minimized || (OnWayland() && CaptionOnTaskbar());
    setWindowTitle(taskbarButton ? title : caption_);
}

void TForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isVisible() && !isMinimized())
        shownOnScreen_ = true;
    if (showPending_ && isVisible() && isMinimized()) {
        // Not the user: a window that has not been on the screen since it was shown cannot
        // have been minimised by hand. Ask again once this change has been handled.
        QTimer::singleShot(0, this, [this] {
            if (showPending_ && isVisible() && isMinimized())
                Show();
        });
    }
    ApplyTitles();
    if (!Application || Application->MainForm() != this)
        return;
    // The other windows of the program go to the taskbar with the main window and come back with it.
    if (isMinimized()) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && dynamic_cast<TForm*>(w)) {
                hiddenWithMe_.push_back(w);
                w->hide();
            }
    } else {
        for (const QPointer<QWidget>& w : hiddenWithMe_)
            if (w)
                w->show();
        hiddenWithMe_.clear();
    }
}

} // namespace platform
