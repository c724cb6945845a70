#pragma once

#include "Console.h"
#include "provision/Bench.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;

namespace cli {

// How the command line ends, as --help documents it; an interruption ends with 128 + the signal.
enum ExitCode {
    kDone = 0,
    kDiffers = 1,
    kUsage = 2,
    kPortRefused = 3,
    kNoUnit = 4,
    kLineLost = 5,
    kAlreadyDone = 6,
    kNotRecorded = 7,
    kNoDatabase = 8,
    kMayHold = 9,
};

// The port a command names: a COM number as the window counts it, or a device by its path (with
// the number the count gives it, when it does).
struct PortChoice
{
    int comNumber = 0;
    std::string path;
};

// What an answer at a question said.
enum class Reply { Yes, No, Again, Next, Stop };
// The answers a question takes: yes or no ("д", "да", "y", "yes"; "н", "нет", "n", "no"), or
// write again, go on to the next row, stop ("п", "с", "о"; "retry", "skip", "stop"), in any case.
enum class Choices { YesNo, AgainNextStop };
// The reply a typed answer gives; nothing for an answer the question does not take, such as a
// Latin "c" that looks like the "с" of its prompt.
std::optional<Reply> ParseReply(Choices choices, const QString &typed);

// One unit on one port, worked step by step from the command line: a bench, its lines on the
// console, and the event loop turned until each step is done. Every step that can end the job
// early says why on the console and leaves its exit code.
class UnitSession
{
public:
    explicit UnitSession(Console &console);
    ~UnitSession();

    // The exit code of what ended the job early, or of the signal that interrupted it; 0 while
    // it may go on.
    int failure() const { return m_failure; }

    bool Open(const PortChoice &port);
    // Another unit comes to the bench: what it reports first is its own. sameUnit: the unit
    // written last comes again, to be written again.
    void NewUnit(bool sameUnit = false)
    {
        m_bench.NewUnit(sameUnit);
        m_differing.reset();
    }
    // Puts a freshly powered unit into setup mode and reads its report, waiting up to
    // waitSeconds (0: until interrupted). Nothing when no report came.
    std::optional<protocol::TDeviceSettings> AwaitUnit(int waitSeconds);
    // The same, without waiting here: changed is called once the report came or the job ended
    // early; Received has the report then.
    void StartAwait(int waitSeconds);
    bool Awaiting() const { return m_awaiting; }
    const std::optional<protocol::TDeviceSettings> &Received() const { return m_received; }
    // Called when a wait ends, with a report or with the job's end.
    void OnChanged(std::function<void()> changed) { m_changed = std::move(changed); }
    // Called when the adapter goes while a unit is awaited, and when it is back and open again;
    // with back set, the wait does not go on by itself, and the one called starts it anew or
    // ends it with StopAwait.
    void OnAdapter(std::function<void()> away, std::function<void()> back)
    {
        m_away = std::move(away);
        m_back = std::move(back);
    }
    // Ends a wait with no report and no end of the job: nothing is called.
    void StopAwait();
    // The system asked the program to end; said, when say, on the console.
    void Interrupt(int signal, bool say = true);
    // Puts this in front of every line the session says, "COM2: ", when several ports work.
    void SetPrefix(const QString &prefix) { m_prefix = prefix; }
    const QString &Prefix() const { return m_prefix; }
    // Writes the settings; false when they did not leave whole.
    bool Write(const protocol::TDeviceSettings &settings);
    // The same without waiting here: changed is called once they left whole, or once the job
    // ended early (a frame not sent whole ends it, as in Write).
    void StartWrite(const protocol::TDeviceSettings &settings);
    bool Writing() const { return m_writing; }
    // Closes the port, with its log line.
    void Close();
    // Asks the question at the terminal until it gets an answer it takes, saying what it takes
    // after any other; nothing when input ends or the job is interrupted meanwhile (a signal
    // ends the wait for the answer at once).
    std::optional<Reply> Ask(const QString &question, Choices choices);
    // A line of the command's own, said as the bench's are (and kept in the journal). What a
    // question or a wait depends on is a warning: --quiet does not hide it.
    void Say(const QString &line, provision::LineKind kind = provision::LineKind::Progress)
    {
        m_bench.Say(line, kind);
    }

    // While a unit is awaited, a lost adapter is waited for too, within the same wait, and the
    // port opened again when it comes back.
    void FollowAdapter(const seriallink::PortWatcher &watcher);
    // Where the journal goes at the end: the lines and the bytes on the line, as the window's
    // saved log has them.
    void SetJournal(const QString &path) { m_journal = path; }
    // Closes the port (with its line, unless the job ended early) and saves the journal; the
    // exit code, which a journal not saved makes 2 when it was 0.
    int Finish(int code);

    provision::Bench &bench() { return m_bench; }
    provision::UnitWork &work() { return m_bench.work(); }
    // The fields that differed at the last read-back, once one came after a write.
    const std::optional<std::vector<protocol::SettingsField>> &differing() const
    {
        return m_differing;
    }
    // The port as the system names it, "COM3 (/dev/ttyUSB0)"; as it was given while the system
    // gives it no name (it did not open).
    QString PortTitle() const
    {
        const QString title = m_bench.PortTitle();
        return title.isEmpty() ? m_portText : title;
    }
    // The port as the command line gave it.
    void SetPortText(const QString &given) { m_portText = given; }
    QString DevicePath() const { return QString::fromStdString(m_bench.port().DevicePath()); }
    // The object number the unit's work stepped to, once it did.
    const std::optional<QString> &steppedObjectNumber() const { return m_stepped; }

    // Ends the job on this port with code, saying message unless it is empty.
    void Fail(int code, const QString &message);

private:
    // The wait ended, with a report or with the job's end.
    void waitEnded();

    Console &m_console;
    provision::Bench m_bench;
    QEventLoop *m_loop = nullptr;
    std::function<void()> m_changed;
    std::function<void()> m_away;
    std::function<void()> m_back;
    QString m_prefix;
    QString m_portText;
    bool m_awaiting = false;
    bool m_writing = false;
    int m_waitSeconds = 0;
    QElapsedTimer m_waited;
    QTimer m_adapterWait;
    int m_failure = 0;
    std::optional<protocol::TDeviceSettings> m_received;
    std::optional<std::vector<protocol::SettingsField>> m_differing;
    std::optional<QString> m_stepped;
    QString m_journal;
    // Set by FollowAdapter; while a lost adapter is awaited, the wait's end.
    bool m_followAdapter = false;
    bool m_adapterAway = false;
};

} // namespace cli
