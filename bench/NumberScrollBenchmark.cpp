/*
 * Measures the number-scroll views in two ways. The first is how long setting new text on 50 rows
 * takes, and whether doing so creates new layer objects or glyph images. The second is how long
 * one frame of 20 rows in mid-animation takes to draw. makeRows builds views with a fixed font
 * that share the global image cache. Inventory snapshots the layers and image cache keys the rows
 * show, so a before and after comparison can count new ones. The render benchmark replaces the
 * media clock with a local time it controls and removes it again before returning.
 */
#include "davezeziv-common/presentation/NumberScrollView.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>
#include <set>
#include <vector>

namespace {

using kesh::NumberScrollView;

QFont codeFont() {
    return QFont(QStringLiteral("DejaVu Sans Mono"), 15);
}

std::vector<std::unique_ptr<NumberScrollView>> makeRows(int count, const QString& text) {
    std::vector<std::unique_ptr<NumberScrollView>> rows;
    for (int row = 0; row < count; ++row) {
        auto view = std::make_unique<NumberScrollView>();
        // The global policy makes all rows share one cache, whose size BM_SetCode_50Rows reads to
        // count added glyph images.
        view->setImageCachePolicy(NumberScrollView::ImageCachePolicy::global());
        view->setFont(codeFont());
        view->setText(text);
        rows.push_back(std::move(view));
    }
    return rows;
}

// Every layer object and glyph image the rows show, by identity.
struct Inventory {
    std::set<const kesh::Layer*> layers;
    std::set<qint64> images;

    explicit Inventory(const std::vector<std::unique_ptr<NumberScrollView>>& rows) {
        for (const auto& view : rows) {
            for (const auto& content : view->scrollLayer()->contentLayers()) {
                layers.insert(content.get());
                // When a content layer has sublayers the first one holds the shown image;
                // otherwise the content layer itself does.
                const kesh::Layer& shown =
                    content->sublayers().empty() ? *content : *content->sublayers().front();
                images.insert(shown.contents().cacheKey());
            }
        }
    }
    // How many of other's layers and images are not among these.
    std::pair<double, double> newIn(const Inventory& other) const {
        double newLayers = 0;
        double newImages = 0;
        for (const auto* layer : other.layers) {
            // Layers are compared by address and images by cacheKey, so an equal-looking
            // replacement still counts as new.
            newLayers += layers.count(layer) ? 0 : 1;
        }
        for (const qint64 image : other.images) {
            newImages += images.count(image) ? 0 : 1;
        }
        return {newLayers, newImages};
    }
};

// One tick of the widget: every row gets its next code, same layout, no animation.
void BM_SetCode_50Rows(benchmark::State& state) {
    auto rows = makeRows(50, QStringLiteral("123 456"));
    const Inventory before(rows);
    const std::size_t cachedImages = kesh::globalImageCache()->count();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // Alternating two codes of the same length changes every digit while the layout stays the
        // same.
        const QString code = flip ? QStringLiteral("654 321") : QStringLiteral("123 456");
        for (const auto& view : rows) {
            view->setText(code, false);
        }
    }
    const auto [newLayers, newImages] = before.newIn(Inventory(rows));
    state.counters["newLayers"] = newLayers;
    // Growth of the global cache also catches images that were created and cached but are no
    // longer shown at the end.
    state.counters["newImages"] =
        newImages + double(kesh::globalImageCache()->count() - cachedImages);
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SetCode_50Rows);

// One display refresh of 20 rows half-way through their turn, drawn into one image.
void BM_RenderScrollFrame_20Rows(benchmark::State& state) {
    double now = 1000.0;
    // The source captures now by reference, so advancing now moves the views' clock; it must be
    // removed before now goes out of scope.
    kesh::MediaClock::setSource([&] { return now; });
    auto rows = makeRows(20, QStringLiteral("123 456"));
    for (const auto& view : rows) {
        view->setText(QStringLiteral("654 321"), true);
    }
    now += 0.5;

    const QSizeF row = rows.front()->scrollLayer()->boundingSize();
    const qreal ratio = std::max<qreal>(1.0, qGuiApp->devicePixelRatio());
    // The frame stacks the 20 rows vertically and is scaled by the device pixel ratio, never below
    // 1.
    QImage frame(QSizeF(row.width(), row.height() * 20).toSize() * ratio,
                 QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            painter.save();
            painter.translate(0, row.height() * double(index));
            kesh::LayerRenderer::render(painter, *rows[index]->scrollLayer(), now);
            painter.restore();
        }
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    // Ends the animations started above, then removes the test clock so later code never reads the
    // local time after it is gone.
    kesh::Transaction::processAnimationEnds(now + 10.0);
    kesh::MediaClock::setSource({});
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_RenderScrollFrame_20Rows)->Unit(benchmark::kMicrosecond);

} // namespace
