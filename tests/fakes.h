#pragma once
// Test doubles for the platform seams: a settable clock, scripted message boxes, and a
// session-end requester that records what was asked.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/permission.h"
#include "platform/sessionend.h"

#include <QString>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

class FakeClock : public platform::IClock {
public:
    QDateTime now{QDate(2026, 12, 14), QTime(16, 42, 13)};
    QDateTime Now() const override { return now; }
    void Set(int h, int m, int s = 0) { now.setTime(QTime(h, m, s)); }
};

struct Box {
    QString kind; // "error", "confirm", "plain", "exception"
    QString caption;
    QString text;
    bool operator==(const Box&) const = default;
};

class FakeDialogs : public platform::IDialogs {
public:
    std::vector<Box> shown;
    std::deque<bool> answers;        // for confirmation boxes; "OK" when none is left
    std::function<void()> whileOpen; // runs inside each box, as a nested loop would

    void ErrorBox(const QString& text) override { Open({"error", "Error", text}); }
    void WarningBox(const QString& text) override { Open({"warning", "Warning", text}); }
    bool ConfirmBox(const QString& text) override
    {
        Open({"confirm", "Confirm", text});
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void PlainBox(const QString& caption, const QString& text) override { Open({"plain", caption, text}); }
    void ExceptionBox(const QString& caption, const QString& text) override
    {
        Open({"exception", caption, text});
    }

private:
    void Open(Box box)
    {
        shown.push_back(std::move(box));
        if (whileOpen)
            whileOpen();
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
