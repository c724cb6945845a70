#include "FileDialogs.h"

#include "Texts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <map>

namespace ui {

// The kind of file a choice is of: a settings file saved is one to load.
static int kindOf(FileChoice choice)
{
    return choice == FileChoice::LoadSettings ? int(FileChoice::SaveSettings) : int(choice);
}

QString AskForFile(QWidget *owner, FileChoice choice)
{
    // Kept for this run only.
    static std::map<int, QString> folders;
    QString &folder = folders[kindOf(choice)];
    if (folder.isEmpty())
        folder = QDir::homePath();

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
    }
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    folder = QFileInfo(path).absolutePath();
    return path;
}

} // namespace ui
