/*
 * Exercises NumberScrollLayer through its public surface. It covers how text is laid out into one
 * content layer per character, which layers survive a text change, how digit columns animate, and
 * how the layer archives and unarchives. The fixture installs a MediaClock source that returns
 * m_now, so animation time is driven by advanceTo rather than by the wall clock. TearDown ends
 * every outstanding animation at a far future time before clearing that source, so a completion
 * capturing test locals cannot run after the test. The archive tests write bytes with
 * KeyedArchiver and read them back through a KeyedUnarchiver limited to a small set of class
 * names.
 */
#include "davezeziv-common/presentation/NumberScrollLayer.h"

#include "platform/archive/ArchiveError.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"

#include <QFontMetricsF>
#include <cmath>
#include <gtest/gtest.h>

using namespace kesh;

namespace {

using Direction = NumberScrollLayer::AnimationDirection;

// The fixture's font; the font-change test uses the same family at 24 points, so only the size
// differs.
QFont testFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 12);
}

// The content layers, held so that a replaced layer's address cannot be reused by its
// replacement while the test compares them.
std::vector<std::shared_ptr<Layer>> layerPointers(const NumberScrollLayer& layer) {
    return layer.contentLayers();
}

class NumberScrollLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The source captures this, so TearDown must clear it before the fixture is destroyed.
        MediaClock::setSource([this] { return m_now; });
        m_layer = NumberScrollLayer::create();
        m_layer->setFont(testFont());
    }
    void TearDown() override {
        // Ends whatever a test left running, so no completion outlives it.
        Transaction::processAnimationEnds(1e9);
        MediaClock::setSource({});
    }
    void advanceTo(double now) {
        m_now = now;
        // Moving m_now alone ends nothing; processAnimationEnds is the call that ends animations
        // due by now and so fires their completions.
        Transaction::processAnimationEnds(now);
    }
    // Height of one cell in the digit strip; a digit column whose bounds.y is d times this value
    // shows digit d.
    double cellHeight() { return m_layer->digitsImageIndividualDigitSize().height(); }

    // Reported by MediaClock; the scroll tests read it as the start time of a turn.
    double m_now = 100.0;
    std::shared_ptr<NumberScrollLayer> m_layer;
};

} // namespace

// "123 456" gives six digit columns one cell wide plus one space layer as wide as the rounded-up
// advance of ' '. They are laid side by side from x = 0, all at cell height.
TEST_F(NumberScrollLayerTest, SixDigitsAndASpaceMakeSevenLayersShowingTheirDigits) {
    m_layer->setText(QStringLiteral("123 456"));
    const QSizeF cell = m_layer->digitsImageIndividualDigitSize();
    // Rounded up with ceil so it matches the width the layer gives the space.
    const qreal space = std::ceil(QFontMetricsF(m_layer->font()).horizontalAdvance(' '));
    ASSERT_EQ(m_layer->contentLayers().size(), 7u);
    EXPECT_EQ(m_layer->boundingSize(), QSizeF(6 * cell.width() + space, cell.height()));
    EXPECT_EQ(m_layer->sublayers().size(), 7u);

    const QString digits = QStringLiteral("123 456");
    qreal x = 0;
    for (int index = 0; index < digits.size(); ++index) {
        SCOPED_TRACE(index);
        const Layer& content = *m_layer->contentLayers()[std::size_t(index)];
        EXPECT_EQ(content.frame().topLeft(), QPointF(x, 0));
        if (digits[index].isDigit()) {
            EXPECT_EQ(content.value("myContents").toString(), QStringLiteral("digits"));
            EXPECT_TRUE(content.masksToBounds());
            EXPECT_EQ(content.frame().size(), cell);
            // A column shows one window of a vertical digit strip, and its bounds y selects the
            // digit: '4' sits at y = 4 times the cell height.
            EXPECT_EQ(content.bounds().y(), digits[index].digitValue() * cell.height());
            // Every digit column's first sublayer shows the layer's single strip image, compared
            // by QImage cache key.
            EXPECT_EQ(content.sublayers().at(0)->contents().cacheKey(),
                      m_layer->digitsImage().cacheKey());
        } else {
            EXPECT_EQ(content.value("myContents").toString(), QStringLiteral(" "));
            EXPECT_EQ(content.value("verticallyCenteredColon").toBool(), false);
            EXPECT_EQ(content.frame().size(), QSizeF(space, cell.height()));
        }
        // Frames are checked against a running sum of widths, so each layer must start where the
        // previous one ends.
        x += content.bounds().width();
    }
}

