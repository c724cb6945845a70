/*
 * Gives the file classes and whole-file functions their Windows form on top of Win32 handles. The
 * Open functions, the line hold and the whole-file functions open their files through openRegular,
 * which refuses folders, pipes and devices, and failures come back as errno codes so that callers
 * read one set of codes. Open handles are kept in m_handle as integers, with -1 for none.
 * AppendFile must be opened before its writes, reads and locks, and its locks stand on bytes far
 * past the data. Flushing goes through g_sync, a function that SetFileSync can swap while the
 * program runs.
 */
#include "FileIo.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <windows.h>

namespace provision {

namespace {

// Makes the path absolute and turns its slashes into backslashes before it becomes wide text, so
// the system gets one form whatever form the caller used.
std::wstring native(const QString &path)
{
    return QFileInfo(path).absoluteFilePath().replace(u'/', u'\\').toStdWString();
}

// The system's error as the C runtime's errno would name it.
FileError lastError()
{
    // Reads the calling thread's last error, so it has to run before another system call can
    // overwrite that value. Several Windows codes fold into one errno: a full disk has two, and a
    // missing file, folder or drive is ENOENT in each case.
    switch (::GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileError::System(ENOSPC);
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
        return FileError::System(EACCES);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return FileError::System(ENOENT);
    case ERROR_WRITE_PROTECT:
        return FileError::System(EROFS);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileError::System(EBUSY);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return FileError::System(EPIPE);
    case ERROR_FILENAME_EXCED_RANGE:
        return FileError::System(ENAMETOOLONG);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return FileError::System(EINVAL);
    case ERROR_TOO_MANY_OPEN_FILES:
        return FileError::System(EMFILE);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileError::System(EEXIST);
    default:
        // A code without a closer match is told as an input or output error.
        return FileError::System(EIO);
    }
}

// The classes keep handles as std::intptr_t; this is the way back. INVALID_HANDLE_VALUE is -1 as
// an integer, which is why -1 means that nothing is open.
HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// What stands at a path that is no regular file: a folder, or a device such as NUL or COM1.
std::optional<FileError> notAFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
        if (::GetFileInformationByHandle(file, &info)
            && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return FileError {FileError::Kind::Folder};
        return std::nullopt;
    case FILE_TYPE_PIPE:
        return FileError {FileError::Kind::Pipe};
    case FILE_TYPE_CHAR:
        return FileError {FileError::Kind::Device};
    default:
        return FileError {FileError::Kind::NotAFile};
    }
}

// Joins the volume's serial number with the two halves of the file index, so two handles to one
// file give equal ids. High 1 and low 2 become 0x100000002. Nothing is returned when the system
// does not tell.
std::optional<FileId> idOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return FileId {
        info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens a regular file with access, made when missing as disposition says; existed tells
// whether it was there before.
std::optional<FileError> openRegular(
    const QString &path, DWORD access, DWORD disposition, HANDLE *file, bool *existed = nullptr)
{
    // A folder opened without backup semantics fails with access denied, which would be told as
    // missing rights; asking first gives the true reason.
    if (QFileInfo(path).isDir())
        return FileError {FileError::Kind::Folder};
    // Sharing everything lets other programs read, write, rename or delete the file while it is
    // open here; a narrower share would make their opens fail.
    const HANDLE opened = ::CreateFileW(native(path).c_str(), access,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return lastError();
    // On success OPEN_ALWAYS and CREATE_ALWAYS leave ERROR_ALREADY_EXISTS when the file was there.
    // It is read at once, since the calls in notAFile may change the last error.
    if (existed != nullptr)
        *existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    // Judged by the opened handle and not by the name, so what is checked is what will be used. A
    // refused handle is closed here and *file stays as the caller had it.
    if (const auto refused = notAFile(opened)) {
        ::CloseHandle(opened);
        return refused;
    }
    *file = opened;
    return std::nullopt;
}

std::optional<FileError> writeAll(HANDLE file, const QByteArray &bytes, qint64 *written)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // WriteFile counts in 32 bits, so a longer array goes in pieces of at most 1 GiB: 2.5 GiB
        // takes two full pieces and one of half that.
        const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 30));
        if (!::WriteFile(file, bytes.constData() + done, chunk, &n, nullptr) || n == 0) {
            // A write that took nothing and left no error is told as a full disk; without this the
            // loop would have no error to return.
            const FileError error = n == 0 && ::GetLastError() == ERROR_SUCCESS
                ? FileError::System(ENOSPC)
                : lastError();
            if (written != nullptr)
                *written = done;
            return error;
        }
        done += n;
    }
    if (written != nullptr)
        *written = done;
    return std::nullopt;
}

std::optional<FileError> systemSync(std::intptr_t handle)
{
    if (::FlushFileBuffers(handleOf(handle)))
        return std::nullopt;
    return lastError();
}

