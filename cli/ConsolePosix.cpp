#include "Console.h"

#include <unistd.h>

namespace cli {

bool IsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

// A terminal here takes UTF-8 as it is.
void UseUtf8Console() { }

} // namespace cli