// Layers are matched by position and kind. "1234 678" becomes "9876 5": indices 0 to 3 stay
// digits, 4 stays a space and 5 stays a digit, so all six are kept and indices 6 and 7 are
// dropped.
TEST_F(NumberScrollLayerTest, TextChangesReuseLayersWhereTheKindOfCharacterStays) {
    m_layer->setText(QStringLiteral("1234 678"));
    const auto before = layerPointers(*m_layer);
    // Held so that its superlayer can be checked after the shorter text drops it.
    const auto removed = m_layer->contentLayers()[6];

    m_layer->setText(QStringLiteral("9876 5"));
    auto after = layerPointers(*m_layer);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
    EXPECT_EQ(removed->superlayer(), nullptr);
    EXPECT_EQ(m_layer->sublayers().size(), 6u);

    // "9876:543" turns index 4 from a space into a colon, so only that layer is replaced, and
    // indices 6 and 7 are created anew.
    m_layer->setText(QStringLiteral("9876:543"));
    after = layerPointers(*m_layer);
    ASSERT_EQ(after.size(), 8u);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4, before.begin()));
    EXPECT_NE(after[4], before[4]); // a space became a colon
    EXPECT_EQ(after[5], before[5]);
    // The last column ends flush with the bounding width, which shows the widths sum to
    // boundingSize.
    EXPECT_EQ(m_layer->contentLayers()[7]->frame().x(),
              m_layer->boundingSize().width() - m_layer->contentLayers()[7]->frame().width());
    EXPECT_EQ(m_layer->sublayers().size(), 8u);
}

// Runs once without an image cache and once with a DefaultImageCache. Ten alternating texts of the
// same shape, each followed by a scroll, must reuse every layer and every image.
TEST_F(NumberScrollLayerTest, ASteadyTickCreatesNoLayerAndNoImage) {
    const std::vector<std::shared_ptr<NumberScrollLayerImageCache>> caches{
        nullptr, std::make_shared<DefaultImageCache>()};
    for (const auto& cache : caches) {
        SCOPED_TRACE(cache ? "with cache" : "without cache");
        m_layer->setImageCache(cache);
        m_layer->setText(QStringLiteral("123 456"));
        const auto layers = layerPointers(*m_layer);
        // An unchanged cache key means no new image was rendered.
        const qint64 strip = m_layer->digitsImage().cacheKey();
        // Index 3 is the space, whose layer holds its own glyph image.
        const qint64 space = m_layer->contentLayers()[3]->contents().cacheKey();
        const auto boxes = m_layer->cachedCharacterImageBoxes();
        for (int tick = 0; tick < 10; ++tick) {
            m_layer->setText(tick % 2 ? QStringLiteral("123 456") : QStringLiteral("654 321"));
            m_layer->playScrollAnimation();
        }
        EXPECT_EQ(layerPointers(*m_layer), layers);
        EXPECT_EQ(m_layer->digitsImage().cacheKey(), strip);
        EXPECT_EQ(m_layer->contentLayers()[3]->contents().cacheKey(), space);
        EXPECT_EQ(m_layer->cachedCharacterImageBoxes(), boxes);
        if (cache) {
            // With a cache, the strip and the first character box are each acquired once despite
            // ten ticks, so a tick does not re-acquire them.
            EXPECT_EQ(m_layer->cachedDigitsImageBox()->acquireCount(), 1);
            EXPECT_EQ(boxes.at(0)->acquireCount(), 1);
        }
        // Cleared so that the next pass lays out from empty under the other cache setting.
        m_layer->setText(QString());
    }
}

// Fifty switches between a space and a colon at index 2 must leave one character box held, not one
// per switch. The last change, 49, is odd and leaves "12 34", so the held box is the space.
TEST_F(NumberScrollLayerTest, AlternatingLayoutsHoldOneReferencePerShownCharacter) {
    auto cache = std::make_shared<DefaultImageCache>();
    m_layer->setImageCache(cache);
    for (int change = 0; change < 50; ++change) {
        m_layer->setText(change % 2 ? QStringLiteral("12 34") : QStringLiteral("12:34"));
    }
    ASSERT_EQ(m_layer->cachedCharacterImageBoxes().size(), 1u);
    EXPECT_EQ(m_layer->cachedCharacterImageBoxes()[0]->acquireCount(), 1);
    // Eviction drops entries no longer acquired, and waiting for it makes the count stable.
    cache->evict();
    cache->waitForPendingEvictions();
    // The strip and the space shown now; the colon's image is no longer pinned.
    EXPECT_EQ(cache->count(), 2u);
}

