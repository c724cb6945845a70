// Ports shared with other programs, and the causes of a refused opening named.

#include "LinkTestSupport.h"
#include "link/TAfComPort.h"
#include "provision/Messages.h"
#include "tests/support/PrintText.h"
#include "tools/VirtualDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using linktest::DeviceDir;
using seriallink::PortError;
using seriallink::TAfComPort;

// Reads to the end of the stream instead of asking for a size first, so it works for files under
// /proc too, which report size 0. A file that cannot be opened gives an empty string and no error,
// so comparing the result with non-empty content also proves that the file exists.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps zero bytes and CR LF as given. The stream is closed on return, so the content
// is on the file system before a test opens the port.
void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A second program: started here, gone with the object.
class OtherProgram
{
public:
    // Waits until the program has started, since its process id is valid from then on. Started
    // does not mean it has done its work yet: tests that depend on that also wait for its output
    // or for its command line to change.
    OtherProgram(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(linktest::kPatienceMs));
    }
    // Waiting after the kill also reaps the child. Without that it would stay behind as a zombie
    // whose process id still exists, and endedPid() would hand out a number that still looks
    // alive.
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
        // The inner block ends the object's life, so the process is killed and reaped before its
        // number is returned.
        OtherProgram ended(QStringLiteral("sleep"), {QStringLiteral("30")});
        pid = ended.pid();
    }
    return pid;
}

