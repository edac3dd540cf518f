// The status icon in the panel's tray: what its tooltip says of the armed job, what its menu offers,
// what each entry does, and that there is no icon without an armed job.
#include "form_fixture.h"
#include "privatebus.h"

#include "platform/glance/traypicture.h"
#include "platform/menu/dbusmenu.h"
#include "platform/menu/traymenu.h"
#include "platform/sni/trayitem.h"
#include "platform/tray/statusicon.h"

#include <QAction>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QSet>
#include <QTest>

using namespace platform;

namespace {

// Day 0 of the tests that set the clock. A time given as At(1, ...) falls on 15 December, so cases
// that cross midnight need no second date.
const QDate kDay(2026, 12, 14);

// Builds a moment from days after kDay and a time of day: At(1, 7, 0, 30) is 07:00:30 on 15
// December 2026.
QDateTime At(int dayOffset, int h, int m, int s = 0)
{
    return {kDay.addDays(dayOffset), QTime(h, m, s)};
}

// A host's event for the menu's EventGroup, (isvu).
struct MenuEvent {
    // The fields stand in the order they have on the bus: the tests fill them by position, and
    // both operators below go through them in this order.
    int id = 0;
    QString event;
    QDBusVariant data;
    uint timestamp = 0;
};

} // namespace

// The macro specialises a template of the global namespace, so the unnamed namespace is closed
// before it and opened again after it.
Q_DECLARE_METATYPE(MenuEvent)

namespace {

// The signature follows from what is streamed here: int, QString, QDBusVariant and uint give i, s,
// v and u, and the structure calls put the parentheses round them. Another order or integer type
// would change the signature of the call. The operator stays in the namespace of MenuEvent so that
// Qt's templates find it by the argument's type.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.event << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

// The tests only send events, but qDBusRegisterMetaType needs the reading operator as well as the
// writing one. It has to read the fields in the order they are written.
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.event >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// One step of a scripted run: the time, what came just before it and what the user does just after
// it. Run() plays a list of them.
struct Tick {
    QDateTime at;
    bool gap = false;                // the clock jumped (or the computer slept) just before this tick
    std::optional<JobAction> pick{}; // then this entry of the icon's menu is picked
};

} // namespace

// Drives the real form through the fixture's fakes: the tests set clock and clockGap, call the
// timer's handler themselves and read what reached statusIcon, notification and sessionEnd. No
// test here waits for a real minute to pass.
class StatusIconTest : public Form1Test {
protected:
    // A window on the screen with this job armed at armedAt, asking nothing when it fires.
    void ArmShown(const QDateTime& armedAt, int mode, const QString& text, int job = 0)
    {
        // The clock is set before the form is made and the job armed, so the minutes left count
        // from armedAt. In mode 0 the text is a time of day; in mode 1 it is a number of minutes,
        // so "9" armed at 23:50:00 is due at 23:59:00.
        clock.now = armedAt;
        Make();
        form->Show();
        form->CheckBox1->SetChecked(false);
        Arm(mode, text, job);
    }
    // Plays the ticks in order. Clock and gap are set before the handler runs, since it works from
    // them, and the pick comes after it, so an entry is picked at the tick's time from a menu that
    // is already up to date.
    void Run(const std::vector<Tick>& ticks)
    {
        for (const Tick& tick : ticks) {
            clock.now = tick.at;
            // Set at every tick, to false as well, so that a gap belongs to its own tick alone.
            clockGap.next = tick.gap;
            form->Timer1Timer(nullptr);
            if (tick.pick)
                statusIcon.Pick(*tick.pick);
        }
    }
};

