/*
 * Shows a text as a row of layers. Each digit is a clipping window onto a tall strip image of 0 to
 * 9 repeated m_repetitions times, and each other character is its own image. The digit shown
 * depends on the window's bounds origin, and the scroll animation slides that origin between two
 * repetitions of the same digit. Glyph images come from a shared cache as counted boxes, held in
 * m_cachedDigitsImageBox and m_cachedCharacterImageBoxes. Any setter that changes pixels
 * relinquishes them before redrawing, and evict lets the cache drop unheld ones. Archiving writes
 * font, colour, text, curve and duration under the class-name prefix.
 */
#include "davezeziv-common/presentation/NumberScrollLayer.h"

#include "davezeziv-common/presentation/DerivedFonts.h"
#include "platform/archive/ArchiveValue.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Transaction.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace kesh {

namespace {

// Stored on each content layer so that relayout can tell whether an existing layer still shows the
// wanted character.
const QString myContentsKey = QStringLiteral("myContents");
const QString verticallyCenteredColonKey = QStringLiteral("verticallyCenteredColon");
const QString digitsContents = QStringLiteral("digits");

constexpr int digitCount = 10;

// Only a single ASCII digit counts. "12", an Arabic-Indic digit or an empty string give nothing.
std::optional<int> digitValue(const QString& character) {
    if (character.size() == 1 && character[0] >= QLatin1Char('0') &&
        character[0] <= QLatin1Char('9')) {
        return character[0].unicode() - '0';
    }
    return std::nullopt;
}

// True for "A"; false for "a", and false for "1" or ":" because their upper and lower forms are
// equal.
bool isUppercaseLetter(const QString& character) {
    return character.toUpper() == character && character.toLower() != character;
}

// Splits the text into grapheme clusters, so a letter with a combining mark becomes one layer. The
// finder returns -1 past the end, and zero-length spans are skipped.
QStringList userPerceivedCharacters(const QString& text) {
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) {
            characters.append(text.mid(start, end - start));
        }
        start = end;
    }
    return characters;
}

// Glyph images are drawn at the screen's ratio; never below 1, so one device pixel is never
// more than one unit.
qreal imageDevicePixelRatio() {
    // qGuiApp is null without a QGuiApplication, so the ratio falls back to 1.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return std::max<qreal>(1.0, ratio);
}

// Images have whole-unit sizes; the device size is rounded up, so round back down.
QSizeF logicalSize(const QImage& image) {
    const qreal ratio = image.devicePixelRatio();
    // Width 10.3 at ratio 1.5 gives ceil(15.45), 16 pixels, and 16 / 1.5 = 10.67 floors to 10. The
    // epsilon keeps a quotient such as 9.9999999 at 10.
    return {std::floor(image.width() / ratio + 1e-6), std::floor(image.height() / ratio + 1e-6)};
}

QImage makeImage(qreal width, qreal height, const std::optional<QColor>& background) {
    const qreal ratio = imageDevicePixelRatio();
    QImage image(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage's pixels are undefined, so every image starts filled with the background or
    // transparent.
    image.fill(background ? *background : QColor(Qt::transparent));
    return image;
}

QString colorText(const QColor& color) {
    // #AARRGGBB keeps the alpha, and QColor::fromString in createWithCoder reads it back.
    return color.name(QColor::HexArgb);
}

} // namespace

std::optional<NumberScrollLayer::AnimationDirection>
NumberScrollLayer::animationDirectionFromRawValue(int rawValue) {
    switch (rawValue) {
    case int(AnimationDirection::up):
        return AnimationDirection::up;
    case int(AnimationDirection::down):
        return AnimationDirection::down;
    default:
        return std::nullopt;
    }
}

NumberScrollLayer::NumberScrollLayer(std::shared_ptr<NumberScrollLayerImageCache> imageCache)
    : m_imageCache(std::move(imageCache))
    , m_font(monospacedDigitsFont(defaultFont())) {}

