#pragma once
// The StatusNotifierItem's values as they travel on the bus: pictures as (iiay), ARGB32 in network
// byte order, and the tooltip as (sa(iiay)ss).
#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

namespace platform {

struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
    bool operator==(const SniPixmap&) const = default;
};
using SniPixmaps = QList<SniPixmap>;

// An icon by name or by pictures, a title and a text.
struct SniToolTip {
    QString iconName;
    SniPixmaps icon;
    QString title;
    QString text;
    bool operator==(const SniToolTip&) const = default;
};

SniPixmap SniPixmapOf(const QImage& image);
// Makes the types known to Qt's D-Bus; once is enough, more does no harm.
void RegisterSniTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip);

} // namespace platform

Q_DECLARE_METATYPE(platform::SniPixmap)
Q_DECLARE_METATYPE(platform::SniToolTip)