TEST_F(StatusIconTest, TooltipNamesTheJobItsTimeAndTheWholeMinutesLeft)
{
    // Minutes are rounded down: 16:35:00 to 17:00 is 25, and one second later 24 min 59 s gives
    // 24. Exactly 60 seconds is still 1 min, 59 are less than a minute. After a gap that skips the
    // job's minute, the job moves to the second whole minute ahead: 17:20:10 gives 17:22:00, 110
    // seconds off, so 1 min. +10 минут counts from the job's time, not from the pick: 17:00
    // becomes 17:10:00 at 16:45 and at 16:59:05 alike.
    const struct {
        const char* name;
        QDateTime armedAt;
        int mode;
        const char* text;
        int job;
        std::vector<Tick> ticks;
        const char* toolTip;
    } cases[] = {
        {"armed at a minute's first second",
         At(0, 16, 35),
         0,
         "17:00",
         0,
         {},
         "Выход из Windows в 17:00\nосталось 25 мин"},
        {"a second into the minute",
         At(0, 16, 35),
         0,
         "17:00",
         0,
         {{At(0, 16, 35, 1)}},
         "Выход из Windows в 17:00\nосталось 24 мин"},
        {"the last minute's first second",
         At(0, 16, 35),
         0,
         "17:00",
         0,
         {{At(0, 16, 59, 0)}},
         "Выход из Windows в 17:00\nосталось 1 мин"},
        {"a second into the last minute",
         At(0, 16, 35),
         0,
         "17:00",
         0,
         {{At(0, 16, 59, 1)}},
         "Выход из Windows в 17:00\nосталось меньше минуты"},
        {"the last second",
         At(0, 16, 35),
         0,
         "17:00",
         1,
         {{At(0, 16, 59, 59)}},
         "Перезагрузка Windows в 17:00\nосталось меньше минуты"},
        {"a timer to the day's last minute",
         At(0, 23, 50, 0),
         1,
         "9",
         2,
         {},
         "Перезагрузка Компьютера в 23:59:00\nосталось 9 мин"},
        {"the clock set forward past the minute",
         At(0, 16, 42, 13),
         0,
         "17:00",
         1,
         {{At(0, 17, 20, 10), true}},
         "Перезагрузка Windows в 17:22:00\nосталось 1 мин"},
        {"woke before midnight, due after it",
         At(0, 16, 42, 13),
         0,
         "17:00",
         0,
         {{At(0, 23, 59, 30), true}},
         "Выход из Windows в 00:01:00\nосталось 1 мин"},
        {"held after a gap, then past midnight",
         At(0, 16, 42, 13),
         0,
         "17:00",
         0,
         {{At(0, 23, 59, 30), true}, {At(1, 0, 0, 0)}},
         "Выход из Windows в 00:01:00\nосталось 1 мин"},
        {"+10 минут in the last minute",
         At(0, 16, 42, 13),
         0,
         "17:00",
         0,
         {{At(0, 16, 59, 5), false, JobAction::Later}},
         "Выход из Windows в 17:10:00\nосталось 10 мин"},
        {"+10 минут from the icon earlier",
         At(0, 16, 42, 13),
         0,
         "17:00",
         0,
         {{At(0, 16, 45), false, JobAction::Later}},
         "Выход из Windows в 17:10:00\nосталось 25 мин"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so that a tooltip left by the case before cannot meet
        // this one's expectation.
        statusIcon = RecordingStatusIcon{};
        ArmShown(c.armedAt, c.mode, QString::fromUtf8(c.text), c.job);
        Run(c.ticks);
        EXPECT_EQ(status(), Status::Armed);
        EXPECT_EQ(statusIcon.ToolTip(), QString::fromUtf8(c.toolTip));
        // The job's number in the table is also the value of its JobKind, so the order of the
        // enumerators has to match the order of the jobs in the window.
        EXPECT_EQ(statusIcon.status->kind, static_cast<JobKind>(c.job)); // the picture's colour and shape
    }
}

TEST_F(StatusIconTest, TooltipIsKeptCurrentAtEachMinute)
{
    ArmShown(At(0, 16, 57, 30), 0, "17:00");
    // From 16:57:30 there are 150 seconds left, so 2 min. That holds until 16:58:00 (120 seconds),
    // 16:58:01 gives 1 min, 16:59:01 less than a minute, and at 17:00:00 the job fires.
    Run({{At(0, 16, 57, 31)},
         {At(0, 16, 58, 0)},
         {At(0, 16, 58, 1)},
         {At(0, 16, 59, 0)},
         {At(0, 16, 59, 1)},
         {At(0, 16, 59, 59)},
         {At(0, 17, 0, 0)}});
    // Arming and seven ticks leave four entries: one for each change of the text, none for a tick
    // that changes nothing. The empty string at the end is the icon taken away when the job fires.
    EXPECT_EQ(statusIcon.said,
              (std::vector<QString>{"Выход из Windows в 17:00\nосталось 2 мин",
                                    "Выход из Windows в 17:00\nосталось 1 мин",
                                    "Выход из Windows в 17:00\nосталось меньше минуты", ""}));
    EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});
}

