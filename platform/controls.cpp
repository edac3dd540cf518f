#include "platform/controls.h"

#include "platform/application.h"
#include "platform/clock.h"
#include "platform/fontwarmup.h"
#include "platform/tickphase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QValidator>
#include <QWindow>
#include <limits>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// A handler that Qt calls: through Guarded, so nothing escapes into Qt's event loop.
void RaiseFromQt(const TNotifyEvent& handler, QObject* sender)
{
    Guarded([&] {
        if (handler)
            handler(sender);
    });
}

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QFont WindowFont(bool bold)
{
    // The classic dialog font first; the metric-compatible and the common sans with Cyrillic next.
    static const QStringList wanted{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("DejaVu Sans")};
    static const QStringList families = [] {
        const QString installed = FirstInstalledFamily(wanted);
        return installed.isEmpty() ? wanted : QStringList{installed};
    }();
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

ApplicationFontScope::ApplicationFontScope(const QFont& font) : saved_(QApplication::font())
{
    QApplication::setFont(font);
}

ApplicationFontScope::~ApplicationFontScope()
{
    QApplication::setFont(saved_);
}

TButton::TButton(QWidget* parent, const QString& caption) : QPushButton(caption, parent)
{
    // Enter presses the button that has the focus, as Space does; the focused button looks the default.
    setAutoDefault(true);
    // Qt delivers no click for a disabled button, as the user cannot click one.
    connect(this, &QPushButton::clicked, this, [this] { RaiseFromQt(OnClick, this); });
}

void TButton::SetEnabled(bool enabled)
{
    // The window's focus, whether or not the window is active now.
    if (!enabled && heir_ && window()->focusWidget() == this && heir_->isEnabled())
        heir_->setFocus(Qt::OtherFocusReason);
    disabling_ = !enabled;
    setEnabled(enabled);
    disabling_ = false;
    if (auto* form = dynamic_cast<TForm*>(window()))
        form->ApplicationTitleChanged();
    if (enabled && heir_ && heir_->awaitingHeir_) {
        heir_->awaitingHeir_ = false;
        if (window()->focusWidget() == heir_)
            setFocus(Qt::OtherFocusReason);
    }
}

bool TButton::focusNextPrevChild(bool next)
{
    // Qt asks this of a button that is being disabled while it has the focus. The focus waits here
    // for the heir, or, when no heir comes within the handler, moves on as usual.
    if (!disabling_ || !heir_)
        return QPushButton::focusNextPrevChild(next);
    awaitingHeir_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!std::exchange(awaitingHeir_, false) || window()->focusWidget() != this)
            return;
        if (!focusNextChild())
            clearFocus();
    });
    return true;
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

namespace {

// Qt's own length limit cuts what does not fit; an invalid text is refused whole instead.
class FitsInField : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return input.size() > TEdit::MaxLength ? Invalid : Acceptable;
    }
};

} // namespace

TEdit::TEdit(QWidget* parent, const QString& text) : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
    // Not through QLineEdit's own constructor: that lays the text out in the application's default
    // font before the field takes its parent's, loading a font that nothing shows.
    setText(text);
    setValidator(new FitsInField(this));
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (settingFromCode_)
            return;
        RaiseFromQt(OnChange, this);
    });
    // After the input event: a box opened inside the field's own change would run under it.
    connect(
        this, &QLineEdit::inputRejected, this, [this] { RaiseFromQt(OnTooLong, this); },
        Qt::QueuedConnection);
}

void TEdit::SetText(const QString& text)
{
    if (text.size() > MaxLength)
        throw std::length_error("text does not fit the field");
    if (text == this->text())
        return;
    settingFromCode_ = true;
    setText(text);
    settingFromCode_ = false;
    // setText() leaves the cursor at the end, which scrolls a text wider than the field to its end.
    setCursorPosition(0);
    if (OnChange)
        OnChange(this);
}

