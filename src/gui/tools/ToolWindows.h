#pragma once
// The service tools that work on the connected meter's objects (the clock window), with their actions and
// screenshots. Registered after the session windows, whose session manager they use.

namespace qorv {

class TfmMain;

void RegisterToolWindows(TfmMain& main);

} // namespace qorv
