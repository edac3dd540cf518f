#pragma once
// The armed job keeps the machine awake: an idle machine that suspends before the job's time never
// runs the job. Each desktop's power manager reads a hold of its own: gsd-power, csd-power and
// mate-power-manager the session manager's suspend flag (org.gnome.SessionManager), xfce4-power-manager
// and powerdevil org.freedesktop.PowerManagement.Inhibit. Neither refuses a suspend that the user
// asks for. A closed lid is let through: the hold goes while logind says that the lid is closed.
#include "platform/session/inhibitor.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;

namespace platform {

class IAwakeHold {
public:
    virtual ~IAwakeHold() = default;
    // Keeps the machine from suspending on idle, the desktop showing reason beside the program's
    // name, or lets it sleep again (no reason).
    virtual void KeepAwake(const std::optional<QString>& reason) = 0;
};

// Keeps nothing awake: for a form that has no desktop to talk to.
IAwakeHold& NoAwakeHold();

// org.freedesktop.PowerManagement.Inhibit on the session bus, as the application "kyd32". Every call
// is made without waiting for its answer; a cookie that comes after the hold was let go is given
// back when it comes. Both power managers that offer it let go of the holds of a program that
// leaves the bus.
class PowerManagementHold : public QObject {
public:
    explicit PowerManagementHold(QString bus = {}) : bus_(std::move(bus)) {}
    ~PowerManagementHold() override { Hold(std::nullopt); }
    PowerManagementHold(const PowerManagementHold&) = delete;
    PowerManagementHold& operator=(const PowerManagementHold&) = delete;

    void Hold(const std::optional<QString>& reason);
    // The program ends now: lets go and returns once the power manager has taken that.
    void EndNow();

private:
    void Arrived(QDBusPendingCallWatcher* watcher);
    void UnInhibit(std::uint32_t cookie);

    QString bus_;
    std::optional<QString> reason_;
    QDBusPendingCallWatcher* asked_ = nullptr;
    // Asks of holds let go before their cookies came: each cookie is given back when it comes, or
    // waited for at the end.
    std::vector<QDBusPendingCallWatcher*> dropped_;
    std::optional<std::uint32_t> cookie_;
};

class DBusAwakeHold : public QObject, public IAwakeHold {
public:
    // session: the job's hold of the end of the session, which holds suspending too while the
    // machine is kept awake (the job holds both at the same steps). sessionBus, systemBus: the names
    // of the connections to use; the buses themselves unless given.
    explicit DBusAwakeHold(DBusInhibitor& session, const QString& sessionBus = {}, QString systemBus = {});
    ~DBusAwakeHold() override;
    DBusAwakeHold(const DBusAwakeHold&) = delete;
    DBusAwakeHold& operator=(const DBusAwakeHold&) = delete;

    void KeepAwake(const std::optional<QString>& reason) override;
    // The program ends now: lets go of the holds and returns once the desktop has taken that.
    // xfce4-power-manager 4.18 stops answering when a program leaves the bus still holding it.
    void EndNow();

    // How often the lid is asked about while the machine is kept awake: asked, not listened for, so
    // that a logind that sends no change of it is followed too.
    static constexpr int LidPollMs = 2000;

private:
    void AskLid();
    void Apply();

    DBusInhibitor& session_;
    PowerManagementHold powerManagement_;
    QString systemBus_;
    std::optional<QString> wanted_;
    bool lidClosed_ = false;
    QTimer lidPoll_;
    QDBusPendingCallWatcher* lidAsked_ = nullptr;
};

} // namespace platform
