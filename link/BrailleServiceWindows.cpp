#include "BrailleService.h"

namespace seriallink {

// Windows has no such service.
bool BrailleServiceRunning(const std::string &)
{
    return false;
}

} // namespace seriallink
