// The window's context menus and what their items do: settings carried from the current to the
// new fields, settings files, the record of units written, the reports made from it and the log
// saved for support.
#include "Application.h"
#include "Guard.h"
#include "Texts.h"
#include "Unit1.h"
#include "Widgets.h"
#include "provision/Messages.h"
#include "provision/SettingsFile.h"
#include "report/Document.h"
#include "report/ReportError.h"
#include "report/Reports.h"
#include "report/Sources.h"
#include "report/Texts.h"
#ifdef VELRIS_SHARED_STORE
#include "SharedStoreDialog.h"
#endif

#include <QCloseEvent>
#include <QMenu>

namespace {

using ui::ToQString;

// The parent owns the action, so nothing here deletes it, and the object name makes it findable
// through findChild.
QAction *makeAction(QObject *parent, const char *name, std::u16string_view text, bool checkable)
{
    auto *action = new QAction(ToQString(text), parent);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(checkable);
    return action;
}

} // namespace

void TForm1::createMenus()
{
    using ui::Guarded;
    actTransfer = makeAction(this, "actTransfer", ui::kTransferAction, false);
    // Nothing to carry over until the unit has reported in this run.
    actTransfer->setEnabled(false);
    actSaveSettings = makeAction(this, "actSaveSettings", ui::kSaveSettingsAction, false);
    actLoadSettings = makeAction(this, "actLoadSettings", ui::kLoadSettingsAction, false);
    actStepObjectNumber
        = makeAction(this, "actStepObjectNumber", ui::kStepObjectNumberAction, true);
    actLoadList = makeAction(this, "actLoadList", ui::kLoadListAction, false);
    actShowList = makeAction(this, "actShowList", ui::kShowListAction, false);
    actCloseList = makeAction(this, "actCloseList", ui::kCloseListAction, false);
    // Shown once a list is loaded.
    actShowList->setVisible(false);
    actCloseList->setVisible(false);
#ifdef VELRIS_SHARED_STORE
    actSharedStore = makeAction(this, "actSharedStore", ui::kSharedStoreAction, false);
    ui::ConnectGuarded(actSharedStore, &QAction::triggered, this, &TForm1::actSharedStoreExecute);
#endif
    actRecord = makeAction(this, "actRecord", ui::kRecordAction, true);
    actSaveLog = makeAction(this, "actSaveLog", ui::kSaveLogAction, false);
    actProtocolReport = makeAction(this, "actProtocolReport", ui::kProtocolReportAction, false);
    actSiteSheets = makeAction(this, "actSiteSheets", ui::kSiteSheetsAction, false);

    ui::ConnectGuarded(actTransfer, &QAction::triggered, this, &TForm1::actTransferExecute);
    ui::ConnectGuarded(actSaveSettings, &QAction::triggered, this, &TForm1::actSaveSettingsExecute);
    ui::ConnectGuarded(actLoadSettings, &QAction::triggered, this, &TForm1::actLoadSettingsExecute);
    connect(actStepObjectNumber, &QAction::toggled, this,
        [this](bool on) { m_bench.work().SetStepObjectNumber(on); });
    ui::ConnectGuarded(actLoadList, &QAction::triggered, this, &TForm1::actLoadListExecute);
    ui::ConnectGuarded(actShowList, &QAction::triggered, this, &TForm1::actShowListExecute);
    ui::ConnectGuarded(actCloseList, &QAction::triggered, this, &TForm1::actCloseListExecute);
    ui::ConnectGuarded(actRecord, &QAction::triggered, this, &TForm1::actRecordExecute);
    ui::ConnectGuarded(actSaveLog, &QAction::triggered, this, &TForm1::actSaveLogExecute);
    ui::ConnectGuarded(
        actProtocolReport, &QAction::triggered, this, &TForm1::actProtocolReportExecute);
    ui::ConnectGuarded(actSiteSheets, &QAction::triggered, this, &TForm1::actSiteSheetsExecute);

    const QList<QAction *> currentItems {actTransfer};
    QList<QAction *> newItems {actSaveSettings, actLoadSettings, actStepObjectNumber, actLoadList,
        actShowList, actCloseList};
    if (actSharedStore)
        newItems << actSharedStore;
    const QList<QAction *> logItems {actRecord, actProtocolReport, actSiteSheets, actSaveLog};
    const auto giveMenu = [this](QWidget *widget, const QList<QAction *> &items) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
            [this, widget, items](QPoint pos) { Guarded([&] { showMenu(widget, pos, items); }); });
    };
    giveMenu(GroupBox1, currentItems);
    for (QLineEdit *field : currentSettingsFields()) {
        giveMenu(field, currentItems);
        field->installEventFilter(new ui::MenuKeys(field));
    }
    giveMenu(GroupBox2, newItems);
    for (TNumberField *field : newSettingsFields()) {
        field->SetMenuExtras([newItems](QMenu *menu) {
            menu->addSeparator();
            menu->addActions(newItems);
        });
        field->installEventFilter(new ui::MenuKeys(field));
    }
    giveMenu(memoLog, logItems);
    memoLog->installEventFilter(new ui::MenuKeys(memoLog));
}

