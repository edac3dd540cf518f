// The armed job keeping the machine awake: at which steps of the job the window keeps it awake and
// lets it sleep again.
#include "form_fixture.h"
#include "platform/awake/awake.h"
#include "privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

// xfce4-power-manager's org.freedesktop.PowerManagement.Inhibit, served from a thread of its own:
// each Inhibit gets the next cookie; the calls are noted.
class FakePowerManager : public QDBusVirtualObject {
public:
    std::vector<std::string> Calls() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusMessage reply = message.createReply();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (message.member() == QLatin1String("Inhibit"))
            reply << ++cookie_;
        if (message.member() != QLatin1String("Ping"))
            calls_.push_back((message.member() + QLatin1Char(' ') +
                              (message.member() == QLatin1String("UnInhibit")
                                   ? QString::number(message.arguments().value(0).toUInt())
                                   : message.arguments().value(1).toString()))
                                 .toStdString());
        connection.send(reply);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    uint cookie_ = 10;
};

} // namespace

// A hold let go while its cookie is still on its way, and the program ending before it comes: the
// cookie is waited for and given back, as xfce4-power-manager 4.18 stops answering when a program
// leaves the bus still holding it.
TEST(PowerManagementHold, ACookieOnItsWayWhenTheHoldWentIsGivenBackAtTheEnd)
{
    const PrivateBus bus;
    const QString path = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("pm"));
    QDBusConnection::connectToBus(bus.Address(), QStringLiteral("program"));
    FakePowerManager manager;
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.PowerManagement")));
    ASSERT_TRUE(service.registerVirtualObject(path, &manager));
    QThread serving;
    manager.moveToThread(&serving);
    serving.start();
    {
        PowerManagementHold hold(QStringLiteral("program"));
        hold.Hold(QStringLiteral("job"));
        hold.Hold(std::nullopt); // no event was handled: the Inhibit's answer has not been read
        hold.Hold(QStringLiteral("again"));
        hold.EndNow();
    }
    EXPECT_EQ(manager.Calls(),
              (std::vector<std::string>{"Inhibit job", "Inhibit again", "UnInhibit 11", "UnInhibit 12"}));
    service.unregisterObject(path);
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    QDBusConnection::disconnectFromBus(QStringLiteral("pm"));
    serving.quit();
    serving.wait();
}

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
