// The moment of firing: the job's day, ticks after the clock jumped or the computer slept, the
// warning's "+10 минут", and the firing's question that keys already on their way cannot answer.
#include "form_fixture.h"

#include "platform/boxes/dialogs.h"
#include "platform/time/clockgap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace platform;

namespace {

// The same date a new FakeClock starts on, so clock.Set(), which changes only the time of day, and
// At(0, ...) speak of the same day.
const QDate kDay(2026, 12, 14);

// The day offset counts from kDay and may be negative: At(-1, 23, 59, 59) is one second before
// kDay begins, and At(1, 0, 0, 0) is the midnight that ends it.
QDateTime At(int dayOffset, int h, int m, int s = 0)
{
    return {kDay.addDays(dayOffset), QTime(h, m, s)};
}

} // namespace

// What counts is how far the wall clock moved beyond the steady one between two questions: 6000 ms
// against 1000 ms is exactly five seconds and no gap, 6001 ms is one. A negative difference, from
// a clock set back, is none either.
TEST(ClockGap, FindsTheWallClockAheadOfTheMonotonicOneByMoreThanFiveSeconds)
{
    const struct {
        const char* name;
        qint64 wallMs; // moved since the last question
        qint64 monotonicMs;
        bool gap;
    } cases[] = {
        {"a tick", 1000, 1000, false},
        {"a tick late on a busy machine", 40000, 40000, false},
        {"slept an hour", 3600000, 1000, true},
        {"clock set a minute forward", 61000, 1000, true},
        {"five seconds ahead", 6000, 1000, false},
        {"just over five seconds ahead", 6001, 1000, true},
        {"clock set back an hour", -3600000, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 monotonic = 500;
        // The detector reads the steady clock through this lambda. It captures by reference, so
        // adding to monotonic below moves the time the detector sees.
        ClockGap gap([&monotonic] { return monotonic; });
        const QDateTime first = At(0, 16, 0);
        EXPECT_FALSE(gap.Gap(first)); // nothing to compare with yet
        monotonic += c.monotonicMs;
        EXPECT_EQ(gap.Gap(first.addMSecs(c.wallMs)), c.gap);
        monotonic += 1000;
        // Both clocks moved one second since the last question. Measured from the first question
        // instead, the slept hour would be reported a second time.
        EXPECT_FALSE(gap.Gap(first.addMSecs(c.wallMs + 1000))); // measured from the last question
    }
}

// Here the detector runs on its built-in clock while the test makes up the wall times. Hardly any
// real time passes between the questions, so the hour added shows up as a gap.
TEST(ClockGap, TheSteadyClockDoesNotFollowTheWallClock)
{
    ClockGap gap;
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FALSE(gap.Gap(now));
    EXPECT_FALSE(gap.Gap(now)); // the wall clock stood still: not a gap either
    EXPECT_TRUE(gap.Gap(now.addSecs(3600)));
    EXPECT_FALSE(NoClockGap().Gap(now.addDays(1)));
}

namespace {

// One tick of the form's timer and what must be true right after it.
struct Step {
    QDateTime at;
    bool gap;            // the clock jumped (or the computer slept) just before this tick
    std::size_t notices; // notices shown so far
    // May be true only in a case's last step: the test stops the case if a request was already
    // made before a step begins.
    bool fired;
};

struct DatedCase {
    const char* name;
    QDateTime armedAt;
    // As passed to Arm(): 0 is a clock time, 1 a timer in minutes, 2 at once. The text is what
    // belongs to that mode, empty for at once.
    int mode;
    const char* text;
    std::vector<Step> steps; // the job fires at the last one, or not at all
    const char* lastSummary; // of the last notice shown, if any
};

// A moment missed during a gap is put off to one minute after the tick, rounded up to a whole
// minute: 17:20:10 gives 17:21:10, hence 17:22:00, and 23:59:30 gives 00:01:00 the next day.
// Without a gap a late tick fires at once, as 17:05 does for 17:00. Moments carry their date, so
// 17:30 on the day before does not fire a job set for 17:00.
const DatedCase kDatedCases[] = {
    {"at once in the last second of the day",
     At(0, 23, 59, 59),
     2,
     "",
     {{At(1, 0, 0, 0), false, 0, true}},
     ""},
    {"at once, then the clock set back a day",
     At(0, 23, 59, 59),
     2,
     "",
     {{At(-1, 23, 59, 59), false, 0, false}, {At(0, 23, 59, 59), false, 0, true}},
     ""},
    {"slept through the minute until after midnight",
     At(0, 23, 0),
     0,
     "23:55",
     {{At(0, 23, 30), false, 0, false},
      {At(1, 7, 0, 0), true, 1, false},
      {At(1, 7, 0, 59), false, 1, false},
      {At(1, 7, 1, 0), false, 1, true}},
     "Выход из Windows в 07:01:00"},
    {"clock set forward past the minute",
     At(0, 16, 42, 13),
     0,
     "17:00",
     {{At(0, 16, 50), false, 0, false},
      {At(0, 17, 20, 10), true, 1, false},
      {At(0, 17, 21, 59), false, 1, false},
      {At(0, 17, 22, 0), false, 1, true}},
     "Выход из Windows в 17:22:00"},
    {"woke in the day's last seconds: due after midnight",
     At(0, 16, 42, 13),
     0,
     "17:00",
     {{At(0, 23, 59, 30), true, 1, false},
      {At(1, 0, 0, 59), false, 1, false},
      {At(1, 0, 1, 0), false, 1, true}},
     "Выход из Windows в 00:01:00"},
    {"slept, woke before the minute",
     At(0, 16, 42, 13),
     0,
     "17:00",
     {{At(0, 16, 58, 30), true, 0, false},
      {At(0, 16, 59, 0), false, 1, false},
      {At(0, 17, 0, 0), false, 1, true}},
     "Выход из Windows в 17:00"},
    {"clock set back: the moment stays",
     At(0, 16, 42, 13),
     0,
     "17:00",
     {{At(-1, 17, 30), false, 0, false},
      {At(0, 16, 0), false, 0, false},
      {At(0, 16, 59, 0), false, 1, false},
      {At(0, 17, 0), false, 1, true}},
     "Выход из Windows в 17:00"},
    {"ticks late by minutes, no gap", At(0, 16, 42, 13), 0, "17:00", {{At(0, 17, 5), false, 0, true}}, ""},
    {"timer across a later midnight", At(0, 10, 0, 5), 1, "1", {{At(3, 9, 0), false, 0, true}}, ""},
};

} // namespace

// Each case arms a new form and drives its timer handler by hand, one call per step, so the
// outcome depends only on the times and gaps listed and not on real time.
TEST_F(Form1Test, JobFiresAtTheFirstTickAtOrAfterItsDatedMomentAndWarnsFirstAfterAGap)
{
    for (const DatedCase& c : kDatedCases) {
        SCOPED_TRACE(c.name);
        // The fakes outlive the form of each case, so notices and requests left from the case
        // before would spoil the counts.
        notification = RecordingNotification{};
        sessionEnd.requests.clear();
        clock.now = c.armedAt;
        Make();
        form->show();
        // Unchecked, the job fires without a question. Otherwise a confirmation would open here
        // that no case has scripted, which fails the test and answers "Cancel".
        form->CheckBox1->SetChecked(false);
        Arm(c.mode, QString::fromUtf8(c.text));
        const QString title = app.Title();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.toString(Qt::ISODate).toStdString());
            ASSERT_TRUE(sessionEnd.requests.empty());
            clock.now = step.at;
            // Must be set before the tick: the fake gives this answer to one question and then
            // goes back to no gap.
            clockGap.next = step.gap;
            form->Timer1Timer(nullptr);
            EXPECT_EQ(notification.shown.size(), step.notices);
            EXPECT_EQ(sessionEnd.requests, step.fired ? std::vector<int>{0} : std::vector<int>{});
            EXPECT_EQ(status(), step.fired ? Status::Idle : Status::Armed);
            // The caption stays as Start set it while the job waits (a hold too), and names no job once it
            // fired.
            EXPECT_EQ(app.Title(), step.fired ? QStringLiteral("Exit from Win-95") : title);
        }
        // Firing must also take the warning away, so that its actions cannot reach a job that is
        // already over.
        EXPECT_FALSE(notification.Showing());
        if (!notification.shown.empty()) {
            EXPECT_EQ(notification.shown.back().summary, QString::fromUtf8(c.lastSummary));
        }
    }
}

