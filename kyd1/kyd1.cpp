#include "kyd1/kyd1.h"

#include "About/About.h"
#include "__Str/__Str.h"
#include "platform/boxes/dialogs.h"
#include "platform/end/permission.h"
#include "platform/end/sessionend.h"
#include "platform/process/application.h"
#include "platform/time/clock.h"
#include "platform/time/intconv.h"

#include <cmath>
#include <cstdlib>

using namespace platform;

namespace {

const QString kNow = QStringLiteral("Сейчас : ");
// The warning's actions, as the notification server names them.
const QString kStopKey = QStringLiteral("stop");
const QString kLaterKey = QStringLiteral("later");
const QString kTooLong =
    QStringLiteral("Текст не помещается в поле DT : допускается не более 32767 символов !");

// Q and S convert between Qt strings and UTF-8 bytes, the form the Str routines work on. Blank and
// "=" are single bytes that never occur inside a longer UTF-8 character, so trimming and splitting
// cannot cut a Cyrillic letter in half.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}
std::string S(const QString& text)
{
    return text.toStdString();
}

// Switches the timer on when the tick is left, whichever way it is left.
class TimerOnAtExit {
public:
    explicit TimerOnAtExit(TTimer* timer) : timer_(timer) {}
    ~TimerOnAtExit() { timer_->SetEnabled(true); }
    TimerOnAtExit(const TimerOnAtExit&) = delete;
    TimerOnAtExit& operator=(const TimerOnAtExit&) = delete;

private:
    TTimer* timer_;
};

} // namespace

// The hours are not wrapped at 24, and Button1Click relies on that to notice a time past midnight:
// 23:30 plus 60 minutes is 88200000 ms, or 88200 s, which gives 24 hours, 30 minutes and 0
// seconds.
void SplitMilliseconds(std::int32_t ms, std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds)
{
    // lrint rounds a half to the even neighbour in the default rounding mode.
    const long s = std::lrint(static_cast<double>(ms) / 1000.0);
    const long h = s / 3600;
    const long m = (s - h * 3600) / 60;
    hours = static_cast<std::uint16_t>(h);
    minutes = static_cast<std::uint16_t>(m);
    seconds = static_cast<std::uint16_t>(s - h * 3600 - m * 60);
}

TForm1::TForm1(TForm1Services services, const QStringList& args)
    : arguments(args), services_(std::move(services))
{
    // The order matters: the handlers are attached to controls that must already exist, and
    // FormCreate may click Start for a command-line job, which does nothing useful until its
    // handler is bound.
    LoadLayout();
    BindHandlers();
    Guarded([this] { FormCreate(this); });
}

