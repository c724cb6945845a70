/*
 * Converts between the five settings texts and the fixed byte layout a device uses, and decides
 * which texts fit it unchanged. Building a frame and parsing a report use the same offsets, so a
 * frame just built can be parsed to learn what the unit will report for it. Building cuts and
 * blanks without complaint, so DeviceExchange::BeginWrite asks FirstUnstorableField first.
 */
#include "Frames.h"

#include <algorithm>
#include <cstring>

namespace protocol {

bool TDeviceSettings::operator==(const TDeviceSettings &other) const
{
    return objectNumber == other.objectNumber && number1 == other.number1
        && number2 == other.number2 && number3 == other.number3 && number4 == other.number4;
}

const std::u16string &FieldText(const TDeviceSettings &settings, SettingsField field)
{
    switch (field) {
    case SettingsField::ObjectNumber:
        return settings.objectNumber;
    case SettingsField::Number1:
        return settings.number1;
    case SettingsField::Number2:
        return settings.number2;
    case SettingsField::Number3:
        return settings.number3;
    case SettingsField::Number4:
        // Leaves the switch for the return behind it, so every path returns a reference.
        break;
    }
    return settings.number4;
}

std::u16string &FieldText(TDeviceSettings &settings, SettingsField field)
{
    // Casting const away is sound because the caller's object came in non-const; the field mapping
    // stays in one switch.
    return const_cast<std::u16string &>(
        FieldText(static_cast<const TDeviceSettings &>(settings), field));
}

std::optional<Unstorable> WhyNotStored(std::u16string_view text, SettingsField field)
{
    // Tested before the length, so a text failing both ways reports Characters. An empty text
    // passes both tests.
    if (!std::all_of(text.begin(), text.end(), IsPhoneChar))
        return Unstorable::Characters;
    if (text.size() > FieldSize(field))
        return Unstorable::TooLong;
    return std::nullopt;
}

std::optional<SettingsField> FirstUnstorableField(const TDeviceSettings &texts, Unstorable *why)
{
    for (const SettingsField field : kSettingsFields) {
        if (const auto reason = WhyNotStored(FieldText(texts, field), field)) {
            // Written only when a field fails; otherwise the caller's value stays as it was.
            if (why != nullptr)
                *why = *reason;
            return field;
        }
    }
    return std::nullopt;
}

void KeepPhoneChars(std::uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!IsPhoneChar(bytes[i]))
            bytes[i] = 0;
    }
}

namespace {

void putField(
    SettingsWriteFrame &frame, std::size_t offset, std::size_t size, const std::u16string &text)
{
    const std::string bytes = ToAnsi(text);
    // A shorter text leaves the frame's zeros behind it; a longer one is cut, so "1234" in the
    // 3-byte object number becomes "123".
    std::memcpy(frame.data() + offset, bytes.data(), std::min(size, bytes.size()));
}

std::u16string takeField(const std::uint8_t *block, std::size_t offset, std::size_t size)
{
    const char *begin = reinterpret_cast<const char *>(block + offset);
    // A full field has no terminator, so the search ends at the field's size. Bytes after a zero
    // are ignored: '1', '2', 0, '4' reads as "12".
    const char *end = std::find(begin, begin + size, '\0');
    return FromAnsi(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

} // namespace

SettingsWriteFrame BuildSettingsWriteFrame(const TDeviceSettings &newSettings)
{
    SettingsWriteFrame frame {};
    putField(frame, kNumberOffsets[0], kNumberSize, newSettings.number1);
    putField(frame, kNumberOffsets[1], kNumberSize, newSettings.number2);
    putField(frame, kNumberOffsets[2], kNumberSize, newSettings.number3);
    putField(frame, kNumberOffsets[3], kNumberSize, newSettings.number4);
    putField(frame, kObjectNumberOffset, kObjectNumberSize, newSettings.objectNumber);
    // Runs after all fields are placed, so it also zeroes any '?' that ToAnsi substituted. Bytes
    // 51 to 79 keep their initial zeros.
    KeepPhoneChars(frame.data(), kDataAreaSize);
    return frame;
}

std::optional<TDeviceSettings> ParseSettingsReport(const std::uint8_t *block, std::size_t length)
{
    // Longer blocks are accepted, which lets the 80-byte write frame through.
    if (block == nullptr || length < SettingsReportSize)
        return std::nullopt;
    TDeviceSettings settings;
    settings.number1 = takeField(block, kNumberOffsets[0], kNumberSize);
    settings.number2 = takeField(block, kNumberOffsets[1], kNumberSize);
    settings.number3 = takeField(block, kNumberOffsets[2], kNumberSize);
    settings.number4 = takeField(block, kNumberOffsets[3], kNumberSize);
    settings.objectNumber = takeField(block, kObjectNumberOffset, kObjectNumberSize);
    return settings;
}

} // namespace protocol
