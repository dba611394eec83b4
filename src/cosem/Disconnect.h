#pragma once
// Disconnect control (class 70): the meter's relay. Attributes: 2 output_state (boolean, true = connected),
// 3 control_state (enum 0 disconnected, 1 connected, 2 ready for reconnection), 4 control_mode (enum 0..6).
// Methods: 1 remote_disconnect, 2 remote_reconnect, each with integer 0. The relay of a VUX meter is
// 0.0.96.3.10.255.

#include <string>

#include "cosem/StructAccess.h"

namespace qorv {

class TobjDisconnectControl : public TCosemObject {
public:
  static constexpr int kClassId = 70;
  enum TControlState { csDisconnected = 0, csConnected = 1, csReadyForReconnection = 2 };

  TobjDisconnectControl(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  bool OutputState() const { return IntValue(2) != 0; }
  int ControlState() const { return int(IntValue(3)); }
  int ControlMode() const { return int(IntValue(4)); }
  void SetControlMode(int mode) { SetNew(4, cosem::UNumber(TDataType::enum_, uint8_t(mode))); }

  int RemoteDisconnect() { return Invoke(1, cosem::Number(TDataType::integer_, 0)); }
  int RemoteReconnect() { return Invoke(2, cosem::Number(TDataType::integer_, 0)); }
};

void RegisterDisconnectClasses();

} // namespace qorv
