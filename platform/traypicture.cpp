#include "platform/traypicture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

using platform::JobKind;

QColor BadgeColour(JobKind kind)
{
    switch (kind) {
    case JobKind::LogOut: return QColor(0x15, 0x65, 0xc0);
    case JobKind::Reboot: return QColor(0xe6, 0x6a, 0x00);
    case JobKind::PowerOff: break;
    }
    return QColor(0xd3, 0x2f, 0x2f);
}

// The badge's outline in a square of side s.
QPainterPath Badge(JobKind kind, qreal s)
{
    QPainterPath path;
    if (kind == JobKind::LogOut) {
        path.addRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
        return path;
    }
    path.addEllipse(QRectF(0, 0, s, s));
    if (kind == JobKind::Reboot) {
        // A circular arrow: a notch at the upper right, the arrow's head at the top pointing
        // clockwise into it.
        const QPointF c(s / 2, s / 2);
        const auto at = [&](qreal degrees, qreal radius) {
            const qreal a = qDegreesToRadians(degrees);
            return c + QPointF(std::cos(a) * radius, -std::sin(a) * radius);
        };
        QPainterPath notch;
        notch.moveTo(c);
        notch.lineTo(at(76, s));
        notch.lineTo(at(22, s));
        notch.closeSubpath();
        path = path.subtracted(notch);
        QPainterPath head;
        head.moveTo(at(76, s * 0.56));
        head.lineTo(at(76, s * 0.2));
        head.lineTo(at(36, s * 0.4));
        head.closeSubpath();
        path = path.united(head);
    }
    return path;
}

// The words in the box: as large as the box's height allows, narrowed down to three quarters of
// their width before they get smaller, their top and bottom on whole pixels.
QPainterPath FittedText(const QStringList& lines, const QRectF& box)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(100);
    const qreal gap = box.height() * 0.12;
    const qreal lineHeight = (box.height() - gap * (lines.size() - 1)) / lines.size();
    QPainterPath all;
    for (int i = 0; i < lines.size(); ++i) {
        QPainterPath line;
        line.addText(0, 0, font, lines[i]);
        const QRectF bounds = line.boundingRect();
        const qreal height = std::round(lineHeight);
        qreal sy = height / bounds.height();
        qreal sx = sy;
        if (bounds.width() * sx > box.width()) {
            sx = std::max(box.width() / bounds.width(), sy * 0.75);
            if (bounds.width() * sx > box.width()) {
                const qreal shrink = box.width() / (bounds.width() * sx);
                sx *= shrink;
                sy *= shrink;
            }
        }
        const qreal top =
            std::round(box.top() + i * (lineHeight + gap) + (lineHeight - bounds.height() * sy) / 2);
        const qreal left = box.left() + (box.width() - bounds.width() * sx) / 2;
        QTransform t;
        t.translate(left, top);
        t.scale(sx, sy);
        t.translate(-bounds.left(), -bounds.top());
        all.addPath(t.map(line));
    }
    return all;
}

} // namespace

namespace platform {

QImage StatusPicture(const JobStatus& status, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A light rim keeps the badge apart from a dark panel; the saturated colour does on a light one.
    const qreal rim = std::max<qreal>(1, std::round(s / 20));
    const QPainterPath badge = Badge(status.kind, s - rim).translated(rim / 2, rim / 2);
    painter.setPen(QPen(QColor(255, 255, 255, 230), rim));
    painter.setBrush(BadgeColour(status.kind));
    painter.drawPath(badge);

    QStringList lines = StatusBadge(status);
    // Two lines are too small to read at 16 pixels: the hours alone there.
    if (size < 20)
        lines = lines.mid(0, 1);
    const bool square = status.kind == JobKind::LogOut;
    const qreal width = s * (square ? 0.84 : 0.80);
    const qreal height = s * (lines.size() > 1 ? 0.74 : (square ? 0.66 : 0.6));
    // Clear of the reboot arrow's notch on the right.
    const qreal left = (s - width) / 2 - (status.kind == JobKind::Reboot ? s * 0.03 : 0);
    const QPainterPath text = FittedText(lines, QRectF(left, (s - height) / 2, width, height));
    painter.setPen(
        QPen(QColor(0, 0, 0, 150), std::max<qreal>(1, s / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(text);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace platform
