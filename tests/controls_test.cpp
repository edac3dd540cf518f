// The event rules of the controls, the timer, and the default error display.
#include "fakes.h"
#include "platform/process/application.h"
#include "platform/time/tickphase.h"
#include "platform/time/timer.h"
#include "platform/window/controls.h"
#include "platform/window/form.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace platform;

TEST(Controls, RadioGroupRunsOnClickOnlyForANewItem)
{
    TRadioGroup group(nullptr, "g", {"a", "b", "c"}, 2);
    std::vector<int> seen; // ItemIndex as the handler sees it
    group.OnClick = [&](QObject*) { seen.push_back(group.ItemIndex()); };
    EXPECT_EQ(group.ItemIndex(), 2); // the stored value ran nothing

    struct Step {
        int set;
        std::vector<int> seenAfter;
    } const steps[] = {
        {2, {}},                     // unchanged
        {0, {0}},                    // new item: the handler already sees it
        {-1, {0}},                   // no item: nothing
        {1, {0, 1}}, {7, {0, 1, 2}}, // beyond the last item selects the last
    };
    for (const auto& s : steps) {
        group.SetItemIndex(s.set);
        EXPECT_EQ(seen, s.seenAfter) << "set " << s.set;
    }

    // The user: a click on the selected item runs nothing, on another item runs it once.
    group.show();
    QTest::mouseClick(group.ItemButton(2), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(seen.size(), 3U);
    QTest::mouseClick(group.ItemButton(0), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
}

TEST(Controls, EditRunsOnChangeOnlyForADifferentText)
{
    TEdit edit(nullptr, "17:01");
    int changes = 0;
    edit.OnChange = [&](QObject*) { ++changes; };
    edit.SetText("17:01");
    EXPECT_EQ(changes, 0);
    edit.SetText("17:00");
    EXPECT_EQ(changes, 1);
    edit.show();
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_5);
    EXPECT_EQ(changes, 2); // one keystroke, one change
}

TEST(Controls, EditRefusesInputThatDoesNotFitWholeAndSaysSo)
{
    const QString full(TEdit::MaxLength, u'0');
    struct Case {
        const char* name;
        QString before;
        std::function<void(TEdit&)> input;
        bool fits;
    };
    const Case cases[] = {
        {"typed into a full field", full, [](TEdit& e) { QTest::keyClick(&e, Qt::Key_5); }, false},
        {"typed up to the limit", full.left(TEdit::MaxLength - 1),
         [](TEdit& e) { QTest::keyClick(&e, Qt::Key_5); }, true},
        {"pasted past the limit", "1",
         [&](TEdit& e) {
             QGuiApplication::clipboard()->setText(full);
             QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
         },
         false},
        {"inserted past the limit", "1", [&](TEdit& e) { e.insert(full + "5"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEdit edit(nullptr, c.before);
        int changes = 0;
        int refusals = 0;
        edit.OnChange = [&](QObject*) { ++changes; };
        edit.OnTooLong = [&](QObject*) { ++refusals; };
        edit.show();
        edit.setFocus();
        edit.end(false);
        c.input(edit);
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, c.fits ? 1 : 0);
        EXPECT_EQ(refusals, c.fits ? 0 : 1);
        EXPECT_EQ(edit.Text().size(), c.fits ? TEdit::MaxLength : c.before.size());
    }

    TEdit edit(nullptr, "1");
    EXPECT_THROW(edit.SetText(full + "5"), std::length_error);
    EXPECT_EQ(edit.Text(), "1");
}

TEST(Controls, EditSetFromCodeShowsItsTextFromTheStart)
{
    // A 12-hour time is wider than the time fields (65 pixels, bold); its start must show, as it
    // does in a field holding only the start.
    auto field = [](TEdit& edit, const QString& text) {
        edit.setFont(WindowFont(true));
        edit.setFixedSize(65, 21);
        edit.SetText(text);
        return edit.grab().toImage();
    };
    TEdit whole(nullptr), start(nullptr);
    const QImage shown = field(whole, "10:31:00 AM");
    const QImage expected = field(start, "10:31");
    const QRect firstGlyphs(0, 0, 2 + whole.fontMetrics().horizontalAdvance("10:3"), 21);
    EXPECT_EQ(shown.copy(firstGlyphs), expected.copy(firstGlyphs));
}

TEST(Controls, ButtonClickFromCodeIgnoresEnabledButTheUserCannot)
{
    TButton button(nullptr, "Stop");
    int clicks = 0;
    button.OnClick = [&](QObject*) { ++clicks; };
    button.SetEnabled(false);
    button.Click();
    EXPECT_EQ(clicks, 1);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    button.SetEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

TEST(Controls, TimerStartsAFreshPeriodWhenSwitchedOn)
{
    TTimer timer(nullptr, 50);
    int ticks = 0;
    timer.OnTimer = [&](QObject*) { ++ticks; };
    EXPECT_FALSE(timer.Enabled());
    QTest::qWait(120);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 30000));
    timer.SetEnabled(false);
    const int stopped = ticks;
    QTest::qWait(120);
    EXPECT_EQ(ticks, stopped);
}

TEST(Controls, PhasedPeriodEndsJustAfterTheNextTurnOfTheClock)
{
    const QDateTime day(QDate(2026, 12, 14), QTime(16, 59, 59));
    const int late = kTickLateMs;
    const struct {
        QDateTime now;
        int interval;
        int period;
    } cases[] = {
        {day, 1000, 1000 + late},                             // on the turn: a whole second
        {day.addMSecs(1), 1000, 999 + late},                  // a tick that ran just after the turn
        {day.addMSecs(400), 1000, 600 + late},                // switched on mid-second
        {day.addMSecs(999), 1000, 1 + late},                  // just before the turn: the new second at once
        {day.addMSecs(120), 50, 30 + late},                   // other intervals keep their own phase
        {QDateTime::fromMSecsSinceEpoch(-1), 1000, 1 + late}, // before the epoch
        {QDateTime::fromMSecsSinceEpoch(-1000), 1000, 1000 + late},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhasedPeriod(c.now, c.interval), c.period)
            << c.now.toString(Qt::ISODateWithMs).toStdString() << " every " << c.interval;
}

TEST(Controls, TimerWithAWallClockRereadsItsPhaseAtEachStartAndTick)
{
    FakeClock clock;
    clock.now.setTime(QTime(16, 42, 13, 990));
    TTimer timer(nullptr, 1000, &clock);
    std::vector<int> periods; // the period running while each tick's handler runs
    bool switching = false;
    timer.OnTimer = [&](QObject*) {
        periods.push_back(timer.Period());
        clock.now = clock.now.addSecs(3600).addMSecs(-740); // the clock jumps
        if (switching) {
            timer.SetEnabled(false);
            clock.now = clock.now.addMSecs(100); // the tick took its time
            timer.SetEnabled(true);
        }
    };
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Period(), 10 + kTickLateMs);

    // Left running by its handler, the timer starts each period from the clock as the tick began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return periods.size() == 1; }, 10000));
    EXPECT_EQ(periods[0], 10 + kTickLateMs);
    switching = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return periods.size() == 2; }, 10000));
    EXPECT_EQ(periods[1], 750 + kTickLateMs); // the jump of the first tick is caught up at once

    // Switched off and on by its handler: the period follows the clock as the handler left it.
    EXPECT_EQ(clock.now.time(), QTime(18, 42, 12, 610));
    EXPECT_EQ(timer.Period(), 390 + kTickLateMs);

    TTimer plain(nullptr, 1000);
    plain.SetEnabled(true);
    EXPECT_EQ(plain.Period(), 1000); // without a wall clock: a full period from now
}

