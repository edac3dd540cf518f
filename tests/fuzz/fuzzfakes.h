#pragma once
// Doubles for the platform seams as the fuzz targets need them: they only record. Whatever a fuzzed
// input opens or asks is judged by the target's own checks, never by a unit test's expectations,
// and nothing here links GoogleTest.
#include "platform/boxes/dialogs.h"
#include "platform/end/permission.h"
#include "platform/end/sessionend.h"
#include "platform/time/clock.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace fuzz {

class Clock : public platform::IClock {
public:
    QDateTime now{QDate(2026, 12, 14), QTime(16, 42, 13)};
    QDateTime Now() const override { return now; }
    void Set(int h, int m, int s = 0) { now.setTime(QTime(h, m, s)); }
};

// Records every box; a confirmation is answered "Cancel", so that nothing is carried out unasked.
class Dialogs : public platform::IDialogs {
public:
    std::vector<QString> shown; // the texts, in order

    void ErrorBox(const QString& text) override { shown.push_back(text); }
    void WarningBox(const QString& text) override { shown.push_back(text); }
    bool ConfirmBox(const QString& text) override
    {
        shown.push_back(text);
        return false;
    }
    void PlainBox(const QString&, const QString& text) override { shown.push_back(text); }
    void ExceptionBox(const QString&, const QString& text) override { shown.push_back(text); }
};

// Records each request and answers it at once with "done".
class SessionEnd : public platform::ISessionEnd {
public:
    std::vector<int> requests;
    void Request(int job, platform::OnOutcome done) override
    {
        requests.push_back(job);
        done(platform::RequestOutcome{});
    }
};

// Allows every job at once.
class PermissionCheck : public platform::IPermissionCheck {
public:
    void Check(int, platform::OnPermission answered) override { answered(platform::Permission::Allowed); }
};

} // namespace fuzz