std::shared_ptr<NumberScrollLayer>
NumberScrollLayer::create(std::shared_ptr<NumberScrollLayerImageCache> imageCache) {
    return std::shared_ptr<NumberScrollLayer>(new NumberScrollLayer(std::move(imageCache)));
}

QFont NumberScrollLayer::defaultFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12.0);
    return font;
}

// MARK: Properties

void NumberScrollLayer::setImageCache(std::shared_ptr<NumberScrollLayerImageCache> imageCache) {
    // References are given back to the cache that issued them before the cache is switched.
    releaseCachedCharacterImages();
    releaseCachedDigitsImage();
    m_imageCache = std::move(imageCache);
}

void NumberScrollLayer::setText(const QString& text) {
    // Equal text changes nothing: no relayout and no change of digit windows.
    if (text == m_text) {
        return;
    }
    m_text = text;
    // Layout and contents work from m_characters; m_text is kept only for comparison and
    // archiving.
    m_characters = userPerceivedCharacters(text);
    Transaction::Scope transaction(true);
    relayoutScrollLayers();
    setScrollLayerContents();
}

void NumberScrollLayer::setFont(const QFont& font) {
    const QFont monospaced = monospacedDigitsFont(font);
    if (monospaced == m_font) {
        return;
    }
    // Boxes are relinquished before m_font changes, while they still describe the old glyphs.
    releaseCachedCharacterImages();
    releaseCachedDigitsImage();
    m_font = monospaced;
    // With no text, images are drawn lazily when text arrives.
    if (m_text.isEmpty()) {
        return;
    }
    Transaction::Scope transaction(true);
    // All layers are dropped. Otherwise relayout would keep layers whose character matched, and
    // those would keep glyphs drawn in the old font. Their character boxes were already
    // relinquished above.
    for (const auto& layer : m_contentLayers) {
        layer->removeFromSuperlayer();
    }
    m_contentLayers.clear();
    relayoutScrollLayers();
    setScrollLayerContents();
}

void NumberScrollLayer::setTextColor(const QColor& color) {
    if (color == m_textColor) {
        return;
    }
    releaseCachedCharacterImages();
    releaseCachedDigitsImage();
    m_textColor = color;
    // Only existing layers need recolouring; an empty text has none.
    if (!m_text.isEmpty()) {
        recolorScrollLayers();
    }
}

void NumberScrollLayer::setFont(const QFont& font, const QColor& textColor) {
    // With the font unchanged nothing would be rebuilt, leaving the glyphs in the old colour and
    // mixing colours once some glyph is rebuilt: recolour as the text colour setter does.
    if (monospacedDigitsFont(font) == m_font) {
        setTextColor(textColor);
        return;
    }
    // The colour is set first, so the rebuild in setFont draws with it.
    m_textColor = textColor;
    setFont(font);
}

void NumberScrollLayer::setFontSmoothingBackgroundColor(std::optional<QColor> color) {
    if (color == m_fontSmoothingBackgroundColor) {
        return;
    }
    releaseCachedCharacterImages();
    releaseCachedDigitsImage();
    m_fontSmoothingBackgroundColor = std::move(color);
    // With no text both lists are empty and nothing is redrawn.
    recolorScrollLayers();
}

void NumberScrollLayer::setBackgroundColor(std::optional<QColor> color) {
    // The base setter always receives the value; only the cache work depends on a change.
    const std::optional<QColor> old = backgroundColor();
    Layer::setBackgroundColor(color);
    if (old == color) {
        return;
    }
    releaseCachedCharacterImages();
    releaseCachedDigitsImage();
    recolorScrollLayers();
}

const std::shared_ptr<const TimingFunction>& NumberScrollLayer::animationCurve() const {
    // Built on first use. The control points (0, 0) and (0.1, 1) make the motion start steeply and
    // settle slowly.
    if (!m_animationCurve) {
        m_animationCurve = std::make_shared<const TimingFunction>(0.0, 0.0, 0.1, 1.0);
    }
    return m_animationCurve;
}

// MARK: Glyph images

TextAttributes NumberScrollLayer::attributes(const QFont& font) const {
    return TextAttributes{font, m_textColor};
}

