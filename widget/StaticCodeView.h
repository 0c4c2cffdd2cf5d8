#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <vector>

namespace kesh {

struct TextAttributes;

// A code drawn as plain text, with the cells of the animated code view: every digit in a cell as
// wide as the widest digit, every other character in its own rounded-up width, each glyph
// centred in its cell. A still code and an animated one line up digit for digit. The font is the
// widget's font. Main thread only.
class StaticCodeView : public QWidget {
public:
    explicit StaticCodeView(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    // Width: the sum of the cells; height: the digit cell's.
    QSizeF boundingSize() const { return m_boundingSize; }
    QSizeF individualDigitSize() const { return m_individualDigitSize; }
    QSizeF intrinsicContentSize() const { return m_boundingSize; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Measures the cells for the current font and text.
    void layoutCode();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Cell {
        QString text;
        qreal width;
    };

    void setBoundingSize(const QSizeF& size);
    void setIndividualDigitSize(const QSizeF& size) { m_individualDigitSize = size; }
    // One per user-perceived character; digits take the digit cell width given.
    std::vector<Cell> cells(const TextAttributes& attributes, qreal digitWidth) const;

    QString m_text;
    QColor m_textColor = Qt::black;
    QSizeF m_boundingSize{0, 0};
    QSizeF m_individualDigitSize{0, 0};
};

} // namespace kesh
