// Start, Stop, the disarming handlers, the tick and the close query, driven through fakes.
#include "form_fixture.h"

#include "platform/dialogs.h"
#include "platform/tickphase.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace platform;

TEST_F(Form1Test, CreatedIdleInFreezeWithTheClockRunning)
{
    clock.now.setTime(QTime(16, 42, 13, 250));
    Make();
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_EQ(form->RG1->ItemIndex(), 3);
    EXPECT_EQ(form->RG2->ItemIndex(), 0);
    EXPECT_EQ(form->EditDT->Text(), "17:01");
    EXPECT_TRUE(form->CheckBox1->Checked());
    EXPECT_EQ(form->Label2->Caption(), "Сейчас : 16:42:13   14.12.2026");
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Period(), 750 + kTickLateMs); // in step with the program's clock
    EXPECT_EQ(form->ExitRequested, 0);
    EXPECT_EQ(form->ParamJob, -1);
    EXPECT_EQ(app.Title(), "Exit from Win-95");
    EXPECT_EQ(form->WindowState(), TWindowState::Normal);
    EXPECT_TRUE(dialogs.shown.empty());

    PressStart(); // freeze: nothing at all
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_TRUE(form->Edit1->Text().isEmpty());
    EXPECT_TRUE(idleLook());
}

namespace {

struct StartCase {
    const char* name;
    int mode;
    const char* text;
    QTime now;
    int job;
    // expected
    bool armed;
    const char* edit2;
    int targetMinute;
    const char* title; // "" when unchanged
    const char* box;   // "" when none; an error box, or the default error display when it starts with '
};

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
        Make();
        form->RG1->SetItemIndex(c.mode);
        form->RG2->SetItemIndex(c.job);
        form->EditDT->SetText(QString::fromUtf8(c.text));
        PressStart();

        EXPECT_EQ(status(), c.armed ? Status::Armed : Status::Idle);
        EXPECT_TRUE(armedLook()); // also after an input error
        EXPECT_EQ(form->Edit1->Text(), c.now.toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(form->Edit2->Text(), QString::fromUtf8(c.edit2));
        EXPECT_EQ(form->TargetMinute, c.targetMinute);
        EXPECT_EQ(form->StartMs, c.now.hour() * 3600000 + c.now.minute() * 60000);
        EXPECT_EQ(app.Title(), *c.title ? QString::fromUtf8(c.title) : QStringLiteral("Exit from Win-95"));
        EXPECT_EQ(form->ExitRequested, 0);
        if (*c.box == 0) {
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1U);
            const bool conversion = c.box[0] == '\'';
            EXPECT_EQ(dialogs.shown[0],
                      (Box{conversion ? "exception" : "error", conversion ? "Exit from Win-95" : "Error",
                           QString::fromUtf8(c.box)}));
        }
        dialogs.shown.clear();
    }
}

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

    form->Timer1Timer(nullptr); // the next tick fires it
    EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});
}

TEST_F(Form1Test, TicksGoOnUnderTheErrorBoxesOfStart)
{
    Make();
    form->RG1->SetItemIndex(1);
    form->EditDT->SetText("x");
    bool timerOn = false;
    dialogs.whileOpen = [&] { timerOn = form->Timer1->Enabled(); };
    PressStart();
    EXPECT_TRUE(timerOn);
}

TEST_F(Form1Test, ClockLineKeepsMovingUnderARealErrorBox)
{
    QtDialogs real;
    form = std::make_unique<TForm1>(TForm1Services{clock, real, sessionEnd, format}, QStringList{});
    form->RG1->SetItemIndex(0);
    form->EditDT->SetText("");
    QString during;
    QTimer::singleShot(100, form.get(), [&] { clock.Set(16, 42, 20); });
    QTimer::singleShot(1600, form.get(), [&] {
        during = form->Label2->Caption();
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    PressStart();
    EXPECT_EQ(during, "Сейчас : 16:42:20   14.12.2026");
}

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
        std::uint16_t h = 99, m = 99, s = 99;
        SplitMilliseconds(c.ms, h, m, s);
        EXPECT_EQ(h, c.h) << c.ms;
        EXPECT_EQ(m, c.m) << c.ms;
        EXPECT_EQ(s, c.s) << c.ms;
    }
}