// The default curve is (0, 0, 0.1, 1). Each digit column moves bounds.origin.y between its digit's
// row and the same digit ten rows further down the strip. Column i lasts (i + 2) * 0.125 s: index
// 0 takes 0.25 s, and index 6 takes 1.0 s going from 6h to 16h when the direction is up.
TEST_F(NumberScrollLayerTest, ScrollAnimationTurnsColumnsOneStepApartInBothDirections) {
    const auto curve = m_layer->animationCurve();
    EXPECT_EQ(*curve, TimingFunction(0.0, 0.0, 0.1, 1.0));
    const QString text = QStringLiteral("123 456");
    const double step = 0.125;
    for (const Direction direction : {Direction::up, Direction::down}) {
        SCOPED_TRACE(int(direction));
        // Clearing and setting the text again lets each direction start from a freshly laid out
        // text rather than one left mid-turn.
        m_layer->setText(QString());
        m_layer->setText(text);
        m_layer->setAnimationDirection(direction);
        const double start = m_now;
        bool completed = false;
        m_layer->playScrollAnimation([&] { completed = true; });

        for (int index = 0; index < text.size(); ++index) {
            SCOPED_TRACE(index);
            const Layer& column = *m_layer->contentLayers()[std::size_t(index)];
            const auto animation = column.animationForKey("scroll");
            // The space at index 3 gets no animation.
            if (!text[index].isDigit()) {
                EXPECT_FALSE(column.hasAnimations());
                continue;
            }
            ASSERT_NE(animation, nullptr);
            const double duration = (index + 2) * step;
            EXPECT_DOUBLE_EQ(animation->duration(), duration);
            const double upper = text[index].digitValue() * cellHeight();
            const double lower = upper + 10 * cellHeight();
            const double from = direction == Direction::up ? upper : lower;
            const double to = direction == Direction::up ? lower : upper;
            // The model already holds the final y, while the presentation at the start time still
            // shows the starting y.
            EXPECT_EQ(column.modelValue("bounds.origin.y"), to);
            EXPECT_DOUBLE_EQ(column.presentationValue("bounds.origin.y", start), from);
            // Halfway through in time, the position follows the curve's output at 0.5 rather than
            // a linear half.
            EXPECT_NEAR(column.presentationValue("bounds.origin.y", start + duration / 2),
                        from + (to - from) * curve->valueAt(0.5), 1e-9);
        }

        // At 0.25 s the first column is done but the last still runs, and the completion waits for
        // all of them.
        advanceTo(start + 0.25);
        EXPECT_FALSE(m_layer->contentLayers()[0]->hasAnimations());
        EXPECT_TRUE(m_layer->contentLayers()[6]->hasAnimations());
        EXPECT_FALSE(completed);
        // At 1.0 s the last column ends, which leaves no animation anywhere in the tree and fires
        // the completion.
        advanceTo(start + 1.0);
        EXPECT_FALSE(m_layer->hasAnimations(true));
        EXPECT_TRUE(completed);
    }
}

// Setting identical text leaves a running turn alone. Any different text ends every animation and
// snaps the changed column into place: '7' at 7 cell heights.
TEST_F(NumberScrollLayerTest, SameTextKeepsARunningTurnAndNewTextStopsIt) {
    m_layer->setText(QStringLiteral("123 456"));
    m_layer->playScrollAnimation();
    m_layer->setText(QStringLiteral("123 456"));
    EXPECT_TRUE(m_layer->contentLayers()[0]->hasAnimations());
    m_layer->setText(QStringLiteral("123 457"));
    EXPECT_FALSE(m_layer->hasAnimations(true));
    EXPECT_EQ(m_layer->contentLayers()[6]->bounds().y(), 7 * cellHeight());
}

