#pragma once
// Test doubles for the platform seams: a settable clock, a clock gap on demand, scripted message
// boxes, a session-end requester that records what was asked, a notification and a status icon
// that record what was shown, and an inhibitor that records what it held.
#include "platform/boxes/dialogs.h"
#include "platform/end/permission.h"
#include "platform/end/sessionend.h"
#include "platform/glance/notification.h"
#include "platform/session/inhibitor.h"
#include "platform/time/clock.h"
#include "platform/time/clockgap.h"
#include "platform/tray/statusicon.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

class FakeClock : public platform::IClock {
public:
    QDateTime now{QDate(2026, 12, 14), QTime(16, 42, 13)};
    QDateTime Now() const override { return now; }
    void Set(int h, int m, int s = 0) { now.setTime(QTime(h, m, s)); }
};

// Finds a gap exactly at the questions a test asks for: as if the computer slept or the clock was
// set forward just before that tick.
class FakeClockGap : public platform::IClockGap {
public:
    bool next = false; // the answer to the next question, then no gap again
    bool Gap(const QDateTime&) override { return std::exchange(next, false); }
};

struct Box {
    QString kind; // "error", "confirm", "plain", "exception"
    QString caption;
    QString text;
    bool operator==(const Box&) const = default;

    static Box Error(const QString& text) { return {"error", "Error", text}; }
    static Box Warning(const QString& text) { return {"warning", "Warning", text}; }
    static Box Confirm(const QString& text) { return {"confirm", "Confirm", text}; }
    // The default error display, captioned with the application title.
    static Box Exception(const QString& text, const QString& caption = QStringLiteral("Exit from Win-95"))
    {
        return {"exception", caption, text};
    }
};

inline void PrintTo(const Box& box, std::ostream* out)
{
    *out << box.kind.toStdString() << " box \"" << box.caption.toStdString() << "\": \""
         << box.text.toStdString() << '"';
}

// Boxes open only as scripted: a test names each box it expects, in order, with the answer to a
// confirmation. Any other box fails the test with its kind, caption and text, and a confirmation
// nobody scripted is answered "Cancel", so that nothing is carried out unasked.
class FakeDialogs : public platform::IDialogs {
public:
    std::vector<Box> shown;          // every box opened, scripted or not
    std::vector<Box> held;           // the boxes among them that took no answer at first
    std::function<void()> whileOpen; // runs inside each box, as a nested loop would

    FakeDialogs() = default;
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;
    ~FakeDialogs() override { ExpectAllShown(); }

    // The next box to open must be this one; ok answers a confirmation ("OK" or "Cancel").
    void Expect(const Box& box, bool ok = true) { script_.push_back({box, ok}); }

    // Fails for each scripted box that has not opened, and forgets them.
    void ExpectAllShown()
    {
        for (const Scripted& s : script_)
            ADD_FAILURE() << "a scripted box never opened: " << testing::PrintToString(s.box);
        script_.clear();
    }

    void ErrorBox(const QString& text) override { Open(Box::Error(text)); }
    void WarningBox(const QString& text) override { Open(Box::Warning(text)); }
    bool ConfirmBox(const QString& text) override { return Open(Box::Confirm(text)); }
    bool HeldConfirmBox(const QString& text) override { return Open(Box::Confirm(text), true); }
    void PlainBox(const QString& caption, const QString& text) override { Open({"plain", caption, text}); }
    void ExceptionBox(const QString& caption, const QString& text) override
    {
        Open(Box::Exception(text, caption));
    }
    platform::BoxId NextBox() const override { return next_; }
    // Takes the box away if it is open: it answers no more (a confirmation holds not) once whileOpen
    // returns.
    void CloseBox(platform::BoxId box) override
    {
        if (std::find(open_.begin(), open_.end(), box) != open_.end())
            takenAway.push_back(box);
    }
    // The ids of the boxes taken away, in turn; a box's id is its place in shown, counted from 1.
    std::vector<platform::BoxId> takenAway;
    // The id of the box opened last, still open or not.
    platform::BoxId LastBox() const { return next_ - 1; }

private:
    struct Scripted {
        Box box;
        bool ok;
    };
    std::deque<Scripted> script_;

    platform::BoxId next_ = 1;
    std::vector<platform::BoxId> open_; // the boxes open now, the last opened last