TEST_F(Form1Test, AJumpBeforeTheFirstTickIsAGapToo)
{
    // The real detector, its steady clock standing still: only the wall clock moves.
    ClockGap gap([] { return qint64{0}; });
    // The form is built at 16:50 and first ticks at 17:20:58. The jump can be noticed only if the
    // detector was already asked before that tick, because its first question has nothing to
    // compare with. Unnoticed, the missed 17:00 would fire at once.
    clock.now = At(0, 16, 50);
    app.SetTitle(QStringLiteral("Exit from Win-95"));
    TForm1 started(TForm1Services{clock, dialogs, sessionEnd, permission, format, notification, gap},
                   {"job=exit", "typedt=0", "dt=17:00", "q=false"});
    clock.now = At(0, 17, 20, 58);
    started.Timer1Timer(nullptr);
    EXPECT_TRUE(sessionEnd.requests.empty());
    ASSERT_EQ(notification.shown.size(), 1U);
    // 17:20:58 plus a minute is 17:21:58, rounded up to 17:22:00.
    EXPECT_EQ(notification.shown[0].summary, "Выход из Windows в 17:22:00");
}

TEST_F(Form1Test, WarningAfterAGapSaysWhyTheJobWaits)
{
    clock.now = At(0, 16, 42, 13);
    Make();
    form->CheckBox1->SetChecked(false);
    Arm(0, "17:00");
    clock.now = At(0, 18, 0);
    clockGap.next = true;
    form->Timer1Timer(nullptr);
    ASSERT_EQ(notification.shown.size(), 1U);
    EXPECT_EQ(notification.shown[0].summary, "Выход из Windows в 18:01:00");
    EXPECT_EQ(notification.shown[0].body,
              "Назначенное время прошло, пока компьютер спал или часы переводились вперёд : задание будет "
              "выполнено через минуту. Чтобы отменить задание, нажмите, пожалуйста, \"Стоп\". Чтобы отложить "
              "его на 10 минут, нажмите \"+10 минут\".");
    notification.Pick("stop");
    EXPECT_EQ(status(), Status::Idle);
    // The very moment the job was put off to. A tick here would fire it had "stop" not disarmed
    // it.
    clock.now = At(0, 18, 1);
    form->Timer1Timer(nullptr);
    EXPECT_TRUE(sessionEnd.requests.empty());
}