TEST(DefaultErrorDisplay, CaptionedWithTheTitleWithAFullStopRule)
{
    FakeDialogs dialogs;
    TApplication app(dialogs);
    app.SetTitle("Exit from Win-95");
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'abc' is not a valid time", "'abc' is not a valid time."},
        {"ends with a full stop.", "ends with a full stop."},
        {"ends in a bang!", "ends in a bang!"}, // '!' is below '.'
        {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (const auto& c : cases) {
        dialogs.Expect(Box::Exception(QString::fromUtf8(c.shown)));
        bool after = false;
        Guarded([&] {
            throw EConvertError(c.message);
            after = true;
        });
        EXPECT_FALSE(after);
        dialogs.ExpectAllShown();
    }
}

TEST(DefaultErrorDisplay, AnExceptionInAUserEventHandlerIsShownAndTheProgramGoesOn)
{
    FakeDialogs dialogs;
    TApplication app(dialogs);
    app.SetTitle("T");
    TButton button(nullptr, "b");
    button.OnClick = [](QObject*) { throw std::runtime_error("boom"); };
    button.show();
    dialogs.Expect(Box::Exception("boom.", "T"));
    QTest::mouseClick(&button, Qt::LeftButton);
    dialogs.ExpectAllShown();
}

TEST(Controls, FormShownAgainIsNotMinimisedByTheWindowManagerBeforeItIsOnTheScreen)
{
    platform::TForm form;
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Hide();
    QCoreApplication::processEvents();

    // Shown again, the window manager, late with an earlier map of the window, answers
    // "minimised" before the window is up: the window is asked back.
    form.Show();
    form.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isMinimized(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // On the screen, a minimise is the user's and stays.
    form.setWindowState(Qt::WindowMinimized);
    for (int pass = 0; pass < 3; ++pass) // what a restore would be asked from is a zero timer
        QCoreApplication::processEvents();
    EXPECT_TRUE(form.isMinimized());
}
