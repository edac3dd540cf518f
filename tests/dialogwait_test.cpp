// An end that an application called off on GNOME: the window's box waits for the desktop's own
// end-of-session dialog, which would cover it, to go; a dialog that never opened holds it only up
// to a bound.
#include "form_fixture.h"
#include "platform/end/dialogwait.h"

#include <QTest>

using namespace platform;

namespace {

using Kind = RequestOutcome::Kind;
using Went = std::vector<DialogWent>;

const QString kCancelled =
    QStringLiteral("Задание \"Перезагрузка Компьютера\" не выполнено : завершение сеанса "
                   "отменено.\nЧтобы запустить его снова, нажмите \"Старт\".");
const QString kCounting = QStringLiteral("\nЕсли на экране осталось окно рабочего стола с обратным отсчётом, "
                                         "отмените завершение, пожалуйста, и в нём : иначе по окончании "
                                         "отсчёта сеанс будет завершён.");

// Far below any case's own wait, far above what the wait for it needs.
constexpr int kShortBoundMs = 200;
constexpr int kLongBoundMs = 60 * 60 * 1000;

} // namespace

TEST_F(Form1Test, BoxAfterAnApplicationsRefusalComesOnceTheDesktopsDialogHasGone)
{
    const struct {
        const char* name;
        Went beforeRequest; // an earlier end's dialog
        Went beforeAnswer;  // between the request and the refusal's answer
        Went after;         // after the answer
        bool bound;         // the box comes at the bound, no dialog having said a word
        const char* box;    // "": none, the end goes on; "plain"; "counting": with the countdown sentence
    } cases[] = {
        {"the user's Cancel in the dialog",
         {},
         {},
         {DialogWent::Cancelled, DialogWent::Closed},
         false,
         "plain"},
        {"the dialog taken off the screen, its count running on",
         {},
         {},
         {DialogWent::Closed},
         false,
         "counting"},
        {"the dialog going on with the end", {}, {}, {DialogWent::Confirmed}, false, ""},
        {"no dialog opened: a refusal at once", {}, {}, {}, true, "plain"},
        {"an earlier end's dialog counts for nothing", {DialogWent::Closed}, {}, {}, true, "plain"},
        {"the user's Cancel heard before the answer",
         {},
         {DialogWent::Cancelled, DialogWent::Closed},
         {},
         false,
         "plain"},
        {"taken off the screen before the answer", {}, {DialogWent::Closed}, {}, false, "counting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogWait dialog(c.bound ? kShortBoundMs : kLongBoundMs);
        for (DialogWent how : c.beforeRequest)
            dialog.Went(how);
        sessionEnd.requests.clear();
        sessionEnd.holdAnswer = true;
        clock.Set(16, 59, 0);
        Make();
        form->show();
        form->CheckBox1->SetChecked(false);
        Arm(1, "1", 2);
        clock.Set(17, 0, 0);
        form->Timer1Timer(nullptr);
        const int mark = dialog.Mark();
        for (DialogWent how : c.beforeAnswer)
            dialog.Went(how);

        const std::string box = c.box;
        if (!box.empty())
            dialogs.Expect(Box::Warning(kCancelled + (box == "counting" ? kCounting : QString())));
        const RequestOutcome refusal{Kind::Cancelled, QStringLiteral("cancelled")};
        dialog.CalledOff(mark, refusal,
                         [this](const RequestOutcome& outcome) { sessionEnd.Answer(outcome); });
        if (!c.beforeAnswer.empty()) {
            // The dialog has gone already: the answer comes at once.
        } else {
            // While the dialog may be up, out of sight and without a box. (A short bound is not given
            // the event loop here: a busy machine could let it pass.)
            if (!c.bound)
                QCoreApplication::processEvents();
            EXPECT_FALSE(form->isVisible());
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(form->ExitRequested, 1);
            for (DialogWent how : c.after)
                dialog.Went(how);
            if (c.bound) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown.empty(); }, 30 * 1000));
            }
        }
        EXPECT_EQ(form->isVisible(), !box.empty());
        EXPECT_EQ(dialogs.shown.size(), box.empty() ? 0U : 1U);
        dialogs.ExpectAllShown();
        dialogs.shown.clear();
        // Said once: a later word of the dialog brings no second box.
        dialog.Went(DialogWent::Closed);
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(sessionEnd.requests, std::vector<int>{2});
    }
}
