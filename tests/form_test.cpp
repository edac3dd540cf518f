// Start, Stop, the disarming handlers, the tick and the close query, driven through fakes.
#include "form_fixture.h"

#include "platform/boxes/dialogs.h"
#include "platform/time/tickphase.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>

using namespace platform;

namespace {
// The close button, the window's own close and the session-end query are all expected to ask with
// this same text.
const QString kCloseQuestion =
    QStringLiteral("Вы действительно желаете прервать задание и выйти из программы ?");
// Each pair holds an action's id and its button label. Pick("stop") goes by the id, while the
// warning's body quotes the labels, so a changed label has to be changed in that text too.
const std::vector<Notice::Action> kStopOrLater{{"stop", "Стоп"}, {"later", "+10 минут"}};
} // namespace

// Make passes no arguments here, so this pins the state of a plain start: time mode 3, job 0 and
// no job taken from a command line (ParamJob is -1).
TEST_F(Form1Test, CreatedIdleInFreezeWithTheClockRunning)
{
    // Only the time of day is set, the date stays the fake clock's own. The 250 ms matter: they
    // leave 750 ms to the next full second, which the Period check below relies on.
    clock.now.setTime(QTime(16, 42, 13, 250));
    Make();
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_EQ(form->RG1->ItemIndex(), 3);
    EXPECT_EQ(form->RG2->ItemIndex(), 0);
    EXPECT_EQ(form->EditDT->Text(), "17:01");
    EXPECT_TRUE(form->CheckBox1->Checked());
    EXPECT_EQ(form->Label2->Caption(), "Сейчас : 16:42:13   14.12.2026");
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1000);            // the platform's default period: a tick a second
    // The first period is shortened so that ticks fall just after the clock's seconds change: 1000
    // - 250 = 750, plus kTickLateMs. A full 1000 ms would keep every tick a quarter second behind.
    EXPECT_EQ(form->Timer1->Period(), 750 + kTickLateMs); // in step with the program's clock
    EXPECT_EQ(form->ExitRequested, 0);
    EXPECT_EQ(form->ParamJob, -1);
    EXPECT_EQ(app.Title(), "Exit from Win-95");
    EXPECT_EQ(form->WindowState(), TWindowState::Normal);
    EXPECT_TRUE(dialogs.shown.empty());

    PressStart(); // freeze: nothing at all
    EXPECT_EQ(status(), Status::Idle);
    // In the other time modes Start writes the start time here even when the input is then
    // refused, so an empty Edit1 shows that Start did not get that far.
    EXPECT_TRUE(form->Edit1->Text().isEmpty());
    EXPECT_TRUE(idleLook());
}