std::optional<QColor> NumberScrollLayer::opaqueBackgroundColor() const {
    const std::optional<QColor>& color = backgroundColor();
    // Only exactly opaque colours count. toRgb makes the same colour given in another model
    // produce the same cache key.
    if (color && color->isValid() && color->alphaF() == 1.0) {
        return color->toRgb();
    }
    return std::nullopt;
}

std::shared_ptr<NumberScrollLayer::ImageBox> NumberScrollLayer::cachedBox(const QString& key,
                                                                          const QFont& font) const {
    if (!m_imageCache) {
        return nullptr;
    }
    auto box = m_imageCache->imageBox(key, font, m_textColor, opaqueBackgroundColor(),
                                      m_fontSmoothingBackgroundColor);
    // An image drawn for another screen ratio would be blurred here: draw it anew, replacing it.
    if (box && box->value().devicePixelRatio() != imageDevicePixelRatio()) {
        return nullptr;
    }
    return box;
}

const QImage& NumberScrollLayer::digitsImage() {
    // A null image means either never built or released by releaseCachedDigitsImage.
    if (m_digitsImage.isNull()) {
        m_digitsImage = createDigitsImage(m_font);
    }
    return m_digitsImage;
}

QSizeF NumberScrollLayer::digitsImageIndividualDigitSize() {
    const QSizeF strip = logicalSize(digitsImage());
    // A logical strip 600 high with 3 repetitions gives 600 / 10 / 3 = 20 per cell.
    return {strip.width(), strip.height() / digitCount * (1.0 / m_repetitions)};
}

QImage NumberScrollLayer::createDigitsImage(const QFont& font) {
    const QString key = QString::fromStdString(className()) + QStringLiteral(".digits");
    if (auto box = cachedBox(key, font)) {
        // acquire() adds this layer's reference, and keeping the box lets releaseCachedDigitsImage
        // relinquish it.
        m_cachedDigitsImageBox = box;
        return box->acquire();
    }

    const TextAttributes textAttributes = attributes(font);
    QStringList digits;
    qreal width = 0.0;
    qreal height = 0.0;
    for (int digit = 0; digit < digitCount; ++digit) {
        digits.append(QString::number(digit));
        const QSizeF size = textAttributes.size(digits.back());
        width = std::max(width, size.width());
        height = std::max(height, size.height());
    }
    // Rounded up so that every cell is whole units high and all digits share one cell size.
    width = std::ceil(width);
    height = std::ceil(height);

    const std::optional<QColor> background = opaqueBackgroundColor();
    QImage image = makeImage(width, digitCount * height * m_repetitions, background);
    {
        // Scoped so the painter finishes with the image before it is stored or returned.
        QPainter painter(&image);
        textAttributes.applyTo(painter);
        configureFontAntialiasing(painter, background.has_value());
        qreal y = 0.0;
        for (int repetition = 0; repetition < m_repetitions; ++repetition) {
            for (const QString& digit : digits) {
                textAttributes.draw(painter, QRectF(0.0, y, width, height), digit);
                y += height;
            }
        }
    }

    // The returned box is kept so releaseCachedDigitsImage can relinquish it. Without a cache the
    // image is still returned, just uncounted.
    if (m_imageCache) {
        m_cachedDigitsImageBox = m_imageCache->setImage(image, key, font, m_textColor, background,
                                                        m_fontSmoothingBackgroundColor);
    }
    return image;
}

