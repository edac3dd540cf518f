// What the window does with the answers that come later: the session-end request's and logind's
// word on whether an armed job may be done; and Start's guard on the minute it shows.
#include "form_fixture.h"
#include "glibc_version.h"

#include <clocale>

using namespace platform;

using Kind = RequestOutcome::Kind;

TEST_F(Form1Test, AnsweredRequestEndsOrBringsTheWindowBackIdleWithTheJobKept)
{
    const struct {
        const char* name;
        RequestOutcome outcome;
        const char* why;       // empty: done
        bool warning = false;  // not a fault: a Warning box rather than an Error box
        const char* more = ""; // said after the way to arm the job again
    } cases[] = {
        {"done", {}, ""},
        {"no bus", {Kind::NoBus, "no bus"}, "нет связи с шиной D-Bus"},
        {"access denied",
         {Kind::Refused, "org.freedesktop.DBus.Error.AccessDenied: no"},
         "система не дала на это разрешения"},
        {"no reply",
         {Kind::NoReply, "org.freedesktop.DBus.Error.NoReply: gone"},
         "система не ответила на запрос"},
        {"other error",
         {Kind::Failed, "org.freedesktop.DBus.Error.ServiceUnknown: no logind"},
         "система ответила ошибкой (org.freedesktop.DBus.Error.ServiceUnknown)"},
        {"a password asked while the session is not on the screen",
         {Kind::Inactive, "the session is not active"},
         "сеанс был заблокирован или неактивен, а система запросила бы пароль администратора, которого "
         "некому ввести"},
        {"the desktop took the end on and it did not come",
         {Kind::NoEnd, ""},
         "рабочий стол принял запрос, но сеанс так и не завершился : возможно, его окно ждёт ответа за "
         "заблокированным экраном",
         true,
         "\nЕсли на экране осталось окно рабочего стола с обратным отсчётом, отмените завершение, "
         "пожалуйста, и в нём : иначе по окончании отсчёта сеанс будет завершён."},
        {"cancelled by an application or the user",
         {Kind::Cancelled, "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code19: cancelled"},
         "завершение сеанса отменено",
         true},
        {"cancelled by an application while the desktop's dialog may still count down",
         {Kind::CancelledByApplication,
          "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code19: cancelled"},
         "завершение сеанса отменено",
         true,
         "\nЕсли на экране осталось окно рабочего стола с обратным отсчётом, отмените завершение, "
         "пожалуйста, и в "
         "нём : иначе по окончании отсчёта сеанс будет завершён."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessionEnd.requests.clear();
        sessionEnd.holdAnswer = true;
        clock.Set(16, 59, 0);
        Make();
        form->show();
        form->CheckBox1->SetChecked(false);
        Arm(1, "1", 2);
        clock.Set(17, 0, 0);
        form->Timer1Timer(nullptr);

        // Awaiting the answer: out of sight, and the end of the session is let through unasked.
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->ExitRequested, 1);
        EXPECT_FALSE(form->WouldAskToClose());
        EXPECT_TRUE(form->QueryEndSession());
        EXPECT_TRUE(dialogs.shown.empty());

        const QString failed =
            QStringLiteral("Задание \"Перезагрузка Компьютера\" не выполнено : ") + QString::fromUtf8(c.why) +
            QStringLiteral(".\nЧтобы запустить его снова, нажмите \"Старт\".") + QString::fromUtf8(c.more);
        const Box box = c.warning ? Box::Warning(failed) : Box::Error(failed);
        if (*c.why)
            dialogs.Expect(box);
        sessionEnd.Answer(c.outcome);
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{2}); // no retry
        if (!*c.why) {
            EXPECT_FALSE(form->isVisible());
            EXPECT_TRUE(dialogs.shown.empty());
            continue;
        }
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->WindowState(), TWindowState::Normal);
        EXPECT_EQ(form->ExitRequested, 0);
        EXPECT_EQ(status(), Status::Idle);
        EXPECT_TRUE(idleLook());
        EXPECT_EQ(dialogs.shown, std::vector<Box>{box});
        EXPECT_TRUE(form->WouldAskToClose());
        dialogs.shown.clear();

        // One press of Start arms the same job again; it fires once more only at its minute.
        PressStart();
        EXPECT_EQ(status(), Status::Armed);
        EXPECT_EQ(form->TargetMinute, 17 * 60 + 1);
        EXPECT_EQ(app.Title(), "ReBoot 17:01:00");
        form->Timer1Timer(nullptr);
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{2});
    }
}

