// code-gallery OUTDIR: draws the code views at chosen media and wall-clock times into PNG files,
// so that their look can be checked by eye and compared between builds.

#include "common/Color.h"
#include "common/Date.h"
#include "davezeziv-common/presentation/NumberScrollView.h"
#include "davezeziv-common/presentation/ViewPreferencesManager.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"
#include "widget/ClockProgressView.h"
#include "widget/StaticCodeView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <memory>

namespace {

using kesh::NumberScrollLayer;

// Every image is drawn on white paper, and the code text is drawn in black ink.
const QColor paper(Qt::white);
const QColor ink(Qt::black);

// A fixed family at 32 px, so images from different builds can be compared pixel for pixel.
QFont codeFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(32);
    return font;
}

// Writes images into one folder and remembers whether any save failed. The remaining images are
// still written, and main turns the failure into exit code 1.
class Gallery {
public:
    explicit Gallery(QDir folder)
        : m_folder(std::move(folder)) {}

    bool failed() const { return m_failed; }

    void save(const QImage& image, const QString& name) {
        const QString path = m_folder.filePath(name);
        // A null image counts as a failure, just as a path that cannot be written does. Either way
        // the path is reported on stderr.
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "code-gallery: cannot write %s\n", qUtf8Printable(path));
            m_failed = true;
        }
    }

private:
    QDir m_folder;
    bool m_failed = false;
};

qreal pixelRatio() {
    // One ratio is used for both layer renders and widget renders, so both kinds come out at the
    // same scale.
    return qApp->devicePixelRatio();
}

// Layer views draw through the layer renderer, so no window is needed.
QImage renderLayerView(const kesh::LayerView& view, const QSize& size, double mediaTime) {
    // The layer's frame is set to the requested size before rendering it at the given media time
    // on the paper colour.
    view.layer()->setFrame(QRectF(QPointF(0, 0), QSizeF(size)));
    return kesh::LayerRenderer::renderToImage(*view.layer(), size, pixelRatio(), mediaTime, paper);
}

