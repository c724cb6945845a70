#include "SettingsFile.h"

#include "FileIo.h"
#include "Messages.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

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

// The file's text: UTF-16 behind its byte-order mark, or UTF-8 with or without one. Any other
// bytes are of a single-byte code page such as Windows-1251, which only a comment may hold
// (values are digits and '+'): read as Latin-1, they keep the file from loading nowhere else.
// Nothing for UTF-16 that does not decode, and for binary files.
std::optional<QString> decode(const QByteArray &data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(
            data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = utf16(data.mid(2));
        if (utf16.hasError() || text.contains(QChar(0)))
            return std::nullopt;
        return text;
    }
    if (data.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(data);
    return utf8.hasError() ? QString::fromLatin1(data) : text;
}

// The values of the group, keys as written, as far as a file's lines go; Values in double quotes
// lose them, as QSettings reads them.
struct IniGroup
{
    std::map<QString, QString> values;
    // A key of the group given twice, and a line that is neither blank, a comment, a [section]
    // nor a key=value pair.
    std::optional<QString> twice;
    bool malformed = false;
};

IniGroup readGroup(const QStringList &lines, const QString &group)
{
    IniGroup read;
    QString section;
    for (const QString &whole : lines) {
        const QStringView line = QStringView(whole).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            read.malformed = true;
            return read;
        }
        if (section != group)
            continue;
        QStringView value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        const QString key = line.left(equals).trimmed().toString();
        if (read.values.count(key) != 0 && !read.twice)
            read.twice = key;
        read.values[key] = value.toString();
    }
    return read;
}

// Whether the last line, which has no line end, was cut by the end of the file. A file written
// here always ends with a line end; one written by hand may not. A last line that holds one of
// the five values is taken as whole only when the value fills its field (a number of 12
// characters, an object number of 3), as a number typed in full does; any shorter value, and a
// line that is no key=value pair at all, may have been cut anywhere. Other lines (a comment, a
// section, an ignored key) lose nothing by it.
bool cutShort(const QString &lastLine, const QString &section)
{
    const QStringView line = QStringView(lastLine).trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')
        || (line.startsWith(u'[') && line.endsWith(u']')))
        return false;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return true;
    if (section != kGroup)
        return false;
    const QString key = line.left(equals).trimmed().toString();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        if (kKeys[static_cast<std::size_t>(field)] == key)
            return std::size_t(line.mid(equals + 1).trimmed().size()) != protocol::FieldSize(field);
    }
    return false;
}

// The section the last line stands in.
QString lastSection(const QStringList &lines)
{
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QStringView trimmed = QStringView(*line).trimmed();
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
            return trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
    }
    return QString();
}

// The file's bytes, read whole, or why not.
QByteArray readSettings(const QString &path)
{
    QByteArray data;
    if (const auto error = ReadWholeFile(path, kSettingsFileLimit, &data))
        notLoaded((data.isEmpty() ? CannotOpenFile : CannotReadFile)(FileErrorText(*error)));
    if (data.size() > kSettingsFileLimit)
        notLoaded(FileTooBig(kSettingsFileLimit));
    return data;
}

protocol::TDeviceSettings settingsOf(const QByteArray &data)
{
    const std::optional<QString> text = decode(data);
    if (!text)
        notLoaded(NotSettingsIni());
    // Line ends of any system: CR LF, LF, or CR alone.
    QString unified = *text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = unified.split(u'\n');
    const QString last = lines.takeLast();
    if (!last.isEmpty()) {
        if (cutShort(last, lastSection(lines)))
            notLoaded(FileCut(last.trimmed()));
        lines << last;
    }
    const IniGroup read = readGroup(lines, kGroup);
    if (read.malformed)
        notLoaded(NotSettingsIni());

    protocol::TDeviceSettings settings;
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        const QString &key = kKeys[static_cast<std::size_t>(field)];
        if (read.twice == key)
            notLoaded(KeyTwice(key));
        const auto value = read.values.find(key);
        if (value == read.values.end())
            notLoaded(MissingKey(key));
        const std::u16string chars = value->second.toStdU16String();
        if (const auto why = protocol::WhyNotStored(chars, field))
            notLoaded(*why == protocol::Unstorable::TooLong ? OverLimit(field)
                                                            : UnstorableFieldText(field));
        protocol::FieldText(settings, field) = chars;
    }
    return settings;
}

bool blankByte(char c)
{
    return c == ' ' || c == '\t';
}

// The lines of bytes in a single-byte or UTF-8 text, each with its line end (CR LF, LF or CR).
std::vector<QByteArray> linesOf(const QByteArray &data)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        lines.push_back(data.mid(start, i + 1 - start));
        start = i + 1;
    }
    if (start < data.size())
        lines.push_back(data.mid(start));
    return lines;
}