// A colour change mid-turn must keep the layers and their animations, yet the shared strip is
// redrawn in the new colour.
TEST_F(NumberScrollLayerTest, RecolouringDuringATurnKeepsItRunning) {
    m_layer->setText(QStringLiteral("123 456"));
    const auto layers = layerPointers(*m_layer);
    m_layer->playScrollAnimation();
    m_layer->setTextColor(Qt::red);
    EXPECT_EQ(layerPointers(*m_layer), layers);
    EXPECT_TRUE(m_layer->contentLayers()[6]->hasAnimations());
    const QImage& strip = m_layer->contentLayers()[0]->sublayers().at(0)->contents();
    EXPECT_EQ(strip.cacheKey(), m_layer->digitsImage().cacheKey());
    bool red = false;
    // Stops at the first mostly opaque, strongly red pixel.
    for (int y = 0; y < strip.height() && !red; ++y) {
        for (int x = 0; x < strip.width() && !red; ++x) {
            const QColor pixel = QColor::fromRgba(strip.pixel(x, y));
            red =
                pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 50 && pixel.blue() < 50;
        }
    }
    EXPECT_TRUE(red);
}

// With a zero duration, nothing is animated and the completion runs before playScrollAnimation
// returns.
TEST_F(NumberScrollLayerTest, ZeroDurationAnimatesNothingAndStillCompletes) {
    m_layer->setText(QStringLiteral("12"));
    m_layer->setAnimationDuration(0.0);
    bool completed = false;
    m_layer->playScrollAnimation([&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(m_layer->hasAnimations(true));
}

// A new font rebuilds every layer, even where the kind of character is unchanged. The wider glyphs
// widen the whole text, and digit '4' at index 4 sits at 4 of the new, larger cells.
TEST_F(NumberScrollLayerTest, FontChangeRebuildsEveryLayerAtTheNewSize) {
    m_layer->setText(QStringLiteral("12 34"));
    const auto before = layerPointers(*m_layer);
    const QSizeF size = m_layer->boundingSize();
    m_layer->setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
    const auto after = layerPointers(*m_layer);
    ASSERT_EQ(after.size(), 5u);
    for (std::size_t index = 0; index < after.size(); ++index) {
        EXPECT_NE(after[index], before[index]);
    }
    EXPECT_EQ(m_layer->sublayers().size(), 5u);
    EXPECT_GT(m_layer->boundingSize().width(), size.width());
    EXPECT_EQ(m_layer->contentLayers()[4]->bounds().y(), 4 * cellHeight());
}

// A colon is centred only when both neighbours are digits or capitals and at least one is a digit.
// So "1:A" and "A:1" are centred, while "A:B", a lowercase neighbour, a space neighbour or a colon
// at either end are not.
TEST(NumberScrollLayerColonTest, CentredColonOnlyBetweenDigitsOrADigitAndACapital) {
    const struct {
        const char* text;
        bool centered;
    } cases[] = {{"12:34", true}, {"A:B", false}, {"1:", false},  {":1", false},
                 {"1:A", true},   {"A:1", true},  {"a:1", false}, {"1: 2", false}};
    for (const auto& example : cases) {
        SCOPED_TRACE(example.text);
        const QString text = QString::fromLatin1(example.text);
        QStringList characters;
        for (const QChar character : text) {
            characters.append(character);
        }
        // Each case has exactly one colon.
        const qsizetype colon = text.indexOf(':');
        EXPECT_EQ(
            NumberScrollLayer::needsVerticallyCenteredColonForCharacterAtIndex(colon, characters),
            example.centered);
        // The same decision is checked through layout, which stores it on the colon's layer as
        // "verticallyCenteredColon".
        auto layer = NumberScrollLayer::create();
        layer->setText(text);
        EXPECT_EQ(layer->contentLayers().at(std::size_t(colon))->value("verticallyCenteredColon"),
                  QVariant(example.centered));
    }
}

// Raw values other than 0 and 1 give nullopt rather than being clamped to a direction.
TEST(NumberScrollLayerDirectionTest, OnlyZeroAndOneAreDirections) {
    EXPECT_EQ(NumberScrollLayer::animationDirectionFromRawValue(0), Direction::up);
    EXPECT_EQ(NumberScrollLayer::animationDirectionFromRawValue(1), Direction::down);
    EXPECT_EQ(NumberScrollLayer::animationDirectionFromRawValue(2), std::nullopt);
    EXPECT_EQ(NumberScrollLayer::animationDirectionFromRawValue(-1), std::nullopt);
}

namespace {

// The only class names unarchived accepts; the archives here hold just strings, numbers and
// arrays.
const ClassNameSet archiveClasses{"NSString", "NSNumber", "NSArray"};

// Runs write against a fresh archiver and returns the finished bytes.
Bytes archived(const std::function<void(KeyedArchiver&)>& write) {
    KeyedArchiver archiver;
    write(archiver);
    return archiver.finishEncoding();
}

// Decodes with a default DecoderRegistry; a malformed value surfaces as an ArchiveError thrown
// from createWithCoder.
std::shared_ptr<NumberScrollLayer> unarchived(const Bytes& bytes) {
    const DecoderRegistry registry;
    KeyedUnarchiver unarchiver(bytes, archiveClasses, registry);
    return NumberScrollLayer::createWithCoder(unarchiver);
}

} // namespace

// Font, colour, text, curve and duration come back unchanged. The direction is expected back as
// up, its default, even though down was set.
TEST(NumberScrollLayerArchiveTest, RoundTripKeepsTheArchivedProperties) {
    auto layer = NumberScrollLayer::create();
    layer->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 15));
    layer->setTextColor(QColor(10, 20, 30, 40));
    layer->setText(QStringLiteral("123 456"));
    layer->setAnimationCurve(std::make_shared<TimingFunction>(0.2, 0.1, 0.3, 0.9));
    layer->setAnimationDuration(2.5);
    layer->setAnimationDirection(Direction::down);

    const auto copy = unarchived(archived([&](KeyedArchiver& coder) { layer->encode(coder); }));
    EXPECT_EQ(copy->font(), layer->font());
    EXPECT_EQ(copy->textColor(), layer->textColor());
    EXPECT_EQ(copy->text(), layer->text());
    EXPECT_EQ(*copy->animationCurve(), *layer->animationCurve());
    EXPECT_EQ(copy->animationDuration(), 2.5);
    EXPECT_EQ(copy->animationDirection(), Direction::up);
    // The decoded text is laid out again, giving seven content layers.
    EXPECT_EQ(copy->contentLayers().size(), 7u);

    // An archive of a default layer writes the default curve.
    const auto fresh = unarchived(
        archived([&](KeyedArchiver& coder) { NumberScrollLayer::create()->encode(coder); }));
    EXPECT_EQ(*fresh->animationCurve(), TimingFunction(0.0, 0.0, 0.1, 1.0));
}

