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
    if (waiting == 0)
        return;
    if (const auto error = m_record.Flush())
        recordFailed(*error);
    else
        m_view.Log(RecordCarriedLine(waiting));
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
}

void UnitWork::ReadBack(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing, const QString &port)
{
    m_view.Log(ReadBackLine(differing));
    addRow(reported, RecordReadBackResult(differing), port);
    if (differing.empty() && m_stepObjectNumber)
        StepObjectNumber();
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
