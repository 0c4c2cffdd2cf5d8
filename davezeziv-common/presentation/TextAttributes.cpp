/*
 * Measures and draws single-line text with the struct's font, colour and alignment; draw() uses
 * whatever font and pen applyTo() left on the painter.
 */
#include "davezeziv-common/presentation/TextAttributes.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kesh {

QSizeF TextAttributes::size(const QString& text) const {
    return QFontMetricsF(font).size(Qt::TextSingleLine, text);
}

void TextAttributes::applyTo(QPainter& painter) const {
    painter.setFont(font);
    painter.setPen(foregroundColor);
}

void TextAttributes::draw(QPainter& painter, const QRectF& rect, const QString& text) const {
    int flags = int(alignment) | Qt::TextSingleLine;
    // Without clipping, glyphs may spill past rect.
    if (!clipsToRect) {
        flags |= Qt::TextDontClip;
    }
    painter.drawText(rect, flags, text);
}

} // namespace kesh
