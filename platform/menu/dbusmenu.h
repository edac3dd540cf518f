#pragma once
// A flat menu served on the session bus as com.canonical.dbusmenu (version 3), the way panels read
// the menu of a StatusNotifierItem. Entries are changed in place: a host that has the menu is told
// only what changed (ItemsPropertiesUpdated), and a new layout only when entries come or go.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace platform {

struct DBusMenuEntry {
    int id = 0;    // above 0 (0 is the menu itself), kept for the entry's life
    QString label; // none for a separator
    bool enabled = true;
    bool visible = true;
    bool separator = false;
    bool operator==(const DBusMenuEntry&) const = default;
};

class DBusMenu : public QDBusVirtualObject {
public:
    // onClicked runs with the id of the entry picked and the caller's unique name, after the caller
    // has had its answer: once a call at the most, and only for an entry that is shown and enabled.
    DBusMenu(QDBusConnection bus, QString path, std::function<void(int id, const QString& sender)> onClicked);
    void SetEntries(std::vector<DBusMenuEntry> entries);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    static const QString kInterface;

private:
    QVariantMap PropertiesOf(int id, const QStringList& names) const;
    const DBusMenuEntry* Find(int id) const;

    QDBusConnection bus_;
    QString path_;
    std::function<void(int, const QString&)> onClicked_;
    std::vector<DBusMenuEntry> entries_;
    uint revision_ = 1;
};

} // namespace platform
