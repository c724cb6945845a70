#pragma once

#include "Handover.h"
#include "ReportError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The two documents: the protocol for the monitoring centre, and the sheets of the sites.
namespace report {

// The protocol for the centre as a PDF, A4 landscape: the head (list, record, dates, PCs and
// ports, operators, version, the record's tip in text and as a QR code), the counts, and a table
// of the units, its head repeated on every page, the pages numbered "стр. 3 из 12". pages says
// how many. Throws ReportError (NotWritten) when the font is missing.
QByteArray ProtocolPdf(const Handover &handover, int *pages = nullptr);

// Which units get a sheet: every verified one, or those of the object numbers and list lines
// named.
struct SheetChoice
{
    QStringList objects;
    std::vector<int> lines;
    // A6 labels instead of A4 sheets.
    bool labels = false;
};

// The units that get a sheet, in the record's order, a unit read back twice once. Throws
// ReportError: NotVerified for an object number or a line asked for that has no verified unit,
// naming it and why; NoUnits when nothing is verified at all; Usage for a line the list does not
// have.
std::vector<const Unit *> SheetUnits(const Handover &handover, const SheetChoice &choice);

// What a sheet's QR code holds, for the centre to scan into its records: one line of ASCII,
// "OBJ=007;N1=+79990000001;N2=…;N3=…;N4=…;HASH=<the row's hash, empty without a chain>".
QByteArray SheetCode(const Unit &unit);

// The sheets of the units as a PDF, a page each; sheets says how many.
QByteArray SheetsPdf(const Handover &handover, const std::vector<const Unit *> &units, bool labels,
    int *sheets = nullptr);

// What the operator reads of a report not made: "Отчёт для пульта не составлен: …" or "Листы
// объектов не составлены: …", and why.
QString NotMade(bool sheets, const ReportError &error);

} // namespace report
