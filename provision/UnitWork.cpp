#include "UnitWork.h"

#include "Messages.h"
#include "WhoWorks.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace provision {

namespace {

// How often new settings that hold no row of a shared list look for one come free.
constexpr int kFillMs = 2000;

} // namespace

std::optional<QString> NextObjectNumber(const QString &text, int limit, QString *why)
{
    bool digits = !text.isEmpty();
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits) {
        *why = text.isEmpty() ? ObjectNumberEmpty() : ObjectNumberNotNumber(text);
        return std::nullopt;
    }
    // With a limit of 3, "099" gives "100", while "999" gives "1000", one character too many, and
    // is refused.
    const QString next = QString::number(text.toLongLong() + 1).rightJustified(text.size(), u'0');
    if (next.size() > limit) {
        *why = ObjectNumberLast(text);
        return std::nullopt;
    }
    return next;
}

UnitWork::UnitWork(WorkView &view, std::function<std::unique_ptr<AppendFile>()> recordFile)
    : m_view(view)
    , m_desk(std::make_shared<Desk>(std::move(recordFile)))
{
    m_desk->record.SetLog([this](const QString &line) { m_view.Log(line); });
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(kFillMs);
    QObject::connect(&m_fillTimer, &QTimer::timeout, [this] {
        if (m_current || !SharedList() || !m_desk->list)
            return;
        try {
            if (const auto row = takeNext(0))
                ShowRow(*row);
            else
                noRow();
        } catch (const StoreError &) {
            m_fillTimer.start();
        }
    });
}

UnitWork::~UnitWork()
{
    LeaveSharedList();
    take(std::nullopt);
}

void UnitWork::Share(UnitWork &other)
{
    take(std::nullopt);
    m_desk = other.m_desk;
}

void UnitWork::take(std::optional<int> row)
{
    m_current = row;
    m_desk->rows.Hold(this, row);
    if (row)
        m_noRowWhy.clear();
}

void UnitWork::ReleaseRow()
{
    UnitGone();
    if (m_store && SharedList() && m_current) {
        try {
            m_store->Release(m_desk->sharedName, *m_current);
        } catch (const StoreError &) {
            // Its claim runs out by itself.
        }
    }
    take(std::nullopt);
    m_writtenFromRow = false;
}

void UnitWork::StartRecord(const QString &path)
{
    const int waiting = m_desk->record.Waiting();
    m_desk->record.Start(path);
    m_desk->recordFailing = false;
    m_view.Log(FileDoneLine(FileDone::RecordStarted, path));
    if (m_desk->record.Form() == RecordForm::Plain)
        m_view.Warn(RecordPlainLine(path));
    // Rows an earlier file did not take go into this one, and so do the rows of the list this
    // run wrote and checked while no record was on, with their own times: nothing done before
    // the record began is forgotten at the next start.
    const std::vector<RecordRow> unrecorded = std::exchange(m_desk->unrecorded, {});
    std::optional<QString> error;
    if (unrecorded.empty() && waiting > 0)
        error = m_desk->record.Flush();
    for (const RecordRow &row : unrecorded)
        error = m_desk->record.Add(row);
    if (error)
        recorded(error);
    else if (const int carried = waiting + int(unrecorded.size()); carried > 0)
        m_view.Log(RecordCarriedLine(carried));
    markFromRecord();
}

void UnitWork::LoadList(const QString &path, bool showFirst)
{
    LoadList(ObjectList::Load(path), showFirst);
}

void UnitWork::LoadList(ObjectList list, bool showFirst)
{
    // The unit of the list before is that list's; a shared list is left as its menu item leaves
    // it, and this list works from its own rows.
    UnitGone();
    LeaveSharedList(true);
    m_store.reset();
    m_desk->sharedName.clear();
    m_desk->list = std::move(list);
    m_desk->rows.Clear();
    m_current.reset();
    m_noRowWhy.clear();
    m_writtenFromRow = false;
    m_desk->skipped.clear();
    const QString path = m_desk->list->path();
    m_view.Log(ListLoadedLine(path, m_desk->list->size(), m_desk->list->SkippedRows()));
    for (const QString &line : m_desk->list->DuplicateLines())
        m_view.Warn(line);
    for (const QString &line : m_desk->list->Warnings())
        m_view.Warn(line);
    markFromRecord();
    if (!m_current) {
        if (const auto first = takeNext(0)) {
            if (showFirst)
                ShowRow(*first);
        } else {
            noRow();
        }
    }
    m_view.ListChanged();
}

