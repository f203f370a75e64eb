#include "base/HttpClient.h"

#include <QtGlobal>

#include <gtest/gtest.h>

// The application object a test program needs: QCoreApplication for logic, QGuiApplication
// for fonts and image painting, QApplication for windows (ZEB_TEST_APP, set by the build).
#define ZEB_STRINGIFY2(x) #x
#define ZEB_STRINGIFY(x) ZEB_STRINGIFY2(x)
#ifdef ZEB_TEST_APP_HEADER
#include ZEB_STRINGIFY(ZEB_TEST_APP_HEADER)
#else
#include ZEB_STRINGIFY(ZEB_TEST_APP)
#endif

int main(int argc, char** argv) {
    // Set here rather than as a CTest property: gtest_discover_tests splits a property's list,
    // so only the first variable of it reached the tests. The programs the tests start inherit
    // both.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    Net::startHttpClient(); // on the main thread, before any test starts a worker
    ZEB_TEST_APP app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
