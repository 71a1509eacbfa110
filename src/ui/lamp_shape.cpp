#include "ui/lamp_shape.h"

#include <QPainter>

namespace quarvel::ui {

LampShape::LampShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LampShape::setFillColor(const QColor& color) {
    if (color == m_fill) return;
    m_fill = color;
    update();
}

void LampShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen outline(palette().color(QPalette::Dark), 1);
    painter.setPen(outline);
    painter.setBrush(m_fill);
    // The outline's centre line runs half a pixel inside the circle's edge, so that the
    // circle with its outline is kDiameter pixels across.
    const QRectF circle((width() - kDiameter) / 2.0 + 0.5, (height() - kDiameter) / 2.0 + 0.5,
                        kDiameter - 1, kDiameter - 1);
    painter.drawEllipse(circle);
}

}  // namespace quarvel::ui
