#pragma once

#include "davezeziv-common/presentation/CacheKey.h"
#include "davezeziv-common/presentation/NumberScrollLayerImageCache.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

class QThreadPool;

namespace kesh {

// A table of glyph images behind one mutex. Lookups and stores are synchronous; evict() runs
// later on the cache's own serial worker, so a caller on the main thread never waits for it.
class DefaultImageCache final : public NumberScrollLayerImageCache {
public:
    DefaultImageCache();
    ~DefaultImageCache() override;
    DefaultImageCache(const DefaultImageCache&) = delete;
    DefaultImageCache& operator=(const DefaultImageCache&) = delete;

    std::shared_ptr<ImageBox>
    imageBox(const QString& key, const QFont& font, const QColor& color,
             const std::optional<QColor>& backgroundColor,
             const std::optional<QColor>& fontSmoothingBackgroundColor) override;
    std::shared_ptr<ImageBox>
    setImage(const QImage& image, const QString& key, const QFont& font, const QColor& color,
             const std::optional<QColor>& backgroundColor,
             const std::optional<QColor>& fontSmoothingBackgroundColor) override;
    void evict() override;

    // Blocks until every eviction scheduled so far has run.
    void waitForPendingEvictions();
    // The number of stored boxes.
    std::size_t count() const;

private:
    void evictNow();
    QThreadPool& queue();

    mutable std::mutex m_mutex;
    std::unordered_map<CacheKey, std::shared_ptr<ImageBox>> m_cachedImages;
    std::mutex m_queueMutex;
    // Declared last: destroyed (after waiting for its work) before the table it works on.
    std::unique_ptr<QThreadPool> m_queue;
};

// The process-wide cache, created on first use and never destroyed.
const std::shared_ptr<DefaultImageCache>& globalImageCache();

} // namespace kesh
