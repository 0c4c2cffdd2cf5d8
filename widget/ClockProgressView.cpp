/*
 * Drives a ProgressView from the wall clock. A display link is created lazily and runs only while
 * the view is active and its indicator shown. Each frame it calls updateFromClock, which places
 * the time in a 60-second cycle of two 30-second halves and sets progress, direction and, when
 * blending is on, the tint. updateBlend reads the change-colour preference at construction and
 * again on each change notification, and puts the tint back to fromColor when the preference is
 * off. The destructor stops the link and removes the observer added in the constructor.
 */
#include "widget/ClockProgressView.h"

#include "common/Color.h"
#include "common/Date.h"
#include "davezeziv-common/presentation/OTPDisplayLink.h"
#include "davezeziv-common/presentation/ViewPreferencesManager.h"
#include "platform/layers/Transaction.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"

#include <cmath>

namespace kesh {
namespace {

Color modelColor(const QColor& color) {
    // Converting to RGB first means colours given in another Qt spec still yield red, green and
    // blue components in 0..1.
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor qtColor(const Color& color) {
    return QColor::fromRgbF(static_cast<float>(color.red()), static_cast<float>(color.green()),
                            static_cast<float>(color.blue()), static_cast<float>(color.alpha()));
}

} // namespace

ClockProgressView::ClockProgressView(QWidget* parent)
    : ClockProgressView(ViewPreferencesManager::sharedManager(), parent) {}

ClockProgressView::ClockProgressView(ViewPreferencesManager& preferences, QWidget* parent)
    : ProgressView(parent)
    , m_preferences(preferences) {
    // Runs before observing, so m_shouldBlend starts from the stored preference rather than its
    // default false.
    updateBlend();
    // Held weakly by the centre, and delivered on the main queue.
    ZNVDarwinNotificationCenter::otpDarwinNotificationCenter().addObserver(
        this, &ClockProgressView::updateBlend,
        ViewPreferencesManager::changeColorWhenCodeWillChangeDidChangeDarwinNotification);
}

ClockProgressView::~ClockProgressView() {
    if (m_displayLink) {
        m_displayLink->stop();
    }
    ZNVDarwinNotificationCenter::otpDarwinNotificationCenter().removeObserver(
        static_cast<const QObject*>(this));
}

void ClockProgressView::setFromColor(std::optional<QColor> color) {
    m_fromColor = std::move(color);
    setTintColor(m_fromColor);
}

void ClockProgressView::setActive(bool active) {
    m_active = active;
    startOrStopUpdates();
}

void ClockProgressView::setIndicatorHidden(bool hidden) {
    ProgressView::setIndicatorHidden(hidden);
    startOrStopUpdates();
}

bool ClockProgressView::isUpdating() const {
    return m_displayLink && m_displayLink->isRunning();
}

// A hidden bar never updates, even while active: showing it again resumes only if active.
void ClockProgressView::startOrStopUpdates() {
    if (m_active && !indicatorHidden()) {
        displayLink().start();
    } else if (m_displayLink) {
        m_displayLink->stop();
    }
}

OTPDisplayLink& ClockProgressView::displayLink() {
    if (!m_displayLink) {
        m_displayLink = std::make_unique<OTPDisplayLink>();
        // The callback captures this; the link is owned by the view and stopped in its destructor.
        m_displayLink->setCallback([this] { updateFromClock(); });
    }
    return *m_displayLink;
}

void ClockProgressView::updateBlend() {
    m_shouldBlend = m_preferences.getChangeColorWhenCodeWillChange();
    if (!m_shouldBlend) {
        const Transaction::Scope withoutActions(true);
        setTintColor(m_fromColor);
    }
}

void ClockProgressView::updateFromClock() {
    const double now = Date::timeIntervalSince1970();
    // Example: now = 1000045 gives s60 = 25, the first half, so s = 25 and f ≈ 0.833. The same
    // calculation with now = 1000065 gives s60 = 45, the second half, so s = 15, f = 0.5 and
    // progress 0.5 backward.
    double s60 = std::fmod(now, 2 * period);
    // fmod keeps the sign of times before 1970.
    if (s60 < 0) {
        s60 += 2 * period;
    }
    const bool secondHalf = s60 >= period;
    const double s = secondHalf ? s60 - period : s60;

    const Transaction::Scope withoutActions(true);
    const double f = s / period;
    // If either colour is unset or blending is off, this frame leaves the tint as it was.
    if (m_toColor && m_fromColor && m_shouldBlend) {
        if (f > startTransitionPercent) {
            // The factor 4 is 1 / (1 − 0.75), so t runs from 0 to 1 over the last quarter. For f ≈
            // 0.833, t ≈ 0.333.
            setTintColor(blendColor(m_midColor, *m_toColor, (f - startTransitionPercent) * 4));
        } else {
            setTintColor(m_fromColor);
        }
    }
    const Direction direction = secondHalf ? Direction::backward : Direction::forward;
    // In the second half the bar shrinks from full, mirroring the fill of the first half.
    const double progress = secondHalf ? 1.0 - f : f;
    setProgress(progress, direction, false);
}

QColor ClockProgressView::blendColor(const QColor& a, const QColor& b, double t) {
    const auto from = modelColor(a).hsbaComponents();
    const auto to = modelColor(b).hsbaComponents();
    double mixed[4];
    for (std::size_t i = 0; i < 4; ++i) {
        // This code does not clamp t, so a value outside 0..1 extrapolates each component.
        mixed[i] = from[i] * (1 - t) + to[i] * t;
    }
    return qtColor(Color::fromHSBA(mixed[0], mixed[1], mixed[2], mixed[3]));
}

} // namespace kesh
