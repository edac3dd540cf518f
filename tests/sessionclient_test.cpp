// The program as gnome-session's D-Bus client (native Wayland, no X11 session connection): what it
// answers the session manager's questions, in which order the hold goes, and which signals count,
// against a stand-in of org.gnome.SessionManager on a private bus.
#include "fakes.h"
#include "platform/desktop/sessionstate.h"
#include "platform/session/endquestion.h"
#include "platform/session/inhibitor.h"
#include "platform/session/sessionclient.h"
#include "session_manager_fake.h"

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace platform;
using namespace testing_bus;

namespace {

FakeSessionManager::Call Registered()
{
    return {QStringLiteral("RegisterClient"), {QStringLiteral("kyd32"), QString()}};
}
FakeSessionManager::Call Answer(bool ok)
{
    return {QStringLiteral("EndSessionResponse"), {ok, QString()}};
}

} // namespace

TEST(SessionClient, AnswersYesTheHoldGoingBeforeTheEndItselfAndHearsOnlyItsSessionManager)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    const QString reason = QStringLiteral("Выход из Windows в 17:00");
    using Calls = std::vector<FakeSessionManager::Call>;
    const auto query = [](ServedManager& m) {
        m.Emit(kClientPath, kClientInterface, "QueryEndSession", {0U});
    };
    const auto end = [](ServedManager& m) { m.Emit(kClientPath, kClientInterface, "EndSession", {0U}); };
    const struct {
        const char* name;
        std::function<void(ServedManager&)> steps;
        Calls calls; // after the registration and the hold
        bool ended;
        bool holds;
        bool ending; // a question now would be the end itself
    } cases[] = {
        {"asked: yes at once, the hold stays for the desktop's dialog",
         query,
         {Answer(true)},
         false,
         true,
         true},
        {"the end itself: the hold goes, then yes, then the program ends",
         [&](ServedManager& m) {
             query(m);
             end(m);
         },
         {Answer(true), Uninhibit(41), Answer(true)},
         true,
         false,
         true},
        {"the end called off: the hold stays, and no end is under way",
         [&](ServedManager& m) {
             query(m);
             m.Emit(kClientPath, kClientInterface, "CancelEndSession");
         },
         {Answer(true)},
         false,
         true,
         false},
        {"stopped: the program ends",
         [](ServedManager& m) { m.Emit(kClientPath, kClientInterface, "Stop"); },
         {},
         true,
         true,
         false},
        {"the same signals from another connection count for nothing",
         [&](ServedManager& m) {
             for (const char* name : {"QueryEndSession", "EndSession"})
                 m.EmitAsAnother(bus.Address(), kClientPath, kClientInterface, name, {0U});
             m.EmitAsAnother(bus.Address(), kClientPath, kClientInterface, "Stop");
             // Delivered after those: the one answer seen is to this.
             query(m);
         },
         {Answer(true)},
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServedManager served(bus.Address());
        ASSERT_TRUE(served.Ready());
        // In the end's query phase: the session does not run.
        served.manager.running = false;
        SessionState session;
        DBusInhibitor inhibitor([] { return 7U; }, &session, QStringLiteral("client"));
        bool ended = false;
        const auto end = [&ended] { ended = true; };
        SessionClient client(false, session, end, QStringLiteral("client"));
        client.Join();
        inhibitor.Hold(reason);
        const Calls joined{Registered(), Inhibit(reason)};
        const auto arrived = [&](std::size_t count) {
            return QTest::qWaitFor(
                [&] {
                    served.Ping();
                    return served.manager.Calls().size() >= count && inhibitor.Holds();
                },
                kPatienceMs);
        };
        ASSERT_TRUE(arrived(joined.size())) << served.manager.Calls().size();
        // In either order: the registration waits for the bus's answer first.
        const Calls before = served.manager.Calls();
        ASSERT_TRUE(std::is_permutation(joined.begin(), joined.end(), before.begin(), before.end()));
        c.steps(served);
        Calls expected = before;
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        // The last step's effect: its answer, or the end.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                served.Ping();
                return served.manager.Calls().size() >= expected.size() && (ended || !c.ended);
            },
            kPatienceMs));
        QTest::qWait(0);
        served.Ping();
        EXPECT_EQ(served.manager.Calls(), expected);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(inhibitor.Holds(), c.holds);
        if (!c.ended) {
            EXPECT_EQ(client.Ending(), c.ending);
        }
    }
}

