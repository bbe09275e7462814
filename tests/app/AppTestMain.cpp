// The windows need a QApplication; the offscreen platform lets them run
// without a display.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Roughness Tester Rugolens"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
