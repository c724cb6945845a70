/*
 * Scans the numeric directory names in procDir, one per process, until a comm file reads brltty; a
 * procDir that cannot be opened counts as not running.
 */
#include "BrailleService.h"

#include <dirent.h>
#include <fstream>

namespace seriallink {

bool BrailleServiceRunning(const std::string &procDir)
{
    DIR *proc = ::opendir(procDir.c_str());
    if (proc == nullptr)
        return false;
    bool running = false;
    while (const dirent *entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // If the process has ended meanwhile, the open fails, program stays empty and the scan
        // goes on.
        std::ifstream comm(procDir + "/" + name + "/comm");
        std::string program;
        std::getline(comm, program);
        if (program == "brltty") {
            running = true;
            break;
        }
    }
    ::closedir(proc);
    return running;
}

} // namespace seriallink
