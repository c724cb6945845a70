// Windows-1251, the Cyrillic ANSI code page: the system's code page where the system has none of
// its own, and what a Russian spreadsheet writes its CSV in.
#include "Frames.h"

#include <cstdint>

namespace protocol {

namespace {

// Bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr char16_t kHighHalf[64] = {
    u'\u0402',
    u'\u0403',
    u'\u201A',
    u'\u0453',
    u'\u201E',
    u'\u2026',
    u'\u2020',
    u'\u2021',
    u'\u20AC',
    u'\u2030',
    u'\u0409',
    u'\u2039',
    u'\u040A',
    u'\u040C',
    u'\u040B',
    u'\u040F',
    u'\u0452',
    u'\u2018',
    u'\u2019',
    u'\u201C',
    u'\u201D',
    u'\u2022',
    u'\u2013',
    u'\u2014',
    u'\u0098',
    u'\u2122',
    u'\u0459',
    u'\u203A',
    u'\u045A',
    u'\u045C',
    u'\u045B',
    u'\u045F',
    u'\u00A0',
    u'\u040E',
    u'\u045E',
    u'\u0408',
    u'\u00A4',
    u'\u0490',
    u'\u00A6',
    u'\u00A7',
    u'\u0401',
    u'\u00A9',
    u'\u0404',
    u'\u00AB',
    u'\u00AC',
    u'\u00AD',
    u'\u00AE',
    u'\u0407',
    u'\u00B0',
    u'\u00B1',
    u'\u0406',
    u'\u0456',
    u'\u0491',
    u'\u00B5',
    u'\u00B6',
    u'\u00B7',
    u'\u0451',
    u'\u2116',
    u'\u0454',
    u'\u00BB',
    u'\u0458',
    u'\u0405',
    u'\u0455',
    u'\u0457',
};

constexpr char16_t kFirstCyrillic = u'\u0410';
constexpr char16_t kLastCyrillic = u'\u044F';

// Maps every byte to exactly one character, so it has no failure case. For example, 0xE0 is 0x20
// past 0xC0 and gives U+0410 + 0x20 = U+0430.
char16_t decode(std::uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    if (byte < 0xC0)
        return kHighHalf[byte - 0x80];
    return static_cast<char16_t>(kFirstCyrillic + (byte - 0xC0));
}

// The inverse of decode: a byte decoded and encoded again comes back unchanged. The two computed
// ranges are tried first and the table is searched only for what they leave. U+0451, for example,
// lies just past kLastCyrillic, is found at index 56 and becomes 0x80 + 56 = 0xB8.
char encode(char32_t ch)
{
    if (ch < 0x80)
        return static_cast<char>(ch);
    if (ch >= kFirstCyrillic && ch <= kLastCyrillic)
        return static_cast<char>(0xC0 + (ch - kFirstCyrillic));
    for (int i = 0; i < 64; ++i) {
        if (kHighHalf[i] == ch)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

// The result can be shorter than the text but never longer: a surrogate pair takes two units and
// gives one byte, and every other unit gives one byte. That makes text.size() enough to reserve.
std::string ToWindows1251(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A character outside the basic plane is one character, and one '?'.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Steps over the low half, which would otherwise be met next as a lone surrogate and
            // add a second '?'.
            ++i;
            out.push_back('?');
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            out.push_back('?');
        } else {
            out.push_back(encode(c));
        }
    }
    return out;
}

// Gives one UTF-16 unit for each byte, zero bytes included, so offsets in the bytes and in the
// text agree.
std::u16string FromWindows1251(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        out.push_back(decode(static_cast<std::uint8_t>(b)));
    return out;
}

} // namespace protocol