// With the confirmation left on, a missed moment is not put off by a minute: the question opens at
// the first tick after the gap, no notice is shown, and "OK" fires the job in that same tick.
TEST_F(Form1Test, AfterAGapWithConfirmationTheHeldQuestionIsTheWarning)
{
    clock.now = At(0, 16, 42, 13);
    Make();
    form->show();
    Arm(0, "17:00");
    dialogs.Expect(Box::Confirm(QStringLiteral("Выполнить : \"Выход из Windows\" ?")));
    clock.now = At(1, 8, 0);
    clockGap.next = true;
    form->Timer1Timer(nullptr);
    // FakeDialogs adds a box to held only when it came through HeldConfirmBox, so this tells the
    // held question from a plain one with the same text.
    EXPECT_EQ(dialogs.held,
              std::vector<Box>{Box::Confirm(QStringLiteral("Выполнить : \"Выход из Windows\" ?"))});
    EXPECT_TRUE(notification.shown.empty());
    EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});

    // Only the firing's question is held; the close query's is the plain one.
    notification = RecordingNotification{};
    Make();
    form->show();
    Arm(1, "30");
    dialogs.held.clear();
    dialogs.Expect(
        Box::Confirm(QStringLiteral("Вы действительно желаете прервать задание и выйти из программы ?")),
        false);
    // The scripted "Cancel" answers the close query. If the query never opened, FakeDialogs would
    // report the unused script when it is destroyed.
    form->close();
    EXPECT_TRUE(dialogs.held.empty());
}

