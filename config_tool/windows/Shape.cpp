/*
 * Paints the lamp as an outlined circle centred in the widget, and repaints only when a colour
 * differs from the current one.
 */
#include "Shape.h"

#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& colour)
{
    if (colour == brush_)
        return;
    brush_ = colour;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(brush_);
    // Leaves a pixel for the outline: 20 by 30 gives side 19, drawn at x 0, y 5.
    const int side = std::min(width(), height()) - 1;
    painter.drawEllipse((width() - side) / 2, (height() - side) / 2, side, side);
}