TEST_F(StatusIconTest, MenuOffersTenMinutesLaterWhereTheWarningDoes)
{
    const QStringList withLater{"Показать окно", "Стоп", "+10 минут"};
    const QStringList withoutLater{"Показать окно", "Стоп"};
    const struct {
        const char* name;
        QDateTime armedAt;
        const char* text;
        // The tick that should bring up the warning: the job's last minute or, in the last case,
        // the first tick after the gap.
        QDateTime lastMinute; // the warning's tick
        QStringList menu;
    } cases[] = {
        {"an afternoon job", At(0, 16, 42, 13), "17:00", At(0, 16, 59), withLater},
        {"ten minutes later is still the day", At(0, 23, 40), "23:49", At(0, 23, 48), withLater},
        {"ten minutes later is the next day", At(0, 23, 40), "23:50", At(0, 23, 49), withoutLater},
        {"held after a gap into the next day", At(0, 16, 42, 13), "17:00", At(1, 7, 0, 30), withLater},
    };
    // The entry is offered while the job's time plus ten minutes stays within the same day: 23:49
    // gives 23:59 and has it, 23:50 gives 00:00 and has not. In the last case the held job is
    // itself due on the new day, soon after 07:00:30, so ten minutes more stay within that day.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notification = RecordingNotification{};
        ArmShown(c.armedAt, 0, QString::fromUtf8(c.text));
        EXPECT_EQ(statusIcon.Menu(), c.menu);
        clock.now = c.lastMinute;
        // Only the last case has its warning on another day, and that is the one which needs a
        // gap.
        clockGap.next = c.lastMinute.date() != kDay;
        form->Timer1Timer(nullptr);
        // Fatal on failure, because the loop below reads the first notice.
        ASSERT_EQ(notification.shown.size(), 1U);
        // The icon's menu is the warning's own buttons with the window entry in front, so the
        // expected list is built from the notice that was really shown. The two cannot come to
        // differ without failing here.
        QStringList warning{"Показать окно"};
        for (const Notice::Action& action : notification.shown[0].actions)
            warning << action.label;
        EXPECT_EQ(statusIcon.Menu(), warning);
    }
}

TEST_F(StatusIconTest, MenuEntriesDoWhatTheWindowAndTheWarningDo)
{
    // Stop: Start enabled, no icon, and nothing at the job's minute.
    ArmShown(At(0, 16, 42, 13), 0, "17:00");
    // The second tick is the minute the job was armed for: a job that Stop only hid from view
    // would fire there.
    Run({{At(0, 16, 50), false, JobAction::Stop}, {At(0, 17, 0)}});
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_FALSE(statusIcon.status);
    EXPECT_TRUE(sessionEnd.requests.empty());

    // +10 минут: the taskbar names the new time, and the job fires then.
    ArmShown(At(0, 16, 42, 13), 0, "17:00");
    // The tick at 17:00 shows that the old time no longer counts. The request comes at 17:10, and
    // only once.
    Run({{At(0, 16, 59, 5), false, JobAction::Later}, {At(0, 17, 0)}});
    EXPECT_EQ(app.Title(), "Exit 17:10:00");
    EXPECT_TRUE(sessionEnd.requests.empty());
    Run({{At(0, 17, 10)}});
    EXPECT_EQ(sessionEnd.requests, std::vector<int>{0});

    // Show: the minimised window restored. A click minimises the window only when it is the active
    // one, and restores it again; a shown window that another one covers comes to the front instead.
    ArmShown(At(0, 16, 42, 13), 0, "17:00");
    form->SetWindowState(TWindowState::Minimized);
    Run({{At(0, 16, 43), false, JobAction::Show}});
    EXPECT_EQ(form->WindowState(), TWindowState::Normal);
    EXPECT_TRUE(form->isVisible());
    // What a click does depends on whether the window is active, so the test makes sure of that
    // before it clicks. Without it the click would bring the window to the front instead of
    // minimising it.
    ASSERT_TRUE(Activate(form.get()));
    Run({{At(0, 16, 44), false, JobAction::Click}});
    EXPECT_EQ(form->WindowState(), TWindowState::Minimized);
    Run({{At(0, 16, 45), false, JobAction::Click}});
    EXPECT_EQ(form->WindowState(), TWindowState::Normal);
    QWidget above;
    above.show();
    ASSERT_TRUE(Activate(&above));
    Run({{At(0, 16, 46), false, JobAction::Click}});
    EXPECT_EQ(form->WindowState(), TWindowState::Normal);
    // Activation arrives through the event loop, so it is waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(status(), Status::Armed);
}