// "+10 минут" counts from the moment the job is due, not from the click. After the gap at 19:00:20
// the job is due at 19:02, so the new time is 19:12:00. The timer of 18 minutes from 16:42:13
// would end at 17:00:13, and its new time is the whole minute 17:10:00.
TEST_F(Form1Test, TenMinutesMoreSetsTheNewTimeAsTypedAndStarted)
{
    const struct {
        const char* name;
        int mode;
        const char* text;
        int job;
        QDateTime warnAt;
        bool gap;
        // expected
        const char* newTime; // EditDT, Edit2 and the caption
        QDateTime oldDue;    // nothing fires here any more
        QDateTime newWarning;
        QDateTime newDue;
    } cases[] = {
        {"clock time", 0, "17:00", 1, At(0, 16, 59, 0), false, "17:10:00", At(0, 17, 0), At(0, 17, 9, 0),
         At(0, 17, 10)},
        {"timer", 1, "18", 2, At(0, 16, 59, 30), false, "17:10:00", At(0, 17, 0), At(0, 17, 9, 0),
         At(0, 17, 10)},
        {"after a gap", 0, "17:00", 0, At(0, 19, 0, 20), true, "19:12:00", At(0, 19, 2), At(0, 19, 11, 0),
         At(0, 19, 12)},
        {"to the day's last minute", 0, "23:49", 0, At(0, 23, 48, 0), false, "23:59:00", At(0, 23, 49),
         At(0, 23, 58, 0), At(0, 23, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notification = RecordingNotification{};
        sessionEnd.requests.clear();
        clock.now = At(0, 16, 42, 13);
        Make();
        form->CheckBox1->SetChecked(false);
        Arm(c.mode, QString::fromUtf8(c.text), c.job);
        clock.now = c.warnAt;
        clockGap.next = c.gap;
        form->Timer1Timer(nullptr);
        ASSERT_EQ(notification.shown.size(), 1U);
        EXPECT_EQ(notification.shown[0].actions,
                  (std::vector<Notice::Action>{{"stop", "Стоп"}, {"later", "+10 минут"}}));

        notification.Pick("later");
        EXPECT_EQ(status(), Status::Armed);
        // A postponed timer becomes a clock time too, so the mode is 0 whichever one the case
        // began with.
        EXPECT_EQ(form->RG1->ItemIndex(), 0);
        EXPECT_EQ(form->RG2->ItemIndex(), c.job);
        EXPECT_EQ(form->EditDT->Text(), c.newTime);
        EXPECT_EQ(form->Edit2->Text(), c.newTime);
        EXPECT_EQ(app.Title(), QStringList({"Exit ", "LogOn ", "ReBoot "}).at(c.job) + c.newTime);
        EXPECT_TRUE(armedLook());
        // The restart asks nothing, though a job was still armed.
        EXPECT_TRUE(dialogs.shown.empty());

        // First the old moment, then the last second before the new warning: neither may fire the
        // job or show a second notice.
        for (const QDateTime& quiet : {c.oldDue, c.newWarning.addSecs(-1)}) {
            clock.now = quiet;
            form->Timer1Timer(nullptr);
        }
        EXPECT_TRUE(sessionEnd.requests.empty());
        EXPECT_EQ(notification.shown.size(), 1U);
        clock.now = c.newWarning;
        form->Timer1Timer(nullptr);
        ASSERT_EQ(notification.shown.size(), 2U); // the new time's own warning
        EXPECT_EQ(notification.shown[1].summary, form->RG2->Item(c.job) + " в " + c.newTime);
        clock.now = c.newDue;
        form->Timer1Timer(nullptr);
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{c.job});
    }
}

// The offer needs a new time on the same day. 23:50 plus ten minutes is already 00:00 of the next.
// After a gap the moment put off to decides: at 23:58:00 the job moves to 23:59, and ten minutes
// more would be 00:09, although 17:00 was typed.
TEST_F(Form1Test, TenMinutesMoreIsNotOfferedPastMidnight)
{
    const struct {
        const char* name;
        const char* text;
        QDateTime warnAt;
        bool gap;
    } cases[] = {
        {"ten minutes to midnight", "23:50", At(0, 23, 49, 0), false},
        {"the day's last minute", "23:59", At(0, 23, 58, 30), false},
        {"after a gap, due after midnight", "17:00", At(0, 23, 59, 30), true},
        {"after a gap, due in the day's last minute", "17:00", At(0, 23, 58, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notification = RecordingNotification{};
        clock.now = At(0, 16, 42, 13);
        Make();
        form->CheckBox1->SetChecked(false);
        Arm(0, QString::fromUtf8(c.text));
        clock.now = c.warnAt;
        clockGap.next = c.gap;
        form->Timer1Timer(nullptr);
        ASSERT_EQ(notification.shown.size(), 1U);
        EXPECT_EQ(notification.shown[0].actions, (std::vector<Notice::Action>{{"stop", "Стоп"}}));
        EXPECT_FALSE(notification.shown[0].body.contains("+10"));
        // An action that comes anyway changes nothing.
        notification.Pick("later");
        EXPECT_EQ(status(), Status::Armed);
        EXPECT_EQ(app.Title(), "Exit " + QString::fromUtf8(c.text));
    }
}

namespace {

// True only when both are enabled. Its negation would also hold with one button enabled, so the
// first look at the box tests for both disabled separately.
bool ButtonsEnabled(QMessageBox* box)
{
    return box->button(QMessageBox::Ok)->isEnabled() && box->button(QMessageBox::Cancel)->isEnabled();
}

} // namespace

// Uses the real dialogs. HeldConfirmBox does not return until the box is answered, so a timer
// started beforehand does the looking and the key presses from inside the box's own event loop.
TEST(MessageBoxes, HeldConfirmationTakesNoAnswerInItsFirstSecond)
{
    QtDialogs dialogs;
    // The tags are there to prove that the text is shown literally, not as rich text.
    const QString text = QStringLiteral("Выполнить : \"<b>Выход из Windows</b>\" ?");
    struct {
        bool disabledAtFirst = false;
        bool openAfterStrayInput = false;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
    } seen;
    QElapsedTimer sinceFirstSeen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Runs at the first sight of the box only: starting the timer makes it valid, so later
        // polls go on to wait for the buttons.
        if (!sinceFirstSeen.isValid()) {
            sinceFirstSeen.start();
            seen.disabledAtFirst =
                !box->button(QMessageBox::Ok)->isEnabled() && !box->button(QMessageBox::Cancel)->isEnabled();
            // The object name Qt gives the text label inside a QMessageBox. If it is not found,
            // seen.text stays empty and the comparison at the end fails.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            seen.text = label ? label->text() : QString();
            seen.format = label ? label->textFormat() : Qt::AutoText;
            // Return, Escape, a click and the close box, all meant for another window.
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(box, Qt::Key_Escape);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            box->close();
            // Being visible is not enough: no button may have been recorded as clicked either.
            seen.openAfterStrayInput = box->isVisible() && !box->clickedButton();
            return;
        }
        if (!ButtonsEnabled(box))
            return;
        // Stopped before the answer, so that no later poll acts on a box that is closing.
        poll.stop();
        QTest::keyClick(box, Qt::Key_Return); // released: Return now answers "OK"
    });
    poll.start();
    EXPECT_TRUE(dialogs.HeldConfirmBox(text));
    EXPECT_TRUE(seen.disabledAtFirst);
    EXPECT_TRUE(seen.openAfterStrayInput);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.format, Qt::PlainText);
}

