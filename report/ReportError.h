#pragma once

#include <QString>

#include <stdexcept>

namespace report {

// Why a report was not made; what() is the whole Russian message. Each kind is an exit code of
// velris-report of its own, so that a script can tell them apart.
class ReportError : public std::runtime_error
{
public:
    enum class Kind {
        Usage, // 2: the arguments are wrong
        NotARecord, // 3: the record is no record, or cannot be read
        ListMismatch, // 4: the list cannot be read, or is not the record's
        NoUnits, // 5: no unit in the record, or none in the dates asked for
        NotVerified, // 6: a sheet asked for a unit not verified
        NotWritten, // 7: the PDF could not be made or written
        NoDatabase, // 8: the shared database cannot be reached, or refused the user
    };
    ReportError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    { }
    Kind kind() const { return m_kind; }
    int exitCode() const
    {
        switch (m_kind) {
        case Kind::Usage:
            return 2;
        case Kind::NotARecord:
            return 3;
        case Kind::ListMismatch:
            return 4;
        case Kind::NoUnits:
            return 5;
        case Kind::NotVerified:
            return 6;
        case Kind::NotWritten:
            break;
        case Kind::NoDatabase:
            return 8;
        }
        return 7;
    }

private:
    Kind m_kind;
};

} // namespace report