TEST_F(StatusIconTest, NoIconWithoutAnArmedJob)
{
    // A job from the command line: no icon before the window is on the screen, then at the first tick.
    clock.now = At(0, 16, 42, 13);
    Make({"job=exit", "typedt=0", "dt=17:00", "q=false"});
    // Empty means that nothing at all was said to the icon, not even the empty string that stands
    // for taking it away.
    EXPECT_TRUE(statusIcon.said.empty());
    form->ShowFirstTime();
    Run({{At(0, 16, 42, 14)}});
    EXPECT_EQ(statusIcon.ToolTip(), "Выход из Windows в 17:00\nосталось 17 мин");

    // Each change must take the icon away by itself, at once: it is checked before the next tick
    // and again after it, since a tick could bring the icon back.
    const struct {
        const char* name;
        std::function<void(TForm1&)> change;
    } goes[] = {
        {"Stop", [](TForm1& f) { f.Button2->Click(); }},
        {"another job", [](TForm1& f) { f.RG2->SetItemIndex(1); }},
        {"another time", [](TForm1& f) { f.EditDT->SetText("17:30"); }},
        {"freeze", [](TForm1& f) { f.RG1->SetItemIndex(3); }},
        {"the firing",
         [this](TForm1& f) {
             clock.now = At(0, 17, 0);
             f.Timer1Timer(nullptr);
         }},
    };
    for (const auto& c : goes) {
        SCOPED_TRACE(c.name);
        statusIcon = RecordingStatusIcon{};
        ArmShown(At(0, 16, 42, 13), 0, "17:00");
        // Makes sure there is an icon to lose; otherwise the checks below would pass for a job
        // that was never armed.
        ASSERT_TRUE(statusIcon.status);
        c.change(*form);
        EXPECT_FALSE(statusIcon.status);
        Run({{At(0, 16, 43)}});
        EXPECT_FALSE(statusIcon.status);
    }
}

