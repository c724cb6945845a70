#pragma once

#include "protocol/Frames.h"
#include "protocol/Interfaces.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

// Every message the operator reads, worded once for the window and the command line alike. The
// layers below carry what happened; the words are here. The window's own captions, labels and
// help stay with the window.
namespace provision {

// "Номер объекта", "НОМЕР 1" … "НОМЕР 4": the record's columns and the fields' own names.
QString FieldName(protocol::SettingsField field);
// The new-settings field's label: "Номер объекта", "Новый НОМЕР 1" … "Новый НОМЕР 4".
QString NewFieldLabel(protocol::SettingsField field);
// What a number field takes, as its hint and every refusal of a text say it.
QString InputRule();
// Why a text cannot go to a device, naming its new-settings field.
QString UnstorableFieldText(protocol::SettingsField field);

// How the read-back line names a field: as FieldName, the object number in lower case.
QString ReadBackName(protocol::SettingsField field);
// The differing fields, named and joined in window order: "НОМЕР 2, НОМЕР 4".
QString DifferingNames(const std::vector<protocol::SettingsField> &differing);

// The log lines of what the exchange noted; a timeout has an empty line before its own.
QStringList NoteLines(protocol::ExchangeNote note);
// The warning box that follows a timeout's lines.
QString TimeoutBoxText();
QString TimeoutBoxCaption();
// "Прошитые настройки совпадают с записанными", or "… не совпадают …: " and the fields.
QString ReadBackLine(const std::vector<protocol::SettingsField> &differing);

// What the error box says of an error: worded here for the errors of our own layers, the
// message of any other std::exception (UTF-8), empty for anything else.
QString ErrorText(std::exception_ptr error);

} // namespace provision
