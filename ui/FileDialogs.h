#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ui {

// The files the operator may choose.
enum class FileChoice { SaveSettings, LoadSettings, Record, SaveLog, LoadList, Protocol, Sheets };

// The one way the program asks for a file; returns the chosen path, or an empty text when the
// operator cancelled. Tests put their own answer in its place.
using FileDialogFn = std::function<QString(FileChoice choice)>;

// The system's dialog for the choice, owned by owner, with the choice's title, filter and
// default suffix. It starts in the folder last chosen in this run for the same kind of file
// (settings saved and loaded are one kind), or the home folder; nothing is kept between runs.
QString AskForFile(QWidget *owner, FileChoice choice);

// A report's file, and whether the operator ticked that it opens in the system's PDF viewer.
struct ReportFile
{
    QString path;
    bool open = false;
};
// The report's file is asked for through here (FileChoice::Protocol or Sheets); nothing when the
// operator cancelled.
using ReportDialogFn = std::function<std::optional<ReportFile>(FileChoice choice)>;
// Opens a file with the system's program for it; false when there is none.
using OpenFileFn = std::function<bool(const QString &path)>;

// The save dialog of a report, with the tick beneath its fields (Qt's own dialog, which takes
// one); the tick stays as it was last left in this run.
std::optional<ReportFile> AskForReportFile(QWidget *owner, FileChoice choice);

} // namespace ui