TEST(StatusIcon, WordsForEachPlaceTheMinutesLeftAreShown)
{
    // The tooltip, the menu's first line, AppIndicator's label and the picture's words.
    const struct {
        // The values stand on both sides of each change of wording: 59 and 60 seconds, then 99 min
        // 59 s and 100 min. From 100 minutes on only the badge goes over to hours, in two lines
        // with the minutes padded to two digits: 125 is 2ч over 05. The other texts keep counting
        // in minutes.
        std::int64_t secondsLeft;
        const char* toolTip;
        const char* headline;
        const char* label;
        QStringList badge;
    } cases[] = {
        {0, "осталось меньше минуты", " : осталось меньше минуты", "меньше минуты", {"<1"}},
        {59, "осталось меньше минуты", " : осталось меньше минуты", "меньше минуты", {"<1"}},
        {60, "осталось 1 мин", " : осталось 1 мин", "1 мин", {"1"}},
        {25 * 60LL + 59, "осталось 25 мин", " : осталось 25 мин", "25 мин", {"25"}},
        {99 * 60LL + 59, "осталось 99 мин", " : осталось 99 мин", "99 мин", {"99"}},
        {100 * 60LL, "осталось 100 мин", " : осталось 100 мин", "100 мин", {"1ч", "40"}},
        {125 * 60LL, "осталось 125 мин", " : осталось 125 мин", "125 мин", {"2ч", "05"}},
        {1439 * 60LL, "осталось 1439 мин", " : осталось 1439 мин", "1439 мин", {"23ч", "59"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsLeft);
        const JobStatus status{"Выход из Windows", "17:00", c.secondsLeft, true};
        EXPECT_EQ(StatusToolTip(status), "Выход из Windows в 17:00\n" + QString::fromUtf8(c.toolTip));
        EXPECT_EQ(StatusHeadline(status), "Выход из Windows в 17:00" + QString::fromUtf8(c.headline));
        EXPECT_EQ(StatusLabel(status), QString::fromUtf8(c.label));
        EXPECT_EQ(StatusBadge(status), c.badge);
    }
}

TEST(StatusIcon, PictureShowsTheMinutesLeftAndTheJobAtEverySize)
{
    // Half a minute is added so that each status lies in the middle of its minute: 25 gives 1530
    // seconds, shown as 25, and 0 gives 30 seconds, shown as <1.
    const auto status = [](std::int64_t minutes, JobKind kind) {
        return JobStatus{"Выход из Windows", "17:00", minutes * 60 + 30, true, kind};
    };
    // Counts the pixels that are fully opaque; the half-transparent ones of a smoothed edge are
    // left out.
    const auto opaque = [](const QImage& picture) {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                count += qAlpha(picture.pixel(x, y)) == 255;
        }
        return count;
    };
    for (const int size : kStatusPictureSizes) {
        SCOPED_TRACE(size);
        const QImage power = StatusPicture(status(25, JobKind::PowerOff), size);
        EXPECT_EQ(power.size(), QSize(size, size));
        EXPECT_EQ(power.format(), QImage::Format_ARGB32);
        // A badge, not a full square: the panel shows round it.
        EXPECT_GT(opaque(power), size * size / 2);
        EXPECT_EQ(qAlpha(power.pixel(0, 0)), 0);
        // Each minute its own picture, the last one too.
        EXPECT_NE(power, StatusPicture(status(24, JobKind::PowerOff), size));
        EXPECT_NE(StatusPicture(status(1, JobKind::PowerOff), size),
                  StatusPicture(status(0, JobKind::PowerOff), size));
        // These two differ in the hours, 1ч40 against 2ч40, so the pictures must differ even at
        // the sizes that show the hours alone.
        EXPECT_NE(StatusPicture(status(100, JobKind::PowerOff), size),
                  StatusPicture(status(160, JobKind::PowerOff), size));
        // Each job its own colour and shape: the jobs differ at a point of the badge clear of the digits.
        const QImage logOut = StatusPicture(status(25, JobKind::LogOut), size);
        const QImage reboot = StatusPicture(status(25, JobKind::Reboot), size);
        EXPECT_NE(power, logOut);
        EXPECT_NE(power, reboot);
        EXPECT_NE(logOut, reboot);
        // Two lines are too small to read at 16 pixels: the hours alone there, the same for 1ч40 and
        // 1ч59; the larger pictures tell them apart.
        EXPECT_EQ(StatusPicture(status(100, JobKind::PowerOff), size) ==
                      StatusPicture(status(119, JobKind::PowerOff), size),
                  size < 20);
        // A point in the middle, nine tenths of the way down: (8, 14) at 16 pixels. It has to stay
        // inside the badge and below its text, or the colours read there would not be those of the
        // job.
        const QPoint belowTheDigits(size / 2, size * 9 / 10);
        const QSet<QRgb> colours{power.pixel(belowTheDigits), logOut.pixel(belowTheDigits),
                                 reboot.pixel(belowTheDigits)};
        // A set drops duplicates, so a size of 3 means that no two jobs share the colour.
        EXPECT_EQ(colours.size(), 3);
    }
}

TEST(StatusIcon, NothingShownWhereNoTrayRuns)
{
    // The test platform has no tray: showing a job and taking it away changes nothing.
    QtStatusIcon icon{QIcon()};
    // The callback fails the test if it is ever run, as nobody can pick anything from an icon that
    // is not shown.
    icon.Show(JobStatus{"Выход из Windows", "17:00", 600, true}, [](JobAction) { FAIL(); });
    icon.Show(std::nullopt, nullptr);
}

