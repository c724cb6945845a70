/*
 * Asks a POSIX system about its terminal and reads stdin by descriptor, past stdio's buffer, so
 * that poll() sees just what ReadInputLine() has not yet taken.
 */
#include "Console.h"
#include "provision/FileIo.h"

#include <poll.h>
#include <string>
#include <unistd.h>

namespace cli {

bool IsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

// A terminal here takes UTF-8 as it is.
void UseUtf8Console() { }

bool InputReady(int timeoutMs)
{
    pollfd input {STDIN_FILENO, POLLIN, 0};
    // The input's end counts as ready too, and ReadInputLine() then reports it. A poll() broken
    // off by a signal gives -1, so not ready.
    return ::poll(&input, 1, timeoutMs) > 0;
}

std::optional<QString> ReadInputLine()
{
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A last line without its line feed is still returned; the next call gives nothing.
        if (n <= 0)
            return line.empty() ? std::nullopt
                                : std::optional<QString>(QString::fromStdString(line));
        if (c == '\n')
            return QString::fromStdString(line);
        line += c;
    }
}

QStringList SystemArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << provision::FileNameFromSystem(QByteArray(argv[i]));
    return arguments;
}

} // namespace cli
