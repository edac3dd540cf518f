// Other applications holding the end of the session back at the firing: a job that nobody confirmed
// starts no end then, and the window comes back naming them; a confirmed one leaves it to the
// desktop's own dialog.
#include "form_fixture.h"

using namespace platform;

TEST_F(Form1Test, AtTheFiringOtherApplicationsHoldingTheEndBackStopAnUnconfirmedJob)
{
    const std::vector<EndHolder> editors{{"org.gnome.gedit", "Несохранённый документ «план.txt»"},
                                         {"backup-tool", ""}};
    const QString named =
        QStringLiteral("Задание \"Выход из Windows\" не выполнено : завершение сеанса задерживают другие "
                       "приложения, возможно, с несохранёнными данными :\norg.gnome.gedit : Несохранённый "
                       "документ «план.txt»\nbackup-tool\nЧтобы запустить его снова, нажмите \"Старт\".");
    const struct {
        const char* name;
        bool confirmed; // the firing's question on, and answered yes
        std::vector<EndHolder> holders;
        bool asked;    // whether the applications were asked about
        bool requests; // whether the end was asked for
    } cases[] = {
        {"nothing holds the end back", false, {}, true, true},
        {"an editor and another application hold it back", false, editors, true, false},
        {"confirmed: the desktop's dialog names them", true, editors, false, true},
    };
    FakeEndHolders holders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        holders = FakeEndHolders();
        holders.holders = c.holders;
        holders.holdAnswer = true;
        sessionEnd.requests.clear();
        clock.Set(16, 59, 0);
        app.SetTitle(QStringLiteral("Exit from Win-95"));
        form = std::make_unique<TForm1>(TForm1Services{clock, dialogs, sessionEnd, permission, format,
                                                       notification, clockGap, statusIcon, inhibitor,
                                                       NoAwakeHold(), holders},
                                        QStringList{});
        app.SetMainForm(form.get());
        form->show();
        form->CheckBox1->SetChecked(c.confirmed);
        Arm(0, "17:00", 0);
        if (c.confirmed)
            dialogs.Expect(Box::Confirm(QStringLiteral("Выполнить : \"Выход из Windows\" ?")));
        clock.Set(17, 0, 0);
        form->Timer1Timer(nullptr);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(holders.asked, c.asked ? 1 : 0);
        if (c.asked) {
            // Nothing is asked for before the answer comes.
            EXPECT_TRUE(sessionEnd.requests.empty());
            if (!c.requests)
                dialogs.Expect(Box::Warning(named));
            holders.Answer();
        }
        EXPECT_EQ(sessionEnd.requests, c.requests ? std::vector<int>{0} : std::vector<int>{});
        if (c.requests) {
            EXPECT_FALSE(form->isVisible());
            continue;
        }
        // Back, idle with the job's settings: Start arms it again.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(status(), Status::Idle);
        EXPECT_EQ(form->ExitRequested, 0);
        PressStart();
        EXPECT_EQ(status(), Status::Armed);
        EXPECT_EQ(app.Title(), "Exit 17:00");
    }
    form.reset();
}