void TForm1::BindHandlers()
{
    OnCloseQuery = [this](QObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    Button1->OnClick = [this](QObject* s) { Button1Click(s); };
    Button2->OnClick = [this](QObject* s) { Button2Click(s); };
    Button3->OnClick = [this](QObject* s) { Button3Click(s); };
    Button4->OnClick = [this](QObject* s) { Button4Click(s); };
    RG1->OnClick = [this](QObject* s) { RG1Click(s); };
    RG2->OnClick = [this](QObject* s) { RG2Click(s); };
    EditDT->OnChange = [this](QObject* s) { EditDTChange(s); };
    EditDT->OnTooLong = [this](QObject* s) { EditDTTooLong(s); };
    Timer1->OnTimer = [this](QObject* s) { Timer1Timer(s); };
}

QString TForm1::ClockLine() const
{
    // The clock is read twice, for the time and then for the date.
    const QString time = TimeToStr(services_.format, services_.clock.Now().time());
    const QString date = DateToStr(services_.format, services_.clock.Now().date());
    return kNow + time + QStringLiteral("   ") + date;
}

void TForm1::FormCreate(QObject*)
{
    ExitRequested = 0;
    AutoStart = 0;
    std::string dtValue;
    std::string qValue;
    std::int32_t typeDT = -1;
    ParamJob = -1;

    const Str::CharSet equals = Str::MakeSet("=");
    for (const QString& argument : arguments) {
        WorkText = S(argument.toUpper());
        // Takes the second word of the argument split at "=", so "JOB=EXIT" leaves "EXIT" in
        // NowText. With nothing after the sign there is no second word, and the argument counts as
        // not given.
        auto readValue = [&] {
            if (!Str::GetWord(equals, WorkText, 2, NowText))
                return false;
            Str::TrimBlanks(NowText);
            return true;
        };
        if (WorkText.find("JOB=") != std::string::npos && readValue() && !NowText.empty()) {
            if (NowText == "EXIT")
                ParamJob = 0;
            else if (NowText == "LOGON")
                ParamJob = 1;
            else if (NowText == "REBOOT")
                ParamJob = 2;
        }
        if (WorkText.find("TYPEDT=") != std::string::npos && readValue() && !NowText.empty()) {
            // A value that is no integer counts as not given: a typo must not arm a job.
            const IntConversion number = TryStrToInt(NowText);
            if (number.ok) {
                // The sign is dropped and the result is capped at the last item of RG1, so -1
                // selects item 1 and a huge number selects the last one. Widening to 64 bits first
                // keeps the most negative 32-bit value from overflowing when it is negated.
                const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(number.value));
                const int last = RG1->Count() - 1;
                typeDT = static_cast<std::int32_t>(magnitude > last ? last : magnitude);
            }
        }
        if (WorkText.find("DT=") != std::string::npos && readValue() && !NowText.empty())
            dtValue = NowText;
        if (WorkText.find("Q=") != std::string::npos && readValue())
            qValue = NowText;
    }

    // A time value, a known job and a mode are needed together. If one is missing, the others are
    // not copied into the controls either, and the window opens idle.
    if (!dtValue.empty() && ParamJob >= 0 && typeDT >= 0)
        AutoStart = 1;
    // Cut to fit, a value would mean something else: the job is refused and the window opens idle.
    if (AutoStart == 1 && Q(dtValue).size() > TEdit::MaxLength) {
        services_.dialogs.ErrorBox(kTooLong);
        AutoStart = 0;
    }

    NowText = S(ClockLine());
    Label2->SetCaption(Q(NowText));

    StartMs = 0;
    StartHour = StartMin = TargetHour = TargetMin = 0;

    // The first tick looks for a gap since now: the clock may jump before it comes.
    services_.clockGap.Gap(services_.clock.Now());
    Timer1->SetEnabled(true);

    if (AutoStart == 1) {
        // Filled in before the click on Start: a change in EditDT runs the Stop handler, so
        // writing it afterwards would disarm the job just started.
        EditDT->SetText(Q(dtValue));
        RG1->SetItemIndex(typeDT);
        RG2->SetItemIndex(ParamJob);
        if (qValue == "FALSE")
            CheckBox1->SetChecked(false);
        SetWindowState(TWindowState::Minimized);
        Button1->Click();
    }
}

