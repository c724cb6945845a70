// velris-cli batch: the units of a list of objects, on one port or on several at once.
#include "Batch.h"

#include "CommandLine.h"
#include "Commands.h"
#include "Texts.h"
#include "provision/FileIo.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/QuitSignals.h"
#include "provision/WhoWorks.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>

namespace cli {

using protocol::SettingsField;
using protocol::TDeviceSettings;

namespace {

// How often a port asks the shared database again for a row while it is away.
constexpr int kStoreRetryMs = 2000;
// How often one row is written into a unit whose read-back keeps differing.
constexpr int kMostWrites = 3;

// Where a port stands in its round: a unit awaited, its row written and power awaited for all,
// its check awaited, a question waiting for the terminal; waiting for the shared database or for a
// row another bench holds; idle with no row to take, its adapter away (its row given back), or
// stopped.
enum class Step {
    Idle,
    AwaitStore,
    AwaitUnit,
    Asking,
    Writing,
    Written,
    AwaitCheck,
    Away,
    Stopped
};

struct Port
{
    explicit Port(UnitSession *working)
        : session(working)
    { }

    UnitSession *session;
    Step step = Step::Idle;
    // What the unit on the bench reported before it was written.
    std::optional<TDeviceSettings> current;
    int code = kDone;
    // The row the port wrote last, and how often in a row: a unit that never matches is written
    // kMostWrites times at most.
    std::optional<int> writtenRow;
    int writes = 0;
    // The unit that differed comes again, to be written again.
    bool again = false;
    int verified = 0;
    int failed = 0;
    int skipped = 0;
    // While the shared database is away: when the port gives up waiting for it.
    QDeadlineTimer storeDeadline;
};

// The question a port waits to ask, one at a time at the terminal: a unit written from another
// row, a check that differed, a row a unit elsewhere may hold.
enum class Question { Overwrite, Mismatch, OpenRow };

// A JSON line of a unit and the row written into it: the row, its line and object number, what
// was written, and its state now.
QJsonObject unitLine(const provision::ObjectList &list, int row)
{
    const provision::ListRow &listed = list.rows()[std::size_t(row)];
    return {{QStringLiteral("row"), row + 1}, {QStringLiteral("rows"), list.size()},
        {QStringLiteral("line"), listed.line},
        {QStringLiteral("object"), QString::fromStdU16String(listed.objectNumber())},
        {QStringLiteral("written"), SettingsObject(listed.values())},
        {QStringLiteral("state"), provision::RowStateText(int(listed.state))}};
}

// The rows a unit may hold, left at the end: passed over, each said and on a JSON line of its own.
void sayOpenRows(Console &console, const provision::UnitWork &work)
{
    const std::vector<int> open = work.OpenRowsLeft();
    if (open.empty())
        return;
    console.warning(provision::OpenRowsPassedLine(int(open.size())));
    for (const int row : open) {
        console.warning(work.OpenRowPassed(row));
        QJsonObject line = unitLine(*work.List(), row);
        line.insert(
            QStringLiteral("writtenAt"), work.OpenRowsNow().at(row).at.toString(Qt::ISODate));
        line.insert(QStringLiteral("verified"), false);
        line.insert(QStringLiteral("passedOver"), true);
        console.printLine(line);
    }
}

class BatchRun
{
public:
    BatchRun(
        const std::vector<UnitSession *> &sessions, Console &console, const BatchOptions &options)
        : m_console(console)
        , m_options(options)
    {
        for (UnitSession *session : sessions)
            m_ports.emplace_back(session);
    }

