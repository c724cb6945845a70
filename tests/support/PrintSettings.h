#pragma once

#include "protocol/Frames.h"

#include <cstdio>
#include <ostream>
#include <string>

// How GoogleTest prints settings; it looks in the settings' own namespace.
namespace protocol {

// Printable ASCII as it is, every other UTF-16 unit as \uXXXX, so that look-alikes, zero
// characters and lone surrogates show for what they are.
inline void PrintTo(const TDeviceSettings &settings, std::ostream *os)
{
    const auto text = [os](const std::u16string &t) {
        *os << '"';
        for (const char16_t c : t) {
            if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
                *os << static_cast<char>(c);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                *os << escaped;
            }
        }
        *os << '"';
    };
    *os << "{object ";
    text(settings.objectNumber);
    for (const std::u16string *number :
        {&settings.number1, &settings.number2, &settings.number3, &settings.number4}) {
        *os << ", ";
        text(*number);
    }
    *os << '}';
}

} // namespace protocol
