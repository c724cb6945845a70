/*
 * Makes a name from outside fit for one line of text: its bytes are decoded as UTF-8 one code
 * point at a time, unprintable ones are dropped, the rest is cut to length and encoded again. Bad
 * bytes become U+FFFD, which counts as printable, so they stay visible and the result is valid
 * UTF-8 whatever came in.
 */
#include "OpenGate.h"

#include <cstddef>
#include <vector>

namespace seriallink::detail {

namespace {

constexpr std::size_t kNameLimit = 40;

// The code point at text[at] and its length in bytes; U+FFFD for a byte that begins no valid
// UTF-8 sequence (length 1).
char32_t decode(const std::string &text, std::size_t at, std::size_t *length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t size = lead < 0x80 ? 1
        : (lead >> 5) == 0x6       ? 2
        : (lead >> 4) == 0xE       ? 3
        : (lead >> 3) == 0x1E      ? 4
                                   : 0;
    *length = 1;
    // A sequence cut off by the end of the text is refused here, before its missing bytes are
    // read.
    if (size == 0 || at + size > text.size())
        return size == 1 ? lead : U'\uFFFD';
    // The mask keeps the lead byte's payload bits. For E2 82 AC, size is 3 and c goes from 0x2 to
    // 0x82 to 0x20AC.
    char32_t c = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        // The length is still 1, so decoding resumes at the very next byte, which may begin a good
        // character.
        if ((byte(at + i) & 0xC0) != 0x80)
            return U'\uFFFD';
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[size] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return U'\uFFFD';
    *length = size;
    return c;
}

void append(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool printable(char32_t c)
{
    // C0 and C1 controls, DEL, and the line and paragraph separators would break the line.
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != 0x2028 && c != 0x2029;
}

} // namespace

std::string printableName(const std::string &name)
{
    std::vector<char32_t> kept;
    for (std::size_t at = 0, length = 1; at < name.size(); at += length) {
        const char32_t c = decode(name, at, &length);
        if (printable(c))
            kept.push_back(c);
    }
    // Counts code points, not bytes, so no character is split: 40 stay as they are, 41 become 39
    // and the ellipsis.
    if (kept.size() > kNameLimit) {
        kept.resize(kNameLimit - 1);
        kept.push_back(U'…');
    }
    std::string out;
    for (const char32_t c : kept)
        append(out, c);
    return out;
}

} // namespace seriallink::detail
