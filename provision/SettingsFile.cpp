#include "SettingsFile.h"

#include "Messages.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace provision {

namespace {

const QString kGroup = QStringLiteral("Velris-M");

// The file's keys, in the order of protocol::SettingsField.
const QString kKeys[] = {QStringLiteral("ObjectNumber"), QStringLiteral("Number1"),
    QStringLiteral("Number2"), QStringLiteral("Number3"), QStringLiteral("Number4")};

[[noreturn]] void notLoaded(const QString &reason)
{
    throw std::runtime_error(FileNotDone(FileTask::LoadSettings, reason).toStdString());
}

// The values of group in INI text, keys as written; nothing when a line is neither blank, a
// comment, a [section] nor a key=value pair. Values in double quotes lose them, as QSettings
// reads them.
std::optional<std::map<QString, QString>> iniGroup(const QString &text, const QString &group)
{
    std::map<QString, QString> values;
    QString section;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            return std::nullopt;
        if (section != group)
            continue;
        QStringView value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        values[line.left(equals).trimmed().toString()] = value.toString();
    }
    return values;
}

} // namespace

protocol::TDeviceSettings LoadSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        notLoaded(CannotOpenFile(file.errorString()));
    // Read one byte past the limit, so that a file that only grows while read is caught too.
    const QByteArray data = file.read(kSettingsFileLimit + 1);
    if (file.error() != QFileDevice::NoError)
        notLoaded(CannotReadFile(file.errorString()));
    if (data.size() > kSettingsFileLimit)
        notLoaded(FileTooBig(kSettingsFileLimit / 1024));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(data);
    const auto values
        = utf8.hasError() || data.contains('\0') ? std::nullopt : iniGroup(text, kGroup);
    if (!values)
        notLoaded(NotSettingsIni());

    protocol::TDeviceSettings settings;
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        const QString &key = kKeys[static_cast<std::size_t>(field)];
        const auto value = values->find(key);
        if (value == values->end())
            notLoaded(MissingKey(key));
        const std::u16string chars = value->second.toStdU16String();
        if (!std::all_of(chars.begin(), chars.end(), protocol::IsPhoneChar))
            notLoaded(UnstorableFieldText(field));
        if (std::size_t(value->second.size()) > protocol::FieldSize(field))
            notLoaded(OverLimit(field));
        protocol::FieldText(settings, field) = chars;
    }
    return settings;
}

void SaveSettingsFile(const QString &path, const protocol::TDeviceSettings &settings)
{
    // What could not be loaded again is not written.
    if (const auto field = protocol::FirstUnstorableField(settings))
        throw std::runtime_error(
            FileNotDone(FileTask::SaveSettings, UnstorableFieldText(*field)).toStdString());
    QByteArray text = '[' + kGroup.toUtf8() + "]\n";
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        text += kKeys[static_cast<std::size_t>(field)].toUtf8() + '='
            + QString::fromStdU16String(protocol::FieldText(settings, field)).toUtf8() + '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(
            FileNotDone(FileTask::SaveSettings, file.errorString()).toStdString());
}

} // namespace provision