void TForm1::Button1Click(QObject*)
{
    ExitRequested = 0;
    const int mode = RG1->ItemIndex();
    if (mode < 0) {
        services_.dialogs.ErrorBox(QStringLiteral("Невозможная ошибка !"));
        return;
    }
    if (mode == 3)
        return;

    TargetMinute = 0;
    TargetDay = 0;
    NowMinute = 0;
    // Before any check: a Start that fails on its input keeps this look.
    Label2->SetColor(clRed);
    Label2->SetFontColor(clWhite);

    const QDateTime started = services_.clock.Now();
    const QTime now = started.time();
    Edit1->SetText(TimeToStr(services_.format, now));
    Edit2->SetText(QString());
    StartHour = static_cast<std::uint16_t>(now.hour());
    StartMin = static_cast<std::uint16_t>(now.minute());
    StartMs = StartHour * 3600000 + StartMin * 60000;
    // The minute that the timer and at-once modes work out, which Edit2 must read back as.
    int computedMinute = StartHour * 60 + StartMin;

    switch (mode) {
    case 2:
        // Writing EditDT runs its change handler, which stops the job being started; Start goes on.
        EditDT->SetText(TimeToStr(services_.format, services_.clock.Now().time()));
        Edit2->SetText(Edit1->Text());
        break;
    case 0:
        WorkText = S(EditDT->Text());
        Str::TrimBlanks(WorkText);
        if (WorkText.empty()) {
            services_.dialogs.ErrorBox(
                QStringLiteral("Бестолочь! В поле DT нужно ввести время выполнения задания !"));
            return;
        }
        Edit2->SetText(Q(WorkText));
        break;
    case 1: {
        WorkText = S(EditDT->Text());
        Str::TrimBlanks(WorkText);
        if (WorkText.empty()) {
            services_.dialogs.ErrorBox(
                QStringLiteral("Бестолочь! В поле DT нужно ввести, через сколько минут выполнить задание !"));
            return;
        }
        const IntConversion number = TryStrToInt(WorkText);
        if (!number.ok) {
            services_.dialogs.ErrorBox(QStringLiteral("Бестолочь! Это=\"") + Q(WorkText) +
                                       QStringLiteral("\"  НЕ число !"));
            return;
        }
        const std::int64_t minutes = std::llabs(static_cast<std::int64_t>(number.value));
        if (minutes > 1439) {
            services_.dialogs.ErrorBox(
                QStringLiteral("Бестолочь! Минуты должны быть заданы в пределах [0..1439] !"));
            return;
        }
        std::uint16_t seconds = 0;
        SplitMilliseconds(static_cast<std::int32_t>(minutes * 60000 + StartMs), TargetHour, TargetMin,
                          seconds);
        if (TargetHour > 23 || TargetMin > 59) {
            services_.dialogs.ErrorBox(QStringLiteral("Бестолочь! НЕ корректно заданы минуты !"));
            return;
        }
        computedMinute = TargetHour * 60 + TargetMin;
        Edit2->SetText(TimeToStr(services_.format, QTime(TargetHour, TargetMin, 0)));
        break;
    }
    default: break;
    }

    WorkText = S(Edit2->Text());
    Str::TrimBlanks(WorkText);
    const QTime target = mode == 0 ? StrToTime(services_.format, Q(WorkText))
                                   : TryStrToTime(services_.format, Q(WorkText)).value_or(QTime());
    // Never a job for another minute than the one shown.
    if (mode != 0 && (!target.isValid() || target.hour() * 60 + target.minute() != computedMinute)) {
        services_.dialogs.ErrorBox(QStringLiteral("Время выполнения не удаётся однозначно записать в формате "
                                                  "времени системы, поэтому задание не запущено."));
        return;
    }
    TargetHour = static_cast<std::uint16_t>(target.hour());
    TargetMin = static_cast<std::uint16_t>(target.minute());
    TargetMinute = TargetHour * 60 + TargetMin;
    // The minute is one of the day of this Start: at the first tick of a later day it is due.
    TargetDay = static_cast<std::int32_t>(started.date().toJulianDay());

    Button1->SetEnabled(false);
    Button2->SetEnabled(true);

    Application->SetTitle(kProgramTitle);
    switch (RG2->ItemIndex()) {
    case 0: Application->SetTitle(QStringLiteral("Exit ") + Q(WorkText)); break;
    case 1: Application->SetTitle(QStringLiteral("LogOn ") + Q(WorkText)); break;
    case 2: Application->SetTitle(QStringLiteral("ReBoot ") + Q(WorkText)); break;
    default: break;
    }

    heldAt_.clear();
    ShowJobStatus(started);
    HoldTheEnd();

    const int job = RG2->ItemIndex();
    const std::int32_t asked = ++PermissionAsked;
    services_.permission.Check(job, [this, job, asked](Permission p) { PermissionAnswered(job, asked, p); });
}

void TForm1::PermissionAnswered(int job, std::int32_t asked, Permission permission)
{
    // An answer for a job stopped or armed again since has nothing to say.
    if (asked != PermissionAsked || !Armed())
        return;
    const QString name = QStringLiteral("\"") + RG2->Item(job) + QStringLiteral("\"");
    if (permission == Permission::NotAllowed)
        services_.dialogs.WarningBox(QStringLiteral("Система не разрешает выполнить задание ") + name +
                                     QStringLiteral(" : в назначенное время оно не будет выполнено."));
    else if (permission == Permission::NeedsPassword)
        services_.dialogs.WarningBox(QStringLiteral("Когда придёт время, для задания ") + name +
                                     QStringLiteral(" система запросит пароль администратора : без "
                                                    "присмотра задание не выполнится."));
}

