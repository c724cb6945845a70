#include "Console.h"

#include <io.h>
#include <windows.h>

namespace cli {

bool IsTerminal(std::FILE *stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

// The console shows what is written to it in its output code page: UTF-8, as everything the
// program writes is. Output redirected to a file is UTF-8 all the same.
void UseUtf8Console()
{
    ::SetConsoleOutputCP(CP_UTF8);
}

} // namespace cli