// The value of the [Velris-M] section's ObjectNumber line set to number, every other byte as it
// was; nothing when the file has no such line. A value in quotes keeps them.
std::optional<QByteArray> withObjectNumber(const QByteArray &data, const QByteArray &number)
{
    const QByteArray group = kGroup.toUtf8();
    const QByteArray key = kKeys[std::size_t(protocol::SettingsField::ObjectNumber)].toUtf8();
    QByteArray out;
    out.reserve(data.size() + number.size());
    QByteArray section;
    bool done = false;
    bool first = true;
    for (const QByteArray &whole : linesOf(data)) {
        qsizetype end = whole.size();
        while (end > 0 && (whole[end - 1] == '\n' || whole[end - 1] == '\r'))
            --end;
        QByteArray line = whole.left(end);
        if (first && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        first = false;
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed();
        } else if (!done && section == group && !line.startsWith(';') && !line.startsWith('#')) {
            const qsizetype equals = whole.indexOf('=');
            if (equals > 0 && equals < end && whole.left(equals).trimmed() == key) {
                qsizetype from = equals + 1;
                while (from < end && blankByte(whole[from]))
                    ++from;
                qsizetype to = end;
                while (to > from && blankByte(whole[to - 1]))
                    --to;
                const bool quoted = to - from >= 2 && whole[from] == '"' && whole[to - 1] == '"';
                const QByteArray value = quoted ? '"' + number + '"' : number;
                out += whole.left(from) + value + whole.mid(to);
                done = true;
                continue;
            }
        }
        out += whole;
    }
    if (!done)
        return std::nullopt;
    return out;
}

} // namespace

protocol::TDeviceSettings LoadSettingsFile(const QString &path)
{
    return settingsOf(readSettings(path));
}

void SetSettingsFileObjectNumber(const QString &path, const QString &objectNumber)
{
    const auto notSaved = [](const QString &reason) {
        return std::runtime_error(FileNotDone(FileTask::SaveSettings, reason).toStdString());
    };
    protocol::TDeviceSettings wanted;
    wanted.objectNumber = objectNumber.toStdU16String();
    if (wanted.objectNumber.size() > protocol::FieldSize(protocol::SettingsField::ObjectNumber))
        throw notSaved(OverLimit(protocol::SettingsField::ObjectNumber));
    if (protocol::FirstUnstorableField(wanted))
        throw notSaved(UnstorableFieldText(protocol::SettingsField::ObjectNumber));
    // Only a file that loads is changed; its other values stay what they were.
    const QByteArray data = readSettings(path);
    wanted = settingsOf(data);
    wanted.objectNumber = objectNumber.toStdU16String();

    // UTF-16 is changed as text and written back behind its own byte-order mark; any other file
    // holds the line in single bytes.
    std::optional<QByteArray> changed;
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        const bool little = data.startsWith("\xFF\xFE");
        const std::optional<QByteArray> utf8
            = withObjectNumber(decode(data).value_or(QString()).toUtf8(), objectNumber.toLatin1());
        if (utf8) {
            QStringEncoder utf16(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
            changed = data.left(2) + QByteArray(utf16(QString::fromUtf8(*utf8)));
        }
    } else {
        changed = withObjectNumber(data, objectNumber.toLatin1());
    }
    // What would not load as the same settings with the new number is not written.
    if (!changed || settingsOf(*changed) != wanted)
        throw notSaved(MissingKey(kKeys[std::size_t(protocol::SettingsField::ObjectNumber)]));
    if (const auto error = ReplaceWholeFile(path, *changed))
        throw notSaved(FileErrorText(*error));
}

void SaveSettingsFile(const QString &path, const protocol::TDeviceSettings &settings)
{
    const auto notSaved = [](const QString &reason) {
        return std::runtime_error(FileNotDone(FileTask::SaveSettings, reason).toStdString());
    };
    // What could not be loaded again is not written.
    protocol::Unstorable why = protocol::Unstorable::Characters;
    if (const auto field = protocol::FirstUnstorableField(settings, &why))
        throw notSaved(
            why == protocol::Unstorable::TooLong ? OverLimit(*field) : UnstorableFieldText(*field));
    QByteArray text = '[' + kGroup.toUtf8() + "]\n";
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        text += kKeys[static_cast<std::size_t>(field)].toUtf8() + '='
            + QString::fromStdU16String(protocol::FieldText(settings, field)).toUtf8() + '\n';
    }
    if (const auto error = ReplaceWholeFile(path, text))
        throw notSaved(FileErrorText(*error));
}

} // namespace provision