QImage NumberScrollLayer::createImage(const QString& nonDigit, const QFont& font) {
    const QString key =
        QString::fromStdString(className()) + QStringLiteral(".characters.") + nonDigit;
    if (auto box = cachedBox(key, font)) {
        m_cachedCharacterImageBoxes.push_back(box);
        return box->acquire();
    }

    const TextAttributes textAttributes = attributes(font);
    const QSizeF size = textAttributes.size(nonDigit);
    // Characters share the digit cell's height, so this may build the digits image first.
    const qreal cellHeight = digitsImageIndividualDigitSize().height();
    const std::optional<QColor> background = opaqueBackgroundColor();
    QImage image = makeImage(std::ceil(size.width()), cellHeight, background);
    // A zero-width glyph gives a null image, which a QPainter cannot draw on.
    if (!image.isNull()) {
        QPainter painter(&image);
        textAttributes.applyTo(painter);
        configureFontAntialiasing(painter, background.has_value());
        // Centred in the cell: cell 20 and glyph 14 give a top of 3.
        const QRectF rect(0.0, (cellHeight - size.height()) * 0.5, size.width(), size.height());
        textAttributes.draw(painter, rect, nonDigit);
    }

    if (m_imageCache) {
        m_cachedCharacterImageBoxes.push_back(m_imageCache->setImage(
            image, key, font, m_textColor, background, m_fontSmoothingBackgroundColor));
    }
    return image;
}

// Qt's counterpart of font smoothing is subpixel (LCD) antialiasing, chosen per font: it is left
// to the font and the system only when the colour behind the glyphs is known (an opaque
// background, or the font smoothing background colour); otherwise glyphs get grey-scale
// antialiasing, which blends correctly over anything. Qt has no call that tells the rasteriser
// the colour behind a transparent image, so the font smoothing background colour only enables.
void NumberScrollLayer::configureFontAntialiasing(QPainter& painter,
                                                  bool backgroundColorIsOpaque) const {
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // A known colour behind the glyphs is either an opaque background or a font smoothing colour.
    const bool smoothing = backgroundColorIsOpaque || m_fontSmoothingBackgroundColor.has_value();
    if (!smoothing) {
        QFont font = painter.font();
        // Adds NoSubpixelAntialias to the font's existing strategy bits instead of replacing them.
        font.setStyleStrategy(
            QFont::StyleStrategy(font.styleStrategy() | QFont::NoSubpixelAntialias));
        painter.setFont(font);
    }
}

void NumberScrollLayer::releaseCachedImages() {
    releaseCachedCharacterImages();
    releaseCachedDigitsImage();
}

void NumberScrollLayer::releaseCachedDigitsImage() {
    if (m_cachedDigitsImageBox) {
        // Also clears m_digitsImage, so the next digitsImage() fetches or draws again.
        m_cachedDigitsImageBox->relinquish();
    }
    m_cachedDigitsImageBox.reset();
    m_digitsImage = QImage();
}

void NumberScrollLayer::releaseCachedCharacterImages() {
    for (const auto& box : m_cachedCharacterImageBoxes) {
        box->relinquish();
    }
    m_cachedCharacterImageBoxes.clear();
}

void NumberScrollLayer::evictGlobalImageCache() {
    // Acts on the global cache whatever cache this layer uses.
    globalImageCache()->evict();
}

// MARK: Layout

bool NumberScrollLayer::needsVerticallyCenteredColonForCharacterAtIndex(
    qsizetype index, const QStringList& characters) {
    // A colon at the first or last position, or any other character, is never centred.
    if (index <= 0 || index + 1 >= characters.size() || characters[index] != QLatin1String(":")) {
        return false;
    }
    const QString& previous = characters[index - 1];
    const QString& next = characters[index + 1];
    const bool previousIsDigit = digitValue(previous).has_value();
    const bool nextIsDigit = digitValue(next).has_value();
    // "12:30", "1:A" and "A:1" centre the colon; "a:1" and "AB:CD" do not.
    return (previousIsDigit && nextIsDigit) || (previousIsDigit && isUppercaseLetter(next)) ||
           (nextIsDigit && isUppercaseLetter(previous));
}

std::shared_ptr<Layer> NumberScrollLayer::makeDigitWindow(qreal x) {
    const QSizeF cell = digitsImageIndividualDigitSize();
    auto strip = Layer::create();
    // The strip holds the whole digit image. The window clips it to one cell, and its bounds
    // origin picks the digit.
    strip->setContents(digitsImage());
    strip->setFrame(QRectF(QPointF(0.0, 0.0), logicalSize(digitsImage())));
    strip->setMasksToBounds(true);

    auto window = Layer::create();
    window->setMasksToBounds(true);
    window->setFrame(QRectF(QPointF(x, 0.0), cell));
    window->addSublayer(std::move(strip));
    // Marks the layer as a digit window, so relayout can reuse it for any digit.
    window->setValue(myContentsKey, digitsContents);
    addSublayer(window);
    return window;
}

