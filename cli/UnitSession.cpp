/*
 * Drives one bench through opening a port, awaiting a unit's report, writing settings and closing,
 * and turns the bench's signals into console lines and one exit code. The constructor wires those
 * signals; the steps then only start work and look at the state the handlers leave. A wait or
 * write can block its caller or be started and later announced through the changed callback.
 * Failures caught here go through Fail, whose first code sticks: later waits, writes and questions
 * then do nothing, and Finish leaves the port without a closing line.
 */
#include "UnitSession.h"

#include "Texts.h"
#include "provision/Messages.h"
#include "provision/QuitSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

namespace cli {

// Compares whole words after trimming and lowering, so " Да " gives Yes while "yes please" gives
// nothing. An empty line matches no word either, which makes Ask put the question again.
std::optional<Reply> ParseReply(Choices choices, const QString &typed)
{
    const QString answer = typed.trimmed().toLower();
    const auto is = [&](std::initializer_list<const char16_t *> words) {
        for (const char16_t *word : words) {
            if (answer == QStringView(word))
                return true;
        }
        return false;
    };
    if (choices == Choices::YesNo) {
        if (is({u"д", u"да", u"y", u"yes"}))
            return Reply::Yes;
        if (is({u"н", u"нет", u"n", u"no"}))
            return Reply::No;
        return std::nullopt;
    }
    if (is({u"п", u"retry"}))
        return Reply::Again;
    if (is({u"с", u"skip"}))
        return Reply::Next;
    if (is({u"о", u"stop"}))
        return Reply::Stop;
    return std::nullopt;
}

UnitSession::UnitSession(Console &console)
    : m_console(console)
{
    using provision::Bench;
    // The prefix is read when a line arrives, not when the handler is connected, so SetPrefix
    // works at any time after construction.
    QObject::connect(&m_bench, &Bench::said, [this](const QString &line, provision::LineKind kind) {
        if (kind == provision::LineKind::Progress)
            m_console.progress(m_prefix + line);
        else if (kind == provision::LineKind::Warning)
            m_console.warning(m_prefix + line);
        else
            m_console.error(m_prefix + line);
    });
    // The window's line goes on about its button; here the next step is said by the command.
    QObject::connect(&m_bench, &Bench::written, [this] {
        m_bench.Say(provision::kSettingsSentLine);
        // Once the bench has recorded the write.
        if (m_writing) {
            // Set only by StartWrite, so a blocking Write passes here without calling the changed
            // callback.
            m_writing = false;
            QTimer::singleShot(0, &m_bench, [this] {
                // If the job failed before this ran, Fail has already called the callback; the
                // check avoids a second call.
                if (m_changed && m_failure == 0)
                    m_changed();
            });
        }
    });
    QObject::connect(&m_bench, &Bench::reported, [this](const protocol::TDeviceSettings &settings) {
        m_received = settings;
        // Once the bench is through with the report: a read-back is compared after it is shown.
        QTimer::singleShot(0, &m_bench, [this] {
            // By this turn the wait may have been stopped or ended, and waitEnded clears the flag,
            // so two queued reports end it only once.
            if (m_awaiting && m_received)
                waitEnded();
        });
    });
    QObject::connect(&m_bench, &Bench::checked,
        [this](const protocol::TDeviceSettings &, const std::vector<protocol::SettingsField> &d) {
            m_differing = d;
        });
    QObject::connect(
        &m_bench, &Bench::newSettingsChosen, [this](const protocol::TDeviceSettings &settings) {
            m_stepped = QString::fromStdU16String(settings.objectNumber);
        });
    QObject::connect(&m_bench, &Bench::secondWaited, [this](int seconds) {
        if (m_prefix.isEmpty())
            m_console.secondsWaited(seconds);
    });
    QObject::connect(&m_bench, &Bench::waitRanOut,
        [this](int seconds) { Fail(kNoUnit, m_prefix + provision::NoUnitLine(seconds)); });
    QObject::connect(&m_bench, &Bench::portLost, [this](const seriallink::PortError &error) {
        // Losing the port ends the job unless FollowAdapter was called and a wait is running; a
        // loss during a write is final.
        if (!m_followAdapter || !m_awaiting) {
            Fail(kLineLost, m_prefix + provision::PortErrorText(error));
            return;
        }
        // The wait goes on for the adapter, within its time.
        m_adapterAway = true;
        m_console.error(m_prefix + provision::PortErrorText(error));
        // The adapter gets only what is left of the wait: with 60 seconds asked and 25300 ms gone,
        // the timer runs 34700 ms. A wait of 0 has no limit, so no timer is started.
        if (m_waitSeconds > 0)
            m_adapterWait.start(std::max(0, m_waitSeconds * 1000 - int(m_waited.elapsed())));
        if (m_away)
            m_away();
    });
    // Once the lost adapter is back, the wait goes on for the seconds left.
    QObject::connect(&m_bench, &Bench::portStateChanged, [this](seriallink::PortState state) {
        // An ordinary first opening also arrives here; only a return after a loss during a wait
        // goes further.
        if (state != seriallink::PortState::Open || !m_adapterAway || !m_awaiting)
            return;
        m_adapterAway = false;
        m_adapterWait.stop();
        // At least 1, because 0 would mean waiting without end. Elapsed time is cut to whole
        // seconds: 60 asked and 25.3 gone leaves 35.
        const int left
            = m_waitSeconds == 0 ? 0 : std::max(1, m_waitSeconds - int(m_waited.elapsed() / 1000));
        QTimer::singleShot(0, &m_bench, [this, left] {
            if (!m_awaiting || m_failure != 0)
                return;
            // The wait still counts as running here, so the callback has to start it anew or call
            // StopAwait.
            if (m_back) {
                m_back();
                return;
            }
            try {
                m_bench.AwaitUnit(left);
            } catch (const std::exception &) {
                Fail(kLineLost, m_prefix + provision::ErrorText(std::current_exception()));
            }
        });
    });
    m_adapterWait.setSingleShot(true);
    QObject::connect(&m_adapterWait, &QTimer::timeout, [this] {
        // The message is empty because the loss was already put on the console when the port went.
        if (m_adapterAway)
            Fail(kLineLost, QString());
    });
    QObject::connect(&m_bench, &Bench::failed, [this](std::exception_ptr error) {
        Fail(kLineLost, m_prefix + provision::ErrorText(error));
    });
}

UnitSession::~UnitSession() = default;

// The first failure wins, so an interruption during a wait keeps its code even if port errors
// follow. The code is stored before any callback runs, so callbacks already see it in failure().
void UnitSession::Fail(int code, const QString &message)
{
    if (m_failure != 0)
        return;
    m_failure = code;
    m_writing = false;
    m_bench.StopWaiting();
    m_bench.SayCounted();
    if (!message.isEmpty())
        m_console.error(message);
    // waitEnded calls the changed callback itself; the other branch covers a failure outside a
    // wait, such as during a write, so it is called once either way.
    if (m_awaiting)
        waitEnded();
    else if (m_changed)
        m_changed();
}

void UnitSession::Interrupt(int signal, bool say)
{
    // Signal 2, for example, gives exit code 130.
    Fail(128 + signal, say ? provision::kInterruptedLine : QString());
}

void UnitSession::StopAwait()
{
    if (!m_awaiting)
        return;
    // With the flag down, a report or adapter return already queued is ignored.
    m_awaiting = false;
    m_adapterAway = false;
    m_adapterWait.stop();
    m_bench.StopWaiting();
}

void UnitSession::waitEnded()
{
    m_awaiting = false;
    m_adapterWait.stop();
    m_bench.StopWaiting();
    if (m_prefix.isEmpty())
        m_console.stopWaiting();
    // Set only while AwaitUnit blocks; a wait begun by StartAwait has no loop to quit.
    if (m_loop != nullptr)
        m_loop->quit();
    if (m_changed)
        m_changed();
}

bool UnitSession::Open(const PortChoice &choice)
{
    m_bench.SetDevicePath(choice.path);
    try {
        m_bench.OpenOrClose(choice.comNumber);
    } catch (const seriallink::PortError &) {
        // Said by the bench, as the window logs it.
        Fail(kPortRefused, QString());
        return false;
    }
    return m_failure == 0;
}

void UnitSession::FollowAdapter(const seriallink::PortWatcher &watcher)
{
    m_followAdapter = true;
    m_bench.Follow(watcher);
}

void UnitSession::Close()
{
    // The same bench call opens and closes, so it is made only for an active port.
    if (m_bench.port().Active())
        m_bench.OpenOrClose(m_bench.port().ComNumber());
}

int UnitSession::Finish(int code)
{
    m_bench.SayCounted();
    // A job that ended early has said its last: the port goes without a line.
    if (m_failure == 0)
        Close();
    if (m_journal.isEmpty())
        return code;
    try {
        m_bench.supportLog().Save(m_journal);
    } catch (const std::runtime_error &e) {
        m_console.error(m_prefix + QString::fromUtf8(e.what()));
        // Only success is replaced: 0 becomes 2, while an earlier result such as 4 is kept.
        return code == kDone ? kUsage : code;
    }
    return code;
}

std::optional<Reply> UnitSession::Ask(const QString &question, Choices choices)
{
    m_bench.SayCounted();
    m_console.prompt(m_prefix + question);
    // The event loop turns meanwhile, so that a signal still ends the job.
    while (m_failure == 0) {
        if (!InputReady(100)) {
            QCoreApplication::processEvents();
            continue;
        }
        const std::optional<QString> read = ReadInputLine();
        // An answer read after the job has failed is dropped rather than acted on.
        if (!read || m_failure != 0)
            return std::nullopt;
        m_console.answered();
        if (const std::optional<Reply> reply = ParseReply(choices, *read))
            return reply;
        m_console.error(m_prefix + (choices == Choices::YesNo ? kYesNoHint : kMismatchHint));
        m_console.prompt(m_prefix + question);
    }
    return std::nullopt;
}

void UnitSession::StartAwait(int waitSeconds)
{
    // Cleared even when the job has already failed, so Received never shows an earlier unit's
    // report.
    m_received.reset();
    if (m_failure != 0) {
        if (m_changed)
            m_changed();
        return;
    }
    // Set before the bench starts, so that a failure thrown there still ends through waitEnded.
    m_awaiting = true;
    m_waitSeconds = waitSeconds;
    m_waited.start();
    try {
        m_bench.AwaitUnit(waitSeconds);
    } catch (const std::exception &) {
        Fail(kLineLost, m_prefix + provision::ErrorText(std::current_exception()));
        return;
    }
    if (m_prefix.isEmpty())
        m_console.startWaiting(provision::WaitingLine(PortTitle()));
    else
        m_console.progress(m_prefix + provision::WaitingLine(PortTitle()));
}

std::optional<protocol::TDeviceSettings> UnitSession::AwaitUnit(int waitSeconds)
{
    QEventLoop loop;
    m_loop = &loop;
    const auto done = qScopeGuard([this] { m_loop = nullptr; });
    StartAwait(waitSeconds);
    // StartAwait may have failed already, and a quit sent before exec has no effect, so entering
    // the loop then would hang.
    if (m_awaiting)
        loop.exec();
    return m_failure == 0 ? m_received : std::nullopt;
}

void UnitSession::StartWrite(const protocol::TDeviceSettings &settings)
{
    if (m_failure != 0) {
        if (m_changed)
            m_changed();
        return;
    }
    m_differing.reset();
    m_bench.SetNewSettings(settings);
    // Raised before the call so that Fail or the written handler can clear it, even from within
    // StartWrite.
    m_writing = true;
    try {
        m_bench.StartWrite();
    } catch (const std::exception &) {
        Fail(kLineLost, m_prefix + provision::ErrorText(std::current_exception()));
    }
}

bool UnitSession::Write(const protocol::TDeviceSettings &settings)
{
    if (m_failure != 0)
        return false;
    m_differing.reset();
    m_bench.SetNewSettings(settings);
    try {
        m_bench.WriteSettings();
    } catch (const std::exception &) {
        // A frame that did not leave in time, or a device gone while it went.
        Fail(kLineLost, m_prefix + provision::ErrorText(std::current_exception()));
        return false;
    }
    return m_failure == 0;
}

} // namespace cli
