/*
 * Lays out a string as a row of cells and paints it. cells splits the text into grapheme clusters,
 * giving each ASCII digit the width of the widest digit and every other cluster its own rounded-up
 * width. layoutCode sums those widths into the bounding size, which sizeHint reports. setText and
 * font changes lay the text out again, while a colour change only repaints. paintEvent recomputes
 * the cells, since they are not stored, and draws each one at a running x offset.
 */
#include "widget/StaticCodeView.h"

#include "davezeziv-common/presentation/TextAttributes.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace kesh {
namespace {

// Only the ten ASCII digits count, as for the animated view.
bool isDigit(const QString& character) {
    // A cluster of more than one code unit, or a non-ASCII digit, is measured as ordinary text.
    return character.size() == 1 && character.front() >= u'0' && character.front() <= u'9';
}

// Measured like the animated view's glyph images.
QSizeF digitCell(const TextAttributes& attributes) {
    qreal width = 0;
    qreal height = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        const QSizeF size = attributes.size(QString(QChar(digit)));
        width = std::max(width, size.width());
        height = std::max(height, size.height());
    }
    // Rounding up keeps cell widths whole, so a widest digit of 7.4 gives a cell 8 wide.
    return {std::ceil(width), std::ceil(height)};
}

} // namespace

StaticCodeView::StaticCodeView(QWidget* parent)
    : QWidget(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // With a fixed policy, layouts give the widget exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StaticCodeView::setText(const QString& text) {
    // Identical text skips both the relayout and the repaint.
    if (text == m_text) {
        return;
    }
    m_text = text;
    layoutCode();
    update();
}

void StaticCodeView::setTextColor(const QColor& color) {
    if (color == m_textColor) {
        return;
    }
    m_textColor = color;
    update();
}

QSize StaticCodeView::sizeHint() const {
    return {static_cast<int>(std::ceil(m_boundingSize.width())),
            static_cast<int>(std::ceil(m_boundingSize.height()))};
}

QSize StaticCodeView::minimumSizeHint() const {
    return sizeHint();
}

void StaticCodeView::layoutCode() {
    const TextAttributes attributes{font(), m_textColor};
    const QSizeF digit = digitCell(attributes);
    setIndividualDigitSize(digit);
    qreal width = 0;
    for (const Cell& cell : cells(attributes, digit.width())) {
        width += cell.width;
    }
    setBoundingSize({width, digit.height()});
}

void StaticCodeView::setBoundingSize(const QSizeF& size) {
    // Skipping an unchanged size avoids asking the parent layout to recompute.
    if (size == m_boundingSize) {
        return;
    }
    m_boundingSize = size;
    updateGeometry();
}

std::vector<StaticCodeView::Cell> StaticCodeView::cells(const TextAttributes& attributes,
                                                        qreal digitWidth) const {
    std::vector<Cell> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    qsizetype start = 0;
    while (start < m_text.size()) {
        // toNextBoundary returns -1 when no boundary is left, and the check below stops the loop
        // instead of spinning.
        const qsizetype end = finder.toNextBoundary();
        if (end <= start) {
            break;
        }
        QString character = m_text.mid(start, end - start);
        const qreal width =
            isDigit(character) ? digitWidth : std::ceil(attributes.size(character).width());
        result.push_back({std::move(character), width});
        start = end;
    }
    return result;
}

void StaticCodeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the digit cell and every width, so the size must be measured again.
    if (event->type() == QEvent::FontChange) {
        layoutCode();
        update();
    }
}

void StaticCodeView::paintEvent(QPaintEvent*) {
    const TextAttributes attributes{font(), m_textColor};
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    attributes.applyTo(painter);
    const QSizeF digit = digitCell(attributes);
    qreal x = 0;
    for (const Cell& cell : cells(attributes, digit.width())) {
        // Every cell shares the digit cell's height, so all glyphs sit in rectangles of the same
        // height.
        attributes.draw(painter, QRectF(x, 0, cell.width, digit.height()), cell.text);
        x += cell.width;
    }
}

} // namespace kesh
