#include "FileIo.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provision {

namespace {

// The name's bytes: UTF-8, and the bytes FileNameFromSystem kept as they were.
std::string native(const QString &path)
{
    std::string bytes;
    QString run;
    for (const QChar c : path) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            bytes += run.toUtf8().toStdString();
            run.clear();
            bytes += char(c.unicode() - 0xDC00);
        } else {
            run += c;
        }
    }
    return bytes + run.toUtf8().toStdString();
}

// What stands at a path that is no regular file.
std::optional<FileError> notAFile(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return FileError {FileError::Kind::Folder};
    if (S_ISFIFO(mode))
        return FileError {FileError::Kind::Pipe};
    if (S_ISSOCK(mode))
        return FileError {FileError::Kind::Socket};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileError {FileError::Kind::Device};
    return FileError {FileError::Kind::NotAFile};
}

// Call it straight after the failed call: a later call, even a close, may overwrite errno.
FileError lastError()
{
    return FileError::System(errno);
}

// Opens path with flags, never blocking, and only when it is a regular file: looked at before,
// and the opened file looked at again, since another file may have taken its place between.
std::optional<FileError> openRegular(const std::string &path, int flags, int *fd)
{
    struct stat info
    {
    };
    // Looking first keeps a pipe or device from being opened, which can have effects of its own. A
    // missing file passes only when O_CREAT is among the flags.
    if (::stat(path.c_str(), &info) == 0) {
        if (const auto refused = notAFile(info.st_mode))
            return refused;
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return lastError();
    }
    // O_NONBLOCK keeps a pipe that slipped in after the look from hanging the open, O_NOCTTY keeps
    // a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started later. The umask still cuts 0666.
    const int opened = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (opened < 0)
        return lastError();
    std::optional<FileError> refused;
    if (::fstat(opened, &info) != 0)
        refused = lastError();
    else
        refused = notAFile(info.st_mode);
    if (refused) {
        ::close(opened);
        return refused;
    }
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    *fd = opened;
    return std::nullopt;
}

std::optional<FileError> writeAll(int fd, const QByteArray &bytes, qint64 *written)
{
    // write may take fewer bytes than asked. With 10 bytes of which 6 go in, done becomes 6 and
    // the next round offers the last 4. Empty input skips the loop and succeeds with 0 written.
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing and says nothing has no room left.
            const int error = n < 0 ? errno : ENOSPC;
            if (written != nullptr)
                *written = done;
            return FileError::System(error);
        }
        done += n;
    }
    if (written != nullptr)
        *written = done;
    return std::nullopt;
}

std::optional<FileError> systemSync(std::intptr_t fd)
{
    if (::fsync(int(fd)) == 0)
        return std::nullopt;
    return lastError();
}

std::atomic<FileSync> g_sync {systemSync};

std::optional<FileError> syncFd(int fd)
{
    return g_sync.load()(fd);
}

// As many links as the system follows in one path.
constexpr int kLinkHops = 40;

// Inode numbers repeat across file systems, so the device number belongs to the identity.
FileId idOf(const struct stat &info)
{
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

} // namespace

FileSync SetFileSync(FileSync sync)
{
    return g_sync.exchange(sync != nullptr ? sync : systemSync);
}

AppendFile::~AppendFile()
{
    Close();
}

std::optional<FileError> AppendFile::Open(const QString &path, bool *created)
{
    Close();
    const std::string name = native(path);
    struct stat before
    {
    };
    const bool existed = ::stat(name.c_str(), &before) == 0;
    int fd = -1;
    if (const auto error = openRegular(name, O_RDWR | O_APPEND | O_CREAT, &fd))
        return error;
    struct stat info
    {
    };
    ::fstat(fd, &info);
    m_handle = fd;
    m_id = idOf(info);
    *created = !existed || idOf(before) != m_id;
    return std::nullopt;
}

void AppendFile::Close()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

bool AppendFile::IsOpen() const
{
    return m_handle >= 0;
}

// A closed file and a failed fstat both give 0, just as an empty file does.
qint64 AppendFile::Size() const
{
    struct stat info
    {
    };
    return IsOpen() && ::fstat(int(m_handle), &info) == 0 ? qint64(info.st_size) : 0;
}

std::optional<FileError> AppendFile::Write(const QByteArray &bytes, qint64 *written)
{
    return writeAll(int(m_handle), bytes, written);
}

std::optional<FileError> AppendFile::Sync()
{
    return syncFd(int(m_handle));
}

std::optional<FileError> AppendFile::Truncate(qint64 size)
{
    while (::ftruncate(int(m_handle), off_t(size)) != 0) {
        if (errno != EINTR)
            return lastError();
    }
    return std::nullopt;
}

