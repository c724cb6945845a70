#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

// The small files of the system that the look at ports reads (/proc, sysfs, udev's database, lock
// files), read with the system's own calls: C++ streams would set up their locale's machinery in
// the window's start for a few lines of text.
namespace seriallink::detail {

// The file's first limit bytes; empty when it cannot be read.
inline std::string ReadSystemFile(const std::string &path, std::size_t limit = 64 * 1024)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string content(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, content.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += std::size_t(got);
    }
    ::close(fd);
    content.resize(filled);
    return content;
}

// The text's line at from (LF or CR LF ends it), its end left off; from moves past it. False at
// the text's end.
inline bool NextLine(std::string_view text, std::size_t &from, std::string_view *line)
{
    if (from >= text.size())
        return false;
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos)
        end = text.size();
    *line = text.substr(from, end - from);
    if (!line->empty() && line->back() == '\r')
        line->remove_suffix(1);
    from = end + 1;
    return true;
}

} // namespace seriallink::detail
