#pragma once
// Test doubles for the platform seams: a settable clock, scripted message boxes, a session-end
// requester that records what was asked, and a notification that records what was shown.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/notification.h"
#include "platform/sessionend.h"

#include <QString>
#include <deque>
#include <functional>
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

class RecordingSessionEnd : public platform::ISessionEnd {
public:
    std::vector<int> requests;
    void Request(int job) override { requests.push_back(job); }
};

// Shows nothing on screen; records each notice and keeps the action of the one shown.
class RecordingNotification : public platform::INotification {
public:
    std::vector<platform::Notice> shown;
    int withdrawals = 0;
    std::function<void()> action; // the shown notice's; empty once withdrawn

    void Show(const platform::Notice& notice, std::function<void()> onAction) override
    {
        shown.push_back(notice);
        action = std::move(onAction);
    }
    void Withdraw() override
    {
        ++withdrawals;
        action = nullptr;
    }
    bool Showing() const { return static_cast<bool>(action); }
};
