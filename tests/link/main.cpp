#include "OpenProbe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--try-open") == 0)
        return runOpenProbe(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--hold") == 0)
        return runHolder(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--own-devpts") == 0)
        return runOwnDevpts(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--devpts-elsewhere") == 0)
        return runDevptsElsewhere(argc, argv);
    // The port delivers its events through the event loop, so tests need an application.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