QImage renderWidget(QWidget& widget) {
    const qreal ratio = pixelRatio();
    // The image is sized in device pixels and tagged with the ratio, so the widget paints in
    // logical coordinates. For example, a 100 × 40 widget at ratio 2 gives a 200 × 80 image.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(paper);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

QSize hintFor(const QWidget& widget) {
    // At least 1 × 1, because an empty size would give renderWidget a null image, which save
    // reports as a failure.
    return widget.sizeHint().expandedTo(QSize(1, 1));
}

void staticCodes(Gallery& gallery) {
    struct Sample {
        const char* name;
        QString text;
    };
    // The separator sample comes from formatCode, joining "12345678" with " - ".
    const Sample samples[] = {
        {"static-code.png", QStringLiteral("123 456")},
        {"static-separator.png",
         QString::fromStdString(kesh::ViewPreferencesManager::formatCode("12345678", " - "))},
        {"static-colon.png", QStringLiteral("12:34")},
    };
    for (const Sample& sample : samples) {
        kesh::StaticCodeView view;
        view.setFont(codeFont());
        view.setTextColor(ink);
        view.setText(sample.text);
        view.resize(hintFor(view));
        gallery.save(renderWidget(view), QString::fromLatin1(sample.name));
    }
}

void scrollCodes(Gallery& gallery, double& mediaTime) {
    struct Sample {
        const char* name;
        QString text;
    };
    // The scroll view is drawn at rest at the current media time, including one sample that mixes
    // letters with digits.
    const Sample samples[] = {
        {"scroll-rest.png", QStringLiteral("123 456")},
        {"scroll-separator.png",
         QString::fromStdString(kesh::ViewPreferencesManager::formatCode("12345678", " - "))},
        {"scroll-colon.png", QStringLiteral("12:34")},
        {"scroll-colon-letters.png", QStringLiteral("AB:CD 1:A")},
    };
    for (const Sample& sample : samples) {
        kesh::NumberScrollView view;
        view.setFont(codeFont(), ink);
        view.setText(sample.text);
        gallery.save(renderLayerView(view, hintFor(view), mediaTime),
                     QString::fromLatin1(sample.name));
    }
}

// Frames of one code change, at fractions of the animation's duration.
void scrollAnimation(Gallery& gallery, double& mediaTime) {
    const struct {
        const char* name;
        NumberScrollLayer::AnimationDirection direction;
    } directions[] = {{"up", NumberScrollLayer::AnimationDirection::up},
                      {"down", NumberScrollLayer::AnimationDirection::down}};
    for (const auto& direction : directions) {
        kesh::NumberScrollView view;
        view.setFont(codeFont(), ink);
        view.setText(QStringLiteral("123 456"));
        view.setAnimationDirection(direction.direction);
        // The start is captured before the animated setText, so each frame is a fraction of the
        // duration after the change begins.
        const double start = mediaTime;
        view.setText(QStringLiteral("987 650"), true);
        const double duration = view.animationDuration();
        for (const int percent : {0, 25, 50, 75, 100}) {
            // For example, 25 percent gives the start plus a quarter of the animation's duration.
            // The percent goes into the file name zero-padded to three digits, as "025".
            mediaTime = start + duration * percent / 100.0;
            // Runs with each new media time before rendering, so the frame is drawn at the time it
            // is named for.
            kesh::Transaction::processAnimationEnds(mediaTime);
            gallery.save(renderLayerView(view, hintFor(view), mediaTime),
                         QStringLiteral("scroll-%1-%2pct.png")
                             .arg(QString::fromLatin1(direction.name))
                             .arg(percent, 3, 10, QLatin1Char('0')));
        }
        // Moves the clock one second past the last frame. The time carries over to the next
        // direction and to the countdown.
        mediaTime += 1.0;
        kesh::Transaction::processAnimationEnds(mediaTime);
    }
}

QColor qtColor(const kesh::Color& color) {
    return QColor::fromRgbF(static_cast<float>(color.red()), static_cast<float>(color.green()),
                            static_cast<float>(color.blue()), static_cast<float>(color.alpha()));
}

// Each listed second is rendered twice, once plain and once blended, into a 300 × 6 bar whose line
// width equals its height.
void countdown(Gallery& gallery, double mediaTime) {
    // No store: the preference reads off, and nothing of the user's is touched.
    kesh::ViewPreferencesManager preferences(
        nullptr,
        std::make_shared<kesh::ZNVNotificationCenterPrefixWrapper>(
            kesh::ZNVDarwinNotificationCenter::otpDarwinNotificationCenter()),
        QString());
    const QSize size(300, 6);
    for (const bool blend : {false, true}) {
        kesh::ClockProgressView view(preferences);
        view.setLineWidth(size.height());
        view.setFromColor(qtColor(kesh::Color::appGreen()));
        view.setToColor(qtColor(kesh::Color::appRed()));
        view.setShouldBlend(blend);
        // Shown off screen, so that the bar follows the widget's size at once.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(size);
        view.show();
        // The seconds straddle the boundaries at 22.5 and 30 s so the colour and direction changes
        // show. File names pad the second to four characters, as "07.5".
        for (const double second :
             {0.0, 7.5, 15.0, 22.5, 22.6, 26.2, 29.9, 30.0, 37.5, 52.6, 59.9}) {
            // 12:00 UTC plus the second.
            kesh::Date::setTimeSource([second] { return 43200.0 + second; });
            view.updateFromClock();
            gallery.save(renderLayerView(view, size, mediaTime),
                         QStringLiteral("countdown-s%1-%2.png")
                             .arg(second, 4, 'f', 1, QLatin1Char('0'))
                             .arg(QLatin1String(blend ? "blend" : "plain")));
        }
    }
    // Restores the real clock for anything that runs afterwards.
    kesh::Date::setTimeSource({});
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform stands in when none is set, so the tool runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Exits with 2 on wrong usage, and with 1 if the folder cannot be created or any image fails
    // to save.
    if (argc != 2) {
        std::fprintf(stderr, "usage: code-gallery OUTDIR\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the folder along with any missing parents, and it also succeeds when the
    // folder already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "code-gallery: cannot create %s\n", argv[1]);
        return 1;
    }

    // The media clock stands still unless moved here, so that every frame is reproducible.
    double mediaTime = 1000.0;
    // The source captures mediaTime by reference, so the helpers move the clock by assigning to
    // it. The source is cleared before mediaTime goes out of scope.
    kesh::MediaClock::setSource([&mediaTime] { return mediaTime; });

    Gallery gallery(folder);
    staticCodes(gallery);
    scrollCodes(gallery, mediaTime);
    scrollAnimation(gallery, mediaTime);
    countdown(gallery, mediaTime);

    kesh::MediaClock::setSource({});
    return gallery.failed() ? 1 : 0;
}