    int Run();

private:
    provision::UnitWork &work(Port &port) { return port.session->work(); }
    // The port takes the row its new settings hold, or another no port holds, and awaits its
    // unit; idle when there is none.
    void takeRow(Port &port);
    // A wait of the port ended: with a report, or with the port's end.
    void waitEnded(Port &port);
    void unitCame(Port &port);
    // The row goes into the unit on the bench, once a row a unit elsewhere may hold is accounted
    // for: asked at a terminal, else passed over, the next row going into the same unit.
    void writeOrAsk(Port &port);
    void write(Port &port);
    void checkCame(Port &port);
    void rowChecked(Port &port, int row);
    // Once every port still working has written its row: one line asks for power again, and each
    // written port awaits its check.
    void powerAgain();
    void ask(Port &port, Question question);
    void answer(Port &port, Question question);
    void stop(Port &port, int code);
    // A unit left holding an open row (the rules said to set it aside): its JSON line.
    void setAside(Port &port, int row);
    // A row no record took: no port takes a new row, so that a resume has little to do again.
    void recordFailing();
    // A unit that keeps differing is written kMostWrites times at most: false, and the port
    // stopped as at a mismatch, past that.
    bool mayWriteAgain(Port &port);
    // The port's adapter went while its unit was awaited: its row goes to a port that works, and
    // the port takes one again if its adapter comes back within its wait.
    void away(Port &port);
    void back(Port &port);
    // The end comes once no port holds a row.
    void settle();
    int exitCode() const;
    // A port's own exit code, as the run's is made of them.
    static int portCode(const Port &port);
    void sayTotals();

