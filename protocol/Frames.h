#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// What a device stores. The same shape carries the texts of the new-settings fields.
struct TDeviceSettings
{
    std::u16string objectNumber; // at most 3 characters on the wire
    std::u16string number1; // at most 12 characters each
    std::u16string number2;
    std::u16string number3;
    std::u16string number4;

    bool operator==(const TDeviceSettings &other) const;
    bool operator!=(const TDeviceSettings &other) const { return !(*this == other); }
};

// Configurator to device: asks a freshly powered device to enter setup mode.
inline constexpr std::array<std::uint8_t, 6> SetupRequest {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

// Device to configurator: the device's answer to the setup request.
inline constexpr std::array<std::uint8_t, 4> DeviceSignature {0x11, 0x22, 0x33, 0x44};

// Device to configurator, right behind the signature.
inline constexpr std::size_t SettingsReportSize = 52;

// Configurator to device: the new settings.
inline constexpr std::size_t SettingsWriteFrameSize = 80;
using SettingsWriteFrame = std::array<std::uint8_t, SettingsWriteFrameSize>;

// Field layout shared by the report and the write frame (offset, size).
inline constexpr std::size_t kNumberSize = 12;
inline constexpr std::size_t kObjectNumberSize = 3;
inline constexpr std::size_t kNumberOffsets[4] = {0, 12, 24, 36};
inline constexpr std::size_t kObjectNumberOffset = 48;
inline constexpr std::size_t kDataAreaSize = 51;

// The five settings in the order the operator reads them.
enum class SettingsField { ObjectNumber, Number1, Number2, Number3, Number4 };
inline constexpr std::array<SettingsField, 5> kSettingsFields {SettingsField::ObjectNumber,
    SettingsField::Number1, SettingsField::Number2, SettingsField::Number3, SettingsField::Number4};

// How many bytes the field takes in a frame: the most characters a device stores in it.
constexpr std::size_t FieldSize(SettingsField field)
{
    return field == SettingsField::ObjectNumber ? kObjectNumberSize : kNumberSize;
}

const std::u16string &FieldText(const TDeviceSettings &settings, SettingsField field);
std::u16string &FieldText(TDeviceSettings &settings, SettingsField field);

// What a device stores in a number or object number: the ASCII digits and '+'.
constexpr bool IsPhoneChar(char16_t c)
{
    return c == u'+' || (c >= u'0' && c <= u'9');
}

// Why a device would not store a text whole: a character other than the digits and '+', or more
// characters than its field holds (the frame would carry a zero byte, or cut the text).
enum class Unstorable { Characters, TooLong };
// The one rule for "will the unit store this": nothing when it stores text whole in field.
std::optional<Unstorable> WhyNotStored(std::u16string_view text, SettingsField field);

// The first field, in that order, whose text a device would not store whole; why says why.
std::optional<SettingsField> FirstUnstorableField(
    const TDeviceSettings &texts, Unstorable *why = nullptr);

// Sets to zero, in place, every byte that is neither '+' nor a digit.
void KeepPhoneChars(std::uint8_t *bytes, std::size_t count);

// The 80 bytes that write the given texts into a device. Never fails: what does not fit is cut,
// what is not '+' or a digit becomes a zero byte where it stood.
SettingsWriteFrame BuildSettingsWriteFrame(const TDeviceSettings &newSettings);

// Splits a settings report; a block shorter than SettingsReportSize yields nothing.
std::optional<TDeviceSettings> ParseSettingsReport(const std::uint8_t *block, std::size_t length);

// The system's ANSI code page: CP_ACP on Windows, Windows-1251 elsewhere. A character the code
// page lacks becomes '?'.
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view bytes);

// Windows-1251 on every system.
std::string ToWindows1251(std::u16string_view text);
std::u16string FromWindows1251(std::string_view bytes);

} // namespace protocol
