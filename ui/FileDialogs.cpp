/*
 * Asks the user for a file through a modal dialog set up for the kind of choice, and hands back
 * its path, or nothing if the dialog was cancelled. AskForFile handles settings, records, lists
 * and logs itself and passes the two report choices on to AskForReportFile, which adds a tick box
 * to its dialog. Both start in the folder last used for that kind of file and store the new one
 * only after a file was accepted; these folders live in static memory and are lost when the
 * program ends.
 */
#include "FileDialogs.h"

#include "Texts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

#include <map>

namespace ui {

// The kind of file a choice is of: a settings file saved is one to load; the reports are one.
static int kindOf(FileChoice choice)
{
    if (choice == FileChoice::Sheets)
        return int(FileChoice::Protocol);
    return choice == FileChoice::LoadSettings ? int(FileChoice::SaveSettings) : int(choice);
}

// The folder last chosen in this run for the kind of file.
static QString &folderOf(FileChoice choice)
{
    static std::map<int, QString> folders;
    // A kind asked for the first time gets an empty entry, filled with the home folder below.
    // Callers hold the reference while a dialog runs; entries of a std::map stay in place when
    // others are added.
    QString &folder = folders[kindOf(choice)];
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder;
}

QString AskForFile(QWidget *owner, FileChoice choice)
{
    // Only the path is returned here, empty on cancel; the state of the tick is dropped for this
    // caller.
    if (choice == FileChoice::Protocol || choice == FileChoice::Sheets)
        return AskForReportFile(owner, choice).value_or(ReportFile()).path;
    QString &folder = folderOf(choice);
    QFileDialog dialog(owner);
    bool save = true;
    QString suffix = QStringLiteral("ini");
    switch (choice) {
    case FileChoice::SaveSettings:
        dialog.setWindowTitle(ToQString(kSaveSettingsAction).chopped(1));
        dialog.setNameFilter(ToQString(kSettingsFilter));
        break;
    case FileChoice::LoadSettings:
        dialog.setWindowTitle(ToQString(kLoadSettingsAction).chopped(1));
        dialog.setNameFilter(ToQString(kSettingsFilter));
        // Turns the dialog into an open dialog below, where only an existing file can be picked.
        save = false;
        break;
    case FileChoice::Record:
        dialog.setWindowTitle(ToQString(kRecordAction).chopped(1));
        dialog.setNameFilter(ToQString(kRecordFilter));
        // The record is appended to, never replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        suffix = QStringLiteral("csv");
        break;
    case FileChoice::LoadList:
        dialog.setWindowTitle(ToQString(kLoadListAction).chopped(1));
        dialog.setNameFilter(ToQString(kListFilter));
        save = false;
        suffix = QStringLiteral("csv");
        break;
    case FileChoice::SaveLog:
        dialog.setWindowTitle(ToQString(kSaveLogAction).chopped(1));
        dialog.setNameFilter(ToQString(kLogFilter));
        suffix = QStringLiteral("txt");
        break;
    // Both were answered at the top, so the switch is not reached with them.
    case FileChoice::Protocol:
    case FileChoice::Sheets:
        break;
    }
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Added to a name typed without an ending: "log" becomes "log.txt" for a saved log.
    dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    folder = QFileInfo(path).absolutePath();
    return path;
}

std::optional<ReportFile> AskForReportFile(QWidget *owner, FileChoice choice)
{
    // Kept for this run only.
    static bool open = false;
    QString &folder = folderOf(choice);
    QFileDialog dialog(owner);
    // The tick box needs Qt's own dialog: a native one offers no Qt layout to add a row to.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(
        ToQString(choice == FileChoice::Sheets ? kSiteSheetsAction : kProtocolReportAction)
            .chopped(1));
    dialog.setNameFilter(ToQString(kReportFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(folder);
    // The dialog is the parent and deletes the tick box when it goes out of scope, so its state
    // must be read before this function returns.
    auto *tick = new QCheckBox(ToQString(kOpenReportTick), &dialog);
    tick->setObjectName(QStringLiteral("openReport"));
    tick->setChecked(open);
    // A fresh row below the existing ones, as wide as the whole grid. The cast is checked because
    // the layout is the dialog's own affair.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(tick, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Remembered only after acceptance; a tick changed in a cancelled dialog is forgotten.
    open = tick->isChecked();
    ReportFile chosen {dialog.selectedFiles().constFirst(), open};
    folder = QFileInfo(chosen.path).absolutePath();
    return chosen;
}

} // namespace ui
