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
#include <utility>

void TForm1::setMessageBoxes(ui::MessageBoxFn show)
{
    m_messageBoxes = std::move(show);
}

void TForm1::btnOpenPortClick(QObject *)
{
    if (afCom.Active() && !MayLeaveUnit(provision::kClosePortAction))
        return;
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
    // In list mode, a unit that has not answered, one already written and checked from another
    // row, or a row a unit elsewhere may hold is written only when the operator says so.
    provision::UnitWork &work = m_bench.work();
    for (const provision::UnitWork::Question &question :
        work.BeforeWrite(m_bench.LastReport(), m_bench.ReportedSinceWrite())) {
        if (ask(question.text))
            continue;
        if (question.kind == provision::UnitWork::Question::Kind::OpenRow)
            work.PassOverOpenRow();
        else
            AppendLog(question.no);
        return;
    }
    m_bench.WriteSettings();
}

bool TForm1::ask(const QString &question)
{
    const QString caption = ui::ApplicationTitle();
    return m_questionBoxes ? m_questionBoxes(question, caption)
                           : ui::AskModalQuestion(this, question, caption);
}

bool TForm1::MayLeaveUnit(const QString &action)
{
    const provision::UnitWork &work = m_bench.work();
    if (!work.CheckAwaited() || !work.List())
        return true;
    const provision::ListRow &row = work.List()->rows()[std::size_t(*work.UnitRow())];
    return ask(provision::LeaveUncheckedQuestion(
        row.line, QString::fromStdU16String(row.objectNumber()), action));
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
    // The application's error box, as for an error of any other handler; a unit left written and
    // unchecked is named in it, to be set aside.
    connect(&m_bench, &Bench::unitSetAside, this, [this](int row) { m_setAside = row; });
    connect(&m_bench, &Bench::portLost, this, [this](const seriallink::PortError &error) {
        const std::optional<int> setAside = std::exchange(m_setAside, std::nullopt);
        if (!setAside || !m_bench.work().List()) {
            ui::ReportError(std::make_exception_ptr(error));
            return;
        }
        const QString text = provision::PortErrorText(error) + QStringLiteral("\n")
            + m_bench.work().SetAsideText(*setAside);
        ui::ReportError(std::make_exception_ptr(std::runtime_error(text.toStdString())));
    });
    // In list mode the fields hold the bench's row and nothing else: with none, they are empty,
    // writing is off, and the log says why.
    connect(&m_bench, &Bench::noRowToWrite, this, [this](const QString &why) {
        SetNewSettings({});
        if (why
            != provision::AllDoneLine(
                m_bench.work().List()->DoneCount(), m_bench.work().List()->size()))
            AppendLog(why);
        enableWriteButton();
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

void TForm1::enableWriteButton()
{
    const provision::UnitWork &work = m_bench.work();
    Button2->setEnabled(m_portOpen && (!work.List() || work.CurrentRow()));
}

void TForm1::listChanged()
{
    enableWriteButton();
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
    m_portOpen = open;
    enableWriteButton();
}