    Console &m_console;
    const BatchOptions &m_options;
    std::vector<Port> m_ports;
    QEventLoop m_loop;
    bool m_asking = false;
    std::deque<std::pair<Port *, Question>> m_questions;
    int m_signal = 0;
};

int BatchRun::Run()
{
    std::vector<QMetaObject::Connection> connections;
    for (Port &port : m_ports) {
        port.session->OnChanged([this, &port] { waitEnded(port); });
        if (m_ports.size() > 1)
            port.session->OnAdapter([this, &port] { away(port); }, [this, &port] { back(port); });
        connections.push_back(QObject::connect(&port.session->bench(),
            &provision::Bench::rowChecked, [this, &port](int row) { rowChecked(port, row); }));
        connections.push_back(QObject::connect(&port.session->bench(),
            &provision::Bench::unitSetAside, [this, &port](int row) { setAside(port, row); }));
    }
    const auto unhook = qScopeGuard([&] {
        for (Port &port : m_ports) {
            port.session->OnChanged(nullptr);
            port.session->OnAdapter(nullptr, nullptr);
        }
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    });
    // A port that did not open gives its row back at once.
    for (Port &port : m_ports) {
        if (port.session->failure() != 0) {
            port.step = Step::Stopped;
            port.code = port.session->failure();
            work(port).ReleaseRow();
        }
    }
    for (Port &port : m_ports) {
        if (port.step == Step::Idle)
            takeRow(port);
    }
    if (std::any_of(m_ports.begin(), m_ports.end(),
            [](const Port &p) { return p.step != Step::Idle && p.step != Step::Stopped; }))
        m_loop.exec();
    int code = exitCode();
    // Rows passed over because a unit may hold them are rows not done, with a code of their own.
    if (code == kDone && !work(m_ports.front()).OpenRowsLeft().empty())
        code = kMayHold;
    if (m_signal == 0)
        sayOpenRows(m_console, work(m_ports.front()));
    sayTotals();
    return code;
}

void BatchRun::takeRow(Port &port)
{
    provision::UnitWork &portWork = work(port);
    if (!portWork.RowToWrite())
        portWork.StartAt(0);
    // The shared database away: no row is taken until it is back, within the port's wait. Rows
    // other benches hold may come free when one of them stops: looked for again meanwhile.
    const bool away = portWork.StoreAway();
    if (!portWork.RowToWrite() && (away || portWork.RowsHeldElsewhere()) && m_signal == 0) {
        if (port.step != Step::AwaitStore) {
            port.step = Step::AwaitStore;
            port.storeDeadline = m_options.waitSeconds > 0
                ? QDeadlineTimer(m_options.waitSeconds * 1000)
                : QDeadlineTimer(QDeadlineTimer::Forever);
        }
        if (!away)
            port.storeDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        if (port.storeDeadline.hasExpired()) {
            stop(port, kNoDatabase);
            return;
        }
        QTimer::singleShot(kStoreRetryMs, &port.session->bench(), [this, &port] {
            if (port.step == Step::AwaitStore)
                takeRow(port);
        });
        return;
    }
    if (!portWork.RowToWrite() || m_signal != 0) {
        port.step = Step::Idle;
        port.session->StopAwait();
        // The others' line no longer waits for this port.
        powerAgain();
        settle();
        return;
    }
    port.current.reset();
    // The unit that differed is written again: its power again, for it to answer.
    if (port.again) {
        if (m_ports.size() == 1)
            port.session->Say(kPowerAgainToRewrite, provision::LineKind::Warning);
        else
            m_console.warning(port.session->Prefix() + kPowerAgainToRewrite);
    }
    port.session->NewUnit(port.again);
    port.again = false;
    port.step = Step::AwaitUnit;
    port.session->StartAwait(m_options.waitSeconds);
}

void BatchRun::waitEnded(Port &port)
{
    if (port.session->failure() != 0) {
        stop(port, port.session->failure());
        return;
    }
    if (port.step == Step::AwaitUnit) {
        unitCame(port);
    } else if (port.step == Step::Writing && !port.session->Writing()) {
        port.step = Step::Written;
        powerAgain();
    } else if (port.step == Step::AwaitCheck) {
        checkCame(port);
    }
}

void BatchRun::unitCame(Port &port)
{
    port.current = port.session->Received();
    const QString prefix = port.session->Prefix();
    for (const SettingsField field : protocol::kSettingsFields) {
        m_console.result(prefix
            + provision::ValueLine(
                field, QString::fromStdU16String(protocol::FieldText(*port.current, field))));
    }
    // The unit holds a row a unit may have held unchecked: its report was that row's check, and it
    // is done; the next unit takes the port's row.
    if (port.session->bench().Completed()) {
        ++port.verified;
        takeRow(port);
        return;
    }
    if (port.session->bench().DoneElsewhere() && !m_options.overwriteDone) {
        if (!m_options.person) {
            stop(port, kAlreadyDone);
            return;
        }
        ask(port, Question::Overwrite);
        return;
    }
    writeOrAsk(port);
}

void BatchRun::writeOrAsk(Port &port)
{
    provision::UnitWork &portWork = work(port);
    while (portWork.RowToWrite()) {
        const std::vector<provision::UnitWork::Question> asked
            = portWork.BeforeWrite(port.current, true);
        const bool open = std::any_of(asked.begin(), asked.end(), [](const auto &question) {
            return question.kind == provision::UnitWork::Question::Kind::OpenRow;
        });
        if (!open)
            break;
        if (m_options.person) {
            ask(port, Question::OpenRow);
            return;
        }
        portWork.PassOverOpenRow();
    }
    write(port);
}

void BatchRun::write(Port &port)
{
    const std::optional<int> row = work(port).RowToWrite();
    if (!row) {
        takeRow(port);
        return;
    }
    // A row no record took stops every port: none writes one more unit.
    if (work(port).RowsNotRecorded() > 0) {
        stop(port, kNotRecorded);
        return;
    }
    port.writes = port.writtenRow == row ? port.writes + 1 : 1;
    port.writtenRow = row;
    // The frame goes out while the other ports go on: their frames share the line's time.
    port.step = Step::Writing;
    port.session->StartWrite(work(port).List()->rows()[std::size_t(*row)].values());
}

void BatchRun::powerAgain()
{
    // Interrupted, nobody is asked for anything more.
    if (m_signal != 0)
        return;
    QStringList written;
    for (const Port &port : m_ports) {
        // A port still to write its row holds the others' line back, within its own wait; so does
        // one still checking the unit of the round before, which writes its next row after: one
        // line a round, for every port.
        if (port.step == Step::AwaitUnit || port.step == Step::Asking || port.step == Step::Writing
            || port.step == Step::AwaitCheck)
            return;
        if (port.step == Step::Written)
            written << port.session->PortTitle();
    }
    if (written.isEmpty())
        return;
    if (m_ports.size() == 1)
        m_ports.front().session->Say(provision::kPowerAgainLine, provision::LineKind::Warning);
    else
        m_console.warning(provision::PowerAgainLine(written));
    for (Port &port : m_ports) {
        if (port.step == Step::Written) {
            port.step = Step::AwaitCheck;
            port.session->StartAwait(m_options.waitSeconds);
        }
    }
}

void BatchRun::rowChecked(Port &port, int checked)
{
    const provision::ObjectList &list = *work(port).List();
    const provision::ListRow &listed = list.rows()[std::size_t(checked)];
    const QString object = QString::fromStdU16String(listed.objectNumber());
    const QString state = provision::RowStateText(int(listed.state));
    m_console.result(port.session->Prefix()
        + provision::BatchLine(checked + 1, list.size(), listed.line, object, state));
    QJsonArray names;
    for (const SettingsField field :
        port.session->differing().value_or(std::vector<SettingsField> {}))
        names << provision::FieldName(field);
    QJsonObject line = unitLine(list, checked);
    line.insert(QStringLiteral("port"), port.session->PortTitle());
    line.insert(
        QStringLiteral("current"), SettingsObject(port.current.value_or(TDeviceSettings {})));
    line.insert(QStringLiteral("verified"), names.isEmpty());
    line.insert(QStringLiteral("differing"), names);
    m_console.printLine(line);
}

void BatchRun::checkCame(Port &port)
{
    // The check's own row said so already; what it costs is said at the end (exit 7).
    if (work(port).RowsNotRecorded() > 0) {
        if (port.session->differing() && port.session->differing()->empty())
            ++port.verified;
        stop(port, kNotRecorded);
        recordFailing();
        return;
    }
    if (!port.session->differing()) {
        // A report with no write before it to compare with: the line was reset under the check.
        stop(port, kLineLost);
        return;
    }
    if (port.session->differing()->empty()) {
        ++port.verified;
        takeRow(port);
        return;
    }
    if (m_options.person) {
        ask(port, Question::Mismatch);
        return;
    }
    port.step = Step::Asking;
    switch (m_options.onMismatch) {
    case OnMismatch::Stop:
        ++port.failed;
        stop(port, kDiffers);
        return;
    case OnMismatch::Skip:
        ++port.failed;
        ++port.skipped;
        work(port).SkipRow();
        break;
    case OnMismatch::Retry:
        if (!mayWriteAgain(port))
            return;
        port.again = true;
        break;
    }
    takeRow(port);
}

bool BatchRun::mayWriteAgain(Port &port)
{
    if (port.writes < kMostWrites)
        return true;
    m_console.error(port.session->Prefix() + kWrittenTooOften.arg(kMostWrites));
    ++port.failed;
    stop(port, kDiffers);
    return false;
}

void BatchRun::ask(Port &port, Question question)
{
    port.step = Step::Asking;
    m_questions.emplace_back(&port, question);
    // Asked one at a time: the other ports go on meanwhile, their questions after this one.
    if (m_asking)
        return;
    m_asking = true;
    while (!m_questions.empty()) {
        const auto [asked, what] = m_questions.front();
        m_questions.pop_front();
        if (asked->step == Step::Asking)
            answer(*asked, what);
    }
    m_asking = false;
}

void BatchRun::answer(Port &port, Question question)
{
    if (question == Question::OpenRow) {
        const std::vector<provision::UnitWork::Question> asked
            = work(port).BeforeWrite(port.current, true);
        const auto open = std::find_if(asked.begin(), asked.end(), [](const auto &question) {
            return question.kind == provision::UnitWork::Question::Kind::OpenRow;
        });
        if (open == asked.end()) {
            writeOrAsk(port);
            return;
        }
        const std::optional<Reply> reply
            = port.session->Ask(open->text + QStringLiteral(" [д/н] "), Choices::YesNo);
        if (port.session->failure() != 0) {
            stop(port, port.session->failure());
            return;
        }
        if (reply == Reply::Yes) {
            write(port);
            return;
        }
        // No, or no answer at all: passed over; the next row goes into the unit on the bench.
        work(port).PassOverOpenRow();
        writeOrAsk(port);
        return;
    }
    if (question == Question::Overwrite) {
        const std::optional<int> row = work(port).RowToWrite();
        const int line = row ? work(port).List()->rows()[std::size_t(*row)].line : 0;
        const std::optional<Reply> reply
            = port.session->Ask(kOverwriteQuestion.arg(line), Choices::YesNo);
        if (reply != Reply::Yes) {
            stop(port, port.session->failure() != 0 ? port.session->failure() : kAlreadyDone);
            return;
        }
        writeOrAsk(port);
        return;
    }
    const std::optional<Reply> reply = port.session->Ask(kMismatchQuestion, Choices::AgainNextStop);
    if (port.session->failure() != 0) {
        stop(port, port.session->failure());
        return;
    }
    if (reply == Reply::Again) {
        if (mayWriteAgain(port)) {
            port.again = true;
            takeRow(port);
        }
        return;
    }
    ++port.failed;
    if (reply == Reply::Next) {
        ++port.skipped;
        work(port).SkipRow();
        takeRow(port);
        return;
    }
    stop(port, kDiffers);
}

void BatchRun::stop(Port &port, int code)
{
    if (port.step == Step::Stopped)
        return;
    port.step = Step::Stopped;
    port.code = code;
    // An interruption stops every port between steps.
    if (code >= 128)
        m_signal = code - 128;
    // Its row goes back to the list, for a port that goes on.
    work(port).ReleaseRow();
    if (m_ports.size() > 1 && port.session->failure() == 0)
        port.session->Close();
    if (m_signal == 0) {
        for (Port &other : m_ports) {
            if (other.step == Step::Idle || other.step == Step::AwaitStore)
                takeRow(other);
        }
    }
    powerAgain();
    settle();
}

void BatchRun::setAside(Port &port, int row)
{
    QJsonObject line = unitLine(*work(port).List(), row);
    line.insert(QStringLiteral("port"), port.session->PortTitle());
    line.insert(QStringLiteral("verified"), false);
    line.insert(QStringLiteral("setAside"), true);
    m_console.printLine(line);
}

void BatchRun::recordFailing()
{
    if (work(m_ports.front()).RowsNotRecorded() == 0)
        return;
    for (Port &port : m_ports) {
        if (port.step == Step::AwaitUnit || port.step == Step::Idle
            || port.step == Step::AwaitStore) {
            port.session->StopAwait();
            stop(port, kNotRecorded);
        }
    }
}

void BatchRun::away(Port &port)
{
    if (port.step == Step::Stopped || port.step == Step::Away)
        return;
    port.step = Step::Away;
    port.code = kLineLost;
    work(port).ReleaseRow();
    for (Port &other : m_ports) {
        if ((other.step == Step::Idle || other.step == Step::AwaitStore) && m_signal == 0)
            takeRow(other);
    }
    powerAgain();
    settle();
}

void BatchRun::back(Port &port)
{
    if (port.step != Step::Away)
        return;
    port.code = kDone;
    takeRow(port);
}

void BatchRun::settle()
{
    // A port whose adapter is away holds no row: the run does not wait for it.
    if (std::all_of(m_ports.begin(), m_ports.end(), [](const Port &p) {
            return p.step == Step::Idle || p.step == Step::Away || p.step == Step::Stopped;
        }))
        m_loop.quit();
}

int BatchRun::exitCode() const
{
    if (m_signal != 0)
        return 128 + m_signal;
    int code = kDone;
    for (const Port &port : m_ports)
        code = std::max(code, portCode(port));
    return code;
}

int BatchRun::portCode(const Port &port)
{
    // Rows passed over are rows not written.
    return port.code == kDone && port.skipped > 0 ? int(kDiffers) : port.code;
}

void BatchRun::sayTotals()
{
    const int left = work(m_ports.front()).RowsLeft();
    int verified = 0, failed = 0, skipped = 0;
    QJsonArray ports;
    for (const Port &port : m_ports) {
        verified += port.verified;
        failed += port.failed;
        skipped += port.skipped;
        ports << QJsonObject {{QStringLiteral("port"), port.session->PortTitle()},
            {QStringLiteral("verified"), port.verified}, {QStringLiteral("failed"), port.failed},
            {QStringLiteral("skipped"), port.skipped},
            {QStringLiteral("exitCode"), portCode(port)}};
    }
    if (m_signal == 0 && skipped > 0 && m_ports.size() == 1)
        m_ports.front().session->Say(kSkippedRows.arg(skipped));
    // Interrupted, the program's last word is that.
    if (m_signal == 0 && m_ports.size() > 1) {
        for (const Port &port : m_ports) {
            m_console.progress(port.session->Prefix()
                + provision::BatchTotalsLine(port.verified, port.failed, port.skipped, -1));
        }
    }
    if (m_signal == 0)
        m_console.progress(provision::BatchTotalsLine(verified, failed, skipped, left));
    // The closing JSON line, with the exit code: the command concludes it.
    QJsonObject &totals = m_console.object();
    totals.insert(QStringLiteral("verified"), verified);
    totals.insert(QStringLiteral("failed"), failed);
    totals.insert(QStringLiteral("skipped"), skipped);
    totals.insert(QStringLiteral("left"), left);
    totals.insert(QStringLiteral("mayHold"), int(work(m_ports.front()).OpenRowsLeft().size()));
    totals.insert(QStringLiteral("ports"), ports);
}

// The device a port names, to tell two names of one device apart.
QString deviceOf(const PortChoice &choice)
{
    const std::string path = !choice.path.empty()
        ? choice.path
        : seriallink::PortNaming().DevicePath(choice.comNumber).value_or(std::string());
    if (path.empty())
        return QStringLiteral("COM%1").arg(choice.comNumber);
    const QFileInfo info(QString::fromStdString(path));
    return info.exists() ? info.canonicalFilePath() : QString::fromStdString(path);
}

} // namespace

int RunBatch(const std::vector<UnitSession *> &ports, Console &console, const BatchOptions &options)
{
    BatchRun run(ports, console, options);
    return run.Run();
}

int BatchUnits(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("batch"), kBatchDescription, true, true);
    line.add(kWait);
    line.add(kJournal);
    const QCommandLineOption listOption(QStringLiteral("list"), kListHelp, kFileValue);
    const QCommandLineOption record(QStringLiteral("record"), kRecordHelp, kFileValue);
    const QCommandLineOption fromRow(QStringLiteral("from-row"), kFromRowHelp, kRowValue);
    const QCommandLineOption toRow(QStringLiteral("to-row"), kToRowHelp, kRowValue);
    const QCommandLineOption onMismatch(
        QStringLiteral("on-mismatch"), kOnMismatchHelp, kActionValue, QStringLiteral("stop"));
    const QCommandLineOption overwriteDone(QStringLiteral("overwrite-done"), kOverwriteDoneHelp);
    const QCommandLineOption rewriteUnchecked(
        QStringLiteral("rewrite-unchecked"), kRewriteUncheckedHelp);
    const QCommandLineOption allowRepeated(
        QStringLiteral("allow-repeated-objects"), kAllowRepeatedHelp);
    const QCommandLineOption db(QStringLiteral("db"), kDbHelp, kUrlValue);
    const QCommandLineOption operatorName(QStringLiteral("operator"), kOperatorHelp, kNameValue);
    const QCommandLineOption claimTimeout(QStringLiteral("claim-timeout"), kClaimTimeoutHelp,
        kSecondsValue, QString::number(provision::SharedStore::Timing().claimSeconds));
    for (const QCommandLineOption *option : {&listOption, &record, &fromRow, &toRow, &onMismatch,
             &overwriteDone, &rewriteUnchecked, &allowRepeated, &db, &operatorName, &claimTimeout})
        line.add(*option);
    if (const auto code = line.parse(arguments))
        return *code;
    if (const auto code = CheckJournal(line, {line.value(listOption), line.value(record)}))
        return *code;
    if (line.isSet(kJournal) && line.ports().size() > 1)
        return line.usage(kJournalOnePort);
    if (!line.isSet(listOption))
        return line.usage(kNoList);
    const std::map<QString, OnMismatch> actions {{QStringLiteral("stop"), OnMismatch::Stop},
        {QStringLiteral("skip"), OnMismatch::Skip}, {QStringLiteral("retry"), OnMismatch::Retry}};
    const auto action = actions.find(line.value(onMismatch));
    if (action == actions.end())
        return line.usage(kBadOnMismatch);
    bool claimNumber = false;
    const int claimSeconds = line.value(claimTimeout).toInt(&claimNumber);
    if (!claimNumber || claimSeconds < 1)
        return line.usage(kBadClaimTimeout);