std::shared_ptr<Layer> NumberScrollLayer::makeCharacterLayer(qsizetype index, bool centered,
                                                             qreal x) {
    const QString& character = m_characters[index];
    const QImage image =
        createImage(character, centered ? verticallyCenteredColonFont(m_font) : m_font);
    auto layer = Layer::create();
    layer->setValue(myContentsKey, character);
    layer->setValue(verticallyCenteredColonKey, centered);
    layer->setContents(image);
    layer->setFrame(QRectF(QPointF(x, 0.0), logicalSize(image)));
    addSublayer(layer);
    return layer;
}

void NumberScrollLayer::removeContentLayer(const std::shared_ptr<Layer>& layer) {
    // Give back the reference this character's image holds; kept, it would pin the image in the
    // cache and the box list would grow with every change of layout.
    const qint64 imageKey = layer->contents().cacheKey();
    const auto box = std::find_if(
        m_cachedCharacterImageBoxes.begin(), m_cachedCharacterImageBoxes.end(),
        [imageKey](const auto& candidate) { return candidate->value().cacheKey() == imageKey; });
    if (!layer->contents().isNull() && box != m_cachedCharacterImageBoxes.end()) {
        (*box)->relinquish();
        m_cachedCharacterImageBoxes.erase(box);
    }
    layer->removeFromSuperlayer();
}

void NumberScrollLayer::relayoutScrollLayers() {
    qreal x = 0.0;
    qreal totalWidth = 0.0;
    qreal maxHeight = 0.0;
    const qsizetype count = m_characters.size();
    // The list is rebuilt in place: entry i is either kept or replaced, so nothing is allocated
    // when the layout stays the same.
    for (qsizetype index = 0; index < count; ++index) {
        const QString& character = m_characters[index];
        // Index i is reused while the old list is long enough; past its end, layers are appended.
        const bool exists = std::size_t(index) < m_contentLayers.size();
        const std::shared_ptr<Layer> old = exists ? m_contentLayers[std::size_t(index)] : nullptr;
        std::shared_ptr<Layer> layer;
        if (digitValue(character)) {
            // Any digit window serves any digit, because the digit is chosen by bounds and not by
            // image.
            if (old && old->value(myContentsKey).toString() == digitsContents) {
                layer = old;
            } else {
                if (old) {
                    removeContentLayer(old);
                }
                layer = makeDigitWindow(x);
            }
        } else {
            const bool centered =
                needsVerticallyCenteredColonForCharacterAtIndex(index, m_characters);
            // A character layer is reused only for the same character with the same colon
            // centring.
            if (old && old->value(myContentsKey).toString() == character &&
                old->value(verticallyCenteredColonKey).toBool() == centered) {
                layer = old;
            } else {
                if (old) {
                    removeContentLayer(old);
                }
                layer = makeCharacterLayer(index, centered, x);
            }
        }
        // A kept layer may need to move, because an earlier character's width has changed.
        if (layer == old) {
            // A running turn would end on the old digit's place.
            layer->removeAllAnimations();
            layer->setPosition(QPointF(x, 0.0));
        }
        if (exists) {
            m_contentLayers[std::size_t(index)] = layer;
        } else {
            m_contentLayers.push_back(layer);
        }
        const QRectF bounds = layer->bounds();
        x += bounds.width();
        totalWidth += bounds.width();
        maxHeight = std::max(maxHeight, bounds.height());
    }
    // Layers past the new character count are relinquished and removed from the end.
    while (m_contentLayers.size() > std::size_t(count)) {
        removeContentLayer(m_contentLayers.back());
        m_contentLayers.pop_back();
    }
    // The bounding size is the sum of the widths and the largest height.
    m_boundingSize = QSizeF(totalWidth, maxHeight);
}