// Starts as systemSync and is not null afterwards, because SetFileSync puts systemSync in place of
// null; syncHandle can call it unchecked.
std::atomic<FileSync> g_sync {systemSync};

std::optional<FileError> syncHandle(HANDLE file)
{
    return g_sync.load()(reinterpret_cast<std::intptr_t>(file));
}

// Where the lock of a record stands: one byte far past any file's end. A lock on Windows keeps
// other programs from reading what it covers, and a spreadsheet or another reader must still
// read the whole file.
OVERLAPPED lockPlace()
{
    OVERLAPPED place {};
    place.Offset = 0;
    // The high half alone puts the place at 2 to the power 62, which Windows allows although no
    // data is there.
    place.OffsetHigh = 0x40000000;
    return place;
}

} // namespace

FileSync SetFileSync(FileSync sync)
{
    // Returns the function that was in use, so a caller can put it back later; null brings the
    // system's own flush back.
    return g_sync.exchange(sync != nullptr ? sync : systemSync);
}

AppendFile::~AppendFile()
{
    Close();
}

std::optional<FileError> AppendFile::Open(const QString &path, bool *created)
{
    // An object can be opened again: the former handle goes first, and its locks with it. If the
    // new open fails, the object is left closed.
    Close();
    HANDLE file = INVALID_HANDLE_VALUE;
    bool existed = false;
    // Write access, not append alone: a row the disk took only part of is cut back, and the lock
    // wants it. Every write still goes to the end (see Write).
    if (const auto error
        = openRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &file, &existed))
        return error;
    *created = !existed;
    m_handle = reinterpret_cast<std::intptr_t>(file);
    // The id is taken from the handle, for StillAt to compare with what stands at the path later.
    // When it cannot be read, a default id is kept.
    m_id = idOf(file).value_or(FileId());
    return std::nullopt;
}

void AppendFile::Close()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
    // Marks the object closed, so a second Close, or the destructor after Close, does nothing.
    m_handle = -1;
}

bool AppendFile::IsOpen() const
{
    return m_handle != -1;
}

qint64 AppendFile::Size() const
{
    LARGE_INTEGER size {};
    return IsOpen() && ::GetFileSizeEx(handleOf(m_handle), &size) ? qint64(size.QuadPart) : 0;
}

// Like writeAll, but each piece names the file's end as its place instead of using the handle's
// position. On failure written tells how many bytes went in, so the caller can cut a partial row
// back with Truncate.
std::optional<FileError> AppendFile::Write(const QByteArray &bytes, qint64 *written)
{
    const HANDLE file = handleOf(m_handle);
    qint64 done = 0;
    while (done < bytes.size()) {
        // Both offsets all ones: at the file's end, wherever another process has left it.
        OVERLAPPED atEnd {};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 30));
        if (!::WriteFile(file, bytes.constData() + done, chunk, &n, &atEnd) || n == 0) {
            const FileError error = n == 0 && ::GetLastError() == ERROR_SUCCESS
                ? FileError::System(ENOSPC)
                : lastError();
            if (written != nullptr)
                *written = done;
            return error;
        }
        done += n;
    }
    if (written != nullptr)
        *written = done;
    return std::nullopt;
}

