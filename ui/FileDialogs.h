#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ui {

// The files the operator may choose.
enum class FileChoice { SaveSettings, LoadSettings, Record, SaveLog, LoadList };

// The one way the program asks for a file; returns the chosen path, or an empty text when the
// operator cancelled. Tests put their own answer in its place.
using FileDialogFn = std::function<QString(FileChoice choice)>;

// The system's dialog for the choice, owned by owner, with the choice's title, filter and
// default suffix. It starts in the folder last chosen in this run for the same kind of file
// (settings saved and loaded are one kind), or the home folder; nothing is kept between runs.
QString AskForFile(QWidget *owner, FileChoice choice);

} // namespace ui