TEST(StatusIcon, ItemMenuHidesTenMinutesLaterWhereTheJobCannotBePutOff)
{
    // The menu the panels read: the same entries always, +10 минут shown only where it is offered.
    for (const bool canPostpone : {true, false}) {
        SCOPED_TRACE(canPostpone);
        const JobStatus status{"Выход из Windows", "23:55", 300, canPostpone};
        std::vector<std::pair<QString, bool>> shown;
        for (const DBusMenuEntry& entry : StatusMenuEntries(status)) {
            if (!entry.separator)
                shown.emplace_back(entry.label, entry.visible);
        }
        EXPECT_EQ(shown,
                  (std::vector<std::pair<QString, bool>>{{"Выход из Windows в 23:55 : осталось 5 мин", true},
                                                         {"Показать окно", true},
                                                         {"Стоп", true},
                                                         {"+10 минут", canPostpone}}));
    }
}

TEST(StatusIcon, BothMenusDrawTheSameLinesAndChangeThemInPlace)
{
    // The XEmbed icon's menu as the D-Bus menu: +10 минут hidden near midnight, shown again for a
    // job that can be put off, in the same entries.
    QMenu menu;
    std::vector<JobAction> picked;
    // The actions of the first drawing. The second pass compares pointers with them, so a menu
    // cleared and filled again would fail even with the same texts.
    QList<QAction*> made;
    for (const bool canPostpone : {false, true}) {
        SCOPED_TRACE(canPostpone);
        const JobStatus status{"Выход из Windows", "23:55", 300, canPostpone};
        DrawStatusMenu(menu, status, [&picked](JobAction key) { picked.push_back(key); });
        if (made.isEmpty())
            made = menu.actions();
        EXPECT_EQ(menu.actions(), made);
        // Qt counts a hidden action as disabled too: whether it acts is read of the shown ones.
        std::vector<std::tuple<QString, bool, bool>> drawn;
        // For a hidden action the third value is true on both sides, which leaves enabled to be
        // compared only where the entry is visible.
        for (const QAction* action : menu.actions())
            drawn.emplace_back(action->text(), action->isVisible(),
                               action->isEnabled() || !action->isVisible());
        std::vector<std::tuple<QString, bool, bool>> served;
        for (const DBusMenuEntry& entry : StatusMenuEntries(status))
            served.emplace_back(entry.label, entry.visible, entry.enabled || !entry.visible);
        EXPECT_EQ(drawn, served);
    }
    // The last action is +10 минут, visible since the second pass. The menu has been drawn twice
    // by now, yet one trigger must give one pick: a drawing that added its callback to the earlier
    // one would give two.
    made.back()->trigger();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(picked, std::vector<JobAction>{JobAction::Later});
}