void UnitWork::CloseList()
{
    if (!m_desk->list)
        return;
    UnitGone();
    LeaveSharedList(true);
    m_desk->list.reset();
    m_desk->sharedName.clear();
    m_desk->rows.Clear();
    m_current.reset();
    m_noRowWhy.clear();
    m_desk->skipped.clear();
    m_view.Log(kListClosedLine);
    m_view.ListChanged();
}

void UnitWork::markFromRecord()
{
    if (!m_desk->list || !m_desk->record.Active())
        return;
    std::vector<RowFromRecord> record;
    RecordSkips skips;
    try {
        const std::vector<ListRow> &rows = m_desk->list->rows();
        record = ReadListRecord(
            m_desk->record.Path(), rows.size(),
            [&rows](std::size_t i) { return std::optional(rows[i].packedValues()); }, &skips);
    } catch (...) {
        // A list whose done rows cannot be known is not worked through from its first row.
        m_desk->list.reset();
        m_desk->sharedName.clear();
        m_desk->rows.Clear();
        m_desk->skipped.clear();
        m_current.reset();
        m_view.ListChanged();
        throw;
    }
    for (const QString &line : skips.Lines())
        m_view.Warn(line);
    m_desk->list->MarkFromRecord(record);
    // The rows the record last has as written with no check after it, or as differing: a unit
    // may hold them, wherever it is now. What this run did to a row stands.
    for (std::size_t i = 0; i < record.size(); ++i) {
        const int index = int(i);
        const bool open = m_desk->rows.Open().count(index) != 0;
        if (record[i].verified) {
            m_desk->rows.SetOpen(index, std::nullopt);
        } else if (!open && record[i].last == RecordResult::Written) {
            m_desk->rows.SetOpen(index, OpenRow {OpenReason::Unchecked, record[i].writtenAt});
        } else if (!open && record[i].last == RecordResult::Differs) {
            m_desk->rows.SetOpen(index, OpenRow {OpenReason::Differs, record[i].writtenAt});
        }
    }
    // The row in the new settings was done in an earlier run, or is open elsewhere and not for
    // this bench: on to the first one that is.
    if (m_current
        && (m_desk->list->rows()[std::size_t(*m_current)].done() || !mayTake(*m_current))) {
        if (const auto next = takeNext(0))
            ShowRow(*next);
        else
            noRow();
    }
    m_view.ListChanged();
}

void UnitWork::ShowRow(int index)
{
    if (!m_desk->list || index < 0 || index >= m_desk->list->size())
        return;
    take(index);
    m_writtenFromRow = false;
    const ListRow &row = m_desk->list->rows()[std::size_t(index)];
    m_view.ChooseNewSettings(row.values());
    m_view.Log(
        ObjectLine(index + 1, m_desk->list->size(), QString::fromStdU16String(row.objectNumber())));
    m_view.ListChanged();
}

std::optional<int> UnitWork::nextRow(int from) const
{
    return m_desk->list->NextNotDone(from, [this](int index) { return !mayTake(index); });
}

bool UnitWork::mayTake(int index) const
{
    // Rows passed over, rows another bench has in its new settings, rows outside the run's lines,
    // open rows not this bench's.
    const UnitWork *holder = m_desk->rows.Holder(index);
    return m_desk->skipped.count(index) == 0 && (holder == nullptr || holder == this)
        && !outsideLines(index) && mayTakeOpen(index);
}

bool UnitWork::mayTakeOpen(int index) const
{
    const auto open = m_desk->rows.Open().find(index);
    if (open == m_desk->rows.Open().end() || open->second.bench == this)
        return true;
    // Another bench's unit holds it: its check may yet come.
    if (open->second.bench != nullptr)
        return false;
    return m_desk->policy != OpenRowPolicy::PassOver;
}

