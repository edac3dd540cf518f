#pragma once
// The main window: owner of the job's settings (four controls), its status (the Enabled flags of
// Start and Stop) and its times, with every handler of the program.
#include "platform/end/permission.h"
#include "platform/end/replywait.h"
#include "platform/glance/jobaction.h"
#include "platform/glance/notification.h"
#include "platform/session/inhibitor.h"
#include "platform/time/clockgap.h"
#include "platform/time/timefmt.h"
#include "platform/time/timer.h"
#include "platform/tray/statusicon.h"
#include "platform/window/controls.h"
#include "platform/window/form.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class IClock;
class IDialogs;
class ISessionEnd;
} // namespace platform

class TAboutBox;

// The application title while no job is armed.
inline const QString kProgramTitle = QStringLiteral("Exit from Win-95");

// What the main window needs of the system, injectable for tests.
struct TForm1Services {
    platform::IClock& clock;
    platform::IDialogs& dialogs;
    platform::ISessionEnd& sessionEnd;
    platform::IPermissionCheck& permission;
    platform::TimeFormat format;
    // The warning a minute before the job fires; none unless given.
    platform::INotification& notification = platform::NoNotification();
    // Whether the wall clock jumped (or the computer slept) since the last tick; never unless given.
    platform::IClockGap& clockGap = platform::NoClockGap();
    // The armed job in the panel's tray; none unless given.
    platform::IStatusIcon& statusIcon = platform::NoStatusIcon();
    // The armed job holding the end of the session back; nothing held unless given.
    platform::IInhibitor& inhibitor = platform::NoInhibitor();
};

class TForm1 : public platform::TForm {
public:
    // Loads the stored layout, then runs FormCreate with the command-line arguments (without the
    // program's name). An error escaping FormCreate goes to the default error display.
    TForm1(TForm1Services services, const QStringList& arguments);

    // Components, in their declared order.
    platform::TPanel* Panel1 = nullptr;
    platform::TGroupBox* GroupBox1 = nullptr;
    platform::TPanel* Panel2 = nullptr;
    platform::TButton* Button1 = nullptr;
    platform::TButton* Button3 = nullptr;
    platform::TTimer* Timer1 = nullptr;
    platform::TCheckBox* CheckBox1 = nullptr;
    platform::TLabel* Label1 = nullptr;
    platform::TEdit* EditDT = nullptr;
    platform::TButton* Button2 = nullptr;
    platform::TGroupBox* GroupBox2 = nullptr;
    platform::TLabel* Label2 = nullptr;
    platform::TLabel* Label3 = nullptr;
    platform::TEdit* Edit1 = nullptr;
    platform::TEdit* Edit2 = nullptr;
    platform::TLabel* Label4 = nullptr;
    platform::TPanel* Panel3 = nullptr;
    platform::TRadioGroup* RG1 = nullptr;
    platform::TRadioGroup* RG2 = nullptr;
    platform::TButton* Button4 = nullptr;

    // State that no control holds.
    std::int32_t ExitRequested = 0;
    std::int32_t AutoStart = 0;
    std::int32_t ParamJob = -1;
    std::string NowText;
    std::string WorkText;
    std::int32_t StartMs = 0;
    std::int32_t NowMinute = 0;
    std::int32_t TargetMinute = 0;
    std::uint16_t NowHour = 0, NowMin = 0;
    std::uint16_t StartHour = 0, StartMin = 0;
    std::uint16_t TargetHour = 0, TargetMin = 0;
    // The day of the job's execution minute (a Julian day number): the day of the Start that armed it.
    std::int32_t TargetDay = 0;
    // Counts the permission questions, so that an answer for an earlier arming is told apart.
    std::int32_t PermissionAsked = 0;

    // The About window that "?" shows. Start-up gives the way to build it, and the first "?" builds
    // it: a window that may never be shown costs the start nothing.
    TAboutBox* AboutBox = nullptr;
    std::function<TAboutBox*()> CreateAboutBox;

    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void Button1Click(QObject* Sender); // Start
    void Button2Click(QObject* Sender); // Stop
    void Button3Click(QObject* Sender); // Close program
    void Button4Click(QObject* Sender); // "?"
    void RG1Click(QObject* Sender);
    void RG2Click(QObject* Sender);
    void EditDTChange(QObject* Sender);
    void EditDTTooLong(QObject* Sender); // input that does not fit was refused
    void Timer1Timer(QObject* Sender);
    // "+10 минут" in the warning: the same job ten minutes later, set as a clock time and started.
    void PostponeJob();

    // Whether the close query would ask the user: not for the program's own firing, nor in freeze.
    bool WouldAskToClose() const;

    // The session manager asks whether the session may end: the close query answers, question
    // included. Letting it through closes nothing, and the timer runs again so that an armed job
    // still fires if the end of the session is then called off. True when the session may end.
    bool QueryEndSession();

    // The answer to the session-end request: done ends the program; a failure brings the window
    // back, idle with the job's settings, and says why.
    void SessionEndAnswered(int job, const platform::RequestOutcome& outcome);
    // logind's answer whether the armed job may be done.
    void PermissionAnswered(int job, std::int32_t asked, platform::Permission permission);

    // Start disabled and Stop enabled: the one test of an armed job.
    bool Armed() const;
    // Armed: the taskbar caption names the job.
    bool CaptionOnTaskbar() const override;

    // The current time and date as the clock line shows them.
    QString ClockLine() const;

    const QStringList arguments;

private:
    void LoadLayout();
    void BindHandlers();
    // The warning a minute before the job fires, once per arming; gone when the job stops or fires.
    // at: the execution time as the warning names it; late: the job came due while the computer
    // slept or the clock jumped, and waits a minute for the warning.
    void WarnOfTheJob(const QDateTime& now, const QString& at, bool late);
    void WithdrawWarning();
    // Back to idle, by Stop or at the firing: the warning, the buttons, the clock line's look, the
    // taskbar caption and the status icon.
    void Disarm(const QDateTime& now);
    // After a jump of the clock that made the job due: due again at the first whole minute at least
    // a minute from now, with a warning.
    void HoldAfterGap(const QDateTime& now);
    // Whether the job can be put off ten minutes at now: still the job's day, the day that Start
    // gives a clock time, at the later minute too.
    bool CanPostpone(const QDateTime& now) const;
    // From the minute of now to the job's execution minute: 0 or less when it is due.
    std::int64_t MinutesToGo(const QDateTime& now) const;
    // The status icon: the armed job with its time and the minutes left at now, or no icon.
    void ShowJobStatus(const QDateTime& now);
    // The armed job holds the end of the session back, named as the warning names it; nothing
    // otherwise, and nothing during the program's own firing. Taken beside the icon at each step of
    // the job (Start, the ticks, a jump of the clock, Stop and the firing), and like the icon from
    // the first tick after the window is on the screen.
    void HoldTheEnd();
    // The armed job's time as the warning, the status icon and the hold name it.
    QString JobTime() const;
    // An action on the armed job picked in the warning or the status icon.
    void JobActionPicked(platform::JobAction action);
    TForm1Services services_;
    bool warned_ = false;
    QString heldAt_; // the time the job waits for after a jump of the clock; empty otherwise
};

// Splits a count of milliseconds into hours, minutes and seconds (seconds rounded half to even).
void SplitMilliseconds(std::int32_t ms, std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds);
