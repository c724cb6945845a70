// The program asked to end by the system (logout, shutdown, kill, Ctrl+C) ends as its close box
// ends it: the port closed and its lock gone.

#include "UiTestSupport.h"
#include "tests/support/LockFile.h"
#include "tools/VirtualDevice.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using testsupport::lockFile;

// ui_tests --run-window DIR [--ownerless-box]: the program's window on COM1 of DIR, its port
// open, run as the program runs it; prints "open" once it runs. With --ownerless-box a box with no
// owner is open then, as the error box is while the window is inactive.
int runWindowProbe(int argc, char **argv)
{
    const bool ownerlessBox = argc == 4 && std::strcmp(argv[3], "--ownerless-box") == 0;
    if (argc != 3 && !ownerlessBox) {
        std::fprintf(stderr, "usage: %s --run-window DEVICE_DIR [--ownerless-box]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    ui::SetUpApplication();
    TForm1 form {seriallink::PortNaming(argv[2])};
    form.btnOpenPort->click();
    if (!form.afCom.Active())
        return 1;
    // Said from inside the event loop, when the program is as it runs for the operator.
    QTimer::singleShot(0, [ownerlessBox] {
        std::printf("open\n");
        std::fflush(stdout);
        if (ownerlessBox)
            ui::ShowModalMessageBox(
                nullptr, QStringLiteral("x"), QStringLiteral("y"), ui::MessageIcon::Stop);
    });
    ui::RunWindow(form);
    return 0;
}

TEST(Quit, ASignalToEndClosesThePortAndRemovesItsLock)
{
    struct Row
    {
        int signal;
        bool ownerlessBox;
    };
    const Row rows[]
        = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGQUIT, false}, {SIGTERM, true}};
    for (const auto &[signal, ownerlessBox] : rows) {
        SCOPED_TRACE(
            std::string(::strsignal(signal)) + (ownerlessBox ? ", a box with no owner open" : ""));
        vdev::VirtualDevice device;
        uitest::DeviceDir dir;
        dir.link("ttyS0", device.slavePath());
        const QString lock = lockFile(device.slavePath());
        ASSERT_FALSE(lock.isEmpty());

        QProcess program;
        QStringList arguments {QStringLiteral("--run-window"), QString::fromStdString(dir.path())};
        if (ownerlessBox)
            arguments << QStringLiteral("--ownerless-box");
        program.start(QCoreApplication::applicationFilePath(), arguments);
        ASSERT_TRUE(program.waitForReadyRead(uitest::kPatienceMs));
        ASSERT_EQ(program.readAllStandardOutput().trimmed(), "open");
        EXPECT_TRUE(QFile::exists(lock));

        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(lock));
    }
}
