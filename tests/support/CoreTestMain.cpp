#include <gtest/gtest.h>
#include <QGuiApplication>

// Logic tests need a GUI application object only for fonts and image painting.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
