#include "platform/boxes/dialogs.h"

#include "platform/process/application.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <vector>

namespace platform {

namespace {

// On Wayland a window without a parent has no place among the program's others: the compositor
// may open the box under the main window, which the modal box then keeps from taking clicks. A box
// of the main window's stays above it there. On X11 the box stays the screen's, centred on it.
QWidget* Owner()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !Application)
        return nullptr;
    return dynamic_cast<QWidget*>(Application->MainForm());
}

// A message box centred on the screen with its frame. Qt places a box by its client area and a
// guess at the frame; the window manager frames the box before it is first shown on the screen,
// and need not move it then, so the box centres itself at its first paint.
class TMessageBox : public QMessageBox {
public:
    TMessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons)
        : QMessageBox(icon, caption, QString(), buttons, Owner())
    {
        setObjectName(QStringLiteral("kyd32box"));
        Open().emplace_back(this);
        id_ = Next()++;
        // The text is shown as built: what the user typed is never read as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
    }

    ~TMessageBox() override { std::erase(Open(), this); }
    TMessageBox(const TMessageBox&) = delete;
    TMessageBox& operator=(const TMessageBox&) = delete;

    // The boxes open now, the last opened last.
    static std::vector<TMessageBox*>& Open()
    {
        static std::vector<TMessageBox*> open;
        return open;
    }
    // The id of the next box.
    static BoxId& Next()
    {
        static BoxId next = 1;
        return next;
    }
    BoxId Id() const { return id_; }

    // Closes the box whatever it holds; a box taken away has no clicked button.
    void TakeAway()
    {
        holdMs_ = 0;
        reject();
    }

    // Takes no answer until ms after the box is first painted, that is on the screen.
    void HoldAnswers(int ms)
    {
        holdMs_ = ms;
        for (QAbstractButton* button : buttons())
            button->setEnabled(false);
    }

protected:
    void moveEvent(QMoveEvent* event) override
    {
        QMessageBox::moveEvent(event);
        CentreOnceFramed();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QMessageBox::paintEvent(event);
        CentreOnceFramed();
        if (holdMs_ > 0 && !holding_) {
            holding_ = true;
            QTimer::singleShot(holdMs_, this, &TMessageBox::TakeAnswers);
        }
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (holdMs_ > 0) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    void CentreOnceFramed()
    {
        // The window's own margins: the widget's copy is updated only when the box moves.
        QWindow* window = windowHandle();
        if (!centrePending_ || !window || !window->isExposed() || !window->screen())
            return;
        const QMargins frame = window->frameMargins();
        if (frame.isNull())
            return;
        centrePending_ = false;
        const QRect area = window->screen()->geometry();
        const QSize outer = size().grownBy(frame);
        window->setPosition(area.x() + (area.width() - outer.width()) / 2 + frame.left(),
                            area.y() + (area.height() - outer.height()) / 2 + frame.top());
    }
    void TakeAnswers()
    {
        // Input that came while held is delivered first, while it can still answer nothing.
        QCoreApplication::processEvents();
        holdMs_ = 0;
        for (QAbstractButton* button : buttons())
            button->setEnabled(true);
        // Disabled, the default button lost the focus that Enter goes to.
        if (QPushButton* ok = defaultButton())
            ok->setFocus();
    }

    BoxId id_ = 0;
    bool centrePending_ = true;
    int holdMs_ = 0;
    bool holding_ = false;
};

// A box with one "OK" that Enter, Escape and the close box all press.
void OkBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    TMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

// "OK" (default) and "Cancel", answered after holdMs; true only for "OK".
bool Confirm(const QString& text, int holdMs)
{
    TMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    if (holdMs > 0)
        box.HoldAnswers(holdMs);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Ok);
}

} // namespace

void QtDialogs::ErrorBox(const QString& text)
{
    OkBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void QtDialogs::WarningBox(const QString& text)
{
    OkBox(QMessageBox::Warning, QStringLiteral("Warning"), text);
}

bool QtDialogs::ConfirmBox(const QString& text)
{
    return Confirm(text, 0);
}

bool QtDialogs::HeldConfirmBox(const QString& text)
{
    return Confirm(text, kConfirmHoldMs);
}

void QtDialogs::PlainBox(const QString& caption, const QString& text)
{
    OkBox(QMessageBox::NoIcon, caption, text);
}

void QtDialogs::ExceptionBox(const QString& caption, const QString& text)
{
    OkBox(QMessageBox::Critical, caption, text);
}

BoxId QtDialogs::NextBox() const
{
    return TMessageBox::Next();
}

void QtDialogs::CloseBox(BoxId box)
{
    for (TMessageBox* open : TMessageBox::Open()) {
        if (open->Id() == box) {
            open->TakeAway();
            return;
        }
    }
}

} // namespace platform