// The number right-aligned in ten columns and a line end: 2816 becomes six blanks, "2816" and a
// newline. That is eleven bytes and the terminator, which the buffer of 16 holds.
std::string asciiLock(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// The bytes of an int as they lie in memory: with four-byte ints on a little-endian machine, 2816
// (0x0B00) becomes 00 0B 00 00. The string is built with an explicit length because such content
// has zero bytes in it.
std::string binaryLock(long pid)
{
    const int value = static_cast<int>(pid);
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// COM1 leads through a ttyS0 link to a virtual terminal, and the lock folder is a temporary one,
// so lock files can be made up here without touching the system's. No number is set on the port:
// port1() counts on it starting as COM1.
class SharingTest : public ::testing::Test
{
protected:
    SharingTest()
    {
        dir.link("ttyS0", device.slavePath());
        port.SetLockFolders({lockDir.path().toStdString()});
        // Opening and closing share one counter, so a single comparison with 0 shows that a
        // refused opening fired neither event.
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
        // Needs a path with a second slash after "/dev/". Without one, find() gives npos and
        // replace() throws.
        std::string name = device.slavePath().substr(std::strlen("/dev/"));
        name.replace(name.find('/'), 1, "_");
        return name;
    }
    std::string port1() const { return "COM1 (" + dir.path() + "/ttyS0)"; }

    // The message opening gives, or "opened".
    std::string tryOpen()
    {
        // Turns both outcomes into a string, so a test can compare a refusal or a success in one
        // line. A refusal must also leave the port inactive with no event fired.
        try {
            port.Open();
        } catch (const PortError &error) {
            EXPECT_FALSE(port.Active());
            EXPECT_EQ(events, 0);
            return linktest::message(error);
        }
        // A successful round fires both events, so the counter is reset after Close, not before
        // it. Otherwise the next refused opening in the same test would fail its check for zero
        // events.
        port.Close();
        events = 0;
        return "opened";
    }

    // The order of these members matters: the port is initialised from dir.naming(), so dir has to
    // come first. Destruction runs backwards, so the port goes while its folders and its device
    // still exist.
    vdev::VirtualDevice device;
    DeviceDir dir;
    QTemporaryDir lockDir;
    TAfComPort port {nullptr, dir.naming()};
    int events = 0;
};

TEST_F(SharingTest, ALiveLockOfAnotherProgramRefusesAndStaysAsItWas)
{
    // Stays alive to the end of the test, so the locks written below name a running process
    // throughout.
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
        // With the terminal /dev/pts/3 this is LCK..pts_3 for a resolved case and LCK..ttyS0
        // otherwise. A lock under either name must refuse the same port.
        const std::string lock = lockPath(c.resolved ? resolvedName() : "ttyS0");
        const std::string &content = c.content;
        writeFile(lock, content);
        // The ASCII and binary locks hold nothing but a number, so the name "sleep" has to come
        // from the running process, not from the file.
        EXPECT_EQ(tryOpen(), linktest::busyMessage(port1(), "sleep", other.pid()));
        // A deleted lock would read as an empty string, so this catches removal as well as
        // rewriting.
        EXPECT_EQ(readFile(lock), content) << "a foreign lock is never touched";
        ::unlink(lock.c_str());
    }
    // The other program is still running here and just its lock is gone, which shows that the lock
    // was what refused the port.
    EXPECT_EQ(tryOpen(), "opened");
}

TEST_F(SharingTest, AStaleLockIsRemovedAndThePortOpens)
{
    const long gone = endedPid();
    for (const std::string &content : {asciiLock(gone), binaryLock(gone)}) {
        const std::string lock = lockPath("ttyS0");
        writeFile(lock, content);
        EXPECT_EQ(tryOpen(), "opened");
        // Checked after tryOpen() has closed the port again, so neither the stale lock nor one the
        // port made under this name may be left.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(lock)));
    }
}

TEST_F(SharingTest, AProgramHoldingThePortIsNamed)
{
    // The holder is this same test executable started in another mode. The test writes no lock
    // file for it, so the refusal has to come from the terminal being held.
    OtherProgram holder(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--hold"), QString::fromStdString(device.slavePath())});
    // Waiting for "held" makes sure the terminal is taken before the port is tried. Otherwise the
    // opening could win the race and succeed.
    ASSERT_TRUE(holder.process().waitForReadyRead(linktest::kPatienceMs));
    ASSERT_EQ(holder.process().readAllStandardOutput().trimmed(), "held");
    // Refused for root as well, whom the system itself would let in.
    EXPECT_EQ(tryOpen(), linktest::busyMessage(port1(), "link_tests", holder.pid()));
}

TEST_F(SharingTest, APathThatIsNoTerminalIsNoPort)
{
    QTemporaryDir files;
    const std::string plain = files.path().toStdString() + "/plain";
    writeFile(plain, "text");
    const std::string fifo = files.path().toStdString() + "/fifo";
    // Opening a fifo can block until another program opens its other end, so this case also shows
    // that the attempt comes back.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/null is a character device yet no terminal, so telling devices from plain files is not
    // enough to pass.
    const std::string targets[] = {plain, fifo, "/dev/null"};
    // Starts at 2 because the fixture uses ttyS0 for COM1. The link's number is one below the COM
    // number: the plain file becomes ttyS1 and COM2, the fifo ttyS2 and COM3, /dev/null ttyS3 and
    // COM4.
    int number = 2;
    for (const std::string &target : targets) {
        SCOPED_TRACE(target);
        dir.link("ttyS" + std::to_string(number - 1), target);
        port.SetComNumber(number);
        EXPECT_EQ(tryOpen(), "Invalid port number (COM" + std::to_string(number) + ")");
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
    // Copied at once, because getgrnam() may return the same static storage each time and the
    // lookup of "tty" below could overwrite this entry.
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
    // Joining dialout is suggested in the one case where it would help: the device belongs to that
    // group, the group may read and write, and the user is not in it. Where the group is tty, or
    // the mode 0600 shuts the group out, the message gives owner and mode instead.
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
        // Owner and mode are both set anew for each case, so none inherits anything from the case
        // before it.
        ASSERT_EQ(::chown(slave.c_str(), 0, c.dialoutDevice ? dialout : tty), 0);
        ASSERT_EQ(::chmod(slave.c_str(), c.mode), 0);
        // The attempt is made as nobody because the permission bits checked here do not stop root,
        // who runs this test.
        EXPECT_EQ(linktest::tryOpenAsNobody(dir.path(), 1, c.groups), c.expected);
    }
}

} // namespace

namespace {

// The first word of a process's command line, as the kernel has it now.
std::string programName(long pid)
{
    // The kernel separates the arguments with zero bytes, so "sleep", zero, "30", zero gives
    // "sleep". The result changes as soon as the process executes another program, which the
    // waiting loops below rely on. A process that is gone gives an empty string.
    const std::string command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    return command.substr(0, command.find('\0'));
}

// The lock folder QSerialPort's own lock step uses for this user: the first of its folders that
// it may read and write.
std::string qtLockFolder()
{
    // The order of the list decides, since the first match wins. access() judges by the real user
    // id, not the effective one.
    for (const char *folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
             "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        if (::access(folder, R_OK | W_OK) == 0)
            return folder;
    }
    // Empty when no folder fits. The first test below asserts against that before it writes a
    // lock.
    return {};
}

// A port on the virtual device whose lock folders are the system's own, as the program's are.
class SystemLockTest : public ::testing::Test
{
protected:
    SystemLockTest()
    {
        dir.link("ttyS0", device.slavePath());
        std::string name = device.slavePath().substr(std::strlen("/dev/"));
        name.replace(name.find('/'), 1, "_");
        // Named as the program names it: by the usual folder where Qt's is the same one.
        std::string folder = qtLockFolder();
        char usual[PATH_MAX];
        char qts[PATH_MAX];
        // Both paths are resolved before comparing: where /var/lock is a link to /run/lock, both
        // give /run/lock, and the tests then expect messages that name /run/lock. If either path
        // cannot be resolved, the folder stays as Qt's list spells it.
        if (::realpath("/run/lock", usual) != nullptr && ::realpath(folder.c_str(), qts) != nullptr
            && std::strcmp(usual, qts) == 0)
            folder = "/run/lock";
        lock = folder + "/LCK.." + name;
    }
    // The lock lies in a folder shared with the whole system, so it is removed even when an
    // assertion ends a test early.
    ~SystemLockTest() override { ::unlink(lock.c_str()); }

    std::string tryOpen()
    {
        try {
            port.Open();
        } catch (const PortError &error) {
            EXPECT_FALSE(port.Active());
            return linktest::message(error);
        }
        port.Close();
        return "opened";
    }
    std::string port1() const { return "COM1 (" + dir.path() + "/ttyS0)"; }

    vdev::VirtualDevice device;
    DeviceDir dir;
    // SetLockFolders is not called on this port, unlike in SharingTest, so it looks where it would
    // look by default.
    TAfComPort port {nullptr, dir.naming()};
    std::string lock;
};

} // namespace

TEST_F(SystemLockTest, ALiveLockRefusesWhateverItsLayoutAndQtLeavesItAlone)
{
    ASSERT_FALSE(qtLockFolder().empty());
    OtherProgram other(QStringLiteral("sleep"), {QStringLiteral("30")});
    const long pid = other.pid();
    const std::string n = std::to_string(pid);
    struct Case
    {
        const char *name;
        std::string content;
    };
    // Every layout has to yield the same process id. Thirteen zeros in front mean that a reader
    // taking just the first ten columns would see nothing but zeros.
    const Case cases[] = {
        {"ten characters, blanks in front", asciiLock(pid)},
        {"CR LF behind", n + "\r\n"},
        {"tabs around", "\t" + n + "\t\n"},
        {"zeros in front, wider than ten", "0000000000000" + n + "\n"},
        {"blanks of any width", "                    " + n + "   \n"},
        {"no line end", n},
        {"binary", binaryLock(pid)},
        {"as Qt writes it", n + "\nsleep\nhost\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(lock, c.content);
        EXPECT_EQ(tryOpen(), linktest::busyMessage(port1(), "sleep", pid));
        EXPECT_EQ(readFile(lock), c.content) << "another program's lock is never touched";
    }
    ::unlink(lock.c_str());
    EXPECT_EQ(tryOpen(), "opened");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(lock))) << "our own lock goes with the port";
}