void TForm1::showMenu(QWidget *widget, const QPoint &pos, const QList<QAction *> &items)
{
    // A report is made from the record that is on.
    actProtocolReport->setEnabled(m_bench.work().Recording());
    actSiteSheets->setEnabled(m_bench.work().Recording());
    QMenu *menu = nullptr;
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        menu = field->createStandardContextMenu();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
        menu = text->createStandardContextMenu(pos);
    else
        menu = new QMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addActions(items);
    menu->popup(widget->mapToGlobal(pos));
}

// The handlers below that need a path ask for it through this function, and an empty path ends
// them with nothing read or written.
void TForm1::setFileDialogs(ui::FileDialogFn ask)
{
    m_fileDialogs = std::move(ask);
}

void TForm1::setQuestionBoxes(ui::QuestionFn ask)
{
    m_questionBoxes = std::move(ask);
}

void TForm1::setReportDialogs(ui::ReportDialogFn ask, ui::OpenFileFn opener)
{
    m_reportDialogs = std::move(ask);
    m_openFile = std::move(opener);
}

void TForm1::actTransferExecute(QObject *)
{
    const auto from = currentSettingsFields();
    const auto to = newSettingsFields();
    // Fields are paired by index, so both lists need the same order and the source list must be at
    // least as long. Stripping comes before cutting so that dropped characters use up no room:
    // with a limit of 3, "x123" losing its x gives "123", while cutting first would leave "12".
    for (std::size_t i = 0; i < to.size(); ++i)
        to[i]->setText(TNumberField::StripNonPhoneChars(from[i]->text()).left(to[i]->maxLength()));
}

void TForm1::actSaveSettingsExecute(QObject *)
{
    const QString path = m_fileDialogs(ui::FileChoice::SaveSettings);
    if (path.isEmpty())
        return;
    // The log line follows the write, so an exception from the write leaves no line claiming
    // success.
    provision::SaveSettingsFile(path, ReadNewSettings());
    AppendLog(provision::FileDoneLine(provision::FileDone::SettingsSaved, path));
}

void TForm1::actLoadSettingsExecute(QObject *)
{
    const QString path = m_fileDialogs(ui::FileChoice::LoadSettings);
    if (path.isEmpty())
        return;
    // The file is read before any field is set, so an exception while loading leaves the fields as
    // they were.
    SetNewSettings(provision::LoadSettingsFile(path));
    AppendLog(provision::FileDoneLine(provision::FileDone::SettingsLoaded, path));
}

void TForm1::actRecordExecute(QObject *)
{
    if (!actRecord->isChecked()) {
        m_bench.work().StopRecord();
        return;
    }
    // Checked only once the record runs.
    actRecord->setChecked(false);
    const QString path = m_fileDialogs(ui::FileChoice::Record);
    if (path.isEmpty())
        return;
    m_bench.work().StartRecord(path);
    actRecord->setChecked(true);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!MayLeaveUnit(provision::kCloseProgramAction)) {
        event->ignore();
        return;
    }
    ui::Guarded([this] {
        provision::UnitWork &work = m_bench.work();
        // A unit left unchecked is named, to be set aside, before the record's tip.
        work.UnitGone();
        if (work.Recording()) {
            work.StopRecord();
            actRecord->setChecked(false);
        }
        if (work.SharedList())
            work.CloseList();
    });
    QWidget::closeEvent(event);
}

void TForm1::actLoadListExecute(QObject *)
{
    if (!MayLeaveUnit(provision::kOtherListAction))
        return;
    const QString path = m_fileDialogs(ui::FileChoice::LoadList);
    if (path.isEmpty())
        return;
    loadList(path);
}

void TForm1::loadList(const QString &path)
{
    provision::ObjectList list = provision::ObjectList::Load(path);
    // One object number on two rows is the centre's to mean: asked, naming the lines.
    if (const QStringList repeated = list.DuplicateLines();
        !repeated.isEmpty() && !ask(provision::RepeatedObjectsQuestion(repeated))) {
        AppendLog(provision::ListNotLoaded(repeated.join(QStringLiteral("; ")), path));
        return;
    }
    provision::UnitWork &work = m_bench.work();
    work.LoadList(std::move(list));
    if (work.Recording())
        return;
    // Without a record the next start knows nothing of what this list did.
    if (!ask(provision::NoRecordForListQuestion())) {
        AppendLog(provision::kNoRecordForListLine);
        return;
    }
    actRecord->setChecked(true);
    actRecordExecute(actRecord);
}

