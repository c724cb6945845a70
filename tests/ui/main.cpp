/*
 * Runs the GoogleTest suite inside a QApplication, or, when the first argument is --run-window,
 * returns what runWindowProbe gives without creating an application here.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

#ifndef _WIN32
int runWindowProbe(int argc, char **argv);
#endif

int main(int argc, char **argv)
{
    // The window is real but needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef _WIN32
    if (argc > 1 && std::strcmp(argv[1], "--run-window") == 0)
        return runWindowProbe(argc, argv);
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
