/*
 * Decides who carries out a power-off, log-out or reboot: a desktop's session manager or logind.
 * ChooseDesktop walks the fixed table from Desktops() in order and judges each row by the answers
 * gathered so far, stopping with Ask as soon as one it needs is still to come. It keeps no state
 * between calls, so it can be asked again once more answers are filled in. MethodsOf turns
 * introspection XML into a list of method names, the form in which a row's offers is looked up.
 */
#include "platform/desktop/desktop.h"

#include "platform/desktop/gnomesession.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

// GIO's "cancelled", as gnome-session passes it on when its end was called off.
constexpr const char* kGioCancelled = "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code19";

int JobOf(int job)
{
    // The result indexes calls[3], so any other number, such as -1 or 7, becomes 0, power off.
    return job == 1 || job == 2 ? job : 0;
}

bool SameCall(const DesktopCall& a, const DesktopCall& b)
{
    // Wrapped so that the characters are compared, not the pointers; two null methods count as
    // equal.
    return QLatin1String(a.method) == QLatin1String(b.method) && a.arguments == b.arguments &&
           a.answersAtTheEnd == b.answersAtTheEnd;
}

// Whether every row from `from` on that has its name would make the same call for the job.
bool SameForEveryRowOfItsName(std::size_t from, int job)
{
    const DesktopSessionManager& first = Desktops()[from];
    // Rows before `from` need no look: ChooseDesktop has already passed them over.
    for (std::size_t i = from + 1; i < Desktops().size(); ++i) {
        const DesktopSessionManager& row = Desktops()[i];
        if (QLatin1String(row.runs) != QLatin1String(first.runs))
            continue;
        // Job 1 from the first gnome-session row gives true, as the next row has the same Logout
        // with 1U; job 0 gives false, RequestShutdown against Shutdown.
        if (QLatin1String(row.service) != QLatin1String(first.service) ||
            QLatin1String(row.path) != QLatin1String(first.path) ||
            QLatin1String(row.interface) != QLatin1String(first.interface) ||
            row.sessionRuns != first.sessionRuns || !SameCall(row.calls[job], first.calls[job]))
            return false;
    }
    return true;
}

} // namespace

// MATE and Cinnamon have RequestShutdown and RequestReboot, which show no dialog of the desktop's
// own; GNOME 43 has only Shutdown and Reboot, after which GNOME Shell shows its end-session dialog
// and goes on by itself, and answers them only when the session ends. Xfce is never asked to save
// the session: the user's own setting decides that. LXQt's power-off and reboot ask no
// application, so logind does those.
const std::vector<DesktopSessionManager>& Desktops()
{
    // Unsigned on purpose: QtDBus takes the wire type from the type inside the variant, and a
    // plain 1 would go out as a signed integer.
    const QVariant logoutNoConfirmation = QVariant::fromValue(1U);
    // Built once and never changed, since DesktopChoice points to its rows and calls and its
    // operator== compares those pointers. Within a row, calls stand in the order of the job
    // numbers 0, 1, 2.
    static const std::vector<DesktopSessionManager> desktops = {
        {.runs = gnomesession::kService,
         .service = gnomesession::kService,
         .path = gnomesession::kPath,
         .interface = gnomesession::kInterface,
         .offers = "RequestShutdown",
         .calls = {{.method = "RequestShutdown"},
                   {.method = "Logout", .arguments = {logoutNoConfirmation}},
                   {.method = "RequestReboot"}},
         .sessionRuns = SessionRuns::RunningSignal},
        {.runs = gnomesession::kService,
         .service = gnomesession::kService,
         .path = gnomesession::kPath,
         .interface = gnomesession::kInterface,
         .offers = "Shutdown",
         .calls = {{.method = "Shutdown", .answersAtTheEnd = true},
                   {.method = "Logout", .arguments = {logoutNoConfirmation}},
                   {.method = "Reboot", .answersAtTheEnd = true}},
         .sessionRuns = SessionRuns::RunningSignal,
         .cancelled = kGioCancelled,
         .dialogService = "org.gnome.Shell",
         .dialogPath = "/org/gnome/SessionManager/EndSessionDialog",
         .dialogInterface = "org.gnome.SessionManager.EndSessionDialog",
         .dialogCancelled = "Canceled",
         .dialogClosed = "Closed",
         .dialogConfirmed = {"ConfirmedShutdown", "ConfirmedLogout", "ConfirmedReboot"}},
        {.runs = "org.kde.ksmserver",
         .service = "org.kde.Shutdown",
         .path = "/Shutdown",
         .interface = "org.kde.Shutdown",
         .calls = {{.method = "logoutAndShutdown"}, {.method = "logout"}, {.method = "logoutAndReboot"}}},
        {.runs = "org.xfce.SessionManager",
         .service = "org.xfce.SessionManager",
         .path = "/org/xfce/SessionManager",
         .interface = "org.xfce.Session.Manager",
         .calls = {{.method = "Shutdown", .arguments = {false}},
                   {.method = "Logout", .arguments = {false, false}},
                   {.method = "Restart", .arguments = {false}}},
         .sessionRuns = SessionRuns::IdleStateSignal},
        {.runs = "org.lxqt.session",
         .service = "org.lxqt.session",
         .path = "/LXQtSession",
         .interface = "org.lxqt.session",
         .calls = {{}, {.method = "logout"}, {}}},
    };
    return desktops;
}

QStringList MethodsOf(const QString& introspection, const QString& interface)
{
    QStringList methods;
    QXmlStreamReader xml(introspection);
    bool inInterface = false;
    // Malformed XML also ends the loop, and the names read up to the error are returned.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface"))
            inInterface = xml.attributes().value(QLatin1String("name")) == interface;
        else if (xml.isEndElement() && xml.name() == QLatin1String("interface"))
            inInterface = false;
        else if (inInterface && xml.isStartElement() && xml.name() == QLatin1String("method"))
            methods << xml.attributes().value(QLatin1String("name")).toString();
    }
    return methods;
}

DesktopChoice ChooseDesktop(int job, const DesktopsSeen& seen)
{
    using Kind = DesktopChoice::Kind;
    job = JobOf(job);
    const std::vector<DesktopSessionManager>& rows = Desktops();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DesktopSessionManager& row = rows[i];
        const auto found = seen.find(QLatin1String(row.runs));
        if (found == seen.end())
            continue; // nobody has the name
        const SessionManagerSeen& manager = found->second;
        // An unknown owner stops the walk even when a later row is already known to run, because
        // the earlier row would come first.
        if (!manager.owned)
            return {Kind::Ask};
        if (!*manager.owned)
            continue;
        if (row.offers) {
            if (!manager.offered) {
                if (!SameForEveryRowOfItsName(i, job))
                    return {Kind::Ask};
            } else if (!manager.offered->contains(QLatin1String(row.offers))) {
                // With Shutdown but not RequestShutdown offered, the first row is passed here and
                // the second, of the same name, is tried.
                continue;
            }
        }
        const DesktopCall& call = row.calls[job];
        // A running desktop without a call still settles the choice: LXQt with job 0 or 2 goes to
        // logind, and no later row is tried.
        if (!call.method)
            return {Kind::Logind};
        if (row.sessionRuns != SessionRuns::WhileOwned) {
            if (!manager.running)
                return {Kind::Ask};
            // The desktop keeps the job although its session has not started; the row and call go
            // along to tell which one is awaited.
            if (!*manager.running)
                return {Kind::NotRunning, &row, &call};
        }
        return {Kind::Desktop, &row, &call};
    }
    return {Kind::Logind};
}

} // namespace platform