TEST_F(Form1Test, AStartAfterAHoldShowsItsOwnTime)
{
    // Held after a jump of the clock, the job waits for 17:22:00; whatever starts next names its own time.
    const struct {
        const char* name;
        // Carried out ten seconds after the hold began, while the job still waits for 17:22:00.
        std::function<void(TForm1&, RecordingNotification&)> next;
        const char* toolTip;
        const char* title;
    } cases[] = {
        {"+10 минут in the warning", [](TForm1&, RecordingNotification& n) { n.Pick("later"); },
         "Выход из Windows в 17:32:00\nосталось 11 мин", "Exit 17:32:00"},
        {"Stop, then another clock time",
         [](TForm1& f, RecordingNotification&) {
             f.Button2->Click();
             f.EditDT->SetText("18:00");
             f.Button1->Click();
         },
         "Выход из Windows в 18:00\nосталось 39 мин", "Exit 18:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notification = RecordingNotification{};
        statusIcon = RecordingStatusIcon{};
        clock.Set(16, 42, 13);
        Make();
        form->Show();
        form->CheckBox1->SetChecked(false);
        Arm(0, "17:00");
        clock.Set(17, 20, 10);
        clockGap.next = true;
        form->Timer1Timer(nullptr);
        // Confirms that the hold is in place before the new start; 1:50 is left, shown as one
        // minute.
        ASSERT_EQ(statusIcon.ToolTip(), "Выход из Windows в 17:22:00\nосталось 1 мин");

        clock.Set(17, 20, 20);
        clockGap.next = false;
        c.next(*form, notification);
        EXPECT_EQ(status(), Status::Armed);
        EXPECT_EQ(statusIcon.ToolTip(), QString::fromUtf8(c.toolTip));
        EXPECT_EQ(app.Title(), QString::fromUtf8(c.title));
        // The held minute is no longer the job's.
        clock.Set(17, 22, 0);
        form->Timer1Timer(nullptr);
        EXPECT_TRUE(sessionEnd.requests.empty());
    }
}
