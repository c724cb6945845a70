#include "Messages.h"

#include "protocol/DeviceExchange.h"

namespace provision {

namespace {

using protocol::ExchangeNote;
using protocol::SettingsField;

const QString kObjectNumberName = QStringLiteral("Номер объекта");
const QString kNumberName = QStringLiteral("НОМЕР %1");
const QString kNewNumberLabel = QStringLiteral("Новый %1");
const QString kInputRule = QStringLiteral("Допустимы только цифры и знак +");
const QString kUnstorable = QStringLiteral("в поле «%1» есть символы, которые прибор не сохранит. %2");
const QString kNotWritten = QStringLiteral("Настройки не записаны: ");

const QString kSearching = QStringLiteral("Выполняется поиск устройства");
const QString kFound = QStringLiteral("Обнаружен прибор \"Велрис-М\"");
const QString kTransferError = QStringLiteral("Ошибка передачи данных");
const QString kReceived = QStringLiteral("Настройки прибора получены");
const QString kTimeoutLog = QStringLiteral(
    "Таймаут ожидания устройства. Попробуйте повторить попытку или перезапустите прибор.");
const QString kTimeoutText
    = QStringLiteral("Не удалось перевести прибор в режим программирования.\r\n"
                     "Попробуйте повторить попытку или перезапустите прибор.");
const QString kTimeoutCaption = QStringLiteral("Таймаут ожидания устройства");
const QString kWritten = QStringLiteral(
    "Передача настроек устройству завершена. Для проверки прошитых номеров используйте кнопку "
    "\"Перевод прибора в режим настройки\", после чего перезапустите прибор");
const QString kReadBackEqual = QStringLiteral("Прошитые настройки совпадают с записанными");
const QString kReadBackDiffers = QStringLiteral("Прошитые настройки не совпадают с записанными: ");

// %1 is how long the port had.
const QString kNotSent = QStringLiteral("Настройки не переданы прибору: порт не отправил их за %1 "
                                        "мс. Проверьте подключение и повторите запись.");

} // namespace

QString FieldName(SettingsField field)
{
    if (field == SettingsField::ObjectNumber)
        return kObjectNumberName;
    return kNumberName.arg(static_cast<int>(field));
}

QString NewFieldLabel(SettingsField field)
{
    if (field == SettingsField::ObjectNumber)
        return FieldName(field);
    return kNewNumberLabel.arg(FieldName(field));
}

QString InputRule()
{
    return kInputRule;
}

QString UnstorableFieldText(SettingsField field)
{
    return kUnstorable.arg(NewFieldLabel(field), kInputRule);
}

QString ReadBackName(SettingsField field)
{
    return field == SettingsField::ObjectNumber ? FieldName(field).toLower() : FieldName(field);
}

QString DifferingNames(const std::vector<SettingsField> &differing)
{
    QStringList names;
    for (const SettingsField field : differing)
        names << ReadBackName(field);
    return names.join(QStringLiteral(", "));
}

QStringList NoteLines(ExchangeNote note)
{
    switch (note) {
    case ExchangeNote::Searching:
        return {kSearching};
    case ExchangeNote::DeviceFound:
        return {kFound};
    case ExchangeNote::TransferError:
        return {kTransferError};
    case ExchangeNote::SettingsReceived:
        return {kReceived};
    case ExchangeNote::TimedOut:
        return {QString(), kTimeoutLog};
    case ExchangeNote::SettingsSent:
        return {kWritten, QString()};
    }
    return {};
}

QString TimeoutBoxText()
{
    return kTimeoutText;
}

QString TimeoutBoxCaption()
{
    return kTimeoutCaption;
}

QString ReadBackLine(const std::vector<SettingsField> &differing)
{
    return differing.empty() ? kReadBackEqual : kReadBackDiffers + DifferingNames(differing);
}

QString ErrorText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const protocol::UnstorableSettingsError &e) {
        return kNotWritten + UnstorableFieldText(e.field());
    } catch (const protocol::SettingsNotSentError &) {
        return kNotSent.arg(protocol::kWriteSentTimeoutMs);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    return QString();
}

} // namespace provision