TEST_F(SystemLockTest, ALockThatNamesNoProcessIsNamedAndLeftInPlace)
{
    // A folder that does exist, so the link made below dangles because its last part is missing.
    QTemporaryDir elsewhere;
    struct Case
    {
        const char *name;
        // A function and not a text, since the obstacle can be a file, a link or a folder. An
        // ASSERT inside one of these lambdas leaves just the lambda, and the test goes on.
        std::function<void()> make;
        // The start of the suggested command, with a blank at the end because the path is appended
        // directly. A folder needs "-r", as plain rm refuses folders.
        const char *cure;
    };
    // In none of these may a process id be made out: "2816abc" must not pass for 2816. Zero is a
    // well-formed number but names no process, and kill() with 0 addresses the caller's own group,
    // so a probe with it would make the lock look alive.
    const Case cases[] = {
        {"garbage", [&] { writeFile(lock, "locked by someone\n"); }, "sudo rm "},
        {"digits run into letters", [&] { writeFile(lock, "2816abc\n"); }, "sudo rm "},
        {"empty", [&] { writeFile(lock, ""); }, "sudo rm "},
        {"zero", [&] { writeFile(lock, "0\n"); }, "sudo rm "},
        {"dangling link",
            [&] {
                ASSERT_EQ(
                    ::symlink((elsewhere.path().toStdString() + "/gone").c_str(), lock.c_str()), 0);
            },
            "sudo rm "},
        {"folder", [&] { ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0); }, "sudo rm -r "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(tryOpen(),
            "Порт " + port1() + " заблокирован файлом " + lock
                + ", в котором не удаётся прочитать номер процесса. Если порт не занят другой "
                  "программой, удалите этот файл ("
                + c.cure + lock + ") и откройте порт снова");
        struct stat info
        {
        };
        // lstat() looks at the link itself. stat() would follow the dangling link and report it as
        // missing although it is still there.
        EXPECT_EQ(::lstat(lock.c_str(), &info), 0) << "left in place";
        // rmdir() succeeds on the empty folder and fails on files and links, which unlink() then
        // removes. The name has to be free for the next case.
        if (::rmdir(lock.c_str()) != 0)
            ::unlink(lock.c_str());
    }
}