namespace {

// One row of the Start table: the settings and the clock at the moment of the press, then what the
// window must show afterwards. Rows with armed false must end Idle, not Frozen.
struct StartCase {
    const char* name;
    int mode;
    const char* text;
    QTime now;
    int job;
    // expected
    bool armed;
    // The trimmed text of a clock time or the computed time of a timer. It is also filled for
    // "24:00" and "abc", so it is written before the text is converted to a time; input refused by
    // the form's own checks leaves it empty.
    const char* edit2;
    // Minute of the day, hour * 60 + minute. Seconds are dropped: 17:00 and 17:00:45 both give
    // 1020. Refused rows expect 0.
    int targetMinute;
    const char* title; // "" when unchanged
    const char* box;   // "" when none; an error box, or the default error display when it starts with '
};

// Timer rows count from the start of the current minute: 30 at 10:15:50 is 615 + 30 = 645, shown
// as 10:45:00. The sign is ignored, so -30 acts as 30, and $1E and 0x1E are read as hexadecimal
// 30. The target must stay within the day: at 23:50 (1430) 9 gives 1439 and passes, 10 gives 1440
// and is refused. -2147483648 has no positive 32-bit counterpart and must still end in the range
// message, while 2147483648 does not fit at all and counts as no number.
const StartCase kStartCases[] = {
    {"clock with blanks", 0, "  17:00  ", QTime(16, 42, 13), 0, true, "17:00", 1020, "Exit 17:00", ""},
    {"clock, log-out", 0, "17:00", QTime(16, 42, 13), 1, true, "17:00", 1020, "LogOn 17:00", ""},
    {"clock 5 pm", 0, "5 pm", QTime(16, 42, 13), 2, true, "5 pm", 1020, "ReBoot 5 pm", ""},
    {"clock with seconds", 0, "17:00:45", QTime(16, 42, 13), 0, true, "17:00:45", 1020, "Exit 17:00:45", ""},
    {"clock earlier", 0, "8:00", QTime(16, 42, 13), 0, true, "8:00", 480, "Exit 8:00", ""},
    {"clock 24:00", 0, "24:00", QTime(16, 42, 13), 0, false, "24:00", 0, "", "'24:00' is not a valid time."},
    {"clock abc", 0, "abc", QTime(16, 42, 13), 0, false, "abc", 0, "", "'abc' is not a valid time."},
    {"clock empty", 0, "   ", QTime(16, 42, 13), 0, false, "", 0, "",
     "Бестолочь! В поле DT нужно ввести время выполнения задания !"},
    {"timer empty", 1, "", QTime(16, 42, 13), 0, false, "", 0, "",
     "Бестолочь! В поле DT нужно ввести, через сколько минут выполнить задание !"},
    {"timer 30", 1, "30", QTime(10, 15, 50), 0, true, "10:45:00", 645, "Exit 10:45:00", ""},
    {"timer 0", 1, "0", QTime(10, 15, 50), 0, true, "10:15:00", 615, "Exit 10:15:00", ""},
    {"timer -30", 1, "-30", QTime(10, 0, 0), 0, true, "10:30:00", 630, "Exit 10:30:00", ""},
    {"timer +5", 1, "+5", QTime(10, 0, 0), 0, true, "10:05:00", 605, "Exit 10:05:00", ""},
    {"timer $1E", 1, "$1E", QTime(10, 0, 0), 0, true, "10:30:00", 630, "Exit 10:30:00", ""},
    {"timer 0x1E", 1, " 0x1E ", QTime(10, 0, 0), 0, true, "10:30:00", 630, "Exit 10:30:00", ""},
    {"timer 9 at 23:50", 1, "9", QTime(23, 50, 0), 0, true, "23:59:00", 1439, "Exit 23:59:00", ""},
    {"timer 1439 at 0:00", 1, "1439", QTime(0, 0, 30), 0, true, "23:59:00", 1439, "Exit 23:59:00", ""},
    {"timer 10 at 23:50", 1, "10", QTime(23, 50, 0), 0, false, "", 0, "",
     "Бестолочь! НЕ корректно заданы минуты !"},
    {"timer 1440", 1, "1440", QTime(10, 0, 0), 0, false, "", 0, "",
     "Бестолочь! Минуты должны быть заданы в пределах [0..1439] !"},
    {"timer -1440", 1, "-1440", QTime(10, 0, 0), 0, false, "", 0, "",
     "Бестолочь! Минуты должны быть заданы в пределах [0..1439] !"},
    {"timer most negative", 1, "-2147483648", QTime(10, 0, 0), 0, false, "", 0, "",
     "Бестолочь! Минуты должны быть заданы в пределах [0..1439] !"},
    {"timer above 2^31-1", 1, "2147483648", QTime(10, 0, 0), 0, false, "", 0, "",
     "Бестолочь! Это=\"2147483648\"  НЕ число !"},
    {"timer 12a", 1, " 12a ", QTime(10, 0, 0), 0, false, "", 0, "", "Бестолочь! Это=\"12a\"  НЕ число !"},
    {"timer 1 5", 1, "1 5", QTime(10, 0, 0), 0, false, "", 0, "", "Бестолочь! Это=\"1 5\"  НЕ число !"},
    {"timer lone minus", 1, "-", QTime(10, 0, 0), 0, false, "", 0, "", "Бестолочь! Это=\"-\"  НЕ число !"},
};

} // namespace

TEST_F(Form1Test, StartByTimeModeAndInput)
{
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(c.name);
        clock.now.setTime(c.now);
        // Make builds a new form and sets the title back, so no field or caption of the row before
        // can satisfy the checks below.
        Make();
        form->RG1->SetItemIndex(c.mode);
        form->RG2->SetItemIndex(c.job);
        form->EditDT->SetText(QString::fromUtf8(c.text));
        // A leading quote marks a conversion error that escapes the click handler and is shown by
        // the default error display around PressStart; other texts are the form's own error boxes.
        // For an empty string this reads the terminating zero and gives false.
        const bool conversion = c.box[0] == '\'';
        if (*c.box != 0)
            dialogs.Expect(conversion ? Box::Exception(QString::fromUtf8(c.box))
                                      : Box::Error(QString::fromUtf8(c.box)));
        PressStart();

        EXPECT_EQ(status(), c.armed ? Status::Armed : Status::Idle);
        EXPECT_TRUE(armedLook()); // also after an input error
        // Edit1 keeps the seconds of the press, while StartMs below is cut to the minute: for
        // 10:15:50 Edit1 shows 10:15:50 and StartMs is 36900000, which is 10:15:00.
        EXPECT_EQ(form->Edit1->Text(), c.now.toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(form->Edit2->Text(), QString::fromUtf8(c.edit2));
        EXPECT_EQ(form->TargetMinute, c.targetMinute);
        EXPECT_EQ(form->StartMs, c.now.hour() * 3600000 + c.now.minute() * 60000);
        EXPECT_EQ(app.Title(), *c.title ? QString::fromUtf8(c.title) : QStringLiteral("Exit from Win-95"));
        EXPECT_EQ(form->ExitRequested, 0);
        dialogs.ExpectAllShown();
    }
}

// In mode 2 Start writes the current time into EditDT itself. That change runs the same handler as
// a keystroke, so Stop resets the colours in the middle of Start, which then goes on and arms the
// job. The result is an armed job with the idle look.
TEST_F(Form1Test, StartAtOnceStopsItselfMidwayAndStillArms)
{
    clock.Set(16, 42, 13);
    Make();
    form->RG1->SetItemIndex(2);
    PressStart();
    EXPECT_EQ(form->EditDT->Text(), "16:42:13");
    EXPECT_EQ(form->Edit1->Text(), "16:42:13");
    EXPECT_EQ(form->Edit2->Text(), "16:42:13");
    EXPECT_EQ(status(), Status::Armed);
    EXPECT_TRUE(idleLook()); // the change of EditDT ran Stop inside Start
    EXPECT_EQ(app.Title(), "Exit 16:42:13");

    // CheckBox1 is left checked as created, so the firing has to ask first.
    dialogs.Expect(Box::Confirm("Выполнить : \"Выход из Windows\" ?"));
    // The clock has not moved since Start. The job is due all the same, because its minute, 16:42,
    // has already begun.
    form->Timer1Timer(nullptr); // the next tick fires it
    EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});
}