void UnitWork::noRow()
{
    take(std::nullopt);
    m_writtenFromRow = false;
    const ObjectList &list = *m_desk->list;
    int left = 0;
    int elsewhere = 0;
    for (int index = 0; index < list.size(); ++index) {
        if (list.rows()[std::size_t(index)].done() || outsideLines(index))
            continue;
        ++left;
        const UnitWork *holder = m_desk->rows.Holder(index);
        const auto open = m_desk->rows.Open().find(index);
        elsewhere += (holder != nullptr && holder != this)
            || (open != m_desk->rows.Open().end() && open->second.bench != nullptr
                && open->second.bench != this);
    }
    const bool allDone = list.DoneCount() == list.size();
    const QString why = allDone       ? AllDoneLine(list.DoneCount(), list.size())
        : SharedList() && m_storeAway ? NoRowStoreAwayLine()
        : elsewhere > 0 || (SharedList() && m_heldElsewhere) ? NoRowHeldElsewhereLine(left)
                                                             : NoRowPassedOverLine(left);
    // A row that comes free (the database back, another bench gave one back) fills the fields.
    if (m_fillsItself && SharedList())
        m_fillTimer.start();
    // Said once, until a row comes or the reason changes.
    if (why == m_noRowWhy)
        return;
    m_noRowWhy = why;
    if (allDone)
        m_view.Log(why);
    m_view.NoRowToWrite(why);
    m_view.ListChanged();
}

bool UnitWork::outsideLines(int index) const
{
    const int line = m_desk->list->rows()[std::size_t(index)].line;
    return (m_desk->firstLine > 0 && line < m_desk->firstLine)
        || (m_desk->lastLine > 0 && line > m_desk->lastLine);
}

void UnitWork::SetLines(int first, int last)
{
    m_desk->firstLine = first;
    m_desk->lastLine = last;
}

int UnitWork::RowsLeft() const
{
    if (!m_desk->list)
        return 0;
    if (m_store && SharedList()) {
        try {
            const SharedStore::Status status = m_store->ListStatus(m_desk->sharedName);
            return status.left + status.taken + status.failed;
        } catch (const StoreError &) {
            // Away: what this run knows.
        }
    }
    return m_desk->list->size() - m_desk->list->DoneCount();
}

int UnitWork::NotDoneBefore() const
{
    if (!m_desk->list || m_desk->firstLine <= 0)
        return 0;
    int count = 0;
    for (const ListRow &row : m_desk->list->rows())
        count += row.line < m_desk->firstLine && !row.done();
    return count;
}

void UnitWork::StartAt(int index)
{
    if (!m_desk->list)
        return;
    const auto first = takeNext(index);
    if (first && first != m_current)
        ShowRow(*first);
    else if (!first)
        noRow();
}

void UnitWork::SkipRow()
{
    if (!m_current)
        return;
    const int row = *m_current;
    m_desk->skipped.insert(row);
    // Another bench may try it with another unit, once the one that may hold it is accounted for.
    if (m_store && SharedList()) {
        try {
            m_store->Release(m_desk->sharedName, row);
        } catch (const StoreError &) {
            // Its claim runs out by itself.
        }
    }
    if (const auto next = takeNext(row + 1))
        ShowRow(*next);
    else
        noRow();
}

void UnitWork::PassOverOpenRow()
{
    if (!m_current)
        return;
    m_view.Warn(OpenRowPassed(*m_current));
    SkipRow();
}

QString UnitWork::OpenRowPassed(int index) const
{
    const ListRow &row = m_desk->list->rows()[std::size_t(index)];
    const auto open = m_desk->rows.Open().find(index);
    const bool differs
        = open != m_desk->rows.Open().end() && open->second.reason == OpenReason::Differs;
    const QDateTime at = open != m_desk->rows.Open().end() ? open->second.at : QDateTime();
    return OpenRowPassedLine(row.line, QString::fromStdU16String(row.objectNumber()), differs, at);
}

