#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

namespace kesh {

// Identifies one glyph image: what is drawn (key), and everything that changes its pixels.
struct CacheKey {
    // The layer's class name followed by ".digits" or ".characters." and the character.
    QString key;
    QFont font;
    QColor color;
    // Only a fully opaque background; a translucent one is drawn over as none.
    std::optional<QColor> backgroundColor;
    std::optional<QColor> fontSmoothingBackgroundColor;

    bool operator==(const CacheKey&) const = default;
};

} // namespace kesh

template <>
struct std::hash<kesh::CacheKey> {
    std::size_t operator()(const kesh::CacheKey& cacheKey) const noexcept;
};
