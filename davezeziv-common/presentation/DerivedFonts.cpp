#include "davezeziv-common/presentation/DerivedFonts.h"

namespace kesh {

QFont monospacedDigitsFont(const QFont& font) {
    return font;
}

QFont verticallyCenteredColonFont(const QFont& font) {
    // The alternative colon exists only in families named with a leading "."; none here.
    return font;
}

} // namespace kesh
