#pragma once

#include "protocol/Frames.h"

#include <string>

// What the exchange writes to the window's log and shows in its timeout box, in UTF-16 for tests
// without Qt. LogTexts.h has the same as QString.
namespace testsupport::u16 {

inline const std::u16string kSearching = u"Выполняется поиск устройства";
inline const std::u16string kFound = u"Обнаружен прибор \"Велрис-М\"";
inline const std::u16string kTransferError = u"Ошибка передачи данных";
inline const std::u16string kReceived = u"Настройки прибора получены";
inline const std::u16string kReadBackEqual = u"Прошитые настройки совпадают с записанными";
// Followed by the names of the differing fields.
inline const std::u16string kReadBackDiffers = u"Прошитые настройки не совпадают с записанными: ";
inline const std::u16string kWritten
    = u"Передача настроек устройству завершена. Для проверки прошитых номеров используйте кнопку "
      u"\"Перевод прибора в режим настройки\", после чего перезапустите прибор";
// How that line begins.
inline const std::u16string kWrittenStart = kWritten.substr(0, kWritten.find(u'.'));
inline const std::u16string kTimeoutLog
    = u"Таймаут ожидания устройства. Попробуйте повторить попытку или перезапустите прибор.";
inline const std::u16string kTimeoutText
    = u"Не удалось перевести прибор в режим программирования.\r\n"
      u"Попробуйте повторить попытку или перезапустите прибор.";
inline const std::u16string kTimeoutCaption = u"Таймаут ожидания устройства";

// How the read-back line names a field.
inline std::u16string readBackName(protocol::SettingsField field)
{
    return field == protocol::SettingsField::ObjectNumber
        ? u"номер объекта"
        : u"НОМЕР " + std::u16string(1, char16_t(u'0' + int(field)));
}

} // namespace testsupport::u16
