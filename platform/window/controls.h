#pragma once
// Controls with the event rules the program relies on:
// - setting a value from code runs the change handler at once, before the setter returns, and only
//   when the value really changes; a radio group runs nothing for "no item";
// - a button's Click() from code runs OnClick even while the button is disabled, while the user
//   cannot click a disabled button;
// - handlers called from Qt (user input, timer) run through Guarded(), so an exception that escapes
//   them reaches the default error display and never Qt's event loop; called from code they
//   propagate to the caller like any other call.
#include "platform/window/events.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <vector>

namespace platform {

// The colours of the classic desktop.
inline const QColor clBtnFace{192, 192, 192};
inline const QColor clSilver{192, 192, 192};
inline const QColor clGray{128, 128, 128};
inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clRed{255, 0, 0};

// The window font: an 8-point sans at 96 dpi (11 pixels), regular or bold.
QFont WindowFont(bool bold = false);

// Makes font the application's default while it lives, and puts the old one back. A line edit lays
// out its empty text in the application's default font before it takes its parent's; while a window
// of line edits is built in its own font, this spares loading a font that nothing shows.
class ApplicationFontScope {
public:
    explicit ApplicationFontScope(const QFont& font);
    ~ApplicationFontScope();
    ApplicationFontScope(const ApplicationFontScope&) = delete;
    ApplicationFontScope& operator=(const ApplicationFontScope&) = delete;

private:
    QFont saved_;
};

class TButton : public QPushButton {
public:
    TButton(QWidget* parent, const QString& caption);
    TNotifyEvent OnClick;
    void Click();
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled);
    // The button that takes the keyboard focus when this one, having it, becomes unavailable. An
    // heir still unavailable then takes it as soon as it becomes available within the same handler,
    // so that the focus never passes through the controls in between.
    void SetFocusHeir(TButton* heir) { heir_ = heir; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    TButton* heir_ = nullptr;
    bool disabling_ = false;
    bool awaitingHeir_ = false;
};

// An edit field holds at most MaxLength characters. Input that would not fit (typed, pasted or
// dropped) is refused whole, never cut: the text stays as it was and OnTooLong runs once the
// input is over. Code must not set a text that does not fit (std::length_error).
class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent, const QString& text = {});
    static constexpr int MaxLength = 32767;
    TNotifyEvent OnChange;
    TNotifyEvent OnTooLong;
    QString Text() const { return text(); }
    void SetText(const QString& text);

private:
    bool settingFromCode_ = false;
};

class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items, int itemIndex);
    TNotifyEvent OnClick;
    int ItemIndex() const { return index_; }
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QString Item(int index) const;
    QRadioButton* ItemButton(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    // Places the items in one column over the client area; call after the group has its size.
    void ArrangeItems();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UserToggled(int id, bool checked);
    void TabStopOnSelected();
    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
    int index_;
};

class TCheckBox : public QCheckBox {
public:
    TCheckBox(QWidget* parent, const QString& caption, bool checked);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

class TLabel : public QLabel {
public:
    TLabel(QWidget* parent, const QString& caption);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color);
    // An opaque label fills its rectangle with its colour; a transparent one does not.
    void SetTransparent(bool transparent);

private:
    void ApplyColours();
    QColor color_ = clBtnFace;
    QColor fontColor_ = clBlack;
};

enum class TBevel { None, Lowered, Raised };

class TPanel : public QFrame {
public:
    TPanel(QWidget* parent, TBevel outer, TBevel inner);
    TBevel BevelOuter() const { return outer_; }
    TBevel BevelInner() const { return inner_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBevel outer_;
    TBevel inner_;
};

class TGroupBox : public QGroupBox {
public:
    TGroupBox(QWidget* parent, const QString& caption) : QGroupBox(caption, parent) {}
};

} // namespace platform
