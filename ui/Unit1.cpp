#include "Unit1.h"

#include "Guard.h"
#include "Texts.h"
#include "Widgets.h"
#include "provision/Messages.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextCursor>

#include <stdexcept>

void TForm1::setMessageBoxes(ui::MessageBoxFn show)
{
    m_messageBoxes = std::move(show);
}

void TForm1::btnOpenPortClick(QObject *)
{
    // Opening can take a moment on a real adapter; the normal pointer comes back however it ends,
    // before any error box.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // The box's own focus loss normally pulled its text into range already; a click that takes
    // no focus has not.
    m_link.OpenOrClose(cspePortNum->CommitValue());
}

void TForm1::btnDetectDeviceClick(QObject *)
{
    m_exchange.StartSetupMode();
}

void TForm1::Button2Click(QObject *)
{
    m_exchange.WriteSettings();
}

void TForm1::btnHelpClick(QObject *)
{
    ShowMessageBox(
        ui::ToQString(ui::kHelpText), ui::ToQString(ui::kHelpCaption), ui::MessageIcon::None);
}

void TForm1::afComPortOpen(seriallink::TAfComPort *)
{
    m_link.PortOpened();
}

void TForm1::afComPortClose(seriallink::TAfComPort *)
{
    m_link.PortClosed();
}

void TForm1::afComDeviceLost(seriallink::TAfComPort *, const seriallink::PortError &Error)
{
    m_link.DeviceLost(Error);
}

void TForm1::afComDataRecived(seriallink::TAfComPort *, int Count)
{
    // A flooded line logs a line per four bytes, a thousand in one event. The log takes them as
    // one edit: laid out, trimmed to its limit and scrolled once, at the end.
    QTextCursor batch(memoLog->document());
    batch.beginEditBlock();
    m_logBatched = true;
    const auto endBatch = qScopeGuard([this, &batch] {
        m_logBatched = false;
        batch.endEditBlock();
        scrollLogToEnd();
    });
    m_exchange.BytesReceived(Count);
}

void TForm1::tmrDetectDeviceTimer(QObject *)
{
    m_exchange.TimeOut();
}

void TForm1::tmrReportStallTimer(QObject *)
{
    m_exchange.ReportStalled();
}

void TForm1::Note(protocol::ExchangeNote note)
{
    for (const QString &line : provision::NoteLines(note))
        AppendLog(line);
    // A unit already written from the list is said so; the operator decides what follows.
    if (note == protocol::ExchangeNote::SettingsReceived && m_lastReport)
        m_work.CheckObjectNumber(*m_lastReport);
    if (note == protocol::ExchangeNote::TimedOut)
        ShowMessageBox(
            provision::kTimeoutBoxText, provision::kTimeoutBoxCaption, ui::MessageIcon::Warning);
}

void TForm1::AppendLog(const QString &line)
{
    QTextCursor cursor(memoLog->document());
    cursor.movePosition(QTextCursor::End);
    // The document's first block is there from the start: the first line goes into it, so an
    // empty first line still counts as a line.
    if (m_logStarted)
        cursor.insertBlock();
    cursor.insertText(line);
    m_logStarted = true;
    m_supportLog.AddLine(line);
    if (!m_logBatched)
        scrollLogToEnd();
}

void TForm1::scrollLogToEnd()
{
    QScrollBar *scroll = memoLog->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

std::array<QLineEdit *, 5> TForm1::currentSettingsFields() const
{
    return {Edit10, Edit1, Edit2, Edit3, Edit4};
}

std::array<TNumberField *, 5> TForm1::newSettingsFields() const
{
    return {Edit9, Edit5, Edit6, Edit7, Edit8};
}

protocol::TDeviceSettings TForm1::ReadNewSettings()
{
    protocol::TDeviceSettings settings;
    const auto fields = newSettingsFields();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        protocol::FieldText(settings, field)
            = fields[static_cast<std::size_t>(field)]->text().toStdU16String();
    }
    return settings;
}

void TForm1::SetNewSettings(const protocol::TDeviceSettings &settings)
{
    const auto fields = newSettingsFields();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        fields[static_cast<std::size_t>(field)]->setText(
            QString::fromStdU16String(protocol::FieldText(settings, field)));
    }
}

