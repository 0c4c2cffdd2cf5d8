#include "davezeziv-common/presentation/CacheKey.h"

#include <QHash>

namespace {

// Coarser than QColor::operator== (which equates some colours of different models), so
// equal keys always hash alike.
std::size_t hashOptionalColor(const std::optional<QColor>& color, std::size_t seed) {
    return color ? qHashMulti(seed, true, color->rgba()) : qHashMulti(seed, false);
}

} // namespace

std::size_t std::hash<kesh::CacheKey>::operator()(const kesh::CacheKey& cacheKey) const noexcept {
    std::size_t seed = qHashMulti(0, cacheKey.key, cacheKey.font, cacheKey.color.rgba());
    seed = hashOptionalColor(cacheKey.backgroundColor, seed);
    return hashOptionalColor(cacheKey.fontSmoothingBackgroundColor, seed);
}
