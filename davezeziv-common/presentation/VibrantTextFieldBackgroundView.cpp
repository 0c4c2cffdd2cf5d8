#include "davezeziv-common/presentation/VibrantTextFieldBackgroundView.h"

#include <QPainter>
#include <QPainterPath>

namespace kesh {

VibrantTextFieldBackgroundView::VibrantTextFieldBackgroundView(QWidget* parent)
    : QWidget(parent) {}

void VibrantTextFieldBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the line so that the stroke stays inside the bounds.
    QPainterPath field;
    field.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.fillPath(field, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.25f));
    // A tertiary label colour: the text colour, faint, so that it follows light and dark themes.
    QColor stroke = palette().color(QPalette::Text);
    stroke.setAlphaF(0.26f);
    painter.strokePath(field, QPen(stroke, 1.0));
}

} // namespace kesh