void TForm1::actShowListExecute(QObject *)
{
    const bool first = m_listDialog == nullptr;
    if (first) {
        m_listModel = new ui::ObjectListModel(m_bench.work(), this);
        m_listDialog = new ui::ObjectListDialog(
            *m_listModel, [this](int row) { ui::Guarded([&] { m_bench.work().ShowRow(row); }); },
            [this](const QString &question) {
                const QString caption = ui::ApplicationTitle();
                return m_questionBoxes ? m_questionBoxes(question, caption)
                                       : ui::AskModalQuestion(m_listDialog, question, caption);
            },
            this);
    }
    m_listModel->Refresh();
    if (first) {
        // Beside the window, or over its log: the operator keeps seeing the buttons and the
        // settings the list fills.
        const QRect settings = GroupBox1->geometry().united(GroupBox2->geometry());
        m_listDialog->PlaceBeside(
            *this, QRect(mapToGlobal(QPoint(0, 0)), QSize(width(), settings.bottom() + 1)));
    }
    m_listDialog->show();
    m_listDialog->raise();
    m_listDialog->activateWindow();
    m_listDialog->filterBox()->setFocus();
}

void TForm1::actCloseListExecute(QObject *)
{
    if (!MayLeaveUnit(provision::kCloseListAction))
        return;
    m_bench.work().CloseList();
}

void TForm1::actSharedStoreExecute(QObject *)
{
#ifdef VELRIS_SHARED_STORE
    // One dialog a window; it keeps what was typed while the program runs, and no longer.
    auto *dialog = findChild<ui::SharedStoreDialog *>(
        QStringLiteral("SharedStoreDialog"), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new ui::SharedStoreDialog(
            [this] { return QStringLiteral("COM%1").arg(cspePortNum->Value()); },
            [this](std::shared_ptr<provision::SharedStore> store, const QString &name) {
                if (MayLeaveUnit(provision::kOtherListAction))
                    m_bench.work().LoadSharedList(std::move(store), name);
            },
            [this] { return m_fileDialogs(ui::FileChoice::LoadList); }, this);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->addressField()->setFocus();
#endif
}

void TForm1::actProtocolReportExecute(QObject *)
{
    makeReport(ui::FileChoice::Protocol);
}

void TForm1::actSiteSheetsExecute(QObject *)
{
    makeReport(ui::FileChoice::Sheets);
}

void TForm1::makeReport(ui::FileChoice choice)
{
    const provision::UnitWork &work = m_bench.work();
    if (!work.Recording())
        return;
    const std::optional<ui::ReportFile> chosen = m_reportDialogs(choice);
    if (!chosen || chosen->path.isEmpty())
        return;
    const bool sheets = choice == ui::FileChoice::Sheets;
    const provision::ObjectList *list = work.List();
    QString line;
    try {
        report::CheckOutput(chosen->path, {work.RecordPath(), list ? list->path() : QString()});
        report::Source source = report::SourceOfFiles(work.RecordPath(), QString(), {});
        if (list) {
            source.list = *list;
            source.listName = work.SharedList() ? QStringLiteral("«%1»").arg(work.SharedListName())
                                                : provision::ShownPath(list->path());
        }
        const report::Handover handover = report::BuildHandover(std::move(source));
        int count = 0;
        if (sheets) {
            report::SavePdf(chosen->path,
                report::SheetsPdf(handover, report::SheetUnits(handover, {}), false, &count));
            line = report::kSheetsWritten.arg(provision::ShownPath(chosen->path)).arg(count);
        } else {
            report::SavePdf(chosen->path, report::ProtocolPdf(handover, &count));
            line = report::kProtocolWritten.arg(provision::ShownPath(chosen->path))
                       .arg(handover.units.size())
                       .arg(count);
        }
    } catch (const report::ReportError &e) {
        throw std::runtime_error(report::NotMade(sheets, e).toStdString());
    }
    AppendLog(line);
    if (chosen->open && !m_openFile(chosen->path))
        AppendLog(ui::ToQString(ui::kNoReportViewer).arg(provision::ShownPath(chosen->path)));
}

void TForm1::actSaveLogExecute(QObject *)
{
    const QString path = m_fileDialogs(ui::FileChoice::SaveLog);
    if (path.isEmpty())
        return;
    m_bench.supportLog().Save(path);
    AppendLog(provision::FileDoneLine(provision::FileDone::LogSaved, path));
}
