/*
 * Holds the two child-process roles of the test program: one tries a port once and prints the
 * outcome, the other keeps a device busy.
 */
#include "OpenProbe.h"

#include "LinkTestSupport.h"
#include "link/TAfComPort.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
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
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY);
    // After TIOCEXCL further opens of the terminal fail as busy, except for a privileged process.
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("held\n");
    // Output to a pipe is buffered and this process never exits normally, so without the flush the
    // waiting test would not see the line.
    std::fflush(stdout);
    for (;;)
        ::pause();
}
