/*
 * Answers no without looking, for builds where Wine cannot occur.
 */
#include "Wine.h"

namespace testsupport {

bool RunningUnderWine()
{
    return false;
}

} // namespace testsupport