    // Each port once, by whatever name.
    std::vector<PortChoice> choices;
    std::map<QString, QString> named;
    for (const QString &text : line.ports()) {
        QString error;
        const std::optional<PortChoice> choice = ChoosePort(text, &error);
        if (!choice)
            return line.usage(error);
        const QString device = deviceOf(*choice);
        if (const auto earlier = named.find(device); earlier != named.end())
            return line.usage(earlier->second == text ? kPortTwice.arg(text)
                                                      : kOnePortTwice.arg(earlier->second, text));
        named.emplace(device, text);
        choices.push_back(*choice);
    }
    Console console(line.isSet(kQuiet), line.isSet(kJson));

    std::vector<std::unique_ptr<UnitSession>> sessions;
    for (std::size_t i = 0; i < choices.size(); ++i)
        sessions.push_back(std::make_unique<UnitSession>(console));
    // Said once, for the run: every port stops. A unit left unchecked is named first, to be set
    // aside: the run's last word is that it was interrupted.
    const auto quit = provision::QuitOnSignals([&](int signal) {
        for (const auto &session : sessions)
            session->work().UnitGone();
        if (sessions.size() > 1 && std::all_of(sessions.begin(), sessions.end(), [](const auto &s) {
                return s->failure() < 128;
            }))
            console.error(provision::kInterruptedLine);
        for (std::size_t i = 0; i < sessions.size(); ++i)
            sessions[i]->Interrupt(signal, sessions.size() == 1);
    });
    UnitSession &first = *sessions.front();
    provision::UnitWork &work = first.work();
    // A row a unit elsewhere may hold: asked at a terminal, written unasked when told so, else
    // passed over.
    work.SetOpenRowPolicy(line.isSet(rewriteUnchecked) ? provision::OpenRowPolicy::Take
            : Console::CanAsk()                        ? provision::OpenRowPolicy::Ask
                                                       : provision::OpenRowPolicy::PassOver);
    // With several ports each takes its row itself, its port in front of the line; with a range
    // of lines the first row is taken once the range is known.
    const bool showFirst = sessions.size() == 1 && !line.isSet(fromRow) && !line.isSet(toRow);
    // With the shared database, each port is a bench of its own there.
    std::vector<std::shared_ptr<provision::SharedStore>> stores;
    if (line.isSet(operatorName))
        work.SetOperator(line.value(operatorName));
    try {
        // The record first: the rows it says are done are passed over.
        if (line.isSet(record)) {
            work.StartRecord(line.value(record));
            work.HoldRecord();
        }
        if (line.isSet(db)) {
            const provision::StoreAddress address = provision::StoreAddress::Parse(line.value(db));
            const QString pc = provision::ComputerName();
            const QString who
                = line.isSet(operatorName) ? line.value(operatorName) : provision::SystemUserName();
            for (std::size_t i = 0; i < choices.size(); ++i) {
                const QString bench = provision::BenchName(pc, line.ports()[qsizetype(i)]);
                provision::SharedStore::Timing timing;
                timing.claimSeconds = claimSeconds;
                stores.push_back(std::make_shared<provision::SharedStore>(
                    address, provision::SharedStore::Identity {who, pc, bench}, timing));
                stores.back()->Open();
            }
            work.LoadSharedList(stores.front(), line.value(listOption), showFirst);
        } else {
            work.LoadList(line.value(listOption), showFirst);
        }
    } catch (const provision::StoreError &e) {
        console.error(QString::fromUtf8(e.what()));
        return console.Conclude(e.connectionLost() || e.kind() == provision::StoreError::Kind::Login
                ? kNoDatabase
                : kUsage);
    } catch (const std::runtime_error &e) {
        return Refused(console, e);
    }
    // One object number, one unit: a list that gives one number to two rows is the centre's to
    // confirm.
    if (!line.isSet(db) && !line.isSet(allowRepeated) && !work.List()->DuplicateLines().isEmpty()) {
        console.error(provision::RepeatedObjectsNotLoaded(work.List()->DuplicateLines()));
        return console.Conclude(kUsage);
    }
    // Without a record nothing says which rows are done once the run stops.
    if (!line.isSet(record) && !line.isSet(db))
        console.warning(provision::NoRecordLine());
    // Columns a spreadsheet may have changed are named at load; a person says whether to go on.
    if (!work.List()->Warnings().isEmpty() && Console::CanAsk()
        && first.Ask(kSuspectListQuestion, Choices::YesNo) != Reply::Yes) {
        console.error(kListNotWorked);
        return console.Conclude(first.failure() != 0 ? first.failure() : kUsage);
    }
    // The rows of the file's lines --from-row to --to-row, as every message counts lines.
    if (line.isSet(fromRow) || line.isSet(toRow)) {
        const provision::ObjectList &list = *work.List();
        const int lastLine = list.size() > 0 ? list.rows().back().line : 0;
        bool number = true;
        const int firstLine = line.isSet(fromRow) ? line.value(fromRow).toInt(&number) : 0;
        if (!number || (line.isSet(fromRow) && (firstLine < 1 || firstLine > lastLine)))
            return line.usage(kBadFromRow.arg(line.value(fromRow)));
        const int lastOne = line.isSet(toRow) ? line.value(toRow).toInt(&number) : 0;
        if (!number || (line.isSet(toRow) && lastOne < std::max(firstLine, 1)))
            return line.usage(kBadToRow);
        work.SetLines(firstLine, lastOne);
        if (const int before = work.NotDoneBefore(); before > 0)
            first.Say(kNotDoneBefore.arg(firstLine).arg(before));
        if (sessions.size() == 1 && !work.RowToWrite())
            work.StartAt(0);
    }
    // One list, one run: a second run on the lines of a list file that this one works is refused
    // before any port opens; runs on lines apart go side by side.
    provision::LinesHold linesHold;
    if (!line.isSet(db)) {
        const int firstLine = line.isSet(fromRow) ? line.value(fromRow).toInt() : 1;
        const int lastLine = line.isSet(toRow) ? line.value(toRow).toInt() : 0;
        if (const auto error = linesHold.Hold(line.value(listOption), firstLine, lastLine)) {
            console.error(error->kind == provision::FileError::Kind::System && error->code == EAGAIN
                    ? provision::ListLinesHeldLine(line.value(listOption))
                    : provision::ListNotLoaded(
                        provision::FileErrorText(*error), line.value(listOption)));
            return console.Conclude(kUsage);
        }
    }
    // A list with nothing left to do needs no port; rows a unit may hold are passed over, said.
    if (sessions.size() == 1 ? !work.RowToWrite() && !work.StoreAway()
                             : work.List()->DoneCount() == work.List()->size()) {
        if (const std::vector<int> open = work.OpenRowsLeft(); !open.empty()) {
            sayOpenRows(console, work);
            console.object().insert(QStringLiteral("mayHold"), int(open.size()));
            return console.Conclude(kMayHold);
        }
        return console.Conclude(kDone);
    }

