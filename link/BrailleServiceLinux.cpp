/*
 * Looks for brltty by walking the process directory and comparing the first line of each process's
 * comm file with that name.
 */
#include "BrailleService.h"
#include "SystemFileLinux.h"

#include <dirent.h>

namespace seriallink {

bool BrailleServiceRunning(const std::string &procDir)
{
    DIR *proc = ::opendir(procDir.c_str());
    if (proc == nullptr)
        return false;
    bool running = false;
    while (const dirent *entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Processes are the entries named by digits alone; others, such as self, are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string comm = detail::ReadSystemFile(procDir + "/" + name + "/comm", 64);
        std::size_t from = 0;
        std::string_view program;
        if (detail::NextLine(comm, from, &program) && program == "brltty") {
            running = true;
            // Leaves the loop instead of returning, so that the directory gets closed.
            break;
        }
    }
    ::closedir(proc);
    return running;
}

} // namespace seriallink
