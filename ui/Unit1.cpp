#include "Unit1.h"

#include "Application.h"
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
    m_bench.OpenOrClose(cspePortNum->CommitValue());
}

void TForm1::btnDetectDeviceClick(QObject *)
{
    m_bench.StartSetupMode();
}

void TForm1::Button2Click(QObject *)
{
    // A unit already written and checked from another row of the list is written over only when
    // the operator says so.
    const provision::UnitWork &work = m_bench.work();
    if (const auto done = m_bench.DoneElsewhere(); done && work.CurrentRow()) {
        const provision::ObjectList &list = *work.List();
        const provision::ListRow &doneRow = list.rows()[std::size_t(*done)];
        const QString object = QString::fromStdU16String(doneRow.objectNumber());
        const QString question = provision::OverwriteDoneQuestion(
            object, doneRow.line, list.rows()[std::size_t(*work.CurrentRow())].line);
        const QString caption = ui::ApplicationTitle();
        const bool yes = m_questionBoxes ? m_questionBoxes(question, caption)
                                         : ui::AskModalQuestion(this, question, caption);
        if (!yes) {
            AppendLog(provision::NotWrittenDoneLine(object, doneRow.line));
            return;
        }
    }
    m_bench.WriteSettings();
}

void TForm1::btnHelpClick(QObject *)
{
    ShowMessageBox(
        ui::ToQString(ui::kHelpText), ui::ToQString(ui::kHelpCaption), ui::MessageIcon::None);
}

void TForm1::afComPortOpen(seriallink::TAfComPort *)
{
    m_bench.PortOpened();
}

void TForm1::afComPortClose(seriallink::TAfComPort *)
{
    m_bench.PortClosed();
}

void TForm1::afComDeviceLost(seriallink::TAfComPort *, const seriallink::PortError &Error)
{
    m_bench.DeviceLost(Error);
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
    m_bench.DataReceived(Count);
}

void TForm1::tmrDetectDeviceTimer(QObject *)
{
    m_bench.HuntTimedOut();
}

void TForm1::tmrReportStallTimer(QObject *)
{
    m_bench.ReportStalled();
}

void TForm1::showBench()
{
    using provision::Bench;
    connect(&m_bench, &Bench::said, this,
        [this](const QString &line, provision::LineKind) { showLogLine(line); });
    connect(&m_bench, &Bench::portStateChanged, this, &TForm1::ShowPortState);
    connect(&m_bench, &Bench::reported, this, &TForm1::showCurrentSettings);
    connect(&m_bench, &Bench::checked, this,
        [this](const protocol::TDeviceSettings &,
            const std::vector<protocol::SettingsField> &fields) { markDifferingSettings(fields); });
    // The window's own words on how to check a unit: its button, then the restart.
    connect(&m_bench, &Bench::written, this, [this] {
        for (const QString &line : provision::NoteLines(protocol::ExchangeNote::SettingsSent))
            m_bench.Say(line);
    });
    connect(&m_bench, &Bench::newSettingsChosen, this, &TForm1::SetNewSettings);
    connect(&m_bench, &Bench::timedOut, this, [this] {
        ShowMessageBox(
            provision::kTimeoutBoxText, provision::kTimeoutBoxCaption, ui::MessageIcon::Warning);
    });
    // The application's error box, as for an error of any other handler.
    connect(&m_bench, &Bench::portLost, this, [](const seriallink::PortError &error) {
        ui::ReportError(std::make_exception_ptr(error));
    });
    connect(&m_bench, &Bench::recordFailing, this, [](const QString &message) {
        ui::ReportError(std::make_exception_ptr(std::runtime_error(message.toStdString())));
    });
    connect(
        &m_bench, &Bench::failed, this, [](std::exception_ptr error) { ui::ReportError(error); });
    connect(&m_bench, &Bench::portNumberShown, this,
        [this](int comNumber) { cspePortNum->SetValue(comNumber); });
    // Not over a number the operator has just chosen; focus alone is no choice (the box has it
    // from the start).
    connect(&m_bench, &Bench::portNumberOffered, this, [this](int comNumber) {
        if (!cspePortNum->ChangedSinceFocus())
            cspePortNum->SetValue(comNumber);
    });
    connect(&m_bench, &Bench::listChanged, this, &TForm1::listChanged);
}

void TForm1::AppendLog(const QString &line)
{
    m_bench.Say(line);
}

void TForm1::showLogLine(const QString &line)
{
    QTextCursor cursor(memoLog->document());
    cursor.movePosition(QTextCursor::End);
    // The document's first block is there from the start: the first line goes into it, so an
    // empty first line still counts as a line.
    if (m_logStarted)
        cursor.insertBlock();
    cursor.insertText(line);
    m_logStarted = true;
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

protocol::TDeviceSettings TForm1::ReadNewSettings() const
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

void TForm1::showCurrentSettings(const protocol::TDeviceSettings &settings)
{
    const auto current = currentSettingsFields();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        QLineEdit *shown = current[static_cast<std::size_t>(field)];
        shown->setText(QString::fromStdU16String(protocol::FieldText(settings, field)));
        ui::ShowAsReadOnly(shown);
    }
    actTransfer->setEnabled(true);
}

void TForm1::markDifferingSettings(const std::vector<protocol::SettingsField> &fields)
{
    const auto current = currentSettingsFields();
    for (const protocol::SettingsField field : fields)
        ui::SetTextColour(current[static_cast<std::size_t>(field)], Qt::red);
}

void TForm1::listChanged()
{
    const bool loaded = m_bench.work().List() != nullptr;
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
