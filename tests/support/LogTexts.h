#pragma once

#include "tests/support/LogLines.h"

#include <QString>

// Lines of the window's log that tests and benchmarks look for, as the window writes them, and
// the texts of its timeout box.
namespace testsupport {

inline const QString kSearching = QString::fromStdU16String(u16::kSearching);
inline const QString kFound = QString::fromStdU16String(u16::kFound);
inline const QString kReceived = QString::fromStdU16String(u16::kReceived);
inline const QString kReadBackEqual = QString::fromStdU16String(u16::kReadBackEqual);
inline const QString kReadBackDiffers = QString::fromStdU16String(u16::kReadBackDiffers);
inline const QString kTransferError = QString::fromStdU16String(u16::kTransferError);
inline const QString kWritten = QString::fromStdU16String(u16::kWritten);
inline const QString kWrittenStart = QString::fromStdU16String(u16::kWrittenStart);
inline const QString kTimeoutLog = QString::fromStdU16String(u16::kTimeoutLog);
inline const QString kTimeoutText = QString::fromStdU16String(u16::kTimeoutText);
inline const QString kTimeoutCaption = QString::fromStdU16String(u16::kTimeoutCaption);

} // namespace testsupport
