#pragma once
// The StatusNotifierItem's object on the bus (org.kde.StatusNotifierItem at /StatusNotifierItem):
// what the hosts read of the armed job, the signals that tell them it changed, and their clicks.
#include "platform/glance/jobstatus.h"
#include "platform/sni/sniwire.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <functional>

namespace platform {

class StatusItemObject : public QDBusVirtualObject {
public:
    // picture: the program's own, for the tooltip; onActivate: a host's click, with its sender.
    StatusItemObject(QDBusConnection bus, SniPixmaps picture, std::function<void(const QString&)> onActivate);

    // Changes what is shown; while on the bus, tells the hosts what changed.
    void Show(const JobStatus& status);
    // Whether the minutes go beside the picture as AppIndicator's label (XAyatanaLabel).
    void SetLabelled(bool labelled);
    // On the bus (Status "Active"), or about to leave it: Status "Passive" and NewStatus, so that a
    // host hides the item before its name goes (GNOME's newer AppIndicator keeps an item whose name
    // lost its owner, but hides one that went Passive).
    void SetLive(bool live);
    // Tells the hosts the label as it is now, for those that take it only from the signal.
    void SendLabel();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    static const QString kPath;
    static const QString kInterface;

private:
    void Signal(const QString& name, const QVariantList& arguments = {});
    QString Label() const;
    QVariantMap Properties() const;

    QDBusConnection bus_;
    SniPixmaps picture_;
    std::function<void(const QString&)> onActivate_;
    bool live_ = false;
    bool labelled_ = false;
    SniPixmaps icon_;
    QString accessible_;
    SniToolTip tip_;
    QString label_;
};

} // namespace platform