TEST(StatusIcon, ItemMenuActsOnceACallAndOnlyForAnEntryOnOffer)
{
    // Both types have to be registered before a message carries them: the structure, and the list
    // that makes the array of EventGroup.
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    // Two connections in one process play the panel and the application. They are kept under their
    // names until they are disconnected at the end of the test.
    QDBusConnection server = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("menu"));
    QDBusConnection host = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("host"));
    ASSERT_TRUE(server.isConnected() && host.isConnected());
    std::vector<std::pair<int, QString>> picked;
    DBusMenu menu(server, QStringLiteral("/Menu"),
                  [&picked](int id, const QString& sender) { picked.emplace_back(id, sender); });
    // Besides the label, each entry says whether it is enabled, visible and a separator. Entry 1
    // is visible but disabled and entry 12 enabled but hidden, so the two reasons to refuse a
    // click are tried apart.
    menu.SetEntries({{1, "Выход из Windows в 23:55 : осталось 5 мин", false, true, false},
                     {2, {}, true, true, true},
                     {10, "Показать окно", true, true, false},
                     {11, "Стоп", true, true, false},
                     {12, "+10 минут", true, false, false}});
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/Menu"), &menu));
    using Events = std::vector<std::pair<int, const char*>>;
    // In the group, 12 is hidden and passed over, 11 is picked, and 10 is left alone although it
    // is on offer, because one call gives at most one pick.
    const struct {
        const char* name;
        bool group;
        Events events;
        std::vector<int> picked;
    } cases[] = {
        {"a click", false, {{11, "clicked"}}, {11}},
        {"a hover", false, {{11, "hovered"}}, {}},
        {"a hidden entry", false, {{12, "clicked"}}, {}},
        {"the headline, not for picking", false, {{1, "clicked"}}, {}},
        {"a group: its first entry on offer alone",
         true,
         {{12, "clicked"}, {11, "clicked"}, {10, "clicked"}},
         {11}},
        {"a group of unknown entries", true, {{99, "clicked"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picked.clear();
        QDBusMessage call = QDBusMessage::createMethodCall(
            server.baseService(), QStringLiteral("/Menu"), DBusMenu::kInterface,
            QString::fromLatin1(c.group ? "EventGroup" : "Event"));
        if (c.group) {
            QList<MenuEvent> events;
            for (const auto& [id, event] : c.events)
                events.push_back({id, QString::fromLatin1(event), QDBusVariant(QString()), 0U});
            call << QVariant::fromValue(events);
        } else {
            // Event takes the four values as separate arguments, not as a structure. The
            // QDBusVariant is needed for the third to travel as a variant; a bare QString would go
            // out as a string and change the signature.
            call << c.events[0].first << QString::fromLatin1(c.events[0].second)
                 << QVariant::fromValue(QDBusVariant(QString())) << 0U;
        }
        // The menu answers from this same thread, so the wait has to keep the event loop running;
        // a plain blocking call would hold up the very answer it waits for.
        const QDBusMessage answer = host.call(call, QDBus::BlockWithGui, 60 * 1000);
        // A refused click is still answered with an ordinary reply, even for an entry that does
        // not exist; only the list of picks shows the difference.
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << qPrintable(answer.errorMessage());
        // The answer is in before any pick is run: a pick runs at the next turn of the event loop.
        QCoreApplication::processEvents();
        std::vector<std::pair<int, QString>> expected;
        expected.reserve(c.picked.size());
        // The callback must also be given the caller's unique bus name, which here is the host's.
        for (const int id : c.picked)
            expected.emplace_back(id, host.baseService());
        EXPECT_EQ(picked, expected);
    }
    // The connection does not own the menu, so the object is taken off the bus while it still
    // exists.
    server.unregisterObject(QStringLiteral("/Menu"));
    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    QDBusConnection::disconnectFromBus(QStringLiteral("menu"));
}

TEST(StatusIcon, ItemTakenAwayBeforeItsNameCameLeavesNothingOnTheBus)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    QDBusConnection itemBus = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("item"));
    QDBusConnection probe = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("probe"));
    ASSERT_TRUE(itemBus.isConnected() && probe.isConnected());
    // The item lives in this process, so its name carries this process's id: with id 4242 it would
    // be org.kde.StatusNotifierItem-4242-1.
    const QString name =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // Needed because an absent name proves nothing by itself: it is absent before the item asks
    // for it too. The wait below ends only once the name has been seen to come and is gone again.
    bool came = false;
    QDBusServiceWatcher watcher(name, probe, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &watcher, [&came] { came = true; });
    {
        // The inner block destroys the item before the connection it was given is disconnected.
        DBusStatusItem item(itemBus, QIcon(), [](JobAction) { FAIL(); });
        // Shown and taken away again before the bus has answered: the name comes, and goes at once.
        item.Show(JobStatus{"Выход из Windows", "17:00", 600, true});
        item.Hide();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return came && !probe.interface()->isServiceRegistered(name).value(); }, 60 * 1000));
        // Sent to the connection's unique name, since the item's own name is gone by now. An error
        // for an answer shows that the object went as well as the name.
        QDBusMessage read = QDBusMessage::createMethodCall(
                                itemBus.baseService(), QStringLiteral("/StatusNotifierItem"),
                                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"))
                            << QStringLiteral("org.kde.StatusNotifierItem");
        EXPECT_EQ(probe.call(read, QDBus::BlockWithGui, 60 * 1000).type(), QDBusMessage::ErrorMessage);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    QDBusConnection::disconnectFromBus(QStringLiteral("item"));
}