void NumberScrollLayer::setScrollLayerContents() {
    const qreal cellHeight = digitsImageIndividualDigitSize().height();
    for (qsizetype index = 0; index < m_characters.size(); ++index) {
        const std::optional<int> digit = digitValue(m_characters[index]);
        if (!digit || std::size_t(index) >= m_contentLayers.size()) {
            continue;
        }
        Layer& window = *m_contentLayers[std::size_t(index)];
        const QRectF bounds = window.bounds();
        // Shows the digit in the first repetition: digit 7 with cell 20 puts the origin at y 140.
        window.setBounds(QRectF(bounds.x(), *digit * cellHeight, bounds.width(), bounds.height()));
    }
}

void NumberScrollLayer::recolorScrollLayers() {
    // When the layer list does not match the characters, a full layout is done instead.
    if (m_contentLayers.size() != std::size_t(m_characters.size())) {
        relayoutScrollLayers();
        setScrollLayerContents();
        return;
    }
    for (qsizetype index = 0; index < m_characters.size(); ++index) {
        Layer& layer = *m_contentLayers[std::size_t(index)];
        if (digitValue(m_characters[index])) {
            // A digit window's first sublayer is its strip.
            if (!layer.sublayers().empty()) {
                layer.sublayers().front()->setContents(digitsImage());
            }
        } else {
            const bool centered =
                needsVerticallyCenteredColonForCharacterAtIndex(index, m_characters);
            // Each call pushes another box. The setters that lead here relinquish the previous
            // ones first.
            layer.setContents(createImage(m_characters[index],
                                          centered ? verticallyCenteredColonFont(m_font) : m_font));
        }
    }
}

// MARK: Animation

void NumberScrollLayer::playScrollAnimation(std::function<void()> completion) {
    // A completion that never ran would leave its caller waiting for good.
    if (!(m_animationDuration > 0.0)) {
        if (completion) {
            completion();
        }
        return;
    }
    const qreal cellHeight = digitsImageIndividualDigitSize().height();
    // Each character's animation lasts one step longer than the previous one. With duration 1.0
    // and 4 layers the step is 0.2, so the animations run 0.4, 0.6, 0.8 and 1.0. Non-digits also
    // advance the step, so the last layer ends at the full duration.
    const double step = m_animationDuration / double(m_contentLayers.size() + 1);
    double duration = 2.0 * step;

    Transaction::Scope transaction(true, std::move(completion));
    for (qsizetype index = 0; index < m_characters.size(); ++index) {
        const std::optional<int> digit = digitValue(m_characters[index]);
        if (digit && std::size_t(index) < m_contentLayers.size()) {
            Layer& window = *m_contentLayers[std::size_t(index)];
            const double upper = *digit * cellHeight;
            // Both origins show the same digit, one repetition apart: digit 3 with cell 20 gives
            // 60 and 260.
            const double lower = (*digit + digitCount) * cellHeight;
            const bool up = m_animationDirection == AnimationDirection::up;
            const QRectF bounds = window.bounds();
            // The layer is left at its final origin, the second repetition when scrolling up or
            // the first when scrolling down. The animation only supplies the start.
            window.setBounds(
                QRectF(bounds.x(), up ? lower : upper, bounds.width(), bounds.height()));

            auto animation = BasicAnimation::withKeyPath("bounds.origin.y");
            animation->setFromValue(up ? upper : lower);
            animation->setTimingFunction(animationCurve());
            animation->setDuration(duration);
            window.addAnimation(std::move(animation), "scroll");
        }
        duration += step;
    }
}

// MARK: Archiving