    // A lost adapter that comes back while a unit is awaited is opened again.
    seriallink::PortWatcher watcher {seriallink::PortNaming()};
    std::vector<UnitSession *> ports;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        UnitSession &session = *sessions[i];
        if (i > 0) {
            session.work().Share(work);
            if (!stores.empty())
                session.work().UseStore(stores[i]);
        }
        if (line.isSet(kJournal))
            session.SetJournal(line.value(kJournal));
        session.FollowAdapter(watcher);
        ports.push_back(&session);
    }
    watcher.Start();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        UnitSession &session = *sessions[i];
        // Each line of a port begins with the port as given.
        session.SetPortText(line.ports()[qsizetype(i)]);
        if (sessions.size() > 1)
            session.SetPrefix(line.ports()[qsizetype(i)] + QStringLiteral(": "));
        session.Open(choices[i]);
    }
    if (std::all_of(sessions.begin(), sessions.end(),
            [](const std::unique_ptr<UnitSession> &s) { return s->failure() != 0; }))
        return console.Conclude(sessions.front()->Finish(sessions.front()->failure()));
    BatchOptions options;
    options.waitSeconds = line.waitSeconds();
    options.onMismatch = action->second;
    options.overwriteDone = line.isSet(overwriteDone);
    options.person = Console::CanAsk();
    int code = RunBatch(ports, console, options);
    // What the shared database still owes goes back, or into the CSV record, while all listen.
    for (const std::unique_ptr<UnitSession> &session : sessions)
        session->work().LeaveSharedList();
    ShowTips(
        console, work, stores.empty() ? nullptr : stores.front().get(), line.value(listOption));
    for (const std::unique_ptr<UnitSession> &session : sessions)
        code = session->Finish(code);
    // A row no record took makes the run's code 7, whatever else it did; the rows owed are
    // printed as the record's rows, for the operator to add.
    if (NoteNotRecorded(console, work) && code < 128)
        code = std::max(code, int(kNotRecorded));
    return console.Conclude(code);
}

} // namespace cli
