/*
 * Child-process modes of the test program, for what a test cannot do in its own process: open a
 * port as another user, hold a device, or change the mounts. Each checks its arguments, acts, and
 * reports through standard output and its exit code: 2 for wrong usage, 1 for a failure, 3 where
 * mounting is not possible. The holding modes print a line once the device is held and then sleep
 * until killed.
 */
#include "OpenProbe.h"

#include "LinkTestSupport.h"
#include "link/OpenGate.h"
#include "link/TAfComPort.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int runOpenProbe(int argc, char **argv)
{
    // link_tests --try-open <device folder> <COM number>
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s --try-open DIR NUMBER\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    seriallink::TAfComPort port(nullptr, seriallink::PortNaming(argv[2]));
    port.SetComNumber(std::stoi(argv[3]));
    try {
        port.Open();
    } catch (const seriallink::PortError &error) {
        std::printf("%s\n", linktest::message(error).c_str());
        return 1;
    }
    std::printf("opened\n");
    return 0;
}

int runHolder(int argc, char **argv)
{
    // link_tests --hold <device>
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s --hold DEVICE\n", argv[0]);
        return 2;
    }
    // O_NOCTTY keeps the device from becoming this process's controlling terminal.
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY);
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("held\n");
    // Output to a pipe is buffered and this process does not end by itself, so without the flush
    // the waiting test would not see the line.
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int runOwnDevpts(int argc, char **argv)
{
    // link_tests --own-devpts hold|look
    const bool look = argc == 3 && std::strcmp(argv[2], "look") == 0;
    if (argc != 3 || (!look && std::strcmp(argv[2], "hold") != 0)) {
        std::fprintf(stderr, "usage: %s --own-devpts hold|look\n", argv[0]);
        return 2;
    }
    // The mounts made here stay here: the rest of the system keeps its /dev/pts.
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
        std::printf("no devpts: %s\n", std::strerror(errno));
        return 3;
    }
    // The ptmx inside the new mount belongs to the new instance, so its first terminal is numbered
    // 0 there.
    const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
    if (master < 0 || ::unlockpt(master) != 0 || ::ptsname(master) == nullptr) {
        std::perror("/dev/pts/ptmx");
        return 1;
    }
    // Copied because ptsname returns a buffer that a later call may overwrite.
    const std::string terminal = ::ptsname(master);
    // Lets the child say that it has the terminal open. Without this a search could run before
    // there is a holder to find.
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(master);
        const char opened = ::open(terminal.c_str(), O_RDWR | O_NOCTTY) >= 0 ? 'y' : 'n';
        if (::write(ready[1], &opened, 1) != 1 || opened != 'y')
            std::_Exit(1);
        for (;;)
            ::pause();
    }
    char opened = 'n';
    // Goes on only after a 'y' from the child; a failed fork, a failed read or an 'n' ends the
    // mode.
    if (holder < 0 || ::read(ready[0], &opened, 1) != 1 || opened != 'y') {
        std::fprintf(stderr, "%s not held\n", terminal.c_str());
        return 1;
    }
    if (!look) {
        std::printf("held %s %d\n", terminal.c_str(), int(holder));
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    std::printf("holder %d\n", int(holder));
    // The search takes a stop flag; nothing sets it here, so the search runs to its end.
    const std::atomic<bool> stop {false};
    for (const seriallink::Sharer &sharer : seriallink::detail::sharersOf(terminal, stop))
        std::printf("%ld\n", sharer.pid);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return 0;
}

int runDevptsElsewhere(int argc, char **argv)
{
    // link_tests --devpts-elsewhere /dev/pts/N
    const std::string pts = "/dev/pts/";
    if (argc != 3 || std::strncmp(argv[2], pts.c_str(), pts.size()) != 0) {
        std::fprintf(stderr, "usage: %s --devpts-elsewhere /dev/pts/N\n", argv[0]);
        return 2;
    }
    char folder[] = "/tmp/link_tests-devpts-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // The mount made here stays here, and goes with this process.
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("/dev/pts", folder, nullptr, MS_BIND, nullptr) != 0) {
        std::printf("no mount: %s\n", std::strerror(errno));
        ::rmdir(folder);
        return 3;
    }
    const std::atomic<bool> stop {false};
    // Keeps the terminal's number and changes the folder: /dev/pts/3 becomes 3 inside the
    // temporary folder, the same terminal under another path.
    const std::string terminal = std::string(folder) + "/" + (argv[2] + pts.size());
    for (const seriallink::Sharer &sharer : seriallink::detail::sharersOf(terminal, stop))
        std::printf("%ld\n", sharer.pid);
    ::umount(folder);
    ::rmdir(folder);
    return 0;
}
