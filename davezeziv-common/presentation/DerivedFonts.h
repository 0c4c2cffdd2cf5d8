#pragma once

#include <QFont>

namespace kesh {

// Fonts adjusted for the glyph images of the scrolling code display.
//
// Qt 6.4 has no way to add OpenType feature settings to a QFont (QFont::setFeature arrived in
// 6.6), so both return the font unchanged. That costs nothing in practice: the digit cell is as
// wide as the widest digit whatever the font's spacing, and the centred colon only ever applied
// to the platform's private UI families, whose names begin with "." and never occur here.

// The font with tabular (monospaced) figures, at the same size.
QFont monospacedDigitsFont(const QFont& font);

// The font with a vertically centred colon where the family offers one, at the same size.
QFont verticallyCenteredColonFont(const QFont& font);

} // namespace kesh