std::vector<int> UnitWork::OpenRowsLeft() const
{
    std::vector<int> rows;
    if (!m_desk->list)
        return rows;
    for (const auto &[index, open] : m_desk->rows.Open()) {
        if (!m_desk->list->rows()[std::size_t(index)].done() && !outsideLines(index))
            rows.push_back(index);
    }
    return rows;
}

bool UnitWork::ConfirmRow() const
{
    return !m_current || m_desk->rows.Confirm(this, *m_current);
}

std::vector<UnitWork::Question> UnitWork::BeforeWrite(
    const std::optional<protocol::TDeviceSettings> &report, bool reported) const
{
    std::vector<Question> asked;
    if (!m_desk->list || !m_current)
        return asked;
    const ObjectList &list = *m_desk->list;
    const ListRow &row = list.rows()[std::size_t(*m_current)];
    const QString object = QString::fromStdU16String(row.objectNumber());
    if (!report || !reported) {
        asked.push_back({Question::Kind::NotReported, NotReportedQuestion(row.line),
            NotWrittenNotReportedLine()});
    } else if (const auto done = list.DoneElsewhere(*report, *m_current)) {
        const ListRow &doneRow = list.rows()[std::size_t(*done)];
        const QString doneObject = QString::fromStdU16String(doneRow.objectNumber());
        asked.push_back(
            {Question::Kind::DoneUnit, OverwriteDoneQuestion(doneObject, doneRow.line, row.line),
                NotWrittenDoneLine(doneObject, doneRow.line)});
    }
    const auto open = m_desk->rows.Open().find(*m_current);
    if (open != m_desk->rows.Open().end() && open->second.bench != this
        && m_desk->policy != OpenRowPolicy::Take) {
        asked.push_back({Question::Kind::OpenRow,
            OpenRowQuestion(
                row.line, object, open->second.reason == OpenReason::Differs, open->second.at),
            OpenRowPassed(*m_current)});
    }
    return asked;
}

std::optional<int> UnitWork::RowToWrite() const
{
    if (!m_desk->list || !m_current || m_desk->skipped.count(*m_current) != 0
        || m_desk->list->rows()[std::size_t(*m_current)].done() || outsideLines(*m_current))
        return std::nullopt;
    return m_current;
}

UnitWork::Seen UnitWork::UnitReported(const protocol::TDeviceSettings &report, const QString &port)
{
    Seen seen;
    if (!m_desk->list)
        return seen;
    const ObjectList &list = *m_desk->list;
    // The unit holds all five values of an open row: it is the unit that held it, and this
    // report its check. A row another bench's unit holds open waits for that bench's check.
    for (const auto &[index, open] : m_desk->rows.Open()) {
        const ListRow &row = list.rows()[std::size_t(index)];
        if (row.done() || row.values() != report || (open.bench != nullptr && open.bench != this))
            continue;
        RecordRow checked = rowOf(port);
        checked.before.reset();
        checked.list = SharedList() ? m_desk->sharedName : list.path();
        checked.line = row.line;
        checked.values = row.values();
        checked.readBack = report;
        checked.result = RecordResult::Verified;
        const int completed = index;
        m_view.Log(OpenRowCheckedLine(row.line, QString::fromStdU16String(row.objectNumber())));
        recorded(addRow(checked));
        if (m_unitRow == completed) {
            m_unitRow.reset();
            m_unitReport.reset();
        }
        rowVerified(completed);
        seen.completed = completed;
        return seen;
    }
    // Neither the values it reported at its check nor a row's: another unit is on the bench.
    if (m_unitRow && m_unitReport != report)
        UnitGone();
    seen.doneElsewhere = list.DoneElsewhere(report, m_current.value_or(-1));
    if (seen.doneElsewhere) {
        m_view.Warn(AlreadyWrittenLine(QString::fromStdU16String(report.objectNumber),
            list.rows()[std::size_t(*seen.doneElsewhere)].line));
    }
    return seen;
}

