#pragma once
// The configuration windows and the main window's commands that open them.

namespace qorv {

class TfmMain;

void RegisterConfigWindows(TfmMain& main);

} // namespace qorv