TEST_F(SharingTest, AStaleLockWeMayNotRemoveIsNamedWithItsCure)
{
    const long gone = endedPid();
    const std::string lock = lockPath("ttyS0");
    writeFile(lock, asciiLock(gone));
    const std::string folder = lockDir.path().toStdString();
    // A folder this user may not write into; root may write anywhere, but not into a
    // read-only mount.
    bool mounted = false;
    if (::geteuid() == 0) {
        // The folder is bound onto itself and then remounted read-only. It takes two calls because
        // the first bind ignores the read-only flag.
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount the lock folder read-only here";
        mounted = true;
        ASSERT_EQ(
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0);
    } else {
        // Removing a file needs write permission on its folder, not on the file, so closing the
        // folder is what keeps the lock in place.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    // The message is kept and compared further down, after the folder has been put back. A failed
    // comparison then leaves no mount behind, and the temporary folder can be cleaned up.
    const std::string message = tryOpen();
    if (mounted)
        ::umount(folder.c_str());
    else
        ::chmod(folder.c_str(), 0755);

    // This process wrote the lock itself, so the user the message names is the one it runs as.
    const passwd *me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(message,
        "Порт " + port1() + " заблокирован файлом " + lock
            + ", который оставила завершившаяся программа (процесс " + std::to_string(gone)
            + ", пользователь " + me->pw_name + "). Удалите его (sudo rm " + lock
            + ") и откройте порт снова");
    EXPECT_EQ(readFile(lock), asciiLock(gone));
}

TEST_F(SharingTest, TheHolderNamedIsTheOneInTheWayNotThePseudoTerminalsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may open a port another program holds exclusively";
    // The pseudo-terminal's owner: another program, which has the terminal open as well.
    OtherProgram owner(QStringLiteral(VDEV_PROGRAM), {});
    ASSERT_TRUE(owner.process().waitForReadyRead(linktest::kPatienceMs));
    // The virtual device program prints its terminal's path as its first line. The holder needs
    // that path, so the owner has to be up first.
    const QString terminal = QString::fromUtf8(owner.process().readLine()).trimmed();
    dir.link("ttyS1", terminal.toStdString());
    OtherProgram holder(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), terminal});
    ASSERT_TRUE(holder.process().waitForReadyRead(linktest::kPatienceMs));
    ASSERT_EQ(holder.process().readAllStandardOutput().trimmed(), "held");
    // COM2, because the fixture's own terminal on COM1 belongs to this test process, and here the
    // owner has to be another program.
    port.SetComNumber(2);
    EXPECT_EQ(tryOpen(),
        linktest::busyMessage("COM2 (" + dir.path() + "/ttyS1)", "link_tests", holder.pid()));
}