void UnitWork::UnitGone(bool sameUnit)
{
    // The check that was to follow no longer comes.
    m_written.reset();
    m_writtenFromRow = false;
    if (sameUnit || !m_unitRow)
        return;
    const int index = *m_unitRow;
    m_unitRow.reset();
    m_unitReport.reset();
    if (!m_desk->list)
        return;
    const auto open = m_desk->rows.Open().find(index);
    if (open == m_desk->rows.Open().end() || open->second.bench != this)
        return;
    OpenRow left = open->second;
    left.bench = nullptr;
    m_desk->rows.SetOpen(index, left);
    m_view.Warn(SetAsideText(index));
    m_view.UnitSetAside(index);
    m_view.ListChanged();
}

QString UnitWork::SetAsideText(int index) const
{
    const ListRow &row = m_desk->list->rows()[std::size_t(index)];
    const auto open = m_desk->rows.Open().find(index);
    return SetAsideLine(QString::fromStdU16String(row.objectNumber()), row.line,
        open != m_desk->rows.Open().end() && open->second.reason == OpenReason::Differs);
}

void UnitWork::HoldRecord()
{
    if (const auto error = m_desk->record.HoldForRun())
        throw std::runtime_error(error->toStdString());
}

void UnitWork::StopRecord()
{
    // The tip, for keeping elsewhere: rows cut from the record's end show against it.
    if (m_desk->record.Written() > 0 && !m_desk->record.Tip().isEmpty())
        m_view.Log(RecordTipLine(m_desk->record.Path(), m_desk->record.Tip()));
    m_desk->record.Stop();
    m_desk->recordFailing = false;
    m_view.Log(kRecordStoppedLine);
}

void UnitWork::Written(const protocol::TDeviceSettings &written, const QString &port,
    const std::optional<protocol::TDeviceSettings> &before)
{
    const QDateTime at = QDateTime::currentDateTime();
    // A unit taken from another site keeps a trace: its old number is said, and recorded.
    if (before && !before->objectNumber.empty() && before->objectNumber != kFactoryObjectNumber
        && before->objectNumber != written.objectNumber
        && !(m_desk->list && m_desk->list->DoneElsewhere(*before, m_current.value_or(-1)))) {
        m_view.Warn(ReprogrammedLine(QString::fromStdU16String(before->objectNumber),
            QString::fromStdU16String(written.objectNumber)));
    }
    m_written = written;
    m_writeBefore = before;
    m_writtenFromRow = m_current.has_value();
    RecordRow row = rowOf(port);
    row.values = written;
    recorded(addRow(row));
    // Another frame into the unit that held an open row: whether it holds this one now or is
    // another unit, nobody knows where the open row's number is.
    const bool rowsFrame = m_current
        && m_desk->list->rows()[std::size_t(*m_current)].values() == written
        && !m_desk->list->rows()[std::size_t(*m_current)].done();
    if (m_unitRow && (!rowsFrame || m_unitRow != m_current)) {
        const auto open = m_desk->rows.Open().find(*m_unitRow);
        if (open != m_desk->rows.Open().end() && open->second.bench == this) {
            OpenRow left = open->second;
            left.bench = nullptr;
            m_desk->rows.SetOpen(*m_unitRow, left);
        }
        m_unitRow.reset();
        m_unitReport.reset();
    }
    // From now on a unit may hold the row: this bench's, until its check.
    if (rowsFrame) {
        m_desk->list->SetState(*m_current, RowState::Written);
        m_desk->rows.SetOpen(*m_current, OpenRow {OpenReason::Unchecked, at, this});
        m_unitRow = m_current;
        m_unitReport.reset();
        m_view.ListChanged();
    }
}