TEST_F(Form1Test, TickFiresAtTheFirstTickOfTheMinute)
{
    clock.Set(16, 42, 13);
    Make();
    form->show();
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
    EXPECT_FALSE(form->isVisible()); // closed, without the close question
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(Form1Test, TickWithoutAnArmedJobOnlyWritesTheClockLine)
{
    Make();
    form->TargetMinute = 0; // whatever it holds
    for (Status wanted : {Status::Idle, Status::Frozen}) {
        if (wanted == Status::Frozen) {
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
        Arm(1, "0", c.job);
        bool timerOnWhileAsking = true;
        dialogs.answers = {c.answer};
        dialogs.whileOpen = [&] { timerOnWhileAsking = form->Timer1->Enabled(); };
        clock.Set(10, 0, 1);
        form->Timer1Timer(nullptr);
        dialogs.whileOpen = nullptr;

        EXPECT_FALSE(timerOnWhileAsking);
        ASSERT_EQ(dialogs.shown.size(), 1U);
        EXPECT_EQ(dialogs.shown[0], (Box{"confirm", "Confirm", QString::fromUtf8(c.question)}));
        EXPECT_EQ(status(), Status::Idle);
        EXPECT_TRUE(form->Timer1->Enabled());
        if (c.answer) {
            EXPECT_EQ(sessionEnd.requests, std::vector<int>{c.job});
            EXPECT_EQ(form->ExitRequested, 1);
            EXPECT_FALSE(form->isVisible());
        } else {
            // Dropped: the caption still names it, and it does not fire again.
            EXPECT_TRUE(sessionEnd.requests.empty());
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(app.Title(), "LogOn 10:00:00");
            form->Timer1Timer(nullptr);
            EXPECT_TRUE(sessionEnd.requests.empty());
        }
        dialogs.shown.clear();
    }
}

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
             f.RG2->ItemButton(0)->setFocus();
             QTest::keyClick(f.RG2->ItemButton(0), Qt::Key_Down);
         },
         Status::Idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->show();
        QApplication::setActiveWindow(form.get());
        Arm(0, "23:00", 0);
        c.change(*form);
        EXPECT_EQ(status(), c.after);
        EXPECT_TRUE(c.after == Status::Armed ? armedLook() : idleLook());
        EXPECT_EQ(app.Title(), "Exit 23:00"); // Stop leaves the caption
        EXPECT_EQ(form->Edit2->Text(), "23:00");
    }
}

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

TEST_F(Form1Test, CloseQueryOutcomes)
{
    const struct {
        const char* name;
        int mode;
        int exitRequested;
        std::deque<bool> answers;
        bool asked;
        bool closed;
    } cases[] = {
        {"freeze closes at once", 3, 0, {}, false, true},
        {"session end requested", 0, 1, {}, false, true},
        {"time mode, OK", 1, 0, {true}, true, true},
        {"time mode, Cancel", 2, 0, {false}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->show();
        form->RG1->SetItemIndex(c.mode);
        form->ExitRequested = c.exitRequested;
        dialogs.answers = c.answers;
        form->Button3->Click(); // Close program
        EXPECT_EQ(dialogs.shown.size(), c.asked ? 1U : 0U);
        if (c.asked) {
            EXPECT_EQ(dialogs.shown[0].text,
                      "Вы действительно желаете прервать задание и выйти из программы ?");
        }
        EXPECT_EQ(form->isVisible(), !c.closed);
        EXPECT_EQ(form->Timer1->Enabled(), !c.closed); // off when the close is allowed
        dialogs.shown.clear();
    }
}

TEST_F(Form1Test, CancelledCloseKeepsAnArmedJobArmed)
{
    Make();
    form->show();
    Arm(0, "23:00");
    dialogs.answers = {false};
    form->close(); // the window manager's close
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status(), Status::Armed);
    EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(Form1Test, SessionEndQueryAnswersLikeTheCloseQueryAndKeepsTheTimerRunning)
{
    const struct {
        const char* name;
        int mode;
        std::deque<bool> answers;
        bool asked;
        bool mayEnd;
    } cases[] = {
        {"freeze", 3, {}, false, true},
        {"armed, OK", 0, {true}, true, true},
        {"armed, Cancel", 0, {false}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        form->show();
        if (c.mode != 3)
            Arm(c.mode, "23:00");
        dialogs.answers = c.answers;
        EXPECT_EQ(form->QueryEndSession(), c.mayEnd);
        EXPECT_EQ(dialogs.shown.size(), c.asked ? 1U : 0U);
        EXPECT_TRUE(form->isVisible()); // the query itself closes nothing
        EXPECT_TRUE(form->Timer1->Enabled());
        EXPECT_EQ(status(), c.mode == 3 ? Status::Idle : Status::Armed);
        dialogs.shown.clear();
    }
}
