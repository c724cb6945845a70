#include "UnitWork.h"

#include "Messages.h"

#include <QDateTime>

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
    , m_record(std::move(recordFile))
{
    m_record.SetLog([this](const QString &line) { m_view.Log(line); });
}

void UnitWork::StartRecord(const QString &path)
{
    const int waiting = m_record.Waiting();
    m_record.Start(path);
    m_recordFailing = false;
    m_view.Log(FileDoneLine(FileDone::RecordStarted, path));
    // Rows an earlier file did not take go into this one.
    if (waiting > 0) {
        if (const auto error = m_record.Flush())
            recordFailed(*error);
        else
            m_view.Log(RecordCarriedLine(waiting));
    }
    markFromRecord();
}

void UnitWork::LoadList(const QString &path)
{
    ObjectList list = ObjectList::Load(path);
    m_list = std::move(list);
    m_current.reset();
    m_view.Log(ListLoadedLine(path, m_list->size()));
    for (const QString &line : m_list->DuplicateLines())
        m_view.Log(line);
    markFromRecord();
    if (!m_current) {
        if (const auto first = m_list->NextNotDone())
            ShowRow(*first);
        else
            m_view.Log(AllDoneLine(m_list->DoneCount(), m_list->size()));
    }
    m_view.ListChanged();
}

void UnitWork::CloseList()
{
    if (!m_list)
        return;
    m_list.reset();
    m_current.reset();
    m_view.Log(kListClosedLine);
    m_view.ListChanged();
}

void UnitWork::markFromRecord()
{
    if (!m_list || !m_record.Active())
        return;
    RecordContents record;
    try {
        record = ReadRecord(m_record.Path());
    } catch (...) {
        // A list whose done rows cannot be known is not worked through from its first row.
        m_list.reset();
        m_current.reset();
        m_view.ListChanged();
        throw;
    }
    for (const QString &line : record.SkippedLines())
        m_view.Log(line);
    m_list->MarkVerified(std::move(record.verified));
    // The row in the new settings was done in an earlier run: on to the first one that is not.
    if (m_current && m_list->rows()[std::size_t(*m_current)].done()) {
        if (const auto next = m_list->NextNotDone())
            ShowRow(*next);
    }
    m_view.ListChanged();
}

void UnitWork::ShowRow(int index)
{
    if (!m_list || index < 0 || index >= m_list->size())
        return;
    m_current = index;
    m_writtenFromRow = false;
    const ListRow &row = m_list->rows()[std::size_t(index)];
    m_view.SetNewSettings(row.values);
    m_view.Log(
        ObjectLine(index + 1, m_list->size(), QString::fromStdU16String(row.values.objectNumber)));
    m_view.ListChanged();
}

std::optional<QString> UnitWork::CheckObjectNumber(const protocol::TDeviceSettings &current)
{
    if (!m_list)
        return std::nullopt;
    const auto done = m_list->DoneElsewhere(current, m_current.value_or(-1));
    if (!done)
        return std::nullopt;
    const QString line = AlreadyWrittenLine(
        QString::fromStdU16String(current.objectNumber), m_list->rows()[std::size_t(*done)].line);
    m_view.Log(line);
    return line;
}

void UnitWork::StopRecord()
{
    m_record.Stop();
    m_recordFailing = false;
    m_view.Log(kRecordStoppedLine);
}

void UnitWork::Written(const protocol::TDeviceSettings &written, const QString &port)
{
    addRow(written, kRecordWritten, port);
    m_writtenFromRow = m_current.has_value();
    if (m_current && m_list->rows()[std::size_t(*m_current)].values == written
        && !m_list->rows()[std::size_t(*m_current)].done()) {
        m_list->SetState(*m_current, RowState::Written);
        m_view.ListChanged();
    }
}

void UnitWork::ReadBack(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing, const QString &port)
{
    m_view.Log(ReadBackLine(differing));
    addRow(reported, RecordReadBackResult(differing), port);
    if (!m_current) {
        if (differing.empty() && m_stepObjectNumber && !m_list)
            StepObjectNumber();
        return;
    }
    // The read-back of a unit written from another row, or before the list came.
    if (!m_writtenFromRow)
        return;
    // A read-back that differs keeps the row for the unit on the bench.
    const int row = *m_current;
    const bool rowWritten = m_list->rows()[std::size_t(row)].values == reported;
    if (!differing.empty()) {
        if (!m_list->rows()[std::size_t(row)].done())
            m_list->SetState(row, RowState::Differs);
        m_view.RowChecked(row);
        m_view.ListChanged();
        return;
    }
    if (rowWritten)
        m_list->SetState(row, RowState::Verified);
    m_view.RowChecked(row);
    if (const auto next = m_list->NextNotDone(row + 1); next && *next != row)
        ShowRow(*next);
    else if (m_list->DoneCount() == m_list->size())
        m_view.Log(AllDoneLine(m_list->DoneCount(), m_list->size()));
    m_view.ListChanged();
}

void UnitWork::addRow(
    const protocol::TDeviceSettings &values, const QString &result, const QString &port)
{
    if (!m_record.Active())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const auto error = m_record.Add({now.toString(QStringLiteral("yyyy-MM-dd")),
        now.toString(QStringLiteral("HH:mm:ss")), port, values, result});
    if (error)
        recordFailed(*error);
    else
        m_recordFailing = false;
}

void UnitWork::recordFailed(const QString &reason)
{
    const QString line = FileNotDone(FileTask::AddToRecord, reason);
    m_view.Log(line);
    if (m_recordFailing)
        return;
    m_recordFailing = true;
    m_view.Alert(line);
}

void UnitWork::StepObjectNumber()
{
    const int limit = static_cast<int>(protocol::FieldSize(protocol::SettingsField::ObjectNumber));
    QString why;
    if (const auto next = NextObjectNumber(m_view.ObjectNumber(), limit, &why))
        m_view.SetObjectNumber(*next);
    else
        m_view.Log(NotSteppedLine(why));
}

} // namespace provision