void UnitWork::ReadBack(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing, const QString &port)
{
    RecordRow row = rowOf(port);
    // The row keeps the values meant; what came back is in its result.
    row.values = m_written.value_or(reported);
    row.valuesReadBack = !m_written && !differing.empty();
    row.readBack = reported;
    row.differing = differing;
    row.result = differing.empty() ? RecordResult::Verified : RecordResult::Differs;
    m_written.reset();
    const std::optional<QString> error = addRow(row);
    // A read-back that differs is what the operator must act on; so is a match the record did
    // not take, which says so in its own line.
    if (differing.empty() && error)
        m_view.Warn(ReadBackNotRecordedLine(*error));
    else if (differing.empty())
        m_view.Log(ReadBackLine(differing));
    else
        m_view.Warn(ReadBackLine(differing));
    recorded(error, differing.empty());
    if (!m_current) {
        if (differing.empty() && m_stepObjectNumber && !m_desk->list)
            m_stepFailed = !StepObjectNumber();
        return;
    }
    // The read-back of a unit written from another row, or before the list came.
    if (!m_writtenFromRow)
        return;
    // A read-back that differs keeps the row for the unit on the bench, which may hold its
    // number.
    const int index = *m_current;
    const bool rowWritten = m_desk->list->rows()[std::size_t(index)].values() == reported;
    if (!differing.empty()) {
        if (!m_desk->list->rows()[std::size_t(index)].done()) {
            m_desk->list->SetState(index, RowState::Differs);
            const auto open = m_desk->rows.Open().find(index);
            if (open != m_desk->rows.Open().end() && open->second.bench == this) {
                m_desk->rows.SetOpen(index, OpenRow {OpenReason::Differs, open->second.at, this});
                m_unitRow = index;
                m_unitReport = reported;
            }
        }
        m_view.RowChecked(index);
        m_view.ListChanged();
        return;
    }
    if (!rowWritten) {
        // The fields were edited: the unit holds what they held, not the row.
        m_view.RowChecked(index);
        m_view.ListChanged();
        return;
    }
    m_unitRow.reset();
    m_unitReport.reset();
    rowVerified(index);
}

void UnitWork::rowVerified(int index)
{
    m_desk->list->SetState(index, RowState::Verified);
    m_desk->rows.SetOpen(index, std::nullopt);
    m_view.RowChecked(index);
    // The next row: after this one, or the first left above it.
    if (m_current == index) {
        if (const auto next = takeNext(index + 1); next && *next != index)
            ShowRow(*next);
        else if (!next)
            noRow();
    }
    m_view.ListChanged();
}

RecordRow UnitWork::rowOf(const QString &port) const
{
    RecordRow row = RecordRow::Now();
    row.port = port;
    row.pc = ComputerName();
    row.before = m_writeBefore;
    const bool shared = m_store && SharedList();
    row.operatorName = shared ? m_store->identity().operatorName : m_desk->operatorName;
    if (m_desk->list && m_current && m_writtenFromRow) {
        row.list = shared ? m_desk->sharedName : m_desk->list->path();
        row.line = m_desk->list->rows()[std::size_t(*m_current)].line;
    }
    return row;
}

std::optional<QString> UnitWork::addRow(const RecordRow &row)
{
    if (m_store && SharedList())
        addSharedRow(row);
    if (!m_desk->record.Active()) {
        if (row.line > 0)
            m_desk->unrecorded.push_back(row);
        return std::nullopt;
    }
    return m_desk->record.Add(row);
}

void UnitWork::addSharedRow(const RecordRow &row)
{
    ++m_sharedRows;
    if (const auto error = m_store->AddRecord(row, m_desk->sharedName)) {
        // Said once until the database takes rows again; the rows wait in the store meanwhile.
        if (!m_storeFailing)
            m_view.Warn(SharedRowWaitingLine(*error, m_store->Waiting()));
        m_storeFailing = true;
        return;
    }
    if (m_storeFailing)
        m_view.Log(SharedRowsSentLine());
    m_storeFailing = false;
}

void UnitWork::LoadSharedList(
    std::shared_ptr<SharedStore> store, const QString &name, bool showFirst)
{
    ObjectList list = store->List(name);
    UnitGone();
    LeaveSharedList();
    m_store = std::move(store);
    m_desk->list = std::move(list);
    m_desk->sharedName = name;
    m_desk->rows.Clear();
    m_current.reset();
    m_noRowWhy.clear();
    m_writtenFromRow = false;
    m_desk->skipped.clear();
    m_view.Log(SharedListLoadedLine(name, m_store->address().ToString(), m_desk->list->size()));
    markFromRecord();
    UseStore(m_store);
    // Benches sharing it take their rows themselves.
    if (!m_current && showFirst) {
        if (const auto first = takeNext(0))
            ShowRow(*first);
        else
            noRow();
    }
    m_view.ListChanged();
}

