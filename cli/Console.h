#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace cli {

// Where the command line writes: progress to stderr, so that stdout holds the results alone
// (lines, or with --json one JSON object); errors to stderr always. Text is UTF-8 everywhere.
class Console
{
public:
    Console(bool quiet, bool json);

    // Text for stdout as it stands: the help and the version. Qt's own showHelp() would put it
    // in a message box on Windows whenever no console is attached, as under a scheduler.
    static void Print(const QString &text) { write(stdout, text); }

    bool json() const { return m_json; }

    // A step of the work, as the window logs it; not with --quiet.
    void progress(const QString &line);
    // A result line; with --json the result goes into the object instead.
    void result(const QString &line);
    void error(const QString &line);
    // A warning or a request to the operator: on stderr whatever --quiet says, but no error.
    void warning(const QString &line);
    QJsonObject &object() { return m_object; }
    // Prints the object, with --json.
    void printObject();
    // Prints one object a line, with --json: JSON Lines.
    void printLine(const QJsonObject &object);
    // The end of a command: with --json the object, its exitCode and, where there was one, the
    // error's words. Returns the exit code, which results that could not be written to stdout
    // make 7 when it was 0.
    int Conclude(int code);
    // Whether a result could not be written to stdout (a full disk, a closed pipe).
    bool OutputFailed() const { return m_outputFailed; }

    // The wait for a unit. On a terminal one line redrawn in place with the seconds passed,
    // elsewhere the line once.
    void startWaiting(const QString &line);
    // A question on stderr, its answer to follow on the same line; answered() once the answer's
    // Enter has ended the line. Unanswered (input ended, Ctrl+C), the next line starts afresh.
    void prompt(const QString &question);
    void answered();
    // Whether a person is there to answer: both stdin and stderr are terminals.
    static bool CanAsk();
    void secondsWaited(int seconds);
    void stopWaiting();

private:
    // Ends the waiting line or an unanswered question where it stands, so that another line can
    // follow it.
    void breakOpenLine();
    // False when the stream did not take all of it.
    static bool write(std::FILE *stream, const QString &text);
    void writeResult(const QString &text);

    bool m_quiet;
    bool m_json;
    bool m_terminal;
    QString m_waiting;
    bool m_lineOpen = false;
    QJsonObject m_object;
    // The last error said, for --json.
    QString m_lastError;
    bool m_outputFailed = false;
};

// One file per system: whether a stream is a terminal (a console), the console set to show
// UTF-8, and lines read from stdin: whether one can be read within timeoutMs, and the line, or
// nothing at the input's end.
bool IsTerminal(std::FILE *stream);
// The program's arguments, a file's name kept whole where it is not UTF-8 (a Windows-1251 name
// on Linux), which QCoreApplication's would not keep.
QStringList SystemArguments(int argc, char **argv);
void UseUtf8Console();
bool InputReady(int timeoutMs);
std::optional<QString> ReadInputLine();

} // namespace cli
