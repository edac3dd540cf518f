// The answer to the X11 session manager's question whether the session may end, and the question's
// own box when the session manager calls the end off.
#include "fakes.h"
#include "platform/desktop/sessionstate.h"
#include "platform/session/endquestion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

const QString kQuestion = QStringLiteral("Вы действительно желаете прервать задание и выйти из программы ?");

// A session manager's question: grants interaction or not, and may call the end off after a given
// number of looks; records what is sent back.
class FakeEndQuestion : public IEndQuestion {
public:
    bool granted = true;
    int calledOffAfter = -1; // looks that still see the interaction; -1: never called off
    int looks = 0;
    std::vector<std::string> sent;
    bool neverRestart = false;
    std::function<void()> whileGranting; // runs while Qt waits for the first grant

    bool AllowsInteraction() override
    {
        if (looks == 0 && whileGranting)
            whileGranting();
        ++looks;
        return granted && (calledOffAfter < 0 || looks <= calledOffAfter);
    }
    void Release() override { sent.emplace_back("release"); }
    void Cancel() override { sent.emplace_back("cancel"); }
    void NeverRestart() override { neverRestart = true; }
};

// The most looks a called-off question may take: far more than it needs, so that a question that
// never goes fails rather than hangs.
constexpr int kMostLooks = 20;

} // namespace

TEST(EndQuestion, EachAnswerGoesBackOnceAndACalledOffQuestionTakesItsOwnBoxAway)
{
    enum class User { Ok, Cancel, Nothing };
    const struct {
        const char* name;
        bool asks;
        bool granted;
        User user;
        int calledOffAfter; // looks before the end is called off; -1: never
        bool warningOnTop;  // a warning box opens above the question meanwhile
        std::vector<std::string> sent;
        bool mayEnd;
        int boxes;   // boxes opened
        bool agreed; // the account counts on an end under way
        bool calledOffWhileGranting = false;
    } cases[] = {
        {"no question: yes at once, no interaction asked",
         false,
         true,
         User::Nothing,
         -1,
         false,
         {},
         true,
         0,
         true},
        {"interaction not granted: yes", true, false, User::Nothing, -1, false, {}, true, 0, true},
        {"asked, OK", true, true, User::Ok, -1, false, {"release"}, true, 1, true},
        {"asked, Cancel", true, true, User::Cancel, -1, false, {"cancel"}, false, 1, false},
        {"called off while open", true, true, User::Nothing, 3, false, {}, false, 1, false},
        {"called off under a warning", true, true, User::Nothing, 2, true, {}, false, 2, false},
        {"called off over D-Bus while the grant was waited for: no yes",
         true,
         false,
         User::Nothing,
         -1,
         false,
         {},
         false,
         0,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEndQuestion manager;
        manager.granted = c.granted;
        manager.calledOffAfter = c.calledOffAfter;
        FakeDialogs dialogs;
        int looksAtTheTakeAway = 0;
        if (c.user != User::Nothing)
            dialogs.Expect(Box::Confirm(kQuestion), c.user == User::Ok);
        if (c.calledOffAfter >= 0) {
            dialogs.Expect(Box::Confirm(kQuestion));
            if (c.warningOnTop)
                dialogs.Expect(Box::Warning(QStringLiteral("x")));
            dialogs.whileOpen = [&] {
                if (c.warningOnTop && dialogs.shown.size() == 1) {
                    dialogs.WarningBox(QStringLiteral("x"));
                    return;
                }
                // The question's loop, until its box is taken away, counted in looks; a box that
                // is never taken away, nor looked at, fails at the bound rather than hangs.
                static_cast<void>(
                    QTest::qWaitFor([&] { return !dialogs.takenAway.empty() || manager.looks >= kMostLooks; },
                                    kMostLooks * kStillAskedMs * 5));
                looksAtTheTakeAway = manager.looks;
            };
        }
        SessionState session;
        session.Listened();
        if (c.calledOffWhileGranting)
            manager.whileGranting = [&session] { session.Runs(); };
        const bool mayEnd = AnswerEndQuestion(
            manager, c.asks, [&dialogs] { return dialogs.ConfirmBox(kQuestion); }, dialogs, session);
        EXPECT_TRUE(manager.neverRestart);
        EXPECT_EQ(mayEnd, c.mayEnd);
        EXPECT_EQ(session.Agreed(), c.agreed);
        EXPECT_EQ(manager.sent, c.sent);
        EXPECT_EQ(static_cast<int>(dialogs.shown.size()), c.boxes);
        if (c.calledOffAfter >= 0) {
            // The question's box, the first one, went at the first look after the end was called off.
            EXPECT_EQ(dialogs.takenAway, std::vector<BoxId>{1});
            EXPECT_EQ(looksAtTheTakeAway, c.calledOffAfter + 1);
        } else {
            EXPECT_TRUE(dialogs.takenAway.empty());
            EXPECT_EQ(manager.looks, c.asks ? 1 : 0);
        }
    }
}

TEST(EndQuestion, TheQuestionsBoxGoesAndAWarningOpenedOnTopOfItStays)
{
    QtDialogs dialogs;
    const BoxId question = dialogs.NextBox();
    // Seen while the warning is open on top of the question.
    bool questionShown = true;
    bool warningShown = false;
    const auto shown = [](const QString& caption) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget) && widget->windowTitle() == caption && widget->isVisible())
                return true;
        }
        return false;
    };
    QTimer::singleShot(0, [&] {
        // Within the question's loop: a warning comes, and within its loop the end is called off.
        QTimer::singleShot(0, [&] {
            dialogs.CloseBox(question);
            questionShown = shown(QStringLiteral("Confirm"));
            warningShown = shown(QStringLiteral("Warning"));
            // Whatever the outcome, every box goes, so that a fault fails rather than hangs.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    box->reject();
            }
        });
        dialogs.WarningBox(QStringLiteral("x"));
    });
    EXPECT_FALSE(dialogs.ConfirmBox(kQuestion));
    EXPECT_FALSE(questionShown);
    EXPECT_TRUE(warningShown);
}
