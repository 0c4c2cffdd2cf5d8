#pragma once

#include "davezeziv-common/presentation/ProgressView.h"

#include <QColor>
#include <memory>
#include <optional>

namespace kesh {

class OTPDisplayLink;
class ViewPreferencesManager;

// The panel's countdown bar: where the wall clock stands in the current 30-second code period,
// redrawn every screen refresh while active and shown. In the first half of each minute the bar
// fills from the left, in the second it empties from the left, so its moving edge always travels
// left to right. With the change-colour preference on, the bar keeps fromColor for the first
// 75 % of the period, then jumps to midColor and moves towards toColor. Main thread only.
class ClockProgressView : public ProgressView {
public:
    static constexpr double startTransitionPercent = 0.75;
    static constexpr double period = 30.0;

    // Reads the preference from the shared manager.
    explicit ClockProgressView(QWidget* parent = nullptr);
    // `preferences` must outlive the view.
    explicit ClockProgressView(ViewPreferencesManager& preferences, QWidget* parent = nullptr);
    ~ClockProgressView() override;

    const QColor& midColor() const { return m_midColor; }
    void setMidColor(const QColor& color) { m_midColor = color; }
    // The normal colour; setting it sets the tint as well.
    const std::optional<QColor>& fromColor() const { return m_fromColor; }
    void setFromColor(std::optional<QColor> color);
    // The colour at the end of the period.
    const std::optional<QColor>& toColor() const { return m_toColor; }
    void setToColor(std::optional<QColor> color) { m_toColor = std::move(color); }
    // Mirrors the change-colour preference.
    bool shouldBlend() const { return m_shouldBlend; }
    void setShouldBlend(bool blend) { m_shouldBlend = blend; }

    // Per-frame updates run while active and shown.
    bool active() const { return m_active; }
    void setActive(bool active);
    void setIndicatorHidden(bool hidden) override;
    bool isUpdating() const;

    // Re-reads the preference; with it off, the bar goes back to fromColor.
    void updateBlend();
    // One frame: progress, direction and colour for the current wall-clock time.
    void updateFromClock();

    // Each of hue, saturation, brightness and alpha interpolated linearly by t; hue as a plain
    // number, not round the colour circle.
    static QColor blendColor(const QColor& a, const QColor& b, double t);

private:
    OTPDisplayLink& displayLink();
    void startOrStopUpdates();

    ViewPreferencesManager& m_preferences;
    QColor m_midColor = QColor::fromRgbF(1.0f, 0.8f, 0.05f, 1.0f);
    std::optional<QColor> m_fromColor;
    std::optional<QColor> m_toColor;
    bool m_shouldBlend = false;
    std::unique_ptr<OTPDisplayLink> m_displayLink;
    bool m_active = false;
};

} // namespace kesh
