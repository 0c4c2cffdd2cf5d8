#include <QApplication>
#include <gtest/gtest.h>

// One widget application for the whole run: views, glyph images, timers and the cross-process
// centre live on it. Without a display (test discovery at build time, CI) the offscreen platform
// stands in.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
