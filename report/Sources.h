#pragma once

#include "Handover.h"

#include <QString>
#include <QStringList>

namespace provision {
class SharedStore;
}

// Where a report's record and list come from.
namespace report {

// A record file, and the list file it was worked from unless listPath is empty. Throws
// ReportError: NotARecord, or ListMismatch for a list that cannot be read.
Source SourceOfFiles(const QString &recordPath, const QString &listPath, const Dates &dates);
#ifdef VELRIS_SHARED_STORE
// A list of the shared database and its record there. Throws ReportError: NoDatabase when the
// database cannot be reached or refused the user, Usage for a list it does not have.
Source SourceOfStore(provision::SharedStore &store, const QString &name, const Dates &dates);
#endif

// A report is never written over what it is made from. Throws ReportError (Usage).
void CheckOutput(const QString &output, const QStringList &inputs);

} // namespace report