TEST_F(SharingTest, ProgramsThatOnlyHaveThePortOpenAreNamedAfterItOpens)
{
    // Two programs reading the terminal, with no lock and no exclusive hold.
    std::vector<std::unique_ptr<OtherProgram>> readers;
    for (int i = 0; i < 2; ++i) {
        // The shell opens the terminal as its standard input and then replaces itself with sleep,
        // which keeps both the process id and the open terminal.
        readers.push_back(std::make_unique<OtherProgram>(QStringLiteral("sh"),
            QStringList {QStringLiteral("-c"),
                QStringLiteral("exec sleep 30 < %1")
                    .arg(QString::fromStdString(device.slavePath()))}));
        // Until the exec the name is still "sh". The redirection is done before the exec, so once
        // the name is "sleep" the terminal is known to be open.
        ASSERT_TRUE(
            linktest::waitUntil([&] { return programName(readers.back()->pid()) == "sleep"; }));
    }
    int known = 0;
    port.OnSharersKnown = [&](TAfComPort *) { ++known; };
    port.Open();
    ASSERT_TRUE(port.Active());
    // The list of sharers is waited for after Open has returned, so opening the port and learning
    // who shares it are two separate steps.
    ASSERT_TRUE(linktest::waitUntil([&] { return known == 1; }));
    std::vector<std::string> expected;
    for (const auto &reader : readers) {
        expected.push_back("Порт " + port1() + " открыт также программой sleep (процесс "
            + std::to_string(reader->pid()) + "); она может мешать обмену");
    }
    std::vector<std::string> warnings;
    for (const seriallink::Sharer &sharer : port.OpenSharers())
        warnings.push_back(
            provision::PortSharedLine(port.ComNumber(), port.DevicePath(), sharer).toStdString());
    // Both lists are sorted, because the order in which the readers are found need not be the
    // order in which they were started.
    std::sort(warnings.begin(), warnings.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(warnings, expected);
    port.Close();

    // Destroying the objects kills and reaps both readers, so nobody else has the terminal open at
    // the next opening.
    readers.clear();
    port.Open();
    // The event is expected even when there is nobody to report, so the count goes from 1 to 2,
    // and the empty list below is a fresh result and not the old one cleared.
    ASSERT_TRUE(linktest::waitUntil([&] { return known == 2; }));
    EXPECT_TRUE(port.OpenSharers().empty());
}

// A container, or any mount namespace with a devpts of its own, numbers its terminals from 0 too:
// a program holding its /dev/pts/0 does not hold ours. Both sides here have their own instance,
// so that both terminals are /dev/pts/0 whatever this machine's terminals are numbered.
TEST(HolderLook, AProgramHoldingThePts0OfAnotherDevptsIsNotNamedForOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may mount a devpts instance of its own";
    OtherProgram other(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--own-devpts"), "hold"});
    ASSERT_TRUE(other.process().waitForReadyRead(linktest::kPatienceMs));
    const QString held = QString::fromUtf8(other.process().readAllStandardOutput()).trimmed();
    if (held.startsWith("no devpts"))
        GTEST_SKIP() << "this system allows no devpts of a test's own: " << held.toStdString();
    // The expected line is "held", the terminal's path and one more word. value() gives an empty
    // string past the end, so a shorter line fails an assertion instead of reading out of range.
    const QStringList heldWords = held.split(' ');
    ASSERT_EQ(heldWords.value(0), "held") << held.toStdString();
    ASSERT_EQ(heldWords.value(1), "/dev/pts/0");
    const QString elsewhere = heldWords.value(2);

    // Runs while the first program still holds its terminal, so two different terminals named
    // /dev/pts/0 exist at the same time.
    QProcess look;
    look.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own-devpts"), "look"});
    ASSERT_TRUE(look.waitForFinished(linktest::kPatienceMs));
    const QStringList lines
        = QString::fromUtf8(look.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The first line names the holder and the lines after it name whoever was found. mid(7) below
    // cuts off "holder ", so "holder 2816" must be followed by exactly one line, "2816".
    ASSERT_TRUE(lines[0].startsWith("holder ")) << lines.join('|').toStdString();
    // The program that holds our /dev/pts/0 is named, the one that holds the other one is not.
    EXPECT_EQ(lines.mid(1), QStringList({lines[0].mid(7)}))
        << "the other devpts' holder: " << elsewhere.toStdString();
}

// However our terminal is reached, the program that owns it (holds its master side, and the
// terminal too, as the virtual device does) is not named as another holder; one that only reads
// it is. Here our devpts is bound at another path, as a /dev bound into a chroot shows it.
TEST(HolderLook, ATerminalsOwnerIsNotNamedWhereverItsDevptsIsMounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may bind a devpts at another path";
    OtherProgram owner(QStringLiteral(VDEV_PROGRAM), {});
    ASSERT_TRUE(owner.process().waitForReadyRead(linktest::kPatienceMs));
    const QString terminal = QString::fromUtf8(owner.process().readLine()).trimmed();
    OtherProgram reader(QStringLiteral("sh"),
        QStringList {QStringLiteral("-c"), QStringLiteral("exec sleep 30 < %1").arg(terminal)});
    // The reader has to have the terminal open before the search starts, or an empty result would
    // say nothing about the owner.
    ASSERT_TRUE(linktest::waitUntil([&] { return programName(reader.pid()) == "sleep"; }));

    QProcess look;
    look.start(QCoreApplication::applicationFilePath(), {"--devpts-elsewhere", terminal});
    ASSERT_TRUE(look.waitForFinished(linktest::kPatienceMs));
    const QString found = QString::fromUtf8(look.readAllStandardOutput()).trimmed();
    if (found.startsWith("no mount"))
        GTEST_SKIP() << "this system allows no mount of a test's own: " << found.toStdString();
    // The whole output is compared, so the owner's number listed beside the reader's would fail
    // this too.
    EXPECT_EQ(found, QString::number(reader.pid())) << "the owner: " << owner.pid();
}

TEST_F(SharingTest, AHostileProgramNameIsShownAsOneShortLine)
{
    struct Case
    {
        const char *name;
        QString argv0;
        std::string shown;
    };
    // The limit is forty characters, the ellipsis included: forty pass whole, forty-one become 39
    // and "…". Characters count, not bytes: the first row keeps 39 letters and blanks, many of
    // them two bytes long. Control characters are dropped, not replaced, so the escape sequence
    // loses its first character and "[31m" stays.
    const Case cases[] = {
        {"fake log lines",
            QStringLiteral("minicom\nОткрыт порт COM1\nПрошитые настройки совпадают с записанными"),
            "minicomОткрыт порт COM1Прошитые настрой…"},
        {"130,000 characters", QString(130000, u'x'), std::string(39, 'x') + "…"},
        {"forty characters are shown whole", QString(40, u'y'), std::string(40, 'y')},
        {"forty-one are cut", QString(41, u'z'), std::string(39, 'z') + "…"},
        {"control characters", QStringLiteral("mini\x1b[31mcom\t\r"), "mini[31mcom"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The argument after the script becomes $0, so the name reaches exec unquoted by the
        // script's text, line ends included. It takes bash because "exec -a", which sets the name
        // a program sees as its own, is not part of the standard shell.
        OtherProgram other(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 30"), c.argv0});
        // The lock is written after the new name is in place. Before that the process still shows
        // as bash, and the message would name that instead.
        ASSERT_TRUE(
            linktest::waitUntil([&] { return programName(other.pid()) == c.argv0.toStdString(); }));
        const std::string lock = lockPath("ttyS0");
        writeFile(lock, asciiLock(other.pid()));
        EXPECT_EQ(tryOpen(), linktest::busyMessage(port1(), c.shown, other.pid()));
        ::unlink(lock.c_str());
    }
}