void UnitWork::UseStore(std::shared_ptr<SharedStore> store)
{
    m_store = std::move(store);
    m_heartbeat.disconnect();
    // Well inside the time after which a silent bench's claims are free again.
    m_heartbeat.setInterval(std::max(1000, m_store->timing().claimSeconds * 1000 / 3));
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this] {
        try {
            m_store->Heartbeat();
            m_store->Flush();
        } catch (const StoreError &) {
            // Said when a row is taken or recorded; the next beat tries again.
        }
    });
    m_heartbeat.start();
}

std::optional<int> UnitWork::takeNext(int from)
{
    if (!m_store || !SharedList())
        return nextRow(from);
    std::vector<int> passOver(m_desk->skipped.begin(), m_desk->skipped.end());
    // Rows outside the run's lines, rows the CSV record that is on says were verified (the
    // database may not know of them yet), and open rows not this bench's to take.
    for (int index = 0; index < m_desk->list->size(); ++index) {
        if (outsideLines(index) || m_desk->list->rows()[std::size_t(index)].done()
            || !mayTakeOpen(index))
            passOver.push_back(index);
    }
    try {
        const std::optional<SharedStore::Claim> claim
            = m_store->ClaimNext(m_desk->sharedName, passOver);
        if (m_storeAway) {
            m_view.Log(StoreBackLine());
            // What waited for the connection goes in first, in its order.
            if (!m_store->Flush() && m_storeFailing) {
                m_view.Log(SharedRowsSentLine());
                m_storeFailing = false;
            }
        }
        m_storeAway = false;
        m_heldElsewhere = false;
        if (!claim || claim->index < 0 || claim->index >= m_desk->list->size()) {
            m_heldElsewhere = m_store->ListStatus(m_desk->sharedName).taken > 0;
            return std::nullopt;
        }
        return claim->index;
    } catch (const StoreError &error) {
        if (!error.connectionLost())
            throw;
        if (!m_storeAway)
            m_view.Warn(StoreAwayLine(QString::fromUtf8(error.what())));
        m_storeAway = true;
        return std::nullopt;
    }
}

void UnitWork::LeaveSharedList(bool sayTip)
{
    if (!m_store)
        return;
    m_heartbeat.stop();
    m_fillTimer.stop();
    try {
        m_store->Flush();
        m_store->ReleaseAll();
        if (sayTip && m_sharedRows > 0 && SharedList())
            m_view.Log(
                SharedRecordTipLine(m_desk->sharedName, m_store->RecordTip(m_desk->sharedName)));
    } catch (const StoreError &) {
        // Claims run out by themselves; rows still waiting are said below.
    }
    m_sharedRows = 0;
    if (const int waiting = m_store->Waiting(); waiting > 0) {
        if (m_desk->record.Active()) {
            // Every row went into the CSV record as it came: it holds them already.
            m_store->ForgetWaiting();
            m_view.Warn(SharedRowsKeptLine(waiting, m_desk->record.Path()));
        } else {
            m_view.Warn(SharedRowsLostLine(waiting));
            m_desk->rowsLost += waiting;
        }
    }
    m_store.reset();
}

void UnitWork::recorded(const std::optional<QString> &error, bool said)
{
    if (!error) {
        m_desk->recordFailing = false;
        return;
    }
    const QString line = FileNotDone(FileTask::AddToRecord, *error);
    if (!said)
        m_view.Warn(line);
    if (m_desk->recordFailing)
        return;
    m_desk->recordFailing = true;
    m_view.Alert(line);
}

bool UnitWork::StepObjectNumber()
{
    const int limit = static_cast<int>(protocol::FieldSize(protocol::SettingsField::ObjectNumber));
    QString why;
    if (const auto next = NextObjectNumber(m_view.ObjectNumber(), limit, &why)) {
        m_view.SetObjectNumber(*next);
        return true;
    }
    m_view.Warn(NotSteppedLine(why));
    return false;
}

} // namespace provision
