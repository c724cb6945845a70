// The operator's files when the system refuses them: a folder that takes no file, a full disk,
// a pipe, a device or a socket where a file should be, a record deleted or replaced under it.

#include "provision/FileIo.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "provision/SettingsFile.h"
#include "provision/SupportLog.h"
#include "provision/UnitWork.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"
#include "tests/support/RecordRows.h"
#include "tests/support/WorkRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::readFile;

// The values the tests save and write to records. They keep within the limits, three characters
// for the object number and twelve for a number, and the fourth number is empty so that an empty
// value passes through each path too.
const protocol::TDeviceSettings kSettings {
    u"007", u"+79990000001", u"+79990000002", u"89990000003", u""};

// Puts bytes into a file directly, past the program's own savers. An ASSERT in a helper ends the
// helper and not the test that called it, so a failure here is reported and the test goes on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The message of what fn throws; empty when it throws nothing.
QString thrown(const std::function<void()> &fn)
{
    // Only std::runtime_error is turned into text. An exception of another type passes through,
    // and the test framework reports it as a failure of the test.
    try {
        fn();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A place where files cannot grow as they like: a disk that fills up, or a limit on the size of
// files, which stands in for it where the tests may not mount one.
class TightPlace
{
public:
    // The places are held through pointers to this base, so the destructor has to be virtual: the
    // derived ones lift the size limit or unmount the disk.
    virtual ~TightPlace() = default;
    virtual QString folder() const = 0;
    // From now on a file cannot grow past cap bytes (the disk: cannot grow at all).
    virtual void tighten(qint64 cap) = 0;
    // Undoes tighten. The tests call it before they list the folder or write again.
    virtual void loosen() = 0;
    // What the operator is told.
    virtual QString cause() const = 0;
};

// RLIMIT_FSIZE, with SIGXFSZ ignored as the program ignores it: writes past it fail with EFBIG.
class SizeLimit : public TightPlace
{
public:
    // Reads the limit in force before anything lowers it, since loosen and the destructor put back
    // what is saved here. Nothing is tight yet after construction.
    SizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. Ignored, it leaves the failed write to
        // return EFBIG, which is the path under test.
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit goes back first and the signal's handler second. The other way round, a write
    // between the two could still run into the limit and end the test program.
    ~SizeLimit() override
    {
        loosen();
        std::signal(SIGXFSZ, m_previous);
    }
    QString folder() const override { return m_dir.path(); }
    // The limit holds for the whole process, so it also meets any other file the test program
    // writes while the place is tight.
    void tighten(qint64 cap) override
    {
        // Starts from the saved pair, so the hard limit stays as it was and just the soft one
        // drops. A process without privileges may raise its soft limit again up to the hard one,
        // and loosen depends on that.
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(cap);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Safe to repeat: the destructor calls it again after a test has already done so, and the same
    // saved limit is set once more.
    void loosen() override { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    QString cause() const override { return QStringLiteral("файл больше, чем разрешает система"); }

private:
    // Members are destroyed after the destructor's body has run, so the folder is removed with the
    // limit already lifted.
    QTemporaryDir m_dir;
    rlimit m_saved {};
    void (*m_previous)(int) = nullptr;
};

// A small tmpfs filled to its last page. Only root may mount one.
class FullDisk : public TightPlace
{
public:
    // The one way to get a FullDisk: the constructor is private, and a disk that could not be
    // mounted comes back as a null pointer, which tightPlaces leaves out.
    static std::unique_ptr<FullDisk> Mount()
    {
        // std::make_unique cannot reach the private constructor, so the object is made with new
        // here.
        auto disk = std::unique_ptr<FullDisk>(new FullDisk);
        if (::mount("velris-test", disk->m_path.c_str(), "tmpfs", 0, "size=64k") != 0)
            return nullptr;
        // Set after the mount has succeeded. When it fails, the destructor finds false and does
        // not unmount a folder that has nothing mounted on it.
        disk->m_mounted = true;
        return disk;
    }
    // MNT_DETACH takes the mount out of the tree at once even if a file on it is still open. It
    // happens in the body, before m_dir is destroyed, so the temporary folder is no mount point
    // when it is removed.
    ~FullDisk() override
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    QString folder() const override { return m_dir.path(); }
    // The cap has no meaning for a disk. Another file takes all the free pages instead: with pages
    // of 4096 bytes, 64k is 16 of them, shared with the files the test has already saved.
    void tighten(qint64) override
    {
        QFile filler(m_dir.filePath(".filler"));
        // Unbuffered, so that a write reaches the disk at once and its result tells whether there
        // was room. Through a buffer, write would report success for bytes that fail later.
        filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        const QByteArray page(4096, 'f');
        // A short write still counts as progress, and the loop ends when a write takes nothing.
        // What is left after it may be less than a page, which the loop of single bytes uses up.
        while (filler.write(page) > 0) { }
        // The last bytes of the last page too.
        while (filler.write("f", 1) == 1) { }
    }
    // Removing the filler gives its pages back, as tighten has closed it by then. It also has to
    // be gone before a test lists the folder, because the lists include hidden files.
    void loosen() override { QFile::remove(m_dir.filePath(".filler")); }
    QString cause() const override { return QStringLiteral("нет места на диске"); }

private:
    FullDisk()
        : m_path(m_dir.path().toStdString())
    { }
    // Declared before m_path, which is built from it: members are initialised in the order of
    // declaration, whatever the initialiser list says.
    QTemporaryDir m_dir;
    std::string m_path;
    bool m_mounted = false;
};

// The tight places this user can have: the size limit always, the full disk as root.
std::vector<std::unique_ptr<TightPlace>> tightPlaces()
{
    std::vector<std::unique_ptr<TightPlace>> places;
    places.push_back(std::make_unique<SizeLimit>());
    // Asks for the effective user, whose rights decide about a mount. Even root may be refused
    // one, in a container for example, and then the size limit alone is tested.
    if (::geteuid() == 0) {
        if (auto disk = FullDisk::Mount())
            places.push_back(std::move(disk));
    }
    return places;
}

} // namespace

// Saves once, makes the folder refuse new files, and saves different settings over the first.
// Three things must hold afterwards: the message names the cause, the bytes are the earlier ones,
// and no other file is left in the folder.
TEST(SettingsFile, AFailedSaveSaysWhyAndLeavesTheEarlierFileWhole)
{
    QTemporaryDir dir;
    // A folder inside the temporary one, so that the mount or the lowered permissions do not touch
    // the outer folder, which has to be removed at the end.
    const QString folder = dir.filePath("settings");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/settings.ini";
    provision::SaveSettingsFile(path, kSettings);
    const QByteArray before = readFile(path);

    // A folder this user may not write into; root may write anywhere, but not into a read-only
    // mount.
    bool mounted = false;
    if (geteuid() == 0) {
        // The folder is bound onto itself, which makes it a mount of its own. It can then be made
        // read-only without changing the file system it lies on.
        if (mount(folder.toLocal8Bit().constData(), folder.toLocal8Bit().constData(), nullptr,
                MS_BIND, nullptr)
            != 0)
            GTEST_SKIP() << "cannot bind-mount the folder read-only here";
        mounted = true;
        // A second call is needed because Linux does not apply MS_RDONLY in the call that first
        // makes a bind mount. Remounting the new mount sets it.
        ASSERT_EQ(mount(nullptr, folder.toLocal8Bit().constData(), nullptr,
                      MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0);
    } else {
        // Read and execute stay, so the folder can still be entered and listed and its file
        // opened. Without write permission no file can be created, renamed or removed in it.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    protocol::TDeviceSettings other = kSettings;
    // A value the first save did not have, so that a save which went through after all would show
    // in the bytes.
    other.objectNumber = u"999";
    const QString message = thrown([&] { provision::SaveSettingsFile(path, other); });
    // Undone before the checks, so the folder can be removed whatever they find. The file is then
    // read and listed in a folder in its ordinary state.
    if (mounted)
        umount(folder.toLocal8Bit().constData());
    else
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The two ways of refusing give different errors: a read-only mount for root, missing
    // permission for other users. The operator's text has to tell them apart.
    EXPECT_EQ(message,
        "Файл настроек не сохранён: "
            + QString(
                mounted ? "диск доступен только для чтения" : "нет прав на этот файл или папку"));
    EXPECT_EQ(readFile(path), before);
    // Hidden files are listed too, because a temporary file left behind by the failed save would
    // have a name that begins with a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {"settings.ini"});
}

namespace {

// The files saved whole: each saver writes its second version over the first.
struct Saver
{
    const char *name;
    const char *file;
    // Version 1 makes the file and version 2 writes over it. A save that fails is expected to
    // throw, and thrown collects the text.
    std::function<void(const QString &path, int version)> save;
    // How the message of a failed save begins. The tests append the cause to it.
    const char *notSaved;
    // What the second version holds and the first does not.
    const char *second;
};

// The table the tests for both kinds of file run through. A further file that is saved whole gets
// the same checks by being added here.
std::vector<Saver> savers()
{
    return {
        {"settings", "settings.ini",
            [](const QString &path, int version) {
                // Version 1 holds 001 and version 2 holds 002, with the other values alike, so
                // "ObjectNumber=002" can be found only after the second save.
                protocol::TDeviceSettings settings = kSettings;
                settings.objectNumber = version == 1 ? u"001" : u"002";
                provision::SaveSettingsFile(path, settings);
            },
            "Файл настроек не сохранён: ", "ObjectNumber=002"},
        {"the support log", "support.txt",
            [](const QString &path, int version) {
                provision::SupportLog log;
                // The version is also the number of lines: version 1 has "строка 0", version 2 has
                // "строка 0" and "строка 1". Finding "строка 1" therefore proves the second save
                // arrived.
                for (int i = 0; i < version; ++i)
                    log.AddLine(QStringLiteral("строка %1").arg(i));
                log.Save(path);
            },
            "Журнал не сохранён: ", "строка 1"},
    };
}

// The type and the permission bits of what stands at the path itself: lstat does not follow a
// link, so a link is reported as a link. Zero means that there is nothing there or that it cannot
// be looked at.
mode_t modeOf(const QString &path)
{
    // The word struct is required, as the function stat hides the type of the same name.
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// The text a link holds, or an empty array when the path is no link. For a plain file the test
// therefore compares empty with empty, and a file turned into a link would still be noticed.
QByteArray linkText(const QString &path)
{
    char buffer[4096];
    // readlink puts no zero at the end, so the array is built from the length it returns.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

// A sync that fails as a failing disk's does, for as long as it lives.
class FailingSync
{
public:
    // SetFileSync hands back the sync that was in force, which is kept for the destructor. The
    // replacement ignores the file it is given and reports EIO; the writes before it still reach
    // the file.
    FailingSync()
        : m_saved(provision::SetFileSync([](std::intptr_t) -> std::optional<provision::FileError> {
            return provision::FileError::System(EIO);
        }))
    { }
    ~FailingSync() { provision::SetFileSync(m_saved); }
    // A copy would put the saved sync back when it died, while the first object was still meant to
    // keep it failing.
    FailingSync(const FailingSync &) = delete;
    FailingSync &operator=(const FailingSync &) = delete;

private:
    provision::FileSync m_saved;
};

} // namespace

TEST(OperatorFiles, ASaveOverAFileKeepsItsPermissionsAndWritesThroughALink)
{
    struct Case
    {
        // Shown together with the saver's name when a check fails, since the body runs for two
        // savers and six cases, twelve times in all.
        const char *name;
        mode_t mode;
        // The link, from the folder the path is in, to the file; none when empty.
        const char *link;
    };
    const Case cases[] = {
        {"a file only its owner reads", 0600, ""},
        {"a file its group reads too", 0640, ""},
        {"a file others may write", 0606, ""},
        {"a link beside its file", 0640, "real.file"},
        {"a link to a file in another folder", 0604, "files/real.file"},
        {"a link to a link", 0600, "next.link"},
    };
    for (const Saver &saver : savers()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(saver.name) + ", " + c.name);
            QTemporaryDir dir;
            ASSERT_TRUE(QDir(dir.path()).mkdir("files"));
            const QString path = dir.filePath(saver.file);
            // Where the bytes must end up: the path itself without a link, "real.file" beside it
            // for a direct link, and "files/real.file" when the path leads there through
            // "next.link".
            const QString target = QString(c.link).isEmpty()
                ? path
                : dir.filePath(QString(c.link) == "next.link" ? "files/real.file" : c.link);
            if (QString(c.link) == "next.link") {
                // The second link of the chain. A relative link is resolved from the folder it
                // lies in, so this one leads to the file inside "files".
                ASSERT_EQ(::symlink("files/real.file",
                              QFile::encodeName(dir.filePath("next.link")).constData()),
                    0);
            }
            if (!QString(c.link).isEmpty()) {
                // The link is made before its file exists, so it dangles until the first save.
                ASSERT_EQ(::symlink(c.link, QFile::encodeName(path).constData()), 0);
            }
            // The first save makes the file the link leads to.
            saver.save(path, 1);
            // isFile follows links and would accept a link to a file, so isSymLink has to rule
            // that out.
            EXPECT_TRUE(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
            // Set after the first save, since the mode of a newly made file depends on the umask.
            // chmod sets exactly these bits, and the second save has to keep them.
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
            const QByteArray link = linkText(path);

            saver.save(path, 2);
            EXPECT_TRUE(readFile(target).contains(saver.second));
            // The type is compared along with the permissions: for 0640 the expected value is that
            // of a regular file plus 0640, so a link in the file's place fails as well.
            EXPECT_EQ(modeOf(target), S_IFREG | c.mode);
            // The link must hold the same text as before. A save that renamed a new file over the
            // path would have replaced the link and left its file old.
            EXPECT_EQ(linkText(path), link);
            if (!QString(c.link).isEmpty()) {
                EXPECT_TRUE(S_ISLNK(modeOf(path)));
            }
            // No file left beside either: a temporary one is hidden.
            for (const QString &folder : {dir.path(), dir.filePath("files")}) {
                EXPECT_EQ(QDir(folder)
                              .entryList(QDir::Files | QDir::Hidden | QDir::System)
                              .filter(QRegularExpression("^\\.")),
                    QStringList());
            }
        }
    }
}

TEST(OperatorFiles, ASaveWhoseSyncFailsSaysWhyAndLeavesTheEarlierFileWhole)
{
    for (const Saver &saver : savers()) {
        SCOPED_TRACE(saver.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(saver.file);
        saver.save(path, 1);
        const QByteArray before = readFile(path);
        QString message;
        {
            // Put in place after version 1 has been saved, and gone at the end of this block, so
            // exactly the second save meets the failing sync.
            FailingSync failing;
            message = thrown([&] { saver.save(path, 2); });
        }
        EXPECT_EQ(
            message, saver.notSaved + QString("ошибка ввода-вывода: диск неисправен или отключён"));
        // The new bytes were not confirmed to be on the disk, so they may not take the place of
        // the earlier ones.
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {saver.file});
        // The system's sync is back: the next save goes through.
        EXPECT_EQ(thrown([&] { saver.save(path, 2); }), QString());
        EXPECT_TRUE(readFile(path).contains(saver.second));
    }
}

// The record's file itself, not a stand-in for it: a sync the system refuses is said, in the log
// and once in the box, and the row, in the file already, is not written again.
TEST(WriteRecord, ARowWhoseSyncTheSystemRefusesIsSaidOnceAndNotWrittenTwice)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    testsupport::WorkRecorder view;
    provision::UnitWork work(view);
    // Started while the sync still works, so the header goes in without an alert and the failure
    // belongs to the row.
    work.StartRecord(path);
    {
        FailingSync failing;
        work.Written(kSettings, "COM1");
    }
    const QString said = "Протокол записи не дополнен: ошибка ввода-вывода: диск неисправен или "
                         "отключён";
    // Comparing the whole list shows that the box came up once and with nothing else.
    EXPECT_EQ(view.alerts, QStringList {said});
    EXPECT_TRUE(view.log.contains(said)) << view.log.join('\n').toStdString();
    // A second row, now with a working sync. Had the first been counted as not recorded, it would
    // go in again here.
    work.ReadBack(kSettings, {}, "COM1");
    EXPECT_EQ(work.RowsNotRecorded(), 0);
    provision::RecordReader reader(path);
    const provision::ChainCheck check = provision::CheckRecordChain(reader);
    EXPECT_FALSE(check.broken.has_value());
    // One row from Written and one from ReadBack. A first row written twice would make three.
    EXPECT_EQ(check.rows, 2);
}

TEST(SettingsFile, ASaveOnAFullDiskSaysSoAndKeepsTheEarlierFile)
{
    for (const auto &place : tightPlaces()) {
        SCOPED_TRACE(place->cause().toStdString());
        const QString settings = place->folder() + "/settings.ini";
        provision::SaveSettingsFile(settings, kSettings);
        const QByteArray settingsBefore = readFile(settings);
        const QString log = place->folder() + "/support.txt";
        provision::SupportLog support;
        // Letters of two bytes each in UTF-8, so the log is over 6000 bytes and takes more than
        // one page of 4096.
        support.AddLine(QString(3000, u'ж'));
        support.Save(log);
        const QByteArray logBefore = readFile(log);

        protocol::TDeviceSettings other = kSettings;
        other.objectNumber = u"999";
        // Forty bytes is less than either file needs: these settings take 99, so the limit is met
        // in the middle of the save. The disk ignores the number and is simply full.
        place->tighten(40);
        const QString settingsMessage
            = thrown([&] { provision::SaveSettingsFile(settings, other); });
        // Makes the log differ from the saved one, so an overwritten file would show in the
        // comparison.
        support.AddLine(QStringLiteral("ещё"));
        const QString logMessage = thrown([&] { support.Save(log); });
        // Room again before the checks: on the disk this removes the filler, which the list of
        // files would otherwise include.
        place->loosen();

        EXPECT_EQ(settingsMessage, "Файл настроек не сохранён: " + place->cause());
        EXPECT_EQ(logMessage, "Журнал не сохранён: " + place->cause());
        EXPECT_EQ(readFile(settings), settingsBefore);
        EXPECT_EQ(readFile(log), logBefore);
        EXPECT_EQ(QDir(place->folder()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"settings.ini", "support.txt"}));
    }
}

TEST(WriteRecord, ARowCutOnAFullDiskIsTakenOutAndNoRowIsLost)
{
    // Rows that differ in their time alone, the number filled up to four digits: row 7 has
    // "21:0007". A lost, doubled or misplaced row changes the bytes of the file.
    const auto row = [](int i) {
        return testsupport::recordRow("2026-12-15",
            QStringLiteral("21:%1").arg(i, 4, 10, QLatin1Char('0')), "COM33", kSettings);
    };
    for (const auto &place : tightPlaces()) {
        SCOPED_TRACE(place->cause().toStdString());
        const QString path = place->folder() + "/record.csv";
        provision::WriteRecord record;
        record.Start(path);
        // Counts the rows handed to Add, including the one that fails, so the expected file can be
        // rebuilt from it at the end.
        int added = 0;
        ASSERT_EQ(record.Add(row(added++)), std::nullopt);
        // Rows go in until the disk is full: the one that fills it is cut.
        place->tighten(QFileInfo(path).size() + 20);
        // Under the size limit the next row fails, as 20 bytes cannot hold it. On the disk a few
        // more may fit into the page the file already has, which is why this is a loop; 200 rows
        // need far more than one page and bound it.
        std::optional<QString> failure;
        while (!failure && added < 200)
            failure = record.Add(row(added++));
        EXPECT_EQ(failure, place->cause());
        // The record has kept the row that was cut and will write it later, so the caller does not
        // hand it in again.
        EXPECT_EQ(record.Waiting(), 1);
        place->loosen();
        // This call puts two rows into the file, the waiting one first and then its own.
        EXPECT_EQ(record.Add(row(added++)), std::nullopt);

        // Whole rows behind one header, none lost, none doubled: the cut row was taken out and
        // came again whole.
        std::vector<provision::RecordRow> rows;
        for (int i = 0; i < added; ++i)
            rows.push_back(row(i));
        EXPECT_EQ(readFile(path), testsupport::recordBytes(rows));
    }
}

TEST(OperatorFiles, APipeADeviceOrASocketIsRefusedAtOnceAndLeftAsItWas)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socket = dir.filePath("socket");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, and the copy below leaves out the last byte of sun_path, so the name ends in a zero
    // whatever its length.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(
        address.sun_path, QFile::encodeName(socket).constData(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QString pipeText = QStringLiteral("это канал (FIFO), а не файл");
    const QString deviceText = QStringLiteral("это устройство, а не файл");
    const QString socketText = QStringLiteral("это сокет, а не файл");
    struct Row
    {
        const char *name;
        QString path;
        QString what;
    };
    // A write to /dev/full fails as on a full disk. The text expected for it names the device
    // instead, so the refusal has to come from what the path is and not from a failed write.
    const Row rows[] = {
        {"a pipe nobody has open", fifo, pipeText},
        {"a device", QStringLiteral("/dev/full"), deviceText},
        {"a socket", socket, socketText},
    };
    // With nobody on the other end, an ordinary open of a pipe waits. With both ends open it would
    // succeed, so the second round shows that a pipe is refused for being one.
    for (const bool otherEnd : {false, true}) {
        // A reader and a writer on the pipe's other end, for the second round.
        const int reader
            = otherEnd ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK) : -1;
        const int writer
            = otherEnd ? ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK) : -1;
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (otherEnd ? ", its other end open" : ""));
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(thrown([&] { provision::LoadSettingsFile(row.path); }),
                "Файл настроек не загружен: не удалось открыть файл: " + row.what);
            EXPECT_EQ(thrown([&] { provision::SaveSettingsFile(row.path, kSettings); }),
                "Файл настроек не сохранён: " + row.what);
            EXPECT_EQ(thrown([&] { provision::SupportLog().Save(row.path); }),
                "Журнал не сохранён: " + row.what);
            provision::WriteRecord record;
            EXPECT_EQ(
                thrown([&] { record.Start(row.path); }), "Протокол записи не начат: " + row.what);
            // Nothing waited on the other end.
            EXPECT_LT(clock.elapsed(), 2000);
            struct stat info
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(row.path).constData(), &info), 0);
            // A save that put a new file over the path would have given a good message for nothing
            // and taken the pipe, device or socket away.
            EXPECT_FALSE(S_ISREG(info.st_mode)) << "replaced by a file";
        }
        if (reader >= 0)
            ::close(reader);
        if (writer >= 0)
            ::close(writer);
    }
    ::close(listening);
}