// Each case writes one bad value under its key and nothing else, and each must make decoding
// throw. The curve needs four numbers with x within 0 to 1, the duration must not be negative, the
// colour must parse and the font must not be an integer.
TEST(NumberScrollLayerArchiveTest, MalformedValuesAreRefused) {
    const struct {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
    } cases[] = {
        {"three curve numbers",
         [](KeyedArchiver& coder) {
             coder.encodeObject(
                 ArchiveValue(ArchiveValue::Array{ArchiveValue::real(0.0), ArchiveValue::real(0.0),
                                                  ArchiveValue::real(1.0)}),
                 "NumberScrollLayer.animationCurve");
         }},
        {"curve x outside 0 to 1",
         [](KeyedArchiver& coder) {
             coder.encodeObject(ArchiveValue(ArchiveValue::Array{
                                    ArchiveValue::real(0.0), ArchiveValue::real(0.0),
                                    ArchiveValue::real(7.0), ArchiveValue::real(1.0)}),
                                "NumberScrollLayer.animationCurve");
         }},
        {"curve of strings",
         [](KeyedArchiver& coder) {
             coder.encodeObject(ArchiveValue(ArchiveValue::Array{"a", "b", "c", "d"}),
                                "NumberScrollLayer.animationCurve");
         }},
        {"negative duration",
         [](KeyedArchiver& coder) {
             coder.encodeDouble(-1.0, "NumberScrollLayer.animationDuration");
         }},
        {"text colour that is no colour",
         [](KeyedArchiver& coder) {
             coder.encodeObject(ArchiveValue("#nocolour"), "NumberScrollLayer.textColor");
         }},
        {"font that is a number",
         [](KeyedArchiver& coder) {
             coder.encodeObject(ArchiveValue::integer(3), "NumberScrollLayer.font");
         }},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_THROW(unarchived(archived(example.write)), ArchiveError);
    }
}
