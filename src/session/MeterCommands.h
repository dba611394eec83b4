#pragma once
// The named meter commands ("RelayOn", "GetRelayState", ...) as data: each has a name, what it does in a
// few words and its steps on the meter's objects. TDlmsSession::SendCommand runs the steps in order; the
// front ends list the table.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Bytes.h"

namespace qorv {

enum class TCommandStepKind {
  Set,          // SET attribute Index := Value (A-XDR)
  Action,       // ACTION method Index, with Value (A-XDR) as its parameter, none when empty
  Get,          // GET attribute Index: its text is the command's result
  GetLowNibble, // GET attribute Index: the low four bits of its number are the result
  SetText,      // SET attribute Index := the command's value as a visible string, zero-padded to 36 characters
};

struct TCommandStep {
  TCommandStepKind Kind;
  uint16_t ClassId;
  std::string Ln;
  int Index;
  Bytes Value;
};

struct TMeterCommand {
  std::string Name;
  std::string Does;
  std::vector<TCommandStep> Steps;

  // The command's value is used (written to the meter).
  bool TakesValue() const;
};

const std::vector<TMeterCommand>& MeterCommands();
// One method of one object as a command of a single ACTION step (a configuration page's method items): `param`
// is the A-XDR parameter, none when empty.
TMeterCommand MethodCommand(const std::string& name, uint16_t classId, const std::string& ln, int method, Bytes param);
// The command of that name (names are matched exactly), or nullptr.
const TMeterCommand* FindMeterCommand(const std::string& name);
// "RelayOn, RelayOff, ...", in table order.
std::string MeterCommandNames();

} // namespace qorv
