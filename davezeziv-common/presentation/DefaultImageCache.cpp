/*
 * Holds glyph image boxes in a table keyed by CacheKey, with every access taken under one mutex.
 * Lookups return the stored box as it is. Eviction runs later on a one-thread pool created on
 * first use, and drops every box whose acquire count has fallen below 1.
 */
#include "davezeziv-common/presentation/DefaultImageCache.h"

#include <QThreadPool>

namespace kesh {

DefaultImageCache::DefaultImageCache() = default;

DefaultImageCache::~DefaultImageCache() {
    waitForPendingEvictions();
}

std::shared_ptr<NumberScrollLayerImageCache::ImageBox>
DefaultImageCache::imageBox(const QString& key, const QFont& font, const QColor& color,
                            const std::optional<QColor>& backgroundColor,
                            const std::optional<QColor>& fontSmoothingBackgroundColor) {
    const CacheKey cacheKey{key, font, color, backgroundColor, fontSmoothingBackgroundColor};
    std::lock_guard lock(m_mutex);
    const auto found = m_cachedImages.find(cacheKey);
    // The box is handed out without acquiring it; the caller decides whether to take a reference.
    return found == m_cachedImages.end() ? nullptr : found->second;
}

std::shared_ptr<NumberScrollLayerImageCache::ImageBox>
DefaultImageCache::setImage(const QImage& image, const QString& key, const QFont& font,
                            const QColor& color, const std::optional<QColor>& backgroundColor,
                            const std::optional<QColor>& fontSmoothingBackgroundColor) {
    auto box = std::make_shared<ImageBox>(image);
    CacheKey cacheKey{key, font, color, backgroundColor, fontSmoothingBackgroundColor};
    std::lock_guard lock(m_mutex);
    // A second store under an equal key replaces the entry. The old box lives on only in whoever
    // still holds it.
    m_cachedImages.insert_or_assign(std::move(cacheKey), box);
    return box;
}

void DefaultImageCache::evict() {
    // The task captures this; the destructor waits for pending tasks, so none runs on a destroyed
    // cache.
    queue().start([this] { evictNow(); });
}

void DefaultImageCache::evictNow() {
    std::lock_guard lock(m_mutex);
    // A box below 1 has no holder left: each relinquish has matched the creator's count and every
    // acquire.
    std::erase_if(m_cachedImages,
                  [](const auto& entry) { return entry.second->acquireCount() < 1; });
}

void DefaultImageCache::waitForPendingEvictions() {
    // The queue mutex stays held while waiting, so queue() cannot create a pool in the meantime.
    std::lock_guard lock(m_queueMutex);
    if (m_queue) {
        m_queue->waitForDone();
    }
}

std::size_t DefaultImageCache::count() const {
    std::lock_guard lock(m_mutex);
    return m_cachedImages.size();
}

QThreadPool& DefaultImageCache::queue() {
    std::lock_guard lock(m_queueMutex);
    if (!m_queue) {
        m_queue = std::make_unique<QThreadPool>();
        // One thread: evictions run one at a time, in the order scheduled.
        m_queue->setMaxThreadCount(1);
        m_queue->setObjectName(QStringLiteral("DefaultImageCache.queue"));
    }
    return *m_queue;
}

const std::shared_ptr<DefaultImageCache>& globalImageCache() {
    // Leaked on purpose: no exit-time destruction order to get wrong with layers still alive.
    static const auto* const cache =
        new std::shared_ptr<DefaultImageCache>(std::make_shared<DefaultImageCache>());
    return *cache;
}

} // namespace kesh
