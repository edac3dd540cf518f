// The main window's layout, control by control, and its keyboard order.
#include "About/About.h"
#include "form_fixture.h"

#include <QApplication>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Compares the main window with a table of its controls, then drives it with Tab, Return, Enter
// and Escape. The tests get a form from the fixture's Make, bring it into a state with Arm or
// PressStart, and read the result from the focus, status(), the About window and the boxes shown.
// TextOf lets one table hold several kinds of widget: it returns the caption, title or contents,
// and an empty string for a kind it does not know.
QString TextOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return {};
}

} // namespace

// The window is built in its own font; the message boxes and tooltips keep the desktop's.
TEST_F(Form1Test, MakingTheWindowLeavesTheApplicationFontAlone)
{
    // Taken before Make, since the point is that building the window does not change it.
    const QFont before = QApplication::font();
    Make({"job=exit", "typedt=1", "dt=45"});
    EXPECT_EQ(QApplication::font(), before);
    EXPECT_EQ(form->EditDT->font(), WindowFont());
    EXPECT_EQ(form->Edit1->font(), WindowFont(true));
}

TEST_F(Form1Test, LayoutMatchesTheTable)
{
    Make();
    // Places are relative to the parent in the same row, as geometry() gives them, and they have
    // to fit together. In Panel1 the first group ends at 1 + 162 = 163, where the second starts;
    // that one ends at 163 + 39 = 202, where Panel2 starts and runs to 236, one pixel short of the
    // panel's 237.
    const struct {
        QWidget* control;
        QWidget* parent;
        QRect place;
        const char* text;
        bool bold;
    } table[] = {
        {form->Panel1, form.get(), {0, 0, 524, 237}, "", false},
        {form->GroupBox1, form->Panel1, {1, 1, 522, 162}, "Настройка : ", true},
        {form->Panel2, form->Panel1, {1, 202, 522, 34}, "", false},
        {form->GroupBox2, form->Panel1, {1, 163, 522, 39}, "Выполнение : ", true},
        {form->Panel3, form->GroupBox1, {2, 15, 518, 106}, "", true},
        {form->RG1, form->Panel3, {2, 2, 311, 102}, "Время : ", false},
        {form->RG2, form->Panel3, {313, 2, 203, 102}, "Задание : ", true},
        {form->CheckBox1,
         form->GroupBox1,
         {8, 120, 313, 17},
         "Делать запрос на подтверждение выхода из Win-95",
         false},
        {form->Label1, form->GroupBox1, {8, 140, 33, 13}, "DT = ", true},
        {form->EditDT, form->GroupBox1, {48, 136, 73, 21}, "17:01", false},
        {form->Label3, form->GroupBox2, {16, 16, 47, 13}, "Старт : ", true},
        {form->Edit1, form->GroupBox2, {80, 12, 65, 21}, "", true},
        {form->Label4, form->GroupBox2, {232, 16, 127, 13}, "Время выполнения : ", true},
        {form->Edit2, form->GroupBox2, {376, 12, 65, 21}, "", true},
        {form->Button1, form->Panel2, {4, 4, 61, 25}, "Старт", false},
        {form->Button2, form->Panel2, {72, 4, 65, 25}, "Стоп", false},
        {form->Label2, form->Panel2, {144, 8, 177, 13}, "Сейчас : 16:42:13   14.12.2026", false},
        {form->Button3, form->Panel2, {344, 4, 123, 25}, "Закрыть программу", false},
        {form->Button4, form->Panel2, {488, 4, 27, 25}, "?", false},
    };
    for (const auto& row : table) {
        // Rows have no name of their own, so the trace tells them apart by text and class.
        SCOPED_TRACE(TextOf(row.control).toStdString() + " " + row.control->metaObject()->className());
        EXPECT_EQ(row.control->parentWidget(), row.parent);
        EXPECT_EQ(row.control->geometry(), row.place);
        EXPECT_EQ(TextOf(row.control), QString::fromUtf8(row.text));
        EXPECT_EQ(row.control->font().bold(), row.bold);
        // pixelSize() is -1 for a font set in points, so this also checks that the size was given
        // in pixels and does not follow the screen's resolution.
        EXPECT_EQ(row.control->font().pixelSize(), 11);
    }

    EXPECT_EQ(form->windowTitle(), "Выход из Win-95");
    EXPECT_EQ(form->size(), QSize(524, 237));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()); // fixed size
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);

    const QStringList times = {"Интерпретировать поле DT, как часы (чч:мм)",
                               "Интерпретировать поле DT, как таймер (минуты)", "Выполнить сразу",
                               "Заморозить"};
    const QStringList jobs = {"Выход из Windows", "Перезагрузка Windows", "Перезагрузка Компьютера"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->RG1->Item(i), times[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form->RG2->Item(i), jobs[i]);
    // One column: each item below the one before, all at the same left edge.
    for (int i = 1; i < 4; ++i) {
        EXPECT_GT(form->RG1->ItemButton(i)->y(), form->RG1->ItemButton(i - 1)->y());
        EXPECT_EQ(form->RG1->ItemButton(i)->x(), form->RG1->ItemButton(0)->x());
    }

    EXPECT_FALSE(form->Edit1->isEnabled());
    EXPECT_FALSE(form->Edit2->isEnabled());
    // The field is disabled, so the colours of the Disabled group are the ones it is drawn with.
    EXPECT_EQ(form->Edit1->palette().color(QPalette::Disabled, QPalette::Base), clSilver);
    // The mask leaves out the vertical flags, which are not part of this check.
    EXPECT_EQ(form->Label2->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_TRUE(form->Label2->autoFillBackground()); // opaque
    EXPECT_EQ(form->Button3->toolTip(), "Прервать выполнение задания и  закрыть эту программу");
    EXPECT_TRUE(form->Button1->toolTip().isEmpty()); // its hint is never shown
    EXPECT_EQ(form->Panel2->BevelOuter(), TBevel::Lowered);
    EXPECT_EQ(form->Panel3->BevelInner(), TBevel::Lowered);
    for (QPushButton* b : {form->Button1, form->Button2, form->Button3, form->Button4})
        EXPECT_FALSE(b->isDefault()); // no default button
}

TEST_F(Form1Test, TabOrderPassesOverDisabledControls)
{
    Make();
    form->show();
    // Without an active window there is no focus widget, and both the check below and the key
    // clicks rely on one.
    ASSERT_TRUE(Activate(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->CheckBox1); // the first that can take the focus

    // Presses Tab from wherever the focus is and lists where it lands. Seven controls can take the
    // focus in either state, so the eighth press shows that the order wraps round: starting on
    // CheckBox1, the list begins and ends with EditDT.
    auto order = [&] {
        std::vector<QWidget*> seen;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.push_back(QApplication::focusWidget());
        }
        return seen;
    };
    // Idle: Stop is disabled and passed over; the radio groups take the focus on their selected item.
    EXPECT_EQ(order(), (std::vector<QWidget*>{form->EditDT, form->RG1->ItemButton(3),
                                              form->RG2->ItemButton(0), form->Button1, form->Button3,
                                              form->Button4, form->CheckBox1, form->EditDT}));
    // Armed: Start is passed over, Close program comes before Stop.
    form->RG1->SetItemIndex(0);
    // Later than the 16:42:13 on the fixture's clock, so the job stays armed and does not come
    // due.
    form->EditDT->SetText("23:00");
    PressStart();
    // The expected list counts from CheckBox1, so the focus goes back there first.
    form->CheckBox1->setFocus();
    EXPECT_EQ(order(), (std::vector<QWidget*>{form->EditDT, form->RG1->ItemButton(0),
                                              form->RG2->ItemButton(0), form->Button3, form->Button2,
                                              form->Button4, form->CheckBox1, form->EditDT}));
}

TEST_F(Form1Test, EnterPressesTheButtonThatHasTheFocus)
{
    TAboutBox about;
    // Leaves the form as Make built it, with the last time mode selected and no job armed, so that
    // closing asks nothing.
    const std::function<void()> frozen = [] {};
    const std::function<void()> idle = [&] {
        form->RG1->SetItemIndex(0);
        form->EditDT->SetText("23:00");
    };
    const std::function<void()> armed = [&] { Arm(0, "23:00"); };
    using Button = TButton* TForm1::*;
    const struct {
        const char* name;
        // Refers to one of the three functions above, which must live as long as the table.
        const std::function<void()>& setUp;
        // A pointer to member, because the table is filled before Make has built the form and
        // every case gets its own call of Make. It is resolved against the current form when the
        // focus is set.
        Button button;
        std::function<bool()> pressed;
    } cases[] = {
        {"Start", idle, &TForm1::Button1, [&] { return status() == Status::Armed; }},
        {"Stop", armed, &TForm1::Button2, [&] { return status() == Status::Idle; }},
        {"Close program", frozen, &TForm1::Button3, [&] { return !form->isVisible(); }},
        {"?", frozen, &TForm1::Button4, [&] { return about.isVisible(); }},
    };
    // Qt has separate codes for the main key and the one on the keypad, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Enter ? " Enter" : " Return"));
            // The About window is shared by all cases; left open by "?", it would make that case
            // look pressed before its key in the second round.
            about.hide();
            Make();
            form->AboutBox = &about;
            c.setUp();
            form->show();
            ASSERT_TRUE(Activate(form.get()));
            (form.get()->*c.button)->setFocus(Qt::TabFocusReason);
            // A condition that is already true would let the case pass without the key doing
            // anything.
            ASSERT_FALSE(c.pressed());
            // To the window, as the keyboard does: it goes to the control that has the focus.
            QTest::keyClick(form->windowHandle(), key);
            EXPECT_TRUE(c.pressed());
        }
    }
    // Closing in particular went through without a question, as no job was armed in that case.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Form1Test, EnterElsewhereAndEscapeAnywherePressNothing)
{
    TAboutBox about;
    Make();
    form->AboutBox = &about;
    // An armed job makes a stray press visible, since stopping it would change status().
    Arm(0, "23:00");
    form->show();
    ASSERT_TRUE(Activate(form.get()));
    // Any default button would act here: Start is disabled, Stop would disarm, Close program
    // would ask, "?" would show the About window.
    const struct {
        QWidget* control;
        // Stop, Close program and "?" get Escape only, because Return and Enter do press a button
        // that has the focus. Start is not in the table: it is disabled while a job is armed and
        // cannot take the focus.
        std::vector<Qt::Key> keys;
    } cases[] = {
        {form->EditDT, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}},
        {form->RG1->ItemButton(0), {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}},
        {form->RG2->ItemButton(0), {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}},
        {form->CheckBox1, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}},
        {form->Button2, {Qt::Key_Escape}},
        {form->Button3, {Qt::Key_Escape}},
        {form->Button4, {Qt::Key_Escape}},
    };
    for (const auto& c : cases) {
        for (const Qt::Key key : c.keys) {
            // The inner parentheses make a std::string first; without them two plain character
            // pointers would be added, which does not compile.
            SCOPED_TRACE(c.control->metaObject()->className() + (" " + TextOf(c.control).toStdString()) +
                         " key " + std::to_string(key));
            c.control->setFocus(Qt::TabFocusReason);
            // The key goes to whatever has the focus, so a control that refused it would leave the
            // case testing some other one.
            ASSERT_EQ(QApplication::focusWidget(), c.control);
            QTest::keyClick(form->windowHandle(), key);
            // One form serves all the rows and is not reset, so the state is checked after each
            // key to show which one changed it.
            EXPECT_EQ(status(), Status::Armed);
            EXPECT_TRUE(form->isVisible());
            EXPECT_FALSE(about.isVisible());
            EXPECT_TRUE(dialogs.shown.empty());
        }
    }
    // The keys also went to the field and the check box themselves, and must not have edited the
    // one or toggled the other.
    EXPECT_EQ(form->EditDT->Text(), "23:00");
    EXPECT_TRUE(form->CheckBox1->Checked());
}
