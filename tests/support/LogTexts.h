#pragma once

#include <QString>

// Lines of the window's log that tests and benchmarks look for, as the window writes them.
namespace testsupport {

inline const QString kSearching = QStringLiteral("Выполняется поиск устройства");
inline const QString kFound = QStringLiteral("Обнаружен прибор \"Велрис-М\"");
inline const QString kReceived = QStringLiteral("Настройки прибора получены");
inline const QString kReadBackEqual = QStringLiteral("Прошитые настройки совпадают с записанными");
inline const QString kTransferError = QStringLiteral("Ошибка передачи данных");
// How the line of a finished settings write begins.
inline const QString kWrittenStart = QStringLiteral("Передача настроек устройству завершена");

} // namespace testsupport