std::optional<FileError> AppendFile::ReadAt(qint64 offset, qint64 size, QByteArray *bytes)
{
    bytes->resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(
            int(m_handle), bytes->data() + done, std::size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes->truncate(done);
            return lastError();
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes->truncate(done);
    return std::nullopt;
}

std::optional<FileError> AppendFile::Lock()
{
    while (::flock(int(m_handle), LOCK_EX) != 0) {
        if (errno != EINTR)
            return lastError();
    }
    return std::nullopt;
}

void AppendFile::Unlock()
{
    ::flock(int(m_handle), LOCK_UN);
}

std::optional<FileError> AppendFile::HoldForRun()
{
    // A lock of the open file itself (not of the process, which other opens of the file, as the
    // record's reader, would release), on a byte far past any end: the rows' flock and readers
    // are not held up by it.
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(1) << 40;
    lock.l_len = 1;
    if (::fcntl(int(m_handle), F_OFD_SETLK, &lock) == 0)
        return std::nullopt;
    return FileError::System(errno == EACCES ? EAGAIN : errno);
}

// The open descriptor keeps its inode from being reused, so a new file at the path cannot match
// m_id by chance.
bool AppendFile::StillAt(const QString &path) const
{
    struct stat info
    {
    };
    return IsOpen() && ::stat(native(path).c_str(), &info) == 0 && idOf(info) == m_id;
}

std::optional<FileError> ReplaceWholeFile(const QString &path, const QByteArray &bytes)
{
    // A link stays a link: the file it leads to is replaced, or made when it is not there yet.
    QString followed = path;
    for (int hops = 0; QFileInfo(followed).isSymLink(); ++hops) {
        if (hops == kLinkHops)
            return FileError::System(ELOOP);
        followed = QFileInfo(followed).symLinkTarget();
    }
    const std::string target = native(followed);
    struct stat old
    {
    };
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        if (const auto refused = notAFile(old.st_mode))
            return refused;
    } else if (errno != ENOENT) {
        return lastError();
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::optional<FileError> error = writeAll(fd, bytes, nullptr);
    if (!error) {
        // The new file gets the old one's permissions, or those a new file gets here.
        mode_t mode = old.st_mode & 07777;
        if (!existed) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0)
            error = lastError();
    }
    if (!error)
        error = syncFd(fd);
    if (::close(fd) != 0 && !error)
        error = lastError();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself on the disk too; a folder that cannot be synced holds it all the same.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<FileError> ReadWholeFile(const QString &path, qint64 limit, QByteArray *bytes)
{
    int fd = -1;
    if (const auto error = openRegular(native(path), O_RDONLY, &fd))
        return error;
    bytes->clear();
    char buffer[16384];
    std::optional<FileError> error;
    // With a limit of 100, a 20000-byte file gives 16384 bytes in the first read, which ends the
    // loop, and is cut to 101. A file of exactly 100 bytes takes one more read, which finds the
    // end.
    while (bytes->size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = lastError();
        if (n <= 0)
            break;
        bytes->append(buffer, n);
    }
    ::close(fd);
    if (bytes->size() > limit + 1)
        bytes->truncate(limit + 1);
    return error;
}

FileReader::~FileReader()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

std::optional<FileError> FileReader::Open(const QString &path)
{
    int fd = -1;
    if (const auto error = openRegular(native(path), O_RDONLY, &fd))
        return error;
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = fd;
    return std::nullopt;
}

std::optional<FileError> FileReader::Read(char *buffer, qint64 size, qint64 *got)
{
    *got = 0;
    for (;;) {
        const ssize_t n = ::read(int(m_handle), buffer, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        *got = n;
        return std::nullopt;
    }
}

LinesHold::~LinesHold()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

std::optional<FileError> LinesHold::Hold(const QString &path, int first, int last)
{
    int fd = -1;
    if (const auto error = openRegular(native(path), O_RDONLY, &fd))
        return error;
    // A list may be read-only to its user: each run takes a lock for reading, which any open
    // file takes, and then looks whether another's stands on the same lines; two runs starting
    // at the same moment both see the other and both stop, which is safe. The locks belong to
    // the open file, so that the list's own reader, which opens it again, cannot drop them.
    struct flock lock
    {
    };
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = (off_t(1) << 41) + first;
    lock.l_len = last > 0 ? off_t(last) - first + 1 : off_t(1) << 32;
    std::optional<FileError> error;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        error = lastError();
    } else {
        struct flock other = lock;
        other.l_type = F_WRLCK;
        if (::fcntl(fd, F_OFD_GETLK, &other) != 0)
            error = lastError();
        else if (other.l_type != F_UNLCK)
            error = FileError::System(EAGAIN);
    }
    if (error) {
        ::close(fd);
        return error;
    }
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = fd;
    return std::nullopt;
}

QString FileNameFromSystem(const QByteArray &bytes)
{
    QString name;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // The longest run that is whole UTF-8, then a byte that is not.
        qsizetype end = at;
        while (end < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[end]);
            const int length = byte < 0x80 ? 1
                : (byte >> 5) == 0x6       ? 2
                : (byte >> 4) == 0xE       ? 3
                : (byte >> 3) == 0x1E      ? 4
                                           : 0;
            if (length == 0 || end + length > bytes.size())
                break;
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString character = utf8(bytes.mid(end, length));
            if (utf8.hasError() || (length > 1 && character.contains(QChar(0xFFFD))))
                break;
            end += length;
        }
        name += QString::fromUtf8(bytes.mid(at, end - at));
        if (end < bytes.size())
            name += QChar(0xDC00 + static_cast<unsigned char>(bytes[end++]));
        at = end;
    }
    return name;
}

void TakeWriteSignalsAsErrors()
{
    // With the signals ignored, the write itself fails with EPIPE or EFBIG, which writeAll returns
    // like other errors. Programs started from this one inherit the ignoring.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace provision