TEST(OperatorFiles, AWriteToAClosedPipeIsAnErrorNotTheProgramsEnd)
{
    // A write to a pipe without a reader raises SIGPIPE, whose default action ends the process.
    // After this call the write has to return an error instead.
    provision::TakeWriteSignalsAsErrors();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // Cleared so that the text below can come only from the write that follows.
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(
        provision::FileErrorText(provision::FileError::System(errno)), "читающая сторона закрыта");
    ::close(ends[1]);
}

TEST(WriteRecord, ARecordDeletedOrReplacedGoesOnInANewFileAndSaysSo)
{
    struct Row
    {
        const char *name;
        std::function<void(const QString &path)> change;
        QByteArray before; // what the new file holds before the row
    };
    // The three bytes are the UTF-8 byte-order mark, which stands once at the start of a new
    // record.
    const QByteArray header = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine();
    const Row rows[] = {
        {"deleted", [](const QString &path) { QFile::remove(path); }, header},
        {"saved over by an editor, through a new file renamed over it",
            [&header](const QString &path) {
                // The rename swaps another file in under the same name, while a record that has
                // the earlier one open still holds that one. The new file begins with a header, so
                // it counts as a record.
                write(path + ".new", header + "\"edited\"\r\n");
                ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(),
                              QFile::encodeName(path).constData()),
                    0);
            },
            header + "\"edited\"\r\n"},
    };
    const provision::WriteRecord::Row first
        = testsupport::recordRow("2026-12-15", "21:00:00", "COM33", kSettings);
    const provision::WriteRecord::Row second
        = testsupport::checkRow("2026-12-15", "21:00:01", "COM33", kSettings);
    // The link in the last column depends on the rows before it. The expected line has "LINK"
    // there, and unlinked brings the lines read from the file to the same form.
    const QByteArray secondLine
        = provision::WriteRecord::Line(second, provision::RecordForm::Chained, "LINK");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.csv");
        QStringList logged;
        provision::WriteRecord record;
        // Set before Start, so a line logged while starting would be caught too and fail the
        // comparison below.
        record.SetLog([&](const QString &line) { logged << line; });
        record.Start(path);
        ASSERT_EQ(record.Add(first), std::nullopt);
        row.change(path);
        EXPECT_EQ(record.Add(second), std::nullopt);
        EXPECT_EQ(logged,
            QStringList {"Файл протокола записи " + path
                + " удалён или заменён; записи продолжаются в новый файл " + path});
        // The first row went away with the earlier file and is not written again. The new one
        // holds what it had before, then the second row.
        EXPECT_EQ(testsupport::unlinked(readFile(path)), row.before + secondLine);
    }

    SCOPED_TRACE("replaced by a file that is no record: refused, the row waits");
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    provision::WriteRecord record;
    record.Start(path);
    ASSERT_EQ(record.Add(first), std::nullopt);
    // No header in front, so the record may not add to this file.
    write(path + ".new", "edited\r\n");
    ASSERT_EQ(
        ::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()),
        0);
    EXPECT_EQ(record.Add(second), "файл " + path + " — не протокол записи");
    EXPECT_EQ(record.Waiting(), 1);
    // The refused file keeps its bytes: neither a header nor a row was put into it.
    EXPECT_EQ(readFile(path), "edited\r\n");
    // The record stays on: the rows after it wait and say so too, none is dropped unsaid.
    EXPECT_TRUE(record.Active());
    EXPECT_EQ(record.Add(first), "файл " + path + " — не протокол записи");
    EXPECT_EQ(record.Waiting(), 2);
    // Once the file at the path is a record again, they go in, in their order.
    ASSERT_TRUE(QFile::remove(path));
    // Writes the waiting rows without a new one. Nothing is at the path now, so a file with a
    // header is made for them.
    EXPECT_EQ(record.Flush(), std::nullopt);
    EXPECT_EQ(record.Waiting(), 0);
    // The very first row is missing here, as it was in the file that was replaced. The two that
    // waited stand in the order they were added.
    EXPECT_EQ(readFile(path), testsupport::recordBytes({second, first}));
}

