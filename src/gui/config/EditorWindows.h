#pragma once
// The value editors' windows for --screenshot.

namespace qorv {

class TfmMain;

void RegisterValueEditorWindows(TfmMain& main);

} // namespace qorv