void TForm1::Button2Click(QObject*)
{
    ExitRequested = 0;
    Disarm(services_.clock.Now());
}

void TForm1::Disarm(const QDateTime& now)
{
    WithdrawWarning();
    Button1->SetEnabled(true);
    Button2->SetEnabled(false);
    Label2->SetColor(clBtnFace);
    Label2->SetFontColor(clBlack);
    // The taskbar names a job only while it is armed.
    Application->SetTitle(kProgramTitle);
    ShowJobStatus(now);
    HoldTheEnd();
}

void TForm1::RG2Click(QObject*)
{
    Button2->SetEnabled(true);
    Button2->Click();
}

// Runs for changes made by code as well as by typing. A time edited while a job waits thus stops
// that job, and the new time takes effect only with another Start.
void TForm1::EditDTChange(QObject*)
{
    Button2->SetEnabled(true);
    Button2->Click();
}

void TForm1::EditDTTooLong(QObject*)
{
    services_.dialogs.ErrorBox(kTooLong);
}

void TForm1::RG1Click(QObject*)
{
    Button2->SetEnabled(true);
    Button2->Click();
    const int mode = RG1->ItemIndex();
    // Has to follow the click on Stop, whose handler enables Start. With both buttons disabled
    // nothing counts as armed.
    if (mode == 3 || mode < 0) {
        Button1->SetEnabled(false);
        Button2->SetEnabled(false);
    }
}

void TForm1::Button3Click(QObject*)
{
    Close();
}

void TForm1::Button4Click(QObject*)
{
    // The box is made at the first request and reused afterwards. This form keeps only a plain
    // pointer; the object belongs to whoever supplied CreateAboutBox.
    if (!AboutBox && CreateAboutBox)
        AboutBox = CreateAboutBox();
    if (!AboutBox)
        return;
    AboutBox->SetFormStyle(TFormStyle::StayOnTop);
    AboutBox->Show();
    AboutBox->SetFormStyle(TFormStyle::Normal);
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose)
{
    // No tick may fire the job while the question is open. The timer is switched on again here
    // only when the user declines; after a yes it stays off.
    Timer1->SetEnabled(false);
    CanClose = true;
    if (!WouldAskToClose())
        return;
    CanClose = false;
    if (services_.dialogs.ConfirmBox(
            QStringLiteral("Вы действительно желаете прервать задание и выйти из программы ?")))
        CanClose = true;
    else
        Timer1->SetEnabled(true);
}

bool TForm1::Armed() const
{
    // Armed exactly when Start is disabled and Stop enabled.
    return Button1 && Button2 && !Button1->Enabled() && Button2->Enabled();
}

bool TForm1::CaptionOnTaskbar() const
{
    return Armed();
}

bool TForm1::WouldAskToClose() const
{
    const int mode = RG1->ItemIndex();
    // The question depends on the selected mode, not on an armed job: with modes 0 to 2 it is
    // asked even when idle. Once a job has fired, ExitRequested is 1 and the program closes
    // without asking.
    return ExitRequested <= 0 && mode != 3 && mode >= 0;
}

bool TForm1::QueryEndSession()
{
    const bool mayEnd = CloseQuery();
    // FormCloseQuery leaves the timer off after a yes, but the end of the session may still be
    // called off, and the window then needs its ticks.
    Timer1->SetEnabled(true);
    return mayEnd;
}

