#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The folders QSerialPort may lock a device in, in its order.
inline const char *const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
    "/var/spool/uucp", "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"};

// Where QSerialPort puts the lock of a device: the first of its folders this user may write.
inline QString lockFile(const std::string &device)
{
    std::string name = device.substr(std::strlen("/dev/"));
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char *folder : kLockFolders) {
        if (::access(folder, R_OK | W_OK) == 0)
            return QString::fromStdString(std::string(folder) + "/LCK.." + name);
    }
    return QString();
}

// Takes away the lock files an ended program left, as a program killed while it had a port open
// leaves its lock: those that name its process id, and nobody else's. Another account could not
// remove them, and its tests would find their ports locked.
inline void removeLocksOf(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
        return;
    for (const char *folder : kLockFolders) {
        const QDir dir(QString::fromLatin1(folder));
        const QStringList locks = dir.entryList({QStringLiteral("LCK..*")}, QDir::Files);
        for (const QString &name : locks) {
            QFile lock(dir.filePath(name));
            if (lock.open(QIODevice::ReadOnly) && lock.readLine().trimmed().toLongLong() == pid)
                lock.remove();
        }
    }
}

// Ends a program at once, as a crash would (SIGKILL), and takes away the lock files it leaves.
inline void killProgram(QProcess &program)
{
    const qint64 pid = program.processId();
    program.kill();
    program.waitForFinished();
    removeLocksOf(pid);
}

// The same for a child forked here; waits for it.
inline void killChild(pid_t pid, int *status = nullptr)
{
    int ended = 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status != nullptr ? status : &ended, 0);
    removeLocksOf(pid);
}

} // namespace testsupport
