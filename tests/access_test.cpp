// What a screen reader is told of the windows, and where the keyboard focus goes after Start and Stop.
#include "About/About.h"
#include "form_fixture.h"
#include "platform/window/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace platform;

namespace {

// Asks Qt's accessibility interfaces what a screen reader would get for each control: role, name,
// description and labelling objects. The small helpers all go through Access(), and the fixture
// installs the roles before a test builds its form. Tests of keyboard focus call ShowActive()
// first, since focus needs an active window. Job state is read through JobState(), which runs the
// pending events before it looks.
QAccessibleInterface* Access(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString Name(QObject* object)
{
    // The interface is used without a null check, so the object must have one; the same holds for
    // the two helpers below.
    return Access(object)->text(QAccessible::Name);
}

QString Description(QObject* object)
{
    return Access(object)->text(QAccessible::Description);
}

// The objects that label the given one.
std::vector<QObject*> LabelledBy(QObject* object)
{
    // The order of the relations is kept, because the test of the main window reads the first one
    // as the control's own label.
    std::vector<QObject*> labels;
    for (const auto& [other, relation] : Access(object)->relations(QAccessible::Label))
        labels.push_back(other->object());
    return labels;
}

} // namespace

class AccessTest : public Form1Test {
protected:
    // Runs before the test body, hence before Make() or a local TAboutBox creates a window.
    void SetUp() override { InstallAccessibleRoles(); }

