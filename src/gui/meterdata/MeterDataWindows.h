#pragma once
// The meter-data windows: reading a meter's data and viewing stored readings, opened by the main window's
// actions acReadMeterData and acViewMeterData.

namespace qorv {

class TfmMain;

void RegisterMeterDataWindows(TfmMain& main);

} // namespace qorv
