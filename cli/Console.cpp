/*
 * Sends a command's results to stdout and what is said to the operator to stderr. Without --json,
 * results go out line by line; with it, they gather in m_object until Conclude() or printObject()
 * prints them. m_lineOpen marks a waiting line or question still open on stderr, which the next
 * message must end first. A failed write to stdout is remembered until Conclude() turns it into
 * the exit code.
 */
#include "Console.h"

#include "provision/Messages.h"

#include <QJsonDocument>

namespace cli {

Console::Console(bool quiet, bool json)
    : m_quiet(quiet)
    , m_json(json)
    , m_terminal(IsTerminal(stderr))
{ }

bool Console::write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The flush makes a full disk or closed pipe show here and not at exit. It stands first in the
    // return, so it runs even after a short write.
    const bool whole = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream)
        == std::size_t(bytes.size());
    return std::fflush(stream) == 0 && whole && !std::ferror(stream);
}

void Console::writeResult(const QString &text)
{
    if (!write(stdout, text))
        m_outputFailed = true;
}

void Console::progress(const QString &line)
{
    if (m_quiet)
        return;
    breakOpenLine();
    write(stderr, line + u'\n');
}

void Console::result(const QString &line)
{
    if (!m_json)
        writeResult(line + u'\n');
}

void Console::error(const QString &line)
{
    m_lastError = line;
    warning(line);
}

void Console::warning(const QString &line)
{
    breakOpenLine();
    write(stderr, line + u'\n');
}

void Console::printObject()
{
    printLine(m_object);
}

void Console::printLine(const QJsonObject &object)
{
    if (m_json)
        writeResult(
            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n');
}

int Console::Conclude(int code)
{
    m_object.insert(QStringLiteral("exitCode"), code);
    // An "error" the command has put into the object itself is kept; the last error said only
    // fills the gap.
    if (code != 0 && !m_lastError.isEmpty() && !m_object.contains(QStringLiteral("error")))
        m_object.insert(QStringLiteral("error"), m_lastError);
    printObject();
    if (!m_outputFailed)
        return code;
    error(provision::ResultsNotWrittenLine());
    // A failure's own code outranks the lost output: 0 becomes 7, but 4 stays 4.
    return code == 0 ? 7 : code;
}

void Console::startWaiting(const QString &line)
{
    m_waiting = line;
    if (m_quiet)
        return;
    if (!m_terminal) {
        write(stderr, line + u'\n');
        return;
    }
    // No line feed: the next \r goes back to the line's start, so secondsWaited() redraws it in
    // place.
    write(stderr, u'\r' + line);
    m_lineOpen = true;
}

void Console::prompt(const QString &question)
{
    breakOpenLine();
    write(stderr, question);
    m_lineOpen = true;
}

void Console::answered()
{
    // The operator's Enter has already moved the terminal to a new line; another break would leave
    // an empty one.
    m_lineOpen = false;
}

bool Console::CanAsk()
{
    return IsTerminal(stdin) && IsTerminal(stderr);
}

void Console::secondsWaited(int seconds)
{
    if (m_quiet || !m_terminal || m_waiting.isEmpty())
        return;
    write(stderr, u'\r' + m_waiting + provision::SecondsWaited(seconds));
    m_lineOpen = true;
}

void Console::stopWaiting()
{
    breakOpenLine();
    m_waiting.clear();
}

void Console::breakOpenLine()
{
    if (!m_lineOpen)
        return;
    write(stderr, QStringLiteral("\n"));
    m_lineOpen = false;
}

} // namespace cli
