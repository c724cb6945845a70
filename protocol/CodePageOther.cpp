// Where the system has no ANSI code page of its own, Windows-1251 stands for it.
#include "Frames.h"

namespace protocol {

std::string ToAnsi(std::u16string_view text)
{
    return ToWindows1251(text);
}

std::u16string FromAnsi(std::string_view bytes)
{
    return FromWindows1251(bytes);
}

} // namespace protocol