// An input error must not stop the clock line, so the timer stays on under the box. The
// confirmation at the firing is the opposite case and switches it off.
TEST_F(Form1Test, TicksGoOnUnderTheErrorBoxesOfStart)
{
    Make();
    form->RG1->SetItemIndex(1);
    form->EditDT->SetText("x");
    bool timerOn = false;
    dialogs.Expect(Box::Error("Бестолочь! Это=\"x\"  НЕ число !"));
    // The timer is read from inside the open box; its state before or after the box would prove
    // nothing.
    dialogs.whileOpen = [&] { timerOn = form->Timer1->Enabled(); };
    PressStart();
    EXPECT_TRUE(timerOn);
}

// Uses a real modal box instead of a scripted one, so that the box's own event loop has to deliver
// the ticks. The form is built by hand here because Make always passes the fake dialogs.
TEST_F(Form1Test, ClockLineKeepsMovingUnderARealErrorBox)
{
    QtDialogs real;
    form =
        std::make_unique<TForm1>(TForm1Services{clock, real, sessionEnd, permission, format}, QStringList{});
    form->RG1->SetItemIndex(0);
    form->EditDT->SetText("");
    QString during;
    // Both single shots are set before PressStart, which returns only when the box is closed; they
    // run from the box's event loop.
    QTimer::singleShot(100, form.get(), [&] { clock.Set(16, 42, 20); });
    // Leaves 1500 ms after the clock has moved, more than the timer's 1000 ms interval, so a tick
    // can rewrite the caption before it is read.
    QTimer::singleShot(1600, form.get(), [&] {
        // The caption is taken before the box is closed, otherwise a tick after the box could make
        // the test pass.
        during = form->Label2->Caption();
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    PressStart();
    EXPECT_EQ(during, "Сейчас : 16:42:20   14.12.2026");
}

// Rounding goes to the nearest second and a tie goes to the even one: 1500 ms and 2500 ms both
// give 2, 2501 ms gives 3. Hours are not wrapped at a day's end, so 24 hours come out as 24:00:00.
TEST(SplitMilliseconds, RoundsHalfToEvenAndTruncates)
{
    const struct {
        std::int32_t ms;
        std::uint16_t h, m, s;
    } cases[] = {
        {0, 0, 0, 0},
        {645 * 60000, 10, 45, 0},
        {1500, 0, 0, 2},
        {2500, 0, 0, 2},
        {2501, 0, 0, 3},
        {24 * 3600000, 24, 0, 0},
        {47 * 3600000 + 59 * 60000, 47, 59, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so an output that is left unwritten shows up as a failure.
        std::uint16_t h = 99, m = 99, s = 99;
        SplitMilliseconds(c.ms, h, m, s);
        EXPECT_EQ(h, c.h) << c.ms;
        EXPECT_EQ(m, c.m) << c.ms;
        EXPECT_EQ(s, c.s) << c.ms;
    }
}

// Follows one job from arming to the closed window: at 16:59:59 the minute is 1019 and nothing
// happens, at 17:00:00 it reaches the target 1020 and the tick requests the session end.
TEST_F(Form1Test, TickFiresAtTheFirstTickOfTheMinute)
{
    clock.Set(16, 42, 13);
    Make();
    // The window has to be visible first, or the isVisible check at the end would hold without any
    // close.
    form->show();
    // With the box unchecked the tick fires without asking. Left checked, it would bring up a
    // confirmation that this test does not script.
    form->CheckBox1->SetChecked(false);
    Arm(0, "17:00", 0);

    clock.Set(16, 59, 59);
    form->Timer1Timer(nullptr);
    EXPECT_EQ(status(), Status::Armed);
    EXPECT_EQ(form->NowMinute, 1019);
    EXPECT_EQ(form->Label2->Caption(), "Сейчас : 16:59:59   14.12.2026");
    EXPECT_TRUE(sessionEnd.requests.empty());

    clock.Set(17, 0, 0);
    form->Timer1Timer(nullptr);
    EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});
    EXPECT_EQ(form->ExitRequested, 1);
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_TRUE(idleLook());
    // ExitRequested is 1 by now, which lets the close query pass without its question although the
    // time mode is not freeze.
    EXPECT_FALSE(form->isVisible()); // closed, without the close question
    EXPECT_TRUE(dialogs.shown.empty());
    // Differs from a close by the button, after which the timer is expected to be off: here it is
    // on again when the tick returns.
    EXPECT_TRUE(form->Timer1->Enabled());
}

// The job is due at or after its minute, not only within it, so a missed tick cannot lose it. The
// target belongs to the day of the arming: 8:00 set at 16:42 and 00:00 set at 23:59 have already
// passed and fire at the next tick instead of waiting for tomorrow. Timer 1 set at 10:00:59 is due
// at 10:01:00, one second later.
TEST_F(Form1Test, JobFiresOnceItsMinuteHasBegunHoweverLongAgo)
{
    const struct {
        const char* name;
        QTime armedAt;
        int mode;
        const char* text;
        QTime tick;
        bool fires;
    } cases[] = {
        // clang-format off
        {"in its first second", QTime(16, 42, 13), 0, "17:00", QTime(17, 0, 0), true},
        {"one second before", QTime(16, 42, 13), 0, "17:00", QTime(16, 59, 59), false},
        {"no tick for minutes", QTime(16, 42, 13), 0, "17:00", QTime(17, 5, 0), true},
        {"clock time passed hours ago", QTime(16, 42, 13), 0, "8:00", QTime(16, 42, 14), true},
        {"midnight set late in the day", QTime(23, 59, 0), 0, "00:00", QTime(23, 59, 1), true},
        {"timer 1, first tick of the next minute", QTime(10, 0, 59), 1, "1", QTime(10, 1, 0), true},
        {"timer 1, tick late by a minute", QTime(10, 0, 59), 1, "1", QTime(10, 2, 30), true},
        // The job's moment has its day: a clock set back to the day's first minutes keeps it.
        {"clock set back to the start of the job's day", QTime(23, 58, 0), 0, "23:59", QTime(0, 0, 30), false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes live as long as the test, not the row, so a request recorded by the row before
        // has to be removed by hand.
        sessionEnd.requests.clear();
        clock.now.setTime(c.armedAt);
        Make();
        form->CheckBox1->SetChecked(false);
        Arm(c.mode, c.text);
        // Only the time of day changes and the date stays, so arming and tick fall on the same day
        // in each row, also where the clock goes back.
        clock.now.setTime(c.tick);
        form->Timer1Timer(nullptr);
        EXPECT_EQ(sessionEnd.requests, c.fires ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(status(), c.fires ? Status::Idle : Status::Armed);
    }
}

// Times the form writes itself must survive being read back in 12-hour form. Hour 12 is the trap:
// 12:05:00 PM is minute 725 and 12:15:00 AM is minute 15, and a wrong reading of it would be 720
// minutes off. A typed 12:30 without a marker means half past noon, 750.
TEST_F(Form1Test, TwelveHourClockAcrossNoonAndMidnight)
{
    // Has to be set before Make, which hands the format to the form.
    format = TimeFormat::FromPosix("%r", "%I:%M:%S %p", "AM", "PM", "%m/%d/%Y"); // as en_US
    const struct {
        const char* name;
        QTime now;
        int mode;
        const char* text;
        // expected
        const char* edit2;
        int targetMinute;
        QTime lastQuiet; // a tick that must leave the job armed (invalid: none)
        QTime due;       // the first tick of its minute
    } cases[] = {
        // clang-format off
        {"timer across noon", QTime(11, 50, 30), 1, "15", "12:05:00 PM", 725, QTime(12, 4, 59), QTime(12, 5, 0)},
        {"timer to noon", QTime(11, 59, 59), 1, "1", "12:00:00 PM", 720, QTime(11, 59, 59), QTime(12, 0, 0)},
        {"timer into one o'clock", QTime(12, 59, 0), 1, "1", "01:00:00 PM", 780, QTime(12, 59, 59), QTime(13, 0, 0)},
        {"timer after midnight", QTime(0, 10, 0), 1, "5", "12:15:00 AM", 15, QTime(0, 14, 59), QTime(0, 15, 0)},
        {"timer to the last minute", QTime(23, 50, 0), 1, "9", "11:59:00 PM", 1439, QTime(23, 58, 59), QTime(23, 59, 0)},
        {"at once after noon", QTime(12, 30, 10), 2, "", "12:30:10 PM", 750, QTime(), QTime(12, 30, 11)},
        {"at once after midnight", QTime(0, 0, 5), 2, "", "12:00:05 AM", 0, QTime(), QTime(0, 0, 6)},
        {"clock 12:30 pm", QTime(11, 0, 0), 0, "12:30 pm", "12:30 pm", 750, QTime(12, 29, 59), QTime(12, 30, 0)},
        {"clock 12:30 without a marker", QTime(11, 0, 0), 0, "12:30", "12:30", 750, QTime(12, 29, 59), QTime(12, 30, 0)},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessionEnd.requests.clear();
        clock.now.setTime(c.now);
        Make();
        form->CheckBox1->SetChecked(false);
        Arm(c.mode, c.text, 2);
        EXPECT_EQ(form->Edit2->Text(), c.edit2);
        EXPECT_EQ(app.Title(), QStringLiteral("ReBoot ") + c.edit2);
        EXPECT_EQ(form->TargetMinute, c.targetMinute);
        // Only mode 2 writes the time into EditDT; with a timer or a clock time the field keeps
        // what was typed.
        if (c.mode == 2) {
            EXPECT_EQ(form->EditDT->Text(), c.edit2);
        }
        // The at-once rows have no quiet tick, because their minute has begun when they are armed
        // and the very next tick fires them.
        if (c.lastQuiet.isValid()) {
            clock.now.setTime(c.lastQuiet);
            form->Timer1Timer(nullptr);
            EXPECT_TRUE(sessionEnd.requests.empty());
        }
        clock.now.setTime(c.due);
        form->Timer1Timer(nullptr);
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{2});
    }
}

TEST_F(Form1Test, TickWithoutAnArmedJobOnlyWritesTheClockLine)
{
    Make();
    // Minute 0 has begun at any time of day, so a tick that compared the minutes without first
    // checking for an armed job would fire here.
    form->TargetMinute = 0; // whatever it holds
    // Idle has to come first: the same form is used for both rounds and is turned from Idle into
    // Frozen in the second.
    for (Status wanted : {Status::Idle, Status::Frozen}) {
        if (wanted == Status::Frozen) {
            // The form is created with item 3 selected, and selecting the same item again changes
            // nothing. The detour over item 0 makes the choice of freeze a real change, which
            // disables both buttons.
            form->RG1->SetItemIndex(0);
            form->RG1->SetItemIndex(3);
        }
        ASSERT_EQ(status(), wanted);
        clock.Set(23, 59, 59);
        form->Timer1Timer(nullptr);
        EXPECT_EQ(form->Label2->Caption(), "Сейчас : 23:59:59   14.12.2026");
        EXPECT_EQ(status(), wanted);
        EXPECT_TRUE(sessionEnd.requests.empty());
    }
}

// While the question is open the job's minute has already begun, so a tick running under the box
// would find the same job due again. The timer is therefore off during the question and on again
// after either answer.
TEST_F(Form1Test, ConfirmationDecidesAndNoTickRunsWhileItIsOpen)
{
    const struct {
        int job;
        bool answer;
        const char* question;
    } cases[] = {
        {0, true, "Выполнить : \"Выход из Windows\" ?"},
        {1, true, "Выполнить : \"Перезагрузка Windows\" ?"},
        {2, true, "Выполнить : \"Перезагрузка Компьютера\" ?"},
        {1, false, "Выполнить : \"Перезагрузка Windows\" ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        sessionEnd.requests.clear();
        clock.Set(10, 0, 0);
        Make();
        form->show();
        // Timer 0 targets the current minute, 10:00, so the tick one second later already fires.
        Arm(1, "0", c.job);
        // Starts with the value that must not be found, so the check below also fails if the box
        // never opens.
        bool timerOnWhileAsking = true;
        // Scripted before the tick, because the box opens inside Timer1Timer and needs its answer
        // there.
        dialogs.Expect(Box::Confirm(QString::fromUtf8(c.question)), c.answer);
        dialogs.whileOpen = [&] { timerOnWhileAsking = form->Timer1->Enabled(); };
        clock.Set(10, 0, 1);
        form->Timer1Timer(nullptr);
        // The callback refers to a variable of this round and must not outlive it.
        dialogs.whileOpen = nullptr;

        EXPECT_FALSE(timerOnWhileAsking);
        dialogs.ExpectAllShown();
        EXPECT_EQ(status(), Status::Idle);
        EXPECT_TRUE(form->Timer1->Enabled());
        if (c.answer) {
            EXPECT_EQ(sessionEnd.requests, std::vector<int>{c.job});
            EXPECT_EQ(form->ExitRequested, 1);
            EXPECT_FALSE(form->isVisible());
        } else {
            // Dropped: the caption names no job, and it does not fire again.
            EXPECT_TRUE(sessionEnd.requests.empty());
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(app.Title(), "Exit from Win-95");
            form->Timer1Timer(nullptr);
            EXPECT_TRUE(sessionEnd.requests.empty());
        }
    }
}

// A setting counts as changed only when its value changes: choosing the selected item again, by
// code or by click, keeps the job armed. The check box decides only whether the firing asks, so it
// may be switched under an armed job. Freeze is the one change that ends Frozen instead of Idle.
TEST_F(Form1Test, EveryChangeOfASettingDisarmsButTheCheckBox)
{
    const struct {
        const char* name;
        std::function<void(TForm1&)> change;
        Status after;
    } cases[] = {
        {"time mode to timer", [](TForm1& f) { f.RG1->SetItemIndex(1); }, Status::Idle},
        {"time mode to freeze", [](TForm1& f) { f.RG1->SetItemIndex(3); }, Status::Frozen},
        {"same time mode", [](TForm1& f) { f.RG1->SetItemIndex(0); }, Status::Armed},
        {"job", [](TForm1& f) { f.RG2->SetItemIndex(2); }, Status::Idle},
        {"same job", [](TForm1& f) { f.RG2->SetItemIndex(0); }, Status::Armed},
        {"one keystroke",
         [](TForm1& f) {
             // End puts the cursor behind the text, so the key makes 23:000. The job is dropped by
             // the edit itself, whether or not the result is a valid time.
             QTest::keyClick(f.EditDT, Qt::Key_End);
             QTest::keyClick(f.EditDT, Qt::Key_0);
         },
         Status::Idle},
        {"check box", [](TForm1& f) { QTest::mouseClick(f.CheckBox1, Qt::LeftButton); }, Status::Armed},
        {"Stop", [](TForm1& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }, Status::Idle},
        {"user clicks freeze",
         [](TForm1& f) { QTest::mouseClick(f.RG1->ItemButton(3), Qt::LeftButton, {}, QPoint(8, 8)); },
         Status::Frozen},
        {"user clicks the selected item",
         [](TForm1& f) { QTest::mouseClick(f.RG1->ItemButton(0), Qt::LeftButton, {}, QPoint(8, 8)); },
         Status::Armed},
        {"user picks a job by keyboard",
         [](TForm1& f) {
             // The arrow key moves the selection on from the focused button, so item 0 must have
             // the focus for Down to pick item 1.
             f.RG2->ItemButton(0)->setFocus();
             QTest::keyClick(f.RG2->ItemButton(0), Qt::Key_Down);
         },
         Status::Idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->show();
        // Qt gives the keyboard focus only to widgets of the active window, which the keyboard
        // rows need.
        QApplication::setActiveWindow(form.get());
        Arm(0, "23:00", 0);
        c.change(*form);
        EXPECT_EQ(status(), c.after);
        EXPECT_TRUE(c.after == Status::Armed ? armedLook() : idleLook());
        // The caption names the job only while it is armed.
        EXPECT_EQ(app.Title(), c.after == Status::Armed ? "Exit 23:00" : "Exit from Win-95");
        // Stopping resets the colours and the caption but leaves the last target time readable in
        // Edit2.
        EXPECT_EQ(form->Edit2->Text(), "23:00");
    }
}

// The refused paste must leave the text untouched, neither cut to the limit nor partly inserted.
// As nothing changes, the job is not disarmed either.
TEST_F(Form1Test, PasteThatDoesNotFitDTIsRefusedWithABoxAndTheJobStaysArmed)
{
    Make();
    form->show();
    QApplication::setActiveWindow(form.get());
    Arm(1, "30", 0);
    // 40001 characters, well above the 32767 that the field accepts.
    QGuiApplication::clipboard()->setText(QString(40000, u'0') + u'5');
    form->EditDT->setFocus();
    dialogs.Expect(Box::Error("Текст не помещается в поле DT : допускается не более 32767 символов !"));
    QTest::keyClick(form->EditDT, Qt::Key_V, Qt::ControlModifier);
    // Lets a box that was queued rather than opened directly come up before the list is read.
    QCoreApplication::processEvents();
    // Compares the whole list, so a second box for the same paste would fail as well.
    EXPECT_EQ(dialogs.shown,
              (std::vector<Box>{{"error", "Error",
                                 "Текст не помещается в поле DT : допускается не более 32767 символов !"}}));
    EXPECT_EQ(form->EditDT->Text(), "30");
    EXPECT_EQ(status(), Status::Armed);
}

// Idle here only means that Start is enabled and Stop is not. The time mode is still freeze, so
// pressing Start does nothing and Edit1 stays empty.
TEST_F(Form1Test, FrozenWindowReturnsToIdleOnAJobOrTextChangeButStartStillDoesNothing)
{
    Make();
    form->RG1->SetItemIndex(0);
    form->RG1->SetItemIndex(3);
    ASSERT_EQ(status(), Status::Frozen);
    form->RG2->SetItemIndex(1);
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_EQ(form->RG1->ItemIndex(), 3);
    PressStart();
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_TRUE(form->Edit1->Text().isEmpty());
}

// The question depends on the time mode, not on an armed job: no row arms one, yet modes 1 and 2
// ask. Freeze and a requested session end skip it; the latter row uses mode 0, so that only
// ExitRequested can be the reason.
TEST_F(Form1Test, CloseQueryOutcomes)
{
    const struct {
        const char* name;
        int mode;
        int exitRequested;
        bool asked;
        bool answer;
        bool closed;
    } cases[] = {
        {"freeze closes at once", 3, 0, false, false, true},
        {"session end requested", 0, 1, false, false, true},
        {"time mode, OK", 1, 0, true, true, true},
        {"time mode, Cancel", 2, 0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->show();
        form->RG1->SetItemIndex(c.mode);
        // Set by hand in place of a firing tick, which leaves 1 here.
        form->ExitRequested = c.exitRequested;
        if (c.asked)
            dialogs.Expect(Box::Confirm(kCloseQuestion), c.answer);
        form->Button3->Click(); // Close program
        dialogs.ExpectAllShown();
        EXPECT_EQ(form->isVisible(), !c.closed);
        // A refused close has to leave the timer on, or the clock line would stand still and an
        // armed job would never fire.
        EXPECT_EQ(form->Timer1->Enabled(), !c.closed); // off when the close is allowed
    }
}

// Asking must not disturb the job: after Cancel it is still armed and its ticks go on.
TEST_F(Form1Test, CancelledCloseKeepsAnArmedJobArmed)
{
    Make();
    form->show();
    Arm(0, "23:00");
    dialogs.Expect(Box::Confirm(kCloseQuestion), false);
    form->close(); // the window manager's close
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status(), Status::Armed);
    EXPECT_TRUE(form->Timer1->Enabled());
}

// The query uses the rules and the question of the close query but only returns the answer. Since
// the window stays open even after OK, its timer has to keep running and the job has to stay
// armed.
TEST_F(Form1Test, SessionEndQueryAnswersLikeTheCloseQueryAndKeepsTheTimerRunning)
{
    const struct {
        const char* name;
        int mode;
        bool asked;
        bool mayEnd; // also the answer when asked
    } cases[] = {
        {"freeze", 3, false, true},
        {"armed, OK", 0, true, true},
        {"armed, Cancel", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->show();
        // Arm asserts that the job is armed afterwards, which Start in freeze never does, so the
        // freeze row goes without it.
        if (c.mode != 3)
            Arm(c.mode, "23:00");
        if (c.asked)
            dialogs.Expect(Box::Confirm(kCloseQuestion), c.mayEnd);
        EXPECT_EQ(form->QueryEndSession(), c.mayEnd);
        dialogs.ExpectAllShown();
        EXPECT_TRUE(form->isVisible()); // the query itself closes nothing
        EXPECT_TRUE(form->Timer1->Enabled());
        EXPECT_EQ(status(), c.mode == 3 ? Status::Idle : Status::Armed);
    }
}

namespace {

// The count is cumulative: it stays at 1 after the firing has taken the notice down.
struct Tick {
    QTime at;
    std::size_t noticesAfter; // notices shown so far
};

// A job with the ticks it gets, in order. The test requires that no tick but the last one fires
// it.
struct WarningCase {
    const char* name;
    int mode;
    const char* text;
    QTime start;
    std::vector<Tick> ticks; // the last one fires the job
};

// 17:00 armed at 16:42:13 is due at minute 1020; its warning belongs to minute 1019 alone.
const WarningCase kWarningCases[] = {
    {"clock time",
     0,
     "17:00",
     QTime(16, 42, 13),
     {{QTime(16, 58, 59), 0},
      {QTime(16, 59, 0), 1},
      {QTime(16, 59, 1), 1},
      {QTime(16, 59, 59), 1},
      {QTime(17, 0, 0), 1}}},
    {"ticks skipped the first second",
     0,
     "17:00",
     QTime(16, 42, 13),
     {{QTime(16, 59, 40), 1}, {QTime(17, 0, 1), 1}}},
    {"timer 1 early in its minute", 1, "1", QTime(10, 0, 5), {{QTime(10, 0, 6), 1}, {QTime(10, 1, 0), 1}}},
    {"timer 1 late in its minute", 1, "1", QTime(10, 0, 59), {{QTime(10, 1, 0), 0}}},
    {"timer 0", 1, "0", QTime(10, 0, 5), {{QTime(10, 0, 6), 0}}},
    {"clock time passed", 0, "8:00", QTime(16, 42, 13), {{QTime(16, 42, 14), 0}}},
    {"clock time of this minute", 0, "16:42", QTime(16, 42, 13), {{QTime(16, 42, 14), 0}}},
    {"midnight", 0, "0:00", QTime(23, 59, 30), {{QTime(23, 59, 31), 0}}},
    {"at once", 2, "", QTime(16, 42, 13), {{QTime(16, 42, 14), 0}}},
    {"a tick late past the minute before, no clock gap",
     0,
     "17:00",
     QTime(16, 42, 13),
     {{QTime(16, 58, 59), 0}, {QTime(17, 0, 0), 0}}},
};

} // namespace

// The warning is tied to the one minute before the target and is not made up for later. Timer 1
// set at 10:00:06 or earlier still gets a tick in minute 10:00 and warns, set at 10:00:59 its next
// tick is already the firing. Jobs whose minute has begun, such as timer 0 or 8:00 set at 16:42,
// have no minute before left, and a tick that jumps from 16:58:59 to 17:00:00 fires without
// warning.
TEST_F(Form1Test, WarningComesOnceAtTheFirstTickOfTheMinuteBeforeAndNeverDelaysTheJob)
{
    for (const WarningCase& c : kWarningCases) {
        SCOPED_TRACE(c.name);
        // Assigning a new value empties the record for this row, while the object handed to the
        // forms stays the same one.
        notification = RecordingNotification{};
        sessionEnd.requests.clear();
        clock.now.setTime(c.start);
        Make();
        form->show();
        form->CheckBox1->SetChecked(false);
        Arm(c.mode, QString::fromUtf8(c.text));
        for (const Tick& tick : c.ticks) {
            SCOPED_TRACE(tick.at.toString().toStdString());
            // Checked before each tick, so a job that fires too early is caught at the step where
            // it happens.
            EXPECT_TRUE(sessionEnd.requests.empty());
            clock.now.setTime(tick.at);
            form->Timer1Timer(nullptr);
            EXPECT_EQ(notification.shown.size(), tick.noticesAfter);
        }
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{0}); // on time, whether warned or not
        EXPECT_FALSE(notification.Showing());
    }
}

// The time in the summary is the one Edit2 shows: trimmed but otherwise as typed for a clock time,
// computed for a timer. Timer 18 at 16:42 is 1002 + 18 = 1020, shown as 17:00:00.
TEST_F(Form1Test, WarningNamesTheJobAndItsTimeAsTheWindowDoes)
{
    const struct {
        int mode;
        const char* text;
        int job;
        const char* summary;
    } cases[] = {
        {0, " 17:00 ", 0, "Выход из Windows в 17:00"},
        {0, "5 pm", 1, "Перезагрузка Windows в 5 pm"},
        {1, "18", 2, "Перезагрузка Компьютера в 17:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        notification = RecordingNotification{};
        clock.Set(16, 42, 13);
        Make();
        Arm(c.mode, QString::fromUtf8(c.text), c.job);
        // Minute 1019, the one before the target in all three rows.
        clock.Set(16, 59, 0);
        form->Timer1Timer(nullptr);
        ASSERT_EQ(notification.shown.size(), 1U);
        EXPECT_EQ(notification.shown[0].summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(notification.shown[0].body,
                  "До выполнения осталось меньше минуты. Чтобы отменить задание, нажмите, пожалуйста, "
                  "\"Стоп\". Чтобы отложить его на 10 минут, нажмите \"+10 минут\".");
        EXPECT_EQ(notification.shown[0].actions, kStopOrLater);
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

// The notice stands only as long as the job does. After each way of stopping the test lets the old
// target time pass, then arms a new job on the same form to show that the warning is not used up
// by the first one.
TEST_F(Form1Test, WarningGoesWhenTheJobStopsInAnyWayAndComesAgainForTheNextStart)
{
    const struct {
        const char* name;
        std::function<void(TForm1&, RecordingNotification&)> change;
        Status after;
    } cases[] = {
        {"Stop", [](TForm1& f, RecordingNotification&) { QTest::mouseClick(f.Button2, Qt::LeftButton); },
         Status::Idle},
        {"action", [](TForm1&, RecordingNotification& n) { n.Pick("stop"); }, Status::Idle},
        {"time mode", [](TForm1& f, RecordingNotification&) { f.RG1->SetItemIndex(1); }, Status::Idle},
        {"freeze", [](TForm1& f, RecordingNotification&) { f.RG1->SetItemIndex(3); }, Status::Frozen},
        {"job", [](TForm1& f, RecordingNotification&) { f.RG2->SetItemIndex(2); }, Status::Idle},
        {"one keystroke", [](TForm1& f, RecordingNotification&) { QTest::keyClick(f.EditDT, Qt::Key_5); },
         Status::Idle},
        {"check box",
         [](TForm1& f, RecordingNotification&) { QTest::mouseClick(f.CheckBox1, Qt::LeftButton); },
         Status::Armed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notification = RecordingNotification{};
        clock.Set(16, 42, 13);
        Make();
        form->show();
        QApplication::setActiveWindow(form.get());
        Arm(0, "17:00");
        clock.Set(16, 59, 0);
        form->Timer1Timer(nullptr);
        ASSERT_TRUE(notification.Showing());

        c.change(*form, notification);
        EXPECT_EQ(status(), c.after);
        // The check box row is the one that keeps the job, and with it the notice.
        EXPECT_EQ(notification.Showing(), c.after == Status::Armed);
        EXPECT_EQ(app.Title(), c.after == Status::Armed ? "Exit 17:00" : "Exit from Win-95");
        // The second half needs an idle form: after freeze Start is disabled, and after the check
        // box the first job is still armed.
        if (c.after != Status::Idle)
            continue;
        EXPECT_TRUE(idleLook());
        clock.Set(17, 0, 0);
        form->Timer1Timer(nullptr); // no job left to fire
        EXPECT_TRUE(sessionEnd.requests.empty());

        // A new Start is a new arming, with a warning of its own.
        form->EditDT->SetText("17:02");
        // Some rows have left another time mode selected, and 17:02 must be read as a clock time.
        form->RG1->SetItemIndex(0);
        PressStart();
        ASSERT_EQ(status(), Status::Armed);
        // The new target is minute 1022, so its warning belongs to 17:01.
        clock.Set(17, 1, 0);
        form->Timer1Timer(nullptr);
        // The count includes the notice of the first arming, as the record is emptied only at the
        // start of a row.
        EXPECT_EQ(notification.shown.size(), 2U);
        EXPECT_TRUE(notification.Showing());
    }
}

// The notice offers to stop or postpone the job, which makes no sense beside the question whether
// to run it. It must therefore be gone when the question opens, not just after the answer, and
// whichever answer follows.
TEST_F(Form1Test, WarningGoesBeforeTheConfirmationAtTheFiring)
{
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        notification = RecordingNotification{};
        sessionEnd.requests.clear();
        clock.Set(16, 42, 13);
        Make();
        form->show();
        Arm(0, "17:00");
        clock.Set(16, 59, 0);
        form->Timer1Timer(nullptr);
        ASSERT_TRUE(notification.Showing());

        // Starts as true, so the check fails if the question never opens.
        bool showingWhileAsking = true;
        dialogs.Expect(Box::Confirm(QStringLiteral("Выполнить : \"Выход из Windows\" ?")), answer);
        dialogs.whileOpen = [&] { showingWhileAsking = notification.Showing(); };
        clock.Set(17, 0, 0);
        form->Timer1Timer(nullptr);
        dialogs.whileOpen = nullptr;
        // Stops here unless exactly one box came up, since the next check reads the first entry.
        ASSERT_EQ(dialogs.shown.size(), 1U);
        EXPECT_EQ(dialogs.shown[0].kind, "confirm");
        EXPECT_FALSE(showingWhileAsking);
        EXPECT_EQ(sessionEnd.requests.size(), answer ? 1U : 0U);
        dialogs.shown.clear();
    }
}
