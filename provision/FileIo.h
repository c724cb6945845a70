#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The operator's files at the level of the system: every write checked to its last byte, nothing
// but regular files opened, nothing that can block. One file per system (FileIoPosix.cpp,
// FileIoWindows.cpp).
namespace provision {

// Why a file could not be used: the system's error number (errno's, also on Windows), or the
// kind of entry that stands at the path where a file should be.
struct FileError
{
    enum class Kind { System, Folder, Pipe, Socket, Device, NotAFile };
    Kind kind = Kind::System;
    int code = 0; // for System

    static FileError System(int code) { return {Kind::System, code}; }
};

// Which file a path leads to: a file deleted and made anew, or renamed over, is another one.
struct FileId
{
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId &other) const
    {
        return volume == other.volume && index == other.index;
    }
    bool operator!=(const FileId &other) const { return !(*this == other); }
};

// A regular file opened for appending. Tests put a file of their own in its place to play a disk
// that fails where a real one cannot be made to.
class AppendFile
{
public:
    AppendFile() = default;
    virtual ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Opens path for appending (and reading its head), making it when missing (created says so).
    // Refuses a folder, a pipe, a socket or a device before opening, and again once open, should
    // one have taken the file's place meanwhile.
    virtual std::optional<FileError> Open(const QString &path, bool *created);
    virtual void Close();
    virtual bool IsOpen() const;
    // How many bytes the open file holds.
    virtual qint64 Size() const;
    // Writes all of bytes; written says how many went in, also when it fails.
    virtual std::optional<FileError> Write(const QByteArray &bytes, qint64 *written);
    // Puts what was written on the disk.
    virtual std::optional<FileError> Sync();
    // Cuts the file back to size bytes: a row the disk took only part of is taken out again.
    virtual std::optional<FileError> Truncate(qint64 size);
    // At most size bytes of the file from offset on.
    virtual std::optional<FileError> ReadAt(qint64 offset, qint64 size, QByteArray *bytes);
    // Waits for the file's advisory lock, which every process writing the record takes around
    // its header and each row, and lets it go. Other programs reading the file are not held up.
    virtual std::optional<FileError> Lock();
    virtual void Unlock();
    // Holds the file for this one program while it stays open, beside the rows' lock: refused at
    // once (EAGAIN) while another program holds it. Released when the file is closed.
    virtual std::optional<FileError> HoldForRun();
    // Whether path still leads to the open file: false once it was deleted or replaced.
    virtual bool StillAt(const QString &path) const;

private:
    std::intptr_t m_handle = -1;
    FileId m_id;
};

// How written bytes are put on the disk: the system's call on an open file's handle (a file
// descriptor, or a HANDLE on Windows). Tests stand in one that fails, as a failing disk's does,
// where no real disk can be made to; nothing else sets it. Returns the one it replaces; nullptr
// puts the system's back.
using FileSync = std::optional<FileError> (*)(std::intptr_t handle);
FileSync SetFileSync(FileSync sync);

// Replaces path with a file holding bytes: written beside it, every write checked, put on the
// disk, then renamed over it. Anything short of that leaves the earlier file as it was. A link is
// followed to the file it leads to; a folder, pipe, socket or device is refused untouched.
std::optional<FileError> ReplaceWholeFile(const QString &path, const QByteArray &bytes);

// A file's name as the system gives it (a command's argument), kept whole even where it is not
// UTF-8, as a file named in a Windows-1251 locale is: each byte that is no part of UTF-8 stands as
// a character of its own (U+DC80 to U+DCFF) that the file calls here turn back into that byte.
// Names of any other system are taken as they come.
QString FileNameFromSystem(const QByteArray &bytes);

// Reads a regular file, at most limit + 1 bytes of it, so that a longer file shows as such.
std::optional<FileError> ReadWholeFile(const QString &path, qint64 limit, QByteArray *bytes);

// A regular file read from its start to its end a piece at a time, whatever its size.
class FileReader
{
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // Refuses what is no regular file, as AppendFile::Open does.
    std::optional<FileError> Open(const QString &path);
    // Reads at most size bytes into buffer; got is 0 at the file's end.
    std::optional<FileError> Read(char *buffer, qint64 size, qint64 *got);

private:
    std::intptr_t m_handle = -1;
};

// Holds lines of a list file for one run of the program, so that a second run on the same lines
// (the same file by whatever path) is refused while the first one works them: two runs on one
// row would write its object number into two units. Runs on lines that do not overlap go side by
// side. The file itself is only read: the hold lies far past any end, where neither a spreadsheet
// nor a reader is held up by it, and it goes with the program, however it ends.
class LinesHold
{
public:
    LinesHold() = default;
    ~LinesHold();
    LinesHold(const LinesHold &) = delete;
    LinesHold &operator=(const LinesHold &) = delete;

    // Holds the lines first to last (last 0: to the end); EAGAIN while another run holds any.
    std::optional<FileError> Hold(const QString &path, int first, int last);

private:
    std::intptr_t m_handle = -1;
};

// A write to a pipe nobody reads any more, or past the size limit of files, kills a program by
// default; this program takes them as write errors instead. Call once at start.
void TakeWriteSignalsAsErrors();

} // namespace provision
