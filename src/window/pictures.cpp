#include "window/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

namespace {

constexpr QColor kArrowColor(0, 0, 128);          // navy
constexpr QColor kDisabledShadow(128, 128, 128);  // the button shadow grey
constexpr QColor kDisabledLight(255, 255, 255);   // the button highlight

// One arc of 140 degrees around the center, its head at the counter-
// clockwise end; the second arrow is the first turned by half a circle.
void DrawArrows(QPainter& painter, const QPointF& offset, const QColor& color) {
  const QPointF center(kInvertPictureSize / 2.0, kInvertPictureSize / 2.0);
  const double radius = 5.5;
  const double startDegrees = 20.0;
  const double spanDegrees = 140.0;
  for (int arrow = 0; arrow < 2; ++arrow) {
    painter.save();
    painter.translate(center + offset);
    painter.rotate(180.0 * arrow);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(-radius, -radius, 2 * radius, 2 * radius), qRound(startDegrees * 16),
                    qRound(spanDegrees * 16));
    // Screen y points down: a point at angle a is (cos a, -sin a), and the
    // counter-clockwise way on from it is (-sin a, -cos a).
    const double end = qDegreesToRadians(startDegrees + spanDegrees);
    const QPointF at(radius * qCos(end), -radius * qSin(end));
    const QPointF ahead(-qSin(end), -qCos(end));
    const QPointF outward(qCos(end), -qSin(end));
    const QPolygonF head = {at + ahead * 3.5, at + outward * 3.0 - ahead * 0.5, at - outward * 3.0 - ahead * 0.5};
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(head);
    painter.restore();
  }
}

}  // namespace

QPixmap InvertPixmap(bool enabled) {
  QPixmap pixmap(kInvertPictureSize, kInvertPictureSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (enabled) {
    DrawArrows(painter, QPointF(0, 0), kArrowColor);
  } else {
    DrawArrows(painter, QPointF(1, 1), kDisabledLight);
    DrawArrows(painter, QPointF(0, 0), kDisabledShadow);
  }
  return pixmap;
}

QIcon InvertIcon() {
  QIcon icon;
  icon.addPixmap(InvertPixmap(true), QIcon::Normal);
  icon.addPixmap(InvertPixmap(false), QIcon::Disabled);
  return icon;
}

QIcon StandardPicture(const QStyle& style, std::initializer_list<QStyle::StandardPixmap> choices) {
  for (const QStyle::StandardPixmap choice : choices) {
    QIcon icon = style.standardIcon(choice);
    if (!icon.isNull()) return icon;
  }
  return {};
}

QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/picconv-48.png")); }