    // A failed ASSERT leaves only this helper; the test that called it goes on.
    void ShowActive()
    {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The job's state settles once the handler that changed it has returned.
    QString JobState()
    {
        QCoreApplication::processEvents();
        // Label2 has two parts: its name is the clock text it shows, its description the job
        // state.
        return Description(form->Label2);
    }
};

TEST_F(AccessTest, RolesNamesAndLabelsOfTheMainWindow)
{
    Make();
    EXPECT_EQ(Access(form.get())->role(), QAccessible::Window);
    for (QObject* panel : {form->Panel1, form->Panel2, form->Panel3})
        EXPECT_EQ(Access(panel)->role(), QAccessible::Pane);

    const struct {
        QObject* control;
        QString name;
        QObject* label; // besides the group around it, which Qt counts as a label too
    } cases[] = {
        {form->EditDT, "DT = ", form->Label1},
        {form->Edit1, "Старт : ", form->Label3},
        {form->Edit2, "Время выполнения : ", form->Label4},
        {form->Button4, "Справка", nullptr},
        {form->Button1, "Старт", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(Name(c.control), c.name);
        if (c.label) {
            // Checked first because front() of an empty vector is undefined.
            ASSERT_FALSE(LabelledBy(c.control).empty());
            EXPECT_EQ(LabelledBy(c.control).front(), c.label);
        }
    }
    // The clock line by what it shows; each radio item with its group.
    EXPECT_EQ(Name(form->Label2), form->Label2->Caption());
    EXPECT_TRUE(Name(form->Label2).startsWith("Сейчас : "));
    for (TRadioGroup* group : {form->RG1, form->RG2})
        for (int i = 0; i < group->Count(); ++i)
            EXPECT_EQ(Description(group->ItemButton(i)), group->title());
    // Nothing that is shown changes: the captions stay the captions.
    EXPECT_EQ(form->Label1->Caption(), "DT = ");
    // What is read out and what is drawn differ here: the button is named "Справка" but still
    // shows a question mark.
    EXPECT_EQ(form->Button4->text(), "?");
    EXPECT_EQ(form->windowTitle(), "Выход из Win-95");
}

TEST_F(AccessTest, TheAboutWindowIsADialogWithANamedHelpText)
{
    TAboutBox about;
    EXPECT_EQ(Access(&about)->role(), QAccessible::Dialog);
    EXPECT_EQ(Name(&about), "About");
    EXPECT_EQ(Access(about.Panel1)->role(), QAccessible::Pane);
    EXPECT_EQ(Name(about.Memo1), "Справка");
}

TEST_F(AccessTest, AFormIsADialogByItsWindowTypeWheneverItsInterfaceWasMade)
{
    // Qt keeps a widget's interface once made; from 6.8 a caption makes it. Asked here before the
    // form becomes a dialog, as a caption set first does there, and after.
    for (const bool askedFirst : {true, false}) {
        SCOPED_TRACE(askedFirst ? "asked before the dialog flags" : "asked after them");
        TForm form;
        form.SetCaption(QStringLiteral("About"));
        if (askedFirst) {
            EXPECT_EQ(Access(&form)->role(), QAccessible::Window);
        }
        form.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        EXPECT_EQ(Access(&form)->role(), QAccessible::Dialog);
    }
}

TEST_F(AccessTest, TheFieldDescribesWhatTheTimeModeExpects)
{
    Make();
    // Indexed by the item of RG1: 0 takes a clock time, 1 a number of minutes, and 2 and 3
    // describe nothing. The loop goes from 3 back to 1 to show that the text returns after having
    // been empty.
    const QString expected[] = {"чч:мм", "минуты", "", ""};
    // From code and as a user's choice by the keyboard, which the group learns of after its items.
    for (int mode : {0, 1, 2, 3, 1, 0}) {
        form->RG1->SetItemIndex(mode);
        EXPECT_EQ(Description(form->EditDT), expected[mode]) << mode;
    }
    ShowActive();
    // The loop ended on item 0, so Down from there selects item 1.
    form->RG1->ItemButton(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->RG1->ItemButton(0), Qt::Key_Down);
    ASSERT_EQ(form->RG1->ItemIndex(), 1);
    EXPECT_EQ(Description(form->EditDT), "минуты");
}

TEST_F(AccessTest, TheJobStateIsToldInTheTaskbarsWords)
{
    Make();
    const QString idle = "Задание не запущено";
    EXPECT_EQ(JobState(), idle);
    EXPECT_EQ(Name(form.get()), "Выход из Win-95 : " + idle);

    // The steps build on each other: each starts from the state the one before left, so their
    // order matters. With the clock at 16:42:13, 30 minutes give 17:12:00, while starting at once
    // keeps the seconds.
    const struct {
        const char* what;
        std::function<void()> act;
        QString state;
    } steps[] = {
        {"Start", [&] { Arm(0, "23:00", 2); }, "ReBoot 23:00"},
        {"Stop", [&] { form->Button2->Click(); }, idle},
        {"Start again", [&] { Arm(1, "30", 1); }, "LogOn 17:12:00"},
        {"another job", [&] { form->RG2->SetItemIndex(0); }, idle},
        {"Start at once", [&] { Arm(2, ""); }, "Exit 16:42:13"},
        {"freeze", [&] { form->RG1->SetItemIndex(3); }, idle},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // JobState() has to come first, as it runs the events that also settle the two texts read
        // next.
        EXPECT_EQ(JobState(), s.state);
        EXPECT_EQ(Name(form.get()), "Выход из Win-95 : " + s.state);
        // Stop carries a description only while a job is armed.
        EXPECT_EQ(Description(form->Button2), s.state == idle ? QString() : s.state);
    }
    // The firing: the tick at the job's minute disarms it.
    form->CheckBox1->SetChecked(false);
    Arm(0, "16:43");
    // The clock is set and the handler called by hand, so no real time has to pass.
    clock.Set(16, 43, 0);
    form->Timer1Timer(nullptr);
    EXPECT_EQ(JobState(), idle);
}

TEST_F(AccessTest, FocusGoesFromStartToStopAndBackAndEnterNeverEndsTheProgram)
{
    Make();
    // Mode 1 with 30 minutes can be armed at any press of Start, so the loop can alternate freely.
    form->RG1->SetItemIndex(1);
    form->EditDT->SetText("30");
    ShowActive();
    form->Button1->setFocus(Qt::TabFocusReason);
    // The first Return presses Start and focus goes to Stop; the second presses Stop and it goes
    // back. Five presses end on Stop with the job armed.
    QWidget* expected[] = {form->Button2, form->Button1, form->Button2, form->Button1, form->Button2};
    for (QWidget* focus : expected) {
        // Sent to the window rather than a button, so the key lands wherever the focus really is.
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), focus);
        EXPECT_EQ(status(), focus == form->Button2 ? Status::Armed : Status::Idle);
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogs.shown.empty()); // the close question was never asked
}

TEST_F(AccessTest, FocusLeftOnAControlThatBecameUnavailableGoesToStart)
{
    using Control = std::function<QWidget*()>;
    // Functions, not pointers: the table is filled before Make() has built the form, and every
    // round makes it anew.
    const Control start = [&] { return form->Button1; }, stop = [&] { return form->Button2; },
                  field = [&] { return form->EditDT; };
    const struct {
        const char* what;
        Control focus;
        std::function<void()> act;
        Control after;
    } cases[] = {
        {"Stop by a click", stop, [&] { form->Button2->Click(); }, start},
        {"the firing", stop,
         [&] {
             // The job was armed for 23:00, so this tick fires it.
             clock.Set(23, 0, 0);
             form->Timer1Timer(nullptr);
         },
         start},
        {"a typed change of the field", field, [&] { QTest::keyClick(form->EditDT, Qt::Key_Backspace); },
         field},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back each round, because the firing case leaves the clock at 23:00.
        clock.Set(16, 42, 13);
        Make();
        form->CheckBox1->SetChecked(false);
        Arm(0, "23:00");
        ShowActive();
        c.focus()->setFocus(Qt::TabFocusReason);
        c.act();
        QCoreApplication::processEvents();
        // The form's own focusWidget() also answers while the form is not the active window. In
        // the last case the field stays usable, so focus must not jump to Start.
        EXPECT_EQ(form->focusWidget(), c.after());
        EXPECT_FALSE(form->Button2->Enabled());
    }
}

TEST_F(AccessTest, FocusOnADisabledStartWithoutStopToTakeItMovesOnAsUsual)
{
    Make();
    // Out of the frozen mode, Start is enabled and can take the focus.
    form->RG1->SetItemIndex(0);
    ShowActive();
    form->Button1->setFocus(Qt::TabFocusReason);
    form->RG1->SetItemIndex(3); // freeze from code: Start and Stop both become unavailable
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), Status::Frozen);
    EXPECT_EQ(QApplication::focusWidget(), form->Button3); // the next in the tab order, not a disabled one
}
