#pragma once

#include <QWidget>

namespace kesh {

// The rounded, translucent field drawn behind text fields.
class VibrantTextFieldBackgroundView : public QWidget {
public:
    explicit VibrantTextFieldBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kesh