void NumberScrollLayer::encode(KeyedArchiver& coder) const {
    const std::string prefix = className();
    // Written with QFont::toString, which createWithCoder reads back with fromString.
    coder.encodeObject(ArchiveValue(m_font.toString().toStdString()), prefix + ".font");
    coder.encodeObject(ArchiveValue(colorText(m_textColor).toStdString()), prefix + ".textColor");
    coder.encodeObject(ArchiveValue(m_text.toStdString()), prefix + ".text");
    const TimingFunction& curve = *animationCurve();
    // The curve's two control points as four reals: c1x, c1y, c2x, c2y.
    coder.encodeObject(ArchiveValue(ArchiveValue::Array{
                           ArchiveValue::real(curve.c1x()), ArchiveValue::real(curve.c1y()),
                           ArchiveValue::real(curve.c2x()), ArchiveValue::real(curve.c2y())}),
                       prefix + ".animationCurve");
    coder.encodeDouble(m_animationDuration, prefix + ".animationDuration");
}

std::shared_ptr<NumberScrollLayer>
NumberScrollLayer::createWithCoder(KeyedUnarchiver& coder,
                                   std::shared_ptr<NumberScrollLayerImageCache> imageCache) {
    auto layer = create(std::move(imageCache));
    const std::string prefix = layer->className();
    const auto readString = [&](const std::string& key) -> std::optional<QString> {
        const ArchiveValue value = coder.decodeObjectOfClass(archive_class::string, key);
        // An absent key gives nothing, and the setter keeps its default.
        if (value.isNull()) {
            return std::nullopt;
        }
        return QString::fromStdString(*value.asString());
    };

    if (const auto fontText = readString(prefix + ".font")) {
        QFont font;
        if (!font.fromString(*fontText)) {
            coder.failWithReason(prefix + ".font is not a font description");
        }
        layer->setFont(font);
    }
    if (const auto colorName = readString(prefix + ".textColor")) {
        const QColor color = QColor::fromString(*colorName);
        if (!color.isValid()) {
            coder.failWithReason(prefix + ".textColor is not a colour");
        }
        layer->setTextColor(color);
    }

    const std::string curveKey = prefix + ".animationCurve";
    // Number is allowed as an element class, so the array's entries can decode.
    const ArchiveValue curveValue = coder.decodeObjectOfClasses(
        ClassNameSet{std::string(archive_class::array), std::string(archive_class::number)},
        curveKey);
    if (!curveValue.isNull()) {
        const ArchiveValue::Array* points = curveValue.asArray();
        std::vector<double> numbers;
        for (const ArchiveValue& point : points ? *points : ArchiveValue::Array{}) {
            const ArchiveNumber* number = point.asNumber();
            std::optional<double> real = number ? number->doubleValue() : std::nullopt;
            // Integer entries are accepted as reals, so an archived [0, 0, 0.1, 1] still reads.
            if (number && !real && number->int64Value()) {
                real = double(*number->int64Value());
            }
            // Reading stops at the first entry that is not a finite number; the count check below
            // then fails.
            if (!real || !std::isfinite(*real)) {
                break;
            }
            numbers.push_back(*real);
        }
        // The curve's x must stay within the duration for it to be solvable.
        const auto inUnit = [](double x) {
            return x >= 0.0 && x <= 1.0;
        };
        // Only the x coordinates are bounded; the y values may leave 0 to 1.
        if (!points || points->size() != 4 || numbers.size() != 4 || !inUnit(numbers[0]) ||
            !inUnit(numbers[2])) {
            coder.failWithReason(curveKey + " is not four control point coordinates");
        }
        layer->setAnimationCurve(
            std::make_shared<const TimingFunction>(numbers[0], numbers[1], numbers[2], numbers[3]));
    }

    const std::string durationKey = prefix + ".animationDuration";
    // The duration is read only when present, so an archive without it keeps the default.
    if (coder.containsValueForKey(durationKey)) {
        const double duration = coder.decodeDouble(durationKey);
        if (!std::isfinite(duration) || duration < 0.0) {
            coder.failWithReason(durationKey + " is not a duration");
        }
        layer->setAnimationDuration(duration);
    }

    // Last, so that the layout is built once, with the decoded font and colour.
    if (const auto text = readString(prefix + ".text")) {
        layer->setText(*text);
    }
    return layer;
}

} // namespace kesh