TEST_F(Form1Test, PermissionAnswerWarnsOnlyForItsOwnArmedJob)
{
    const QString notAllowed = QStringLiteral("Система не разрешает выполнить задание \"Выход из Windows\" : "
                                              "в назначенное время оно не будет выполнено.");
    const QString password =
        QStringLiteral("Когда придёт время, для задания \"Выход из Windows\" система запросит "
                       "пароль администратора : без присмотра задание не выполнится.");
    enum class Then { Nothing, Stop, RearmOtherJob };
    const struct {
        const char* name;
        Permission answer;
        Then then;
        QString box; // empty: none
    } cases[] = {
        {"yes", Permission::Allowed, Then::Nothing, {}},
        {"no", Permission::NotAllowed, Then::Nothing, notAllowed},
        {"challenge", Permission::NeedsPassword, Then::Nothing, password},
        {"after Stop", Permission::NotAllowed, Then::Stop, {}},
        {"after arming another job", Permission::NotAllowed, Then::RearmOtherJob, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        permission.checked.clear();
        permission.pending.clear();
        permission.holdAnswers = true;
        Make();
        Arm(0, "23:00", 0);
        if (c.then == Then::Stop)
            form->Button2->Click();
        if (c.then == Then::RearmOtherJob)
            Arm(0, "23:00", 2);
        if (!c.box.isEmpty())
            dialogs.Expect(Box::Warning(c.box));
        permission.pending.front()(c.answer);
        EXPECT_EQ(dialogs.shown,
                  c.box.isEmpty() ? std::vector<Box>{} : std::vector<Box>{Box::Warning(c.box)});
        EXPECT_EQ(status(), c.then == Then::Stop ? Status::Idle : Status::Armed); // a warning disarms nothing
        EXPECT_EQ(permission.checked.front(), 0);
        dialogs.shown.clear();
    }
}

TEST_F(Form1Test, StartArmsNothingWhenTheShownTimeReadsBackAsAnotherMinute)
{
    // Designators that differ only in case: every afternoon would read back as a morning.
    format.twelveHour = true;
    format.amDesignator = QStringLiteral("x");
    format.pmDesignator = QStringLiteral("X");
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        permission.checked.clear();
        clock.Set(14, 0, 30);
        Make();
        form->RG1->SetItemIndex(mode);
        form->EditDT->SetText("30");
        dialogs.Expect(Box::Error(QStringLiteral("Время выполнения не удаётся однозначно записать в формате "
                                                 "времени системы, поэтому задание не запущено.")));
        PressStart();
        EXPECT_EQ(status(), Status::Idle);
        EXPECT_EQ(app.Title(), "Exit from Win-95");
        EXPECT_TRUE(permission.checked.empty());
        EXPECT_EQ(dialogs.shown, std::vector<Box>{Box::Error(QStringLiteral(
                                     "Время выполнения не удаётся однозначно записать в формате "
                                     "времени системы, поэтому задание не запущено."))});
        dialogs.shown.clear();
    }
}

TEST_F(Form1Test, TimerInALegacyCharsetLocaleFiresAtTheMinuteItShows)
{
    const char* saved = std::setlocale(LC_TIME, nullptr);
    const std::string restore = saved ? saved : "C";
    const struct {
        const char* locale;
        const char* shown;
    } cases[] = {
        {"el_GR.ISO-8859-7", GlibcSince(2, 41) ? "14:30:00" : "02:30:00 μμ"},
        {"ar_EG.ISO-8859-6", "02:30:00 م"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        qputenv("LC_ALL", c.locale);
        if (!std::setlocale(LC_TIME, c.locale)) {
            ADD_FAILURE() << c.locale << " is not generated (scripts/deps.sh makes it)";
            continue;
        }
        format = TimeFormat::FromLocale();
        sessionEnd.requests.clear();
        clock.Set(14, 0, 30);
        Make();
        form->CheckBox1->SetChecked(false);
        Arm(1, "30", 0);
        EXPECT_EQ(form->Edit2->Text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(form->TargetMinute, 14 * 60 + 30);

        clock.Set(14, 29, 59);
        form->Timer1Timer(nullptr);
        EXPECT_TRUE(sessionEnd.requests.empty());
        clock.Set(14, 30, 0);
        form->Timer1Timer(nullptr);
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});
    }
    qunsetenv("LC_ALL");
    std::setlocale(LC_TIME, restore.c_str());
}