TEST(SessionClient, AskedTheMomentItIsRegisteredItAnswers)
{
    // The question may come before the program has learnt which connection is its session manager
    // (where the registration's reply names none, the bus daemon is asked, and its answer is not
    // ordered with the manager's signals).
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    ServedManager served(bus.Address());
    ASSERT_TRUE(served.Ready());
    served.manager.askOnRegistration = true;
    served.manager.running = false;
    SessionState session;
    const auto end = [] {};
    SessionClient client(false, session, end, QStringLiteral("client"));
    client.Join();
    const std::vector<FakeSessionManager::Call> expected{Registered(), Answer(true)};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            served.Ping();
            return served.manager.Calls().size() >= expected.size();
        },
        kPatienceMs));
    EXPECT_EQ(served.manager.Calls(), expected);
    EXPECT_TRUE(client.Ending());
}

TEST(SessionClient, RefusedWhileTheSessionStartsItRegistersOnceItRuns)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    ServedManager served(bus.Address());
    ASSERT_TRUE(served.Ready());
    served.manager.refusals = 1;
    SessionState session;
    const auto end = [] {};
    SessionClient client(false, session, end, QStringLiteral("client"));
    client.Join();
    const auto calls = [&](std::size_t count) {
        return QTest::qWaitFor(
            [&] {
                served.Ping();
                return served.manager.Calls().size() >= count;
            },
            kPatienceMs);
    };
    ASSERT_TRUE(calls(1));
    // The refusal taken in (its answer came before the ping's), then the session runs, as the
    // desktop's watch tells it from gnome-session's SessionRunning.
    QCoreApplication::sendPostedEvents();
    session.Runs();
    ASSERT_TRUE(calls(2));
    // Registered now, it is asked and answers.
    QTest::qWait(0);
    served.Ping();
    served.Emit(kClientPath, kClientInterface, "QueryEndSession", {0U});
    ASSERT_TRUE(calls(3));
    EXPECT_EQ(served.manager.Calls(),
              (std::vector<FakeSessionManager::Call>{Registered(), Registered(), Answer(true)}));
}

TEST(SessionClient, AsksItsCloseQuestionOverDBusAndAnswersWhatTheUserSaid)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    const QString text = QStringLiteral("Закрыть?");
    enum class User { Yes, No, Nothing };
    const struct {
        const char* name;
        bool asks; // the window would ask before it closes (no job holds the end back)
        User user;
        std::vector<FakeSessionManager::Call> calls; // after the registration
        bool agreed;
    } cases[] = {
        {"nothing to ask: yes at once", false, User::Nothing, {Answer(true)}, true},
        {"the user's yes", true, User::Yes, {Answer(true)}, true},
        {"the user's no", true, User::No, {Answer(false)}, false},
        {"called off while asked: the box goes, and no answer is given", true, User::Nothing, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServedManager served(bus.Address());
        ASSERT_TRUE(served.Ready());
        served.manager.running = false;
        SessionState session;
        session.Listened();
        const auto noEnd = [] {};
        SessionClient client(false, session, noEnd, QStringLiteral("client"));
        FakeDialogs dialogs;
        if (c.asks)
            dialogs.Expect(Box::Confirm(text), c.user == User::Yes);
        if (c.asks && c.user == User::Nothing) {
            // The box stays until the session manager calls the end off, and is taken away then.
            dialogs.whileOpen = [&] {
                served.Emit(kClientPath, kClientInterface, "CancelEndSession");
                EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.takenAway.empty(); }, kPatienceMs));
            };
        }
        client.AnswerWith([&](IEndQuestion& question) {
            return AnswerEndQuestion(
                question, c.asks, [&] { return dialogs.ConfirmBox(text); }, dialogs, session);
        });
        client.Join();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                served.Ping();
                return served.manager.Calls().size() >= 1;
            },
            kPatienceMs));
        QTest::qWait(0);
        served.Ping();
        served.Emit(kClientPath, kClientInterface, "QueryEndSession", {0U});
        std::vector<FakeSessionManager::Call> expected{Registered()};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        // Every answer, or the box and its take-away, comes before a ping that follows the question.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                served.Ping();
                return served.manager.Calls().size() >= expected.size() &&
                       dialogs.shown.size() == (c.asks ? 1U : 0U);
            },
            kPatienceMs));
        QTest::qWait(0);
        served.Ping();
        EXPECT_EQ(served.manager.Calls(), expected);
        EXPECT_EQ(session.Agreed(), c.agreed);
    }
}