    // The answer: the scripted one, or "Cancel" for a box that was not scripted or was taken away.
    bool Open(const Box& box, bool heldAtFirst = false)
    {
        const platform::BoxId id = next_++;
        shown.push_back(box);
        if (heldAtFirst)
            held.push_back(box);
        bool ok = false;
        if (script_.empty()) {
            ADD_FAILURE() << "an unscripted box opened: " << testing::PrintToString(box);
        } else {
            const Scripted next = script_.front();
            script_.pop_front();
            if (next.box == box)
                ok = next.ok;
            else
                ADD_FAILURE() << "an unscripted box opened: " << testing::PrintToString(box)
                              << "; scripted next: " << testing::PrintToString(next.box);
        }
        open_.push_back(id);
        if (whileOpen)
            whileOpen();
        open_.pop_back();
        return ok && std::find(takenAway.begin(), takenAway.end(), id) == takenAway.end();
    }
};

// Answers each request at once with outcome (done unless set), or holds the answer back for Answer().
class RecordingSessionEnd : public platform::ISessionEnd {
public:
    std::vector<int> requests;
    platform::RequestOutcome outcome;
    bool holdAnswer = false;
    platform::OnOutcome pending;
    void Request(int job, platform::OnOutcome done) override
    {
        requests.push_back(job);
        if (holdAnswer)
            pending = std::move(done);
        else
            done(outcome);
    }
    void Answer(const platform::RequestOutcome& answer) { std::exchange(pending, nullptr)(answer); }
};

// Allows every job at once, or holds the answers back for Answer().
class FakePermissionCheck : public platform::IPermissionCheck {
public:
    std::vector<int> checked;
    bool holdAnswers = false;
    std::vector<platform::OnPermission> pending;
    void Check(int job, platform::OnPermission answered) override
    {
        checked.push_back(job);
        if (holdAnswers)
            pending.push_back(std::move(answered));
        else
            answered(platform::Permission::Allowed);
    }
};

// Shows nothing on screen; records each notice and keeps the actions of the one shown.
class RecordingNotification : public platform::INotification {
public:
    std::vector<platform::Notice> shown;
    int withdrawals = 0;

    void Show(const platform::Notice& notice, std::function<void(const QString&)> onAction) override
    {
        shown.push_back(notice);
        action_ = std::move(onAction);
    }
    void Withdraw() override
    {
        ++withdrawals;
        action_ = nullptr;
    }
    bool Showing() const { return static_cast<bool>(action_); }
    // The user picks the action of the shown notice with this key; the server then takes it away.
    void Pick(const QString& key)
    {
        ASSERT_TRUE(Showing()) << "no notice to pick " << key.toStdString() << " in";
        std::exchange(action_, nullptr)(key);
    }

private:
    std::function<void(const QString&)> action_; // the shown notice's; empty once withdrawn
};

// Shows nothing on screen; records what the icon says each time that changes, and keeps the actions
// of the icon shown.
class RecordingStatusIcon : public platform::IStatusIcon {
public:
    std::optional<platform::JobStatus> status; // the last one shown; none: no icon
    std::vector<QString> said;                 // the tooltip at each change, "" for no icon

    void Show(const std::optional<platform::JobStatus>& shown,
              std::function<void(platform::JobAction)> onAction) override
    {
        const QString words = shown ? platform::StatusToolTip(*shown) : QString();
        if (said.empty() ? !words.isEmpty() : said.back() != words)
            said.push_back(words);
        status = shown;
        action_ = shown ? std::move(onAction) : nullptr;
    }
    QString ToolTip() const { return status ? platform::StatusToolTip(*status) : QString(); }
    QStringList Menu() const
    {
        QStringList labels;
        if (status) {
            for (const platform::StatusAction& entry : platform::StatusMenu(*status))
                labels << entry.label;
        }
        return labels;
    }
    // The user picks the menu entry with this key, or clicks the icon (Click).
    void Pick(platform::JobAction key)
    {
        ASSERT_TRUE(status) << "no icon to pick " << static_cast<int>(key) << " in";
        const auto action = action_; // the action may show another status
        action(key);
    }

private:
    std::function<void(platform::JobAction)> action_;
};

// Holds nothing anywhere; records each change of what is held ("" for nothing), and answers Holds()
// as a session manager that takes holds (unless refuses).
class RecordingInhibitor : public platform::IInhibitor {
public:
    std::optional<QString> reason; // held now
    std::vector<QString> changes;  // what was held at each change, "" for nothing
    bool refuses = false;          // a desktop that takes no holds

    void Hold(const std::optional<QString>& wanted) override
    {
        if (wanted == reason)
            return;
        reason = wanted;
        changes.push_back(wanted.value_or(QString()));
    }
    bool Holds() const override { return reason && !refuses; }
};
