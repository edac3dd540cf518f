// The armed job keeping the machine awake: at which steps of the job the window keeps it awake and
// lets it sleep again.
#include "form_fixture.h"

#include <functional>

using namespace platform;

namespace {

const QString kExit = QStringLiteral("Выход из Windows в 17:00");

// A requester that notes what was kept awake when the request was sent.
class AwakeAtRequest : public ISessionEnd {
public:
    explicit AwakeAtRequest(RecordingAwakeHold& awake) : awake_(awake) {}
    std::vector<QString> keptThen; // at each request, "" for nothing
    void Request(int, OnOutcome) override { keptThen.push_back(awake_.reason.value_or(QString())); }

private:
    RecordingAwakeHold& awake_;
};

} // namespace

TEST_F(Form1Test, TheArmedJobKeepsTheMachineAwakeUntilItStopsOrFires)
{
    RecordingAwakeHold awake;
    AwakeAtRequest requester(awake);
    const struct {
        const char* name;
        std::function<void()> then; // after the job was armed at 16:50 for 17:00
        std::vector<QString> changes;
        std::vector<QString> keptAtRequest;
    } cases[] = {
        {"armed, ticking",
         [this] {
             clock.Set(16, 55, 0);
             form->Timer1Timer(nullptr);
         },
         {kExit},
         {}},
        {"Stop", [this] { form->Button2->Click(); }, {kExit, ""}, {}},
        {"another job", [this] { form->RG2->SetItemIndex(2); }, {kExit, ""}, {}},
        {"armed again at another time",
         [this] {
             form->EditDT->SetText("17:30");
             form->Button1->Click();
         },
         {kExit, "", "Выход из Windows в 17:30"},
         {}},
        {"fires",
         [this] {
             clock.Set(17, 0, 0);
             form->Timer1Timer(nullptr);
         },
         {kExit, ""},
         {""}},
        {"fires after its question",
         [&] {
             form->CheckBox1->SetChecked(true);
             dialogs.Expect(Box::Confirm(QStringLiteral("Выполнить : \"Выход из Windows\" ?")));
             std::optional<QString> keptWhileAsked = kExit;
             dialogs.whileOpen = [&] { keptWhileAsked = awake.reason; };
             clock.Set(17, 0, 0);
             form->Timer1Timer(nullptr);
             EXPECT_EQ(keptWhileAsked, std::nullopt);
             dialogs.whileOpen = nullptr;
         },
         {kExit, ""},
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        awake = RecordingAwakeHold();
        requester.keptThen.clear();
        clock.Set(16, 50, 0);
        app.SetTitle(QStringLiteral("Exit from Win-95"));
        form = std::make_unique<TForm1>(TForm1Services{clock, dialogs, requester, permission, format,
                                                       notification, clockGap, statusIcon, inhibitor, awake},
                                        QStringList{});
        app.SetMainForm(form.get());
        form->ShowFirstTime();
        form->CheckBox1->SetChecked(false);
        Arm(0, "17:00", 0);
        c.then();
        EXPECT_EQ(awake.changes, c.changes);
        EXPECT_EQ(requester.keptThen, c.keptAtRequest);
        dialogs.shown.clear();
    }
    form.reset();
}