std::optional<FileError> AppendFile::Truncate(qint64 size)
{
    const HANDLE file = handleOf(m_handle);
    LARGE_INTEGER place {};
    place.QuadPart = size;
    // SetEndOfFile cuts at the handle's position, so the position is moved first. Write and ReadAt
    // name their own places and are not disturbed by the move.
    if (!::SetFilePointerEx(file, place, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
        return lastError();
    return std::nullopt;
}

std::optional<FileError> AppendFile::ReadAt(qint64 offset, qint64 size, QByteArray *bytes)
{
    // Makes room for the whole request, then cuts the array to what was read. Near the file's end
    // the result is shorter than size, and that is no error.
    bytes->resize(size);
    qint64 done = 0;
    while (done < size) {
        OVERLAPPED at {};
        // The place is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
        const std::uint64_t place = std::uint64_t(offset + done);
        at.Offset = DWORD(place & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(place >> 32);
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qint64>(size - done, 1 << 20));
        if (!::ReadFile(handleOf(m_handle), bytes->data() + done, chunk, &n, &at)) {
            // With a place given, reading at or past the end is reported as this error and not as
            // zero bytes; it ends the loop like a short read.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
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
    OVERLAPPED place = lockPlace();
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until another holder lets go. Unlock must
    // name the same byte and length, which both take from lockPlace.
    if (!::LockFileEx(handleOf(m_handle), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place))
        return lastError();
    return std::nullopt;
}

void AppendFile::Unlock()
{
    OVERLAPPED place = lockPlace();
    ::UnlockFileEx(handleOf(m_handle), 0, 1, 0, &place);
}

std::optional<FileError> AppendFile::HoldForRun()
{
    // The byte after the rows' lock: held while the file stays open.
    OVERLAPPED place = lockPlace();
    place.Offset = 1;
    // Does not wait: a second run is told at once. Failures of this call come back as EAGAIN,
    // whatever the system's code.
    if (::LockFileEx(handleOf(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
            0, &place))
        return std::nullopt;
    return FileError::System(EAGAIN);
}

std::optional<FileError> AppendFile::Sync()
{
    return syncHandle(handleOf(m_handle));
}

bool AppendFile::StillAt(const QString &path) const
{
    if (!IsOpen())
        return false;
    // Access 0 is enough to ask for the id and needs no right to read. Backup semantics let a
    // folder now at the path be opened too; its id then simply differs.
    const HANDLE there = ::CreateFileW(native(path).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there == INVALID_HANDLE_VALUE)
        return false;
    const std::optional<FileId> id = idOf(there);
    ::CloseHandle(there);
    return id && *id == m_id;
}

// Writes a temporary file beside the target, flushes it and moves it over the old one, so a failed
// write leaves the old content in place. The order matters: flushing after the move could leave a
// new name with unfinished content.
std::optional<FileError> ReplaceWholeFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (info.exists()) {
        HANDLE old = INVALID_HANDLE_VALUE;
        // Opened with no access just to refuse a folder or device before anything is written.
        if (const auto refused = openRegular(path, 0, OPEN_EXISTING, &old))
            return refused;
        ::CloseHandle(old);
    }
    // The same folder keeps the move within one volume, and the process number keeps two programs
    // apart. CREATE_ALWAYS below empties a leftover of the same name.
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName()
        + QStringLiteral(".%1.tmp").arg(::GetCurrentProcessId());
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const auto error = openRegular(temporary, GENERIC_WRITE, CREATE_ALWAYS, &file))
        return error;
    std::optional<FileError> error = writeAll(file, bytes, nullptr);
    if (!error)
        error = syncHandle(file);
    ::CloseHandle(file);
    if (!error
        && !::MoveFileExW(native(temporary).c_str(), native(path).c_str(),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = lastError();
    if (error)
        ::DeleteFileW(native(temporary).c_str());
    return error;
}

std::optional<FileError> ReadWholeFile(const QString &path, qint64 limit, QByteArray *bytes)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const auto error = openRegular(path, GENERIC_READ, OPEN_EXISTING, &file))
        return error;
    bytes->clear();
    char buffer[16384];
    std::optional<FileError> error;
    // Reading stops once there is more than limit, and the array is then cut to limit + 1 bytes.
    // With a limit of 100, a size of 101 tells the caller that the file is longer.
    while (bytes->size() <= limit) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            error = lastError();
            break;
        }
        if (n == 0)
            break;
        bytes->append(buffer, qsizetype(n));
    }
    ::CloseHandle(file);
    if (bytes->size() > limit + 1)
        bytes->truncate(limit + 1);
    return error;
}

FileReader::~FileReader()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
}

std::optional<FileError> FileReader::Open(const QString &path)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    // The new file is opened before the old handle is closed, so after a failure the reader still
    // has the file it had.
    if (const auto error = openRegular(path, GENERIC_READ, OPEN_EXISTING, &file))
        return error;
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return std::nullopt;
}

LinesHold::~LinesHold()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
}

std::optional<FileError> LinesHold::Hold(const QString &path, int first, int last)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const auto error = openRegular(path, GENERIC_READ, OPEN_EXISTING, &file))
        return error;
    // Far past any end and the record's lock: a lock on Windows keeps others from reading what it
    // covers. A line is a byte there.
    OVERLAPPED place {};
    place.Offset = DWORD(first);
    place.OffsetHigh = 0x20000000;
    const DWORD length = last > 0 ? DWORD(last - first + 1) : MAXDWORD;
    if (!::LockFileEx(
            file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &place)) {
        ::CloseHandle(file);
        return FileError::System(EAGAIN);
    }
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return std::nullopt;
}

std::optional<FileError> FileReader::Read(char *buffer, qint64 size, qint64 *got)
{
    *got = 0;
    DWORD n = 0;
    const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
    if (!::ReadFile(handleOf(m_handle), buffer, chunk, &n, nullptr)) {
        // The end of the file is no error: *got stays 0 and the caller sees that nothing is left.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return std::nullopt;
        return lastError();
    }
    *got = qint64(n);
    return std::nullopt;
}

// Windows has neither signal.
QString FileNameFromSystem(const QByteArray &bytes)
{
    // Windows gives its arguments as wide text: nothing to keep.
    return QString::fromUtf8(bytes);
}

void TakeWriteSignalsAsErrors() { }

} // namespace provision