TEST(WriteRecord, TwoProgramsStartingOneRecordWriteOneHeaderAndWholeRows)
{
    // Which program comes first differs from run to run, so the start is repeated to meet
    // different orders.
    constexpr int kRounds = 40;
    constexpr int kRows = 30;
    // The program's number goes into the port, COM0 or COM1, and the row's into the time, so a
    // line in the file tells who wrote it and when in its turn.
    const auto row = [](int program, int i) {
        return testsupport::recordRow("2026-12-15",
            QStringLiteral("21:%1").arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral("COM%1").arg(program), kSettings);
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.csv");
        // Both wait at the gate and start together when it closes.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t programs[2];
        for (int program = 0; program < 2; ++program) {
            programs[program] = ::fork();
            ASSERT_GE(programs[program], 0);
            if (programs[program] == 0) {
                ::close(gate[1]);
                char byte;
                // The read returns zero once no process holds the writing end. Each child closes
                // its own copy first, and the parent closes the last one after both forks. A read
                // broken off by a signal is repeated.
                while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) { }
                // What the child reports through its exit status: 0 when all went in, 1 when an
                // Add failed, 2 when something was thrown.
                int failed = 0;
                try {
                    provision::WriteRecord record;
                    record.Start(path);
                    for (int i = 0; i < kRows; ++i)
                        failed |= record.Add(row(program, i)).has_value() ? 1 : 0;
                } catch (...) {
                    // The child leaves through _exit below in this case too. It may not return
                    // into the test, where it would go on as a second test program and remove the
                    // shared folder.
                    failed = 2;
                }
                ::_exit(failed);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // Both must have ended before the file is read, or rows could still be on their way.
        for (const pid_t program : programs) {
            int status = 0;
            ASSERT_EQ(::waitpid(program, &status, 0), program);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // One chain through the rows of both, whichever wrote each.
        provision::RecordReader reader(path);
        const provision::ChainCheck check = provision::CheckRecordChain(reader);
        EXPECT_FALSE(check.broken.has_value());
        // Two programs with 30 rows each make 60.
        EXPECT_EQ(check.rows, 2 * kRows);
        // One header, then each program's rows whole and in its order.
        QByteArray bytes = testsupport::unlinked(readFile(path));
        const QByteArray header = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine();
        ASSERT_TRUE(bytes.startsWith(header));
        bytes.remove(0, header.size());
        // The index of the row expected next from each program. The two may mix in any order, but
        // the rows of one must follow each other.
        int next[2] = {0, 0};
        while (!bytes.isEmpty()) {
            bool found = false;
            for (int program = 0; program < 2 && !found; ++program) {
                const QByteArray line = provision::WriteRecord::Line(
                    row(program, next[program]), provision::RecordForm::Chained, "LINK");
                // The limit matters once a program's rows are used up: row 30 can be built but was
                // not written, and may not be accepted.
                if (next[program] < kRows && bytes.startsWith(line)) {
                    bytes.remove(0, line.size());
                    ++next[program];
                    found = true;
                }
            }
            // An ASSERT, because nothing was taken off the bytes and the loop would otherwise not
            // end. A second header or a torn row also stops here.
            ASSERT_TRUE(found) << "not a whole row of either: " << bytes.left(200).toStdString();
        }
        EXPECT_EQ(next[0], kRows);
        EXPECT_EQ(next[1], kRows);
    }
}

TEST(SettingsFile, SettingTheObjectNumberKeepsALinkAndThePermissions)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("real.ini");
    // The name the program is given. The bytes and the permissions belong to the file behind it.
    const QString link = dir.filePath("unit.ini");
    const QByteArray before = "[Velris-M]\nObjectNumber=041\nNumber1=\nNumber2=\nNumber3=\n"
                              "Number4=\n";
    write(target, before);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, link));
    provision::SetSettingsFileObjectNumber(link, "042");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The three digits of the object number are the single difference; the empty values and line
    // ends stay.
    EXPECT_EQ(readFile(target), QByteArray(before).replace("041", "042"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // Masks the file's type off and leaves the permission bits with the set-user, set-group and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({"real.ini", "unit.ini"}));
}
