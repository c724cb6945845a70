#pragma once

#include <QFont>

namespace report {

// The font the reports are set in and embed: DejaVu Sans, which has Cyrillic. It is looked for
// in the folder "fonts" beside the program (the Windows zip and installer put it there), then
// where Debian's fonts-dejavu-core puts it. Throws ReportError (NotWritten) when it is in neither.
QFont ReportFont(double points, bool bold = false);

} // namespace report
