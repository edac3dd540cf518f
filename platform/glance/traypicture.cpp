#include "platform/glance/traypicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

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

// The strokes of a character, on a grid 4 wide and 7 high, y downwards: a face of our own, so that
// the digits look the same everywhere and no font is loaded for them.
std::vector<std::vector<QPointF>> Strokes(QChar c)
{
    switch (c.unicode()) {
    case u'0': return {{{1, 0}, {3, 0}, {4, 1}, {4, 6}, {3, 7}, {1, 7}, {0, 6}, {0, 1}, {1, 0}}};
    case u'1': return {{{0.4, 1.4}, {2, 0}, {2, 7}}};
    case u'2': return {{{0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 2.6}, {0, 7}, {4, 7}}};
    case u'3':
        return {{{0, 0.8}, {1, 0}, {3, 0}, {4, 1}, {4, 2.4}, {3, 3.4}, {1.6, 3.4}},
                {{3, 3.4}, {4, 4.4}, {4, 6}, {3, 7}, {1, 7}, {0, 6.2}}};
    case u'4': return {{{3, 7}, {3, 0}, {0, 5}, {4.2, 5}}};
    case u'5': return {{{4, 0}, {0.3, 0}, {0, 3.3}, {3, 3}, {4, 4}, {4, 6}, {3, 7}, {1, 7}, {0, 6.2}}};
    case u'6':
        return {{{3.6, 0.3},
                 {3, 0},
                 {1, 0},
                 {0, 1},
                 {0, 6},
                 {1, 7},
                 {3, 7},
                 {4, 6},
                 {4, 4.2},
                 {3, 3.2},
                 {1, 3.2},
                 {0, 4.2}}};
    case u'7': return {{{0, 0}, {4, 0}, {1.4, 7}}};
    case u'8':
        return {{{1, 0}, {3, 0}, {3.8, 0.8}, {3.8, 2.5}, {3, 3.3}, {1, 3.3}, {0.2, 2.5}, {0.2, 0.8}, {1, 0}},
                {{1, 3.3}, {3, 3.3}, {4, 4.3}, {4, 6}, {3, 7}, {1, 7}, {0, 6}, {0, 4.3}, {1, 3.3}}};
    case u'9':
        return {{{0.4, 6.7},
                 {1, 7},
                 {3, 7},
                 {4, 6},
                 {4, 1},
                 {3, 0},
                 {1, 0},
                 {0, 1},
                 {0, 2.8},
                 {1, 3.8},
                 {3, 3.8},
                 {4, 2.8}}};
    case u'<': return {{{3.2, 1.2}, {0, 3.5}, {3.2, 5.8}}};
    case u'ч': return {{{0, 2.6}, {0, 4.6}, {1, 5.4}, {3.6, 5.4}}, {{3.6, 2.6}, {3.6, 7}}};
    default: return {};
    }
}

constexpr qreal kGlyphHeight = 7;
constexpr qreal kStroke = 1.5; // in grid units
constexpr qreal kSpacing = 1.7;

// A line of characters as open strokes, from x = 0; its width on the grid.
QPainterPath Line(const QString& text, qreal& width)
{
    QPainterPath path;
    qreal x = 0;
    for (const QChar c : text) {
        const auto strokes = Strokes(c);
        qreal left = 1e9, right = -1e9;
        for (const auto& stroke : strokes) {
            for (const QPointF& p : stroke) {
                left = std::min(left, p.x());
                right = std::max(right, p.x());
            }
        }
        if (strokes.empty())
            continue;
        if (!path.isEmpty())
            x += kSpacing;
        for (const auto& stroke : strokes) {
            path.moveTo(stroke.front() + QPointF(x - left, 0));
            for (std::size_t i = 1; i < stroke.size(); ++i)
                path.lineTo(stroke[i] + QPointF(x - left, 0));
        }
        x += right - left;
    }
    width = x;
    return path;
}

// The lines in the box, one under the other: as tall as the box allows, narrowed down to 0.7 of
// their width before they get smaller, the tops on whole pixels. Returns the strokes and their
// width in pixels.
QPainterPath FittedText(const QStringList& lines, const QRectF& box, qreal& pen)
{
    const qreal gap = box.height() * 0.12;
    const qreal lineHeight = (box.height() - gap * (lines.size() - 1)) / lines.size();
    QPainterPath all;
    pen = 1e9;
    for (int i = 0; i < lines.size(); ++i) {
        qreal width = 0;
        const QPainterPath line = Line(lines[i], width);
        qreal sy = std::round(lineHeight) / (kGlyphHeight + kStroke);
        qreal sx = std::min(sy, (box.width() - kStroke * sy) / std::max<qreal>(width, 1));
        if (sx < sy * 0.7) {
            sy = box.width() / (0.7 * width + kStroke);
            sx = sy * 0.7;
        }
        pen = std::min(pen, kStroke * sy);
        const qreal inkHeight = kGlyphHeight * sy + kStroke * sy;
        const qreal top = std::round(box.top() + i * (lineHeight + gap) + (lineHeight - inkHeight) / 2);
        const qreal left = box.left() + (box.width() - width * sx - kStroke * sy) / 2;
        QTransform t;
        t.translate(left + kStroke * sy / 2, top + kStroke * sy / 2);
        t.scale(sx, sy);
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
    painter.setPen(QPen(Qt::white, rim));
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
    qreal pen = 0;
    const QPainterPath text = FittedText(lines, QRectF(left, (s - height) / 2, width, height), pen);
    // White strokes with a dark edge: they read on the badge and, where they overrun it, on the panel.
    // Opaque colours only: Qt 6.4 blends a translucent stroke of this many spans on threads of its own.
    const qreal edge = std::max<qreal>(0.8, s / 24);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(BadgeColour(status.kind).darker(300), pen + 2 * edge, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawPath(text);
    painter.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(text);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace platform
