#include "UnitWork.h"

#include "Messages.h"
#include "WhoWorks.h"

#include <algorithm>
#include <stdexcept>

namespace provision {

std::optional<QString> NextObjectNumber(const QString &text, int limit, QString *why)
{
    bool digits = !text.isEmpty();
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits) {
        *why = text.isEmpty() ? ObjectNumberEmpty() : ObjectNumberNotNumber(text);
        return std::nullopt;
    }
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
    if (m_current && m_desk->taken.count(*m_current) != 0 && m_desk->taken[*m_current] == this)
        m_desk->taken.erase(*m_current);
    m_current = row;
    if (row)
        m_desk->taken[*row] = this;
}

void UnitWork::ReleaseRow()
{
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
    // Rows an earlier file did not take go into this one.
    if (waiting > 0) {
        if (const auto error = m_desk->record.Flush())
            recordFailed(*error);
        else
            m_view.Log(RecordCarriedLine(waiting));
    }
    markFromRecord();
}

void UnitWork::LoadList(const QString &path, bool showFirst)
{
    ObjectList list = ObjectList::Load(path);
    m_desk->list = std::move(list);
    m_desk->taken.clear();
    m_current.reset();
    m_desk->skipped.clear();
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
        } else
            m_view.Log(AllDoneLine(m_desk->list->DoneCount(), m_desk->list->size()));
    }
    m_view.ListChanged();
}

void UnitWork::CloseList()
{
    if (!m_desk->list)
        return;
    LeaveSharedList(true);
    m_desk->list.reset();
    m_desk->sharedName.clear();
    m_desk->taken.clear();
    m_current.reset();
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
        m_desk->taken.clear();
        m_desk->skipped.clear();
        m_current.reset();
        m_view.ListChanged();
        throw;
    }
    for (const QString &line : skips.Lines())
        m_view.Warn(line);
    m_desk->list->MarkFromRecord(record);
    // The row in the new settings was done in an earlier run: on to the first one that is not.
    if (m_current && m_desk->list->rows()[std::size_t(*m_current)].done()) {
        if (const auto next = takeNext(0))
            ShowRow(*next);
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
    // Rows passed over, rows another bench has in its new settings, rows outside the run's lines.
    return m_desk->list->NextNotDone(from, [this](int index) {
        const auto taken = m_desk->taken.find(index);
        return m_desk->skipped.count(index) != 0
            || (taken != m_desk->taken.end() && taken->second != this) || outsideLines(index);
    });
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
    if (const auto first = takeNext(index); first && first != m_current)
        ShowRow(*first);
}

void UnitWork::SkipRow()
{
    if (!m_current)
        return;
    const int row = *m_current;
    m_desk->skipped.insert(row);
    // Another bench may try it with another unit.
    if (m_store && SharedList()) {
        try {
            m_store->Release(m_desk->sharedName, row);
        } catch (const StoreError &) {
            // Its claim runs out by itself.
        }
    }
    if (const auto next = takeNext(row + 1))
        ShowRow(*next);
}

std::optional<int> UnitWork::RowToWrite() const
{
    if (!m_desk->list || !m_current || m_desk->skipped.count(*m_current) != 0
        || m_desk->list->rows()[std::size_t(*m_current)].done() || outsideLines(*m_current))
        return std::nullopt;
    return m_current;
}

std::optional<int> UnitWork::CheckObjectNumber(const protocol::TDeviceSettings &current)
{
    if (!m_desk->list)
        return std::nullopt;
    const auto done = m_desk->list->DoneElsewhere(current, m_current.value_or(-1));
    if (!done)
        return std::nullopt;
    m_view.Warn(AlreadyWrittenLine(QString::fromStdU16String(current.objectNumber),
        m_desk->list->rows()[std::size_t(*done)].line));
    return done;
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
    addRow(row);
    if (m_current && m_desk->list->rows()[std::size_t(*m_current)].values() == written
        && !m_desk->list->rows()[std::size_t(*m_current)].done()) {
        m_desk->list->SetState(*m_current, RowState::Written);
        m_view.ListChanged();
    }
}

void UnitWork::ReadBack(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing, const QString &port)
{
    // A read-back that differs is what the operator must act on.
    if (differing.empty())
        m_view.Log(ReadBackLine(differing));
    else
        m_view.Warn(ReadBackLine(differing));
    RecordRow row = rowOf(port);
    // The row keeps the values meant; what came back is in its result.
    row.values = m_written.value_or(reported);
    row.valuesReadBack = !m_written && !differing.empty();
    row.readBack = reported;
    row.differing = differing;
    row.result = differing.empty() ? RecordResult::Verified : RecordResult::Differs;
    m_written.reset();
    addRow(row);
    if (!m_current) {
        if (differing.empty() && m_stepObjectNumber && !m_desk->list)
            m_stepFailed = !StepObjectNumber();
        return;
    }
    // The read-back of a unit written from another row, or before the list came.
    if (!m_writtenFromRow)
        return;
    // A read-back that differs keeps the row for the unit on the bench.
    const int index = *m_current;
    const bool rowWritten = m_desk->list->rows()[std::size_t(index)].values() == reported;
    if (!differing.empty()) {
        if (!m_desk->list->rows()[std::size_t(index)].done())
            m_desk->list->SetState(index, RowState::Differs);
        m_view.RowChecked(index);
        m_view.ListChanged();
        return;
    }
    if (rowWritten)
        m_desk->list->SetState(index, RowState::Verified);
    m_view.RowChecked(index);
    if (const auto next = takeNext(index + 1); next && *next != index)
        ShowRow(*next);
    else if (m_desk->list->DoneCount() == m_desk->list->size())
        m_view.Log(AllDoneLine(m_desk->list->DoneCount(), m_desk->list->size()));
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

void UnitWork::addRow(const RecordRow &row)
{
    if (m_store && SharedList())
        addSharedRow(row);
    if (!m_desk->record.Active())
        return;
    const auto error = m_desk->record.Add(row);
    if (error)
        recordFailed(*error);
    else
        m_desk->recordFailing = false;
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
    LeaveSharedList();
    m_store = std::move(store);
    m_desk->list = std::move(list);
    m_desk->sharedName = name;
    m_desk->taken.clear();
    m_current.reset();
    m_desk->skipped.clear();
    m_view.Log(SharedListLoadedLine(name, m_store->address().ToString(), m_desk->list->size()));
    markFromRecord();
    UseStore(m_store);
    // Benches sharing it take their rows themselves.
    if (!m_current && showFirst) {
        if (const auto first = takeNext(0))
            ShowRow(*first);
        else if (!m_storeAway)
            m_view.Log(AllDoneLine(m_desk->list->DoneCount(), m_desk->list->size()));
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
    // Rows outside the run's lines, and rows the CSV record that is on says were verified: the
    // database may not know of them yet.
    for (int index = 0; index < m_desk->list->size(); ++index) {
        if (outsideLines(index) || m_desk->list->rows()[std::size_t(index)].done())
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

void UnitWork::recordFailed(const QString &reason)
{
    const QString line = FileNotDone(FileTask::AddToRecord, reason);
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