TRadioGroup::TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items, int itemIndex)
    : QGroupBox(caption, parent), index_(-1)
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_.addButton(button, i);
        // Each item tells its group, also where it is heard alone.
        button->setAccessibleDescription(caption);
        buttons_.push_back(button);
        button->installEventFilter(this);
    }
    // The stored value is set before any handler is bound, so loading it runs nothing.
    if (itemIndex >= 0 && itemIndex < Count()) {
        index_ = itemIndex;
        buttons_[static_cast<std::size_t>(itemIndex)]->setChecked(true);
    }
    connect(&group_, &QButtonGroup::idToggled, this,
            [this](int id, bool checked) { UserToggled(id, checked); });
    TabStopOnSelected();
}

void TRadioGroup::TabStopOnSelected()
{
    // The tab chain enters the group on its selected item (the first while none is) and never
    // passes through the others: a screen reader would announce each item it passed.
    for (int i = 0; i < Count(); ++i) {
        const bool stop = i == index_ || (index_ < 0 && i == 0);
        buttons_[static_cast<std::size_t>(i)]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void TRadioGroup::UserToggled(int id, bool checked)
{
    // From code the index is stored before the button is checked, so this sees no change.
    if (!checked || id == index_)
        return;
    index_ = id;
    TabStopOnSelected();
    RaiseFromQt(OnClick, this);
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= Count())
        index = Count() - 1;
    if (index == index_)
        return;
    if (index < 0) {
        index_ = -1;
        group_.setExclusive(false);
        for (auto* button : buttons_)
            button->setChecked(false);
        group_.setExclusive(true);
        TabStopOnSelected();
        return;
    }
    index_ = index;
    TabStopOnSelected();
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
    if (OnClick)
        OnClick(this);
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    // The keyboard enters the group on its selected item, wherever the tab chain enters it.
    if (event->type() == QEvent::FocusIn && index_ >= 0 && watched != ItemButton(index_)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            ItemButton(index_)->setFocus(reason);
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

QString TRadioGroup::Item(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return buttons_[static_cast<std::size_t>(index)]->text();
}

void TRadioGroup::ArrangeItems()
{
    // One column spread evenly over the area under the caption.
    const int top = 15;
    const int left = 9;
    const int rowHeight = (height() - top - 4) / std::max(1, Count());
    for (int i = 0; i < Count(); ++i)
        buttons_[static_cast<std::size_t>(i)]->setGeometry(left, top + i * rowHeight, width() - left - 4,
                                                           rowHeight);
}

TCheckBox::TCheckBox(QWidget* parent, const QString& caption, bool checked) : QCheckBox(caption, parent)
{
    setChecked(checked);
}

TLabel::TLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent)
{
    ApplyColours();
}

void TLabel::SetColor(const QColor& color)
{
    color_ = color;
    ApplyColours();
}

void TLabel::SetFontColor(const QColor& color)
{
    fontColor_ = color;
    ApplyColours();
}

void TLabel::SetTransparent(bool transparent)
{
    setAutoFillBackground(!transparent);
}

void TLabel::ApplyColours()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color_);
    p.setColor(QPalette::WindowText, fontColor_);
    setPalette(p);
}

TPanel::TPanel(QWidget* parent, TBevel outer, TBevel inner) : QFrame(parent), outer_(outer), inner_(inner) {}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect().adjusted(0, 0, -1, -1);
    auto bevel = [&](TBevel kind) {
        if (kind == TBevel::None)
            return;
        const QColor topLeft = kind == TBevel::Raised ? clWhite : clGray;
        const QColor bottomRight = kind == TBevel::Raised ? clGray : clWhite;
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(outer_);
    bevel(inner_);
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (enabled)
        StartPeriod();
    else
        timer_.stop();
}

void TTimer::StartPeriod()
{
    period_ = wallClock_ ? PhasedPeriod(wallClock_->Now(), interval_) : interval_;
    timer_.start(period_, Qt::PreciseTimer, this);
}

void TTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId())
        return QObject::timerEvent(event);
    // A handler that leaves the timer running gets the next period in phase too.
    if (wallClock_)
        StartPeriod();
    RaiseFromQt(OnTimer, this);
}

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
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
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
    if (!startMinimized_)
        return Show();
    // Placed centred now, so that restoring from the taskbar shows it centred.
    CentreOnScreen();
    centrePending_ = true;
    everShown_ = true;
    ApplyTitles();
    showMinimized();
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
