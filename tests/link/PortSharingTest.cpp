// Ports shared with other programs, and the causes of a refused opening named.

#include "LinkTestSupport.h"
#include "link/TAfComPort.h"
#include "tools/VirtualDevice.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using linktest::DeviceDir;
using seriallink::PortError;
using seriallink::TAfComPort;

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A second program: started here, gone with the object.
class OtherProgram
{
public:
    OtherProgram(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(linktest::kPatienceMs));
    }
    ~OtherProgram()
    {
        m_process.kill();
        m_process.waitForFinished(linktest::kPatienceMs);
    }
    long pid() const { return static_cast<long>(m_process.processId()); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// The process id of a program that has ended: nobody holds it now.
long endedPid()
{
    long pid = 0;
    {
        OtherProgram ended(QStringLiteral("sleep"), {QStringLiteral("30")});
        pid = ended.pid();
    }
    return pid;
}

std::string asciiLock(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

std::string binaryLock(long pid)
{
    const int value = static_cast<int>(pid);
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class SharingTest : public ::testing::Test
{
protected:
    SharingTest()
    {
        dir.link("ttyS0", device.slavePath());
        port.SetLockFolders({lockDir.path().toStdString()});
        port.OnPortOpen = [this](TAfComPort *) { ++events; };
        port.OnPortClose = [this](TAfComPort *) { ++events; };
    }

    std::string lockPath(const std::string &name) const
    {
        return lockDir.path().toStdString() + "/LCK.." + name;
    }
    // /dev/pts/3 is pts_3 in a lock file's name.
    std::string resolvedName() const
    {
        std::string name = device.slavePath().substr(std::strlen("/dev/"));
        name.replace(name.find('/'), 1, "_");
        return name;
    }
    std::string port1() const { return "COM1 (" + dir.path() + "/ttyS0)"; }

    // The message opening gives, or "opened".
    std::string tryOpen()
    {
        try {
            port.Open();
        } catch (const PortError &error) {
            EXPECT_FALSE(port.Active());
            EXPECT_EQ(events, 0);
            return error.what();
        }
        port.Close();
        events = 0;
        return "opened";
    }

    vdev::VirtualDevice device;
    DeviceDir dir;
    QTemporaryDir lockDir;
    TAfComPort port {nullptr, dir.naming()};
    int events = 0;
};

TEST_F(SharingTest, ALiveLockOfAnotherProgramRefusesAndStaysAsItWas)
{
    OtherProgram other(QStringLiteral("sleep"), {QStringLiteral("30")});
    const std::string pid = std::to_string(other.pid());
    struct Case
    {
        const char *name;
        bool resolved; // the lock names the device the link resolves to
        std::string content;
    };
    const Case cases[] = {
        {"ASCII, under the COM port's device name", false, asciiLock(other.pid())},
        {"binary, under the COM port's device name", false, binaryLock(other.pid())},
        {"ASCII, under the resolved name", true, asciiLock(other.pid())},
        {"binary, under the resolved name", true, binaryLock(other.pid())},
        {"as a Qt program writes it", true, pid + "\nsleep\nhost\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lock = lockPath(c.resolved ? resolvedName() : "ttyS0");
        const std::string &content = c.content;
        writeFile(lock, content);
        EXPECT_EQ(tryOpen(), linktest::busyMessage(port1(), "sleep", other.pid()));
        EXPECT_EQ(readFile(lock), content) << "a foreign lock is never touched";
        ::unlink(lock.c_str());
    }
    EXPECT_EQ(tryOpen(), "opened");
}

TEST_F(SharingTest, AStaleLockIsRemovedAndThePortOpens)
{
    const long gone = endedPid();
    for (const std::string &content : {asciiLock(gone), binaryLock(gone)}) {
        const std::string lock = lockPath("ttyS0");
        writeFile(lock, content);
        EXPECT_EQ(tryOpen(), "opened");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(lock)));
    }
}

TEST_F(SharingTest, AProgramHoldingThePortIsNamed)
{
    OtherProgram holder(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--hold"), QString::fromStdString(device.slavePath())});
    ASSERT_TRUE(holder.process().waitForReadyRead(linktest::kPatienceMs));
    ASSERT_EQ(holder.process().readAllStandardOutput().trimmed(), "held");
    // Refused for root as well, whom the system itself would let in.
    EXPECT_EQ(tryOpen(), linktest::busyMessage(port1(), "link_tests", holder.pid()));
}

TEST_F(SharingTest, APathThatIsNoSerialPortIsNamed)
{
    QTemporaryDir files;
    const std::string plain = files.path().toStdString() + "/plain";
    writeFile(plain, "text");
    const std::string fifo = files.path().toStdString() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string targets[] = {plain, fifo, "/dev/null"};
    int number = 2;
    for (const std::string &target : targets) {
        SCOPED_TRACE(target);
        dir.link("ttyS" + std::to_string(number - 1), target);
        port.SetComNumber(number);
        EXPECT_EQ(tryOpen(),
            "COM" + std::to_string(number) + " (" + dir.path() + "/ttyS"
                + std::to_string(number - 1) + ") — не последовательный порт");
        ++number;
    }
}

TEST_F(SharingTest, WithoutPermissionTheMessageSaysWhatCuresIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "trying other users and groups needs root";
    const group *dialoutGroup = ::getgrnam("dialout");
    if (dialoutGroup == nullptr)
        GTEST_SKIP() << "no dialout group on this machine";
    const gid_t dialout = dialoutGroup->gr_gid;
    dir.openToEveryone();
    struct Case
    {
        const char *name;
        bool dialoutDevice; // root:dialout instead of the terminal's own root:tty
        mode_t mode;
        const char *groups; // nobody's extra groups
        std::string expected;
    };
    const std::string path = port1();
    const Case cases[] = {
        {"a terminal of root:tty", false, 0620, "",
            "Нет прав на порт " + path + ": он принадлежит root:tty, права 0620"},
        {"a terminal of root:tty, user in dialout", false, 0620, "dialout",
            "Нет прав на порт " + path + ": он принадлежит root:tty, права 0620"},
        {"a dialout device, user not in dialout", true, 0660, "",
            "Нет прав на порт " + path
                + ". Добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и "
                  "войдите в систему заново"},
        {"a dialout device closed to its group, user in dialout", true, 0600, "dialout",
            "Нет прав на порт " + path + ": он принадлежит root:dialout, права 0600"},
        {"a dialout device, user in dialout", true, 0660, "dialout", "opened"},
    };
    const std::string slave = device.slavePath();
    const group *ttyGroup = ::getgrnam("tty");
    ASSERT_NE(ttyGroup, nullptr);
    const gid_t tty = ttyGroup->gr_gid;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chown(slave.c_str(), 0, c.dialoutDevice ? dialout : tty), 0);
        ASSERT_EQ(::chmod(slave.c_str(), c.mode), 0);
        EXPECT_EQ(linktest::tryOpenAsNobody(dir.path(), 1, c.groups), c.expected);
    }
}

} // namespace