void TForm1::Timer1Timer(QObject*)
{
    Timer1->SetEnabled(false);
    const TimerOnAtExit timerOn(Timer1);

    NowText = S(ClockLine());
    Label2->SetCaption(Q(NowText));
    // Asked on every tick: it measures from one tick to the next.
    const QDateTime now = services_.clock.Now();
    const bool afterGap = services_.clockGap.Gap(now);

    if (!Armed())
        return;

    NowHour = static_cast<std::uint16_t>(now.time().hour());
    NowMin = static_cast<std::uint16_t>(now.time().minute());
    NowMinute = NowHour * 60 + NowMin;
    const std::int64_t toGo = MinutesToGo(now);
    if (toGo > 0) {
        ShowJobStatus(now);
        HoldTheEnd();
        if (toGo == 1)
            WarnOfTheJob(now, Q(WorkText), false);
        return;
    }
    // Due, but no tick saw it coming: the warning first. A question at the firing is warning enough.
    if (afterGap && !CheckBox1->Checked()) {
        HoldAfterGap(now);
        return;
    }

    Disarm(now);

    if (CheckBox1->Checked()) {
        SetFormStyle(TFormStyle::StayOnTop);
        SetFormStyle(TFormStyle::Normal);
        const QString question =
            QStringLiteral("Выполнить : \"") + RG2->Item(RG2->ItemIndex()) + QStringLiteral("\" ?");
        // It comes while the user may be typing elsewhere: no key already on its way answers it.
        if (!services_.dialogs.HeldConfirmBox(question))
            return;
    }

    ExitRequested = 1;
    // Out of sight, not closed, until the answer: a failure brings the window back.
    Hide();
    const int job = RG2->ItemIndex();
    services_.sessionEnd.Request(
        job, [this, job](const RequestOutcome& outcome) { SessionEndAnswered(job, outcome); });
}

void TForm1::HoldAfterGap(const QDateTime& now)
{
    const QDateTime inAMinute = now.addSecs(60);
    QDateTime due(inAMinute.date(), QTime(inAMinute.time().hour(), inAMinute.time().minute()));
    if (due < inAMinute)
        due = due.addSecs(60);
    TargetDay = static_cast<std::int32_t>(due.date().toJulianDay());
    TargetHour = static_cast<std::uint16_t>(due.time().hour());
    TargetMin = static_cast<std::uint16_t>(due.time().minute());
    TargetMinute = TargetHour * 60 + TargetMin;
    heldAt_ = TimeToStr(services_.format, due.time());
    WithdrawWarning();
    WarnOfTheJob(now, heldAt_, true);
    ShowJobStatus(now);
    HoldTheEnd();
}

void TForm1::PostponeJob()
{
    if (!Armed())
        return;
    if (!CanPostpone(services_.clock.Now()))
        return;
    const int later = TargetMinute + 10;
    RG1->SetItemIndex(0);
    EditDT->SetText(TimeToStr(services_.format, QTime(later / 60, later % 60)));
    Button1->Click();
}

std::int64_t TForm1::MinutesToGo(const QDateTime& now) const
{
    // Minutes of day, the job's day counted in: a clock set back keeps the job's moment, and a
    // job whose day is over is due at any minute.
    const int nowMinute = now.time().hour() * 60 + now.time().minute();
    // For a job at 00:01 tomorrow, seen at 23:59, this is 1440 + 1 - 1439 = 2.
    return (TargetDay - now.date().toJulianDay()) * std::int64_t{1440} + TargetMinute - nowMinute;
}

bool TForm1::CanPostpone(const QDateTime& now) const
{
    // Start always sets the job on the current day, so the later time must still fit before
    // midnight: 23:49 can move to 23:59, 23:50 cannot move.
    return now.date().toJulianDay() == TargetDay && TargetMinute + 10 <= 1439;
}

