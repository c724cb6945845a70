#pragma once

#include "provision/FileIo.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace provisiontest {

// A disk that the test makes fail where it likes, counting what reached it.
class FailingDisk : public provision::AppendFile
{
public:
    struct State
    {
        int syncs = 0;
        // A sync that fails, and a write that stops after this many bytes of the file.
        bool failSync = false;
        qint64 room = -1;
        QByteArray contents;
        // A file that will not shrink; how often the lock was taken, and whether it is held.
        bool failTruncate = false;
        int locks = 0;
        bool locked = false;
    };
    explicit FailingDisk(State &state)
        : m_state(state)
    { }

    std::optional<provision::FileError> Open(const QString &, bool *created) override
    {
        *created = m_state.contents.isEmpty();
        m_open = true;
        return std::nullopt;
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    qint64 Size() const override { return m_state.contents.size(); }
    std::optional<provision::FileError> Write(const QByteArray &bytes, qint64 *written) override
    {
        qint64 taken = bytes.size();
        if (m_state.room >= 0)
            taken = std::min(taken, std::max<qint64>(0, m_state.room - m_state.contents.size()));
        m_state.contents += bytes.left(taken);
        if (written != nullptr)
            *written = taken;
        if (taken < bytes.size())
            return provision::FileError::System(ENOSPC);
        return std::nullopt;
    }
    std::optional<provision::FileError> Sync() override
    {
        ++m_state.syncs;
        if (m_state.failSync)
            return provision::FileError::System(EIO);
        return std::nullopt;
    }
    std::optional<provision::FileError> Truncate(qint64 size) override
    {
        if (m_state.failTruncate)
            return provision::FileError::System(EIO);
        m_state.contents.truncate(size);
        return std::nullopt;
    }
    std::optional<provision::FileError> ReadAt(
        qint64 offset, qint64 size, QByteArray *bytes) override
    {
        *bytes = m_state.contents.mid(offset, size);
        return std::nullopt;
    }
    std::optional<provision::FileError> Lock() override
    {
        ++m_state.locks;
        m_state.locked = true;
        return std::nullopt;
    }
    void Unlock() override { m_state.locked = false; }
    bool StillAt(const QString &) const override { return m_open; }

private:
    State &m_state;
    bool m_open = false;
};

} // namespace provisiontest