void TForm1::ShowCurrentSettings(const protocol::TDeviceSettings &settings)
{
    const auto current = currentSettingsFields();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        QLineEdit *shown = current[static_cast<std::size_t>(field)];
        shown->setText(QString::fromStdU16String(protocol::FieldText(settings, field)));
        ui::ShowAsReadOnly(shown);
    }
    m_lastReport = settings;
    actTransfer->setEnabled(true);
}

void TForm1::MarkDifferingSettings(const std::vector<protocol::SettingsField> &fields)
{
    const auto current = currentSettingsFields();
    for (const protocol::SettingsField field : fields)
        ui::SetTextColour(current[static_cast<std::size_t>(field)], Qt::red);
}

QString TForm1::portName() const
{
    const int number = afCom.ComNumber();
    return provision::PortTitle(number, afCom.naming().DevicePath(number).value_or(std::string()));
}

void TForm1::SettingsWritten(const protocol::TDeviceSettings &written)
{
    m_work.Written(written, portName());
}

void TForm1::ReadBackCompared(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing)
{
    m_work.ReadBack(reported, differing, portName());
}

void TForm1::Log(const QString &line)
{
    AppendLog(line);
}

void TForm1::Alert(const QString &message)
{
    ui::ReportError(std::make_exception_ptr(std::runtime_error(message.toStdString())));
}

QString TForm1::ObjectNumber()
{
    return Edit9->text();
}

void TForm1::SetObjectNumber(const QString &number)
{
    Edit9->setText(number);
}

void TForm1::ListChanged()
{
    const bool loaded = m_work.List() != nullptr;
    actShowList->setVisible(loaded);
    actCloseList->setVisible(loaded);
    // The list gives each unit its object number.
    if (loaded)
        actStepObjectNumber->setChecked(false);
    actStepObjectNumber->setEnabled(!loaded);
    if (m_listModel != nullptr)
        m_listModel->Refresh();
    if (!loaded && m_listDialog != nullptr)
        m_listDialog->hide();
}

void TForm1::ShowMessageBox(const QString &text, const QString &caption, ui::MessageIcon icon)
{
    m_messageBoxes(text, caption, icon);
}

void TForm1::ShowPortState(seriallink::PortState state)
{
    const bool open = state == seriallink::PortState::Open;
    btnOpenPort->setText(ui::ToQString(open ? ui::kCloseCaption : ui::kOpenCaption));
    cspePortNum->setEnabled(!open);
    btnDetectDevice->setEnabled(open);
    Button2->setEnabled(open);
}

void TForm1::LogPortState(seriallink::PortState state, int comNumber, const std::string &device)
{
    AppendLog(state == seriallink::PortState::Open ? provision::PortOpenedLine(comNumber, device)
                                                   : provision::PortClosedLine(comNumber, device));
}

void TForm1::LogOpenFailure(const seriallink::PortError &error)
{
    AppendLog(provision::OpenFailedLine(error));
}

void TForm1::LogPortShared(
    int comNumber, const std::string &device, const seriallink::Sharer &sharer)
{
    AppendLog(provision::PortSharedLine(comNumber, device, sharer));
}

void TForm1::LogAdapterBack()
{
    AppendLog(provision::kAdapterBackLine);
}

void TForm1::ShowPortNumber(int comNumber)
{
    cspePortNum->SetValue(comNumber);
}

void TForm1::ReportPortError(const seriallink::PortError &error)
{
    // The application's error box, as for an error of any other handler.
    ui::ReportError(std::make_exception_ptr(error));
}

void TForm1::LogPortArrived(const seriallink::PortInfo &port)
{
    AppendLog(provision::PortArrivedLine(port));
}

void TForm1::LogPortLeft(const seriallink::PortInfo &port)
{
    AppendLog(provision::PortLeftLine(port));
}

void TForm1::LogPortVanished(const seriallink::PortInfo &port, bool brailleService)
{
    AppendLog(provision::PortVanishedLine(port, brailleService));
}

void TForm1::OfferPortNumber(int comNumber)
{
    // Not over a number the operator has just chosen; focus alone is no choice (the box has it
    // from the start).
    if (!cspePortNum->ChangedSinceFocus())
        cspePortNum->SetValue(comNumber);
}
