#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;
class QRectF;

namespace kesh {

// How a glyph image's text is measured and drawn: one line, centred horizontally, clipped to its
// rectangle, no extra line spacing.
struct TextAttributes {
    QFont font;
    QColor foregroundColor = Qt::black;
    Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignTop;
    bool clipsToRect = true;

    // The size the text takes on one line: its advance and the font's line height.
    QSizeF size(const QString& text) const;
    // Sets the painter's font and pen; draw() relies on them so that callers may adjust the
    // font's rendering (antialiasing) in between.
    void applyTo(QPainter& painter) const;
    void draw(QPainter& painter, const QRectF& rect, const QString& text) const;
};

} // namespace kesh
