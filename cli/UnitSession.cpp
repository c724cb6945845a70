#include "UnitSession.h"

#include "Texts.h"
#include "provision/Messages.h"
#include "provision/QuitSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

namespace cli {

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
    QObject::connect(&m_bench, &Bench::said, [this](const QString &line, provision::LineKind kind) {
        if (kind == provision::LineKind::Progress)
            m_console.progress(line);
        else
            m_console.error(line);
    });
    // The window's line goes on about its button; here the next step is said by the command.
    QObject::connect(
        &m_bench, &Bench::written, [this] { m_bench.Say(provision::kSettingsSentLine); });
    QObject::connect(&m_bench, &Bench::reported, [this](const protocol::TDeviceSettings &settings) {
        m_received = settings;
        if (m_loop != nullptr)
            m_loop->quit();
    });
    QObject::connect(&m_bench, &Bench::checked,
        [this](const protocol::TDeviceSettings &, const std::vector<protocol::SettingsField> &d) {
            m_differing = d;
        });
    QObject::connect(
        &m_bench, &Bench::newSettingsChosen, [this](const protocol::TDeviceSettings &settings) {
            m_stepped = QString::fromStdU16String(settings.objectNumber);
        });
    QObject::connect(
        &m_bench, &Bench::secondWaited, [this](int seconds) { m_console.secondsWaited(seconds); });
    QObject::connect(&m_bench, &Bench::waitRanOut,
        [this](int seconds) { fail(kNoUnit, provision::NoUnitLine(seconds)); });
    QObject::connect(&m_bench, &Bench::portLost, [this](const seriallink::PortError &error) {
        if (!m_followAdapter || m_loop == nullptr) {
            fail(kLineLost, provision::PortErrorText(error));
            return;
        }
        // The wait goes on for the adapter.
        m_adapterAway = true;
        m_console.error(provision::PortErrorText(error));
    });
    QObject::connect(&m_bench, &Bench::failed,
        [this](std::exception_ptr error) { fail(kLineLost, provision::ErrorText(error)); });
    m_signals = provision::QuitOnSignals(
        [this](int signal) { fail(128 + signal, provision::kInterruptedLine); });
}

UnitSession::~UnitSession() = default;

void UnitSession::fail(int code, const QString &message)
{
    if (m_failure != 0)
        return;
    m_failure = code;
    m_bench.StopWaiting();
    m_bench.SayCounted();
    if (!message.isEmpty())
        m_console.error(message);
    if (m_loop != nullptr)
        m_loop->quit();
}

bool UnitSession::Open(const PortChoice &choice)
{
    m_bench.SetDevicePath(choice.path);
    try {
        m_bench.OpenOrClose(choice.comNumber);
    } catch (const seriallink::PortError &) {
        // Said by the bench, as the window logs it.
        fail(kPortRefused, QString());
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
        m_console.error(QString::fromUtf8(e.what()));
        return code == kDone ? kUsage : code;
    }
    return code;
}

std::optional<Reply> UnitSession::Ask(const QString &question, Choices choices)
{
    m_bench.SayCounted();
    m_console.prompt(question);
    // The event loop turns meanwhile, so that a signal still ends the job.
    while (m_failure == 0) {
        if (!InputReady(100)) {
            QCoreApplication::processEvents();
            continue;
        }
        const std::optional<QString> read = ReadInputLine();
        if (!read || m_failure != 0)
            return std::nullopt;
        m_console.answered();
        if (const std::optional<Reply> reply = ParseReply(choices, *read))
            return reply;
        m_console.error(choices == Choices::YesNo ? kYesNoHint : kMismatchHint);
        m_console.prompt(question);
    }
    return std::nullopt;
}

std::optional<QChar> UnitSession::Ask(const QString &question)
{
    const std::optional<Reply> reply
        = Ask(question, question == kMismatchQuestion ? Choices::AgainNextStop : Choices::YesNo);
    if (!reply)
        return std::nullopt;
    switch (*reply) {
    case Reply::Yes:
        return kYes;
    case Reply::No:
        return u'н';
    case Reply::Again:
        return kRetry;
    case Reply::Next:
        return kSkip;
    case Reply::Stop:
        break;
    }
    return u'о';
}

std::optional<protocol::TDeviceSettings> UnitSession::AwaitUnit(int waitSeconds)
{
    if (m_failure != 0)
        return std::nullopt;
    m_received.reset();
    QEventLoop loop;
    m_loop = &loop;
    const auto done = qScopeGuard([this] {
        m_loop = nullptr;
        m_bench.StopWaiting();
        m_console.stopWaiting();
    });
    try {
        m_bench.AwaitUnit(waitSeconds);
    } catch (const std::exception &) {
        fail(kLineLost, provision::ErrorText(std::current_exception()));
        return std::nullopt;
    }
    m_console.startWaiting(provision::WaitingLine(PortTitle()));

    // A lost adapter is awaited within the same wait: once it is back, the wait goes on for the
    // seconds left.
    QElapsedTimer waited;
    waited.start();
    QTimer adapterWait;
    QMetaObject::Connection reopened;
    if (m_followAdapter) {
        reopened = QObject::connect(
            &m_bench, &provision::Bench::portStateChanged, [&](seriallink::PortState state) {
                if (state != seriallink::PortState::Open || !m_adapterAway)
                    return;
                m_adapterAway = false;
                const int left = waitSeconds == 0
                    ? 0
                    : std::max(1, waitSeconds - int(waited.elapsed() / 1000));
                QTimer::singleShot(0, &loop, [&, left] {
                    try {
                        m_bench.AwaitUnit(left);
                    } catch (const std::exception &) {
                        fail(kLineLost, provision::ErrorText(std::current_exception()));
                    }
                });
            });
        if (waitSeconds > 0) {
            adapterWait.setSingleShot(true);
            QObject::connect(&adapterWait, &QTimer::timeout, [&] {
                if (m_adapterAway)
                    fail(kLineLost, QString());
            });
            adapterWait.start(waitSeconds * 1000);
        }
    }
    const auto unfollow = qScopeGuard([&] { QObject::disconnect(reopened); });
    if (m_failure == 0 && !m_received)
        loop.exec();
    return m_received;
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
        fail(kLineLost, provision::ErrorText(std::current_exception()));
        return false;
    }
    return m_failure == 0;
}

} // namespace cli
