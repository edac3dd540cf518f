#include "platform/window/controls.h"

#include "platform/process/application.h"
#include "platform/process/fontwarmup.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QTimer>
#include <QValidator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace platform {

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

} // namespace platform
