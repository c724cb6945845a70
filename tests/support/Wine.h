#pragma once

namespace testsupport {

// True when this Windows program runs under Wine rather than Windows; false on other systems.
// Wine differs from Windows in a few places that tests can see; those tests say so.
bool RunningUnderWine();

} // namespace testsupport
