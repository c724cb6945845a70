#include "Console.h"

#include <QCoreApplication>

#include <io.h>
#include <iostream>
#include <string>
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
    ::SetConsoleCP(CP_UTF8);
}

// A console signals its input handle at any key; the line then waits for Enter.
bool InputReady(int timeoutMs)
{
    return ::WaitForSingleObject(::GetStdHandle(STD_INPUT_HANDLE), DWORD(timeoutMs))
        == WAIT_OBJECT_0;
}

std::optional<QString> ReadInputLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return QString::fromUtf8(line.c_str());
}

QStringList SystemArguments(int, char **)
{
    // Windows gives them as wide text, whatever its code page.
    return QCoreApplication::arguments();
}

} // namespace cli