void TForm1::SessionEndAnswered(int job, const RequestOutcome& outcome)
{
    if (outcome.kind == RequestOutcome::Kind::Done) {
        Close();
        return;
    }
    ExitRequested = 0;
    SetWindowState(TWindowState::Normal);
    Show();
    Button1->setFocus();
    QString why;
    switch (outcome.kind) {
    case RequestOutcome::Kind::NoBus: why = QStringLiteral("нет связи с шиной D-Bus"); break;
    case RequestOutcome::Kind::Refused: why = QStringLiteral("система не дала на это разрешения"); break;
    case RequestOutcome::Kind::NoReply: why = QStringLiteral("система не ответила на запрос"); break;
    case RequestOutcome::Kind::Cancelled:
    case RequestOutcome::Kind::CancelledByApplication:
        why = QStringLiteral("завершение сеанса отменено");
        break;
    default:
        why = QStringLiteral("система ответила ошибкой (") + outcome.detail.section(u':', 0, 0) + u')';
        break;
    }
    QString text = QStringLiteral("Задание \"") + RG2->Item(job) + QStringLiteral("\" не выполнено : ") +
                   why + QStringLiteral(".\nЧтобы запустить его снова, нажмите \"Старт\".");
    // The desktop's own dialog may still be counting down, and its end would follow.
    if (outcome.kind == RequestOutcome::Kind::CancelledByApplication)
        text += QStringLiteral("\nЕсли на экране осталось окно рабочего стола с обратным отсчётом, отмените "
                               "завершение, пожалуйста, и в нём : иначе по окончании отсчёта сеанс будет "
                               "завершён.");
    // A cancel is no fault: an application or the user called the end of the session off.
    if (outcome.kind == RequestOutcome::Kind::Cancelled ||
        outcome.kind == RequestOutcome::Kind::CancelledByApplication)
        services_.dialogs.WarningBox(text);
    else
        services_.dialogs.ErrorBox(text);
}

void TForm1::WarnOfTheJob(const QDateTime& now, const QString& at, bool late)
{
    if (warned_)
        return;
    warned_ = true;
    Notice notice{RG2->Item(RG2->ItemIndex()) + QStringLiteral(" в ") + at,
                  late ? QStringLiteral("Назначенное время прошло, пока компьютер спал или часы переводились "
                                        "вперёд : задание будет выполнено через минуту.")
                       : QStringLiteral("До выполнения осталось меньше минуты."),
                  {{kStopKey, kStopWord}}};
    notice.body +=
        QStringLiteral(" Чтобы отменить задание, нажмите, пожалуйста, \"") + kStopWord + u'"' + u'.';
    if (CanPostpone(now)) {
        notice.actions.push_back({kLaterKey, kLaterWord});
        notice.body +=
            QStringLiteral(" Чтобы отложить его на 10 минут, нажмите \"") + kLaterWord + u'"' + u'.';
    }
    services_.notification.Show(notice, [this](const QString& key) {
        JobActionPicked(key == kStopKey ? JobAction::Stop : JobAction::Later);
    });
}

void TForm1::ShowJobStatus(const QDateTime& now)
{
    // A job from the command line is armed before the window is on the screen; the first tick shows
    // it, and the start stays as quick as it was.
    if (!EverShown())
        return;
    if (!Armed()) {
        services_.statusIcon.Show(std::nullopt, nullptr);
        return;
    }
    const JobStatus status{RG2->Item(RG2->ItemIndex()), JobTime(),
                           MinutesToGo(now) * 60 - now.time().second(), CanPostpone(now),
                           static_cast<JobKind>(RG2->ItemIndex())};
    services_.statusIcon.Show(status, [this](JobAction action) { JobActionPicked(action); });
}

void TForm1::HoldTheEnd()
{
    if (!EverShown())
        return;
    if (!Armed()) {
        services_.inhibitor.Hold(std::nullopt);
        return;
    }
    services_.inhibitor.Hold(RG2->Item(RG2->ItemIndex()) + QStringLiteral(" в ") + JobTime());
}

QString TForm1::JobTime() const
{
    return heldAt_.isEmpty() ? Q(WorkText) : heldAt_;
}

void TForm1::JobActionPicked(JobAction action)
{
    Guarded([this, action] {
        switch (action) {
        case JobAction::Stop: Button2->Click(); return;
        case JobAction::Later: PostponeJob(); return;
        case JobAction::Click:
            // As a taskbar entry does: a window covered by others comes to the front.
            if (isVisible() && WindowState() == TWindowState::Normal && isActiveWindow()) {
                SetWindowState(TWindowState::Minimized);
                return;
            }
            break;
        case JobAction::Show: break;
        }
        SetWindowState(TWindowState::Normal);
        Show();
    });
}

// Also makes the next warning possible, so it runs when a job is stopped, fired or held, not only
// when a notice is on the screen.
void TForm1::WithdrawWarning()
{
    warned_ = false;
    services_.notification.Withdraw();
}
