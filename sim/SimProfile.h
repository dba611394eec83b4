#pragma once
// The simulated meter's object model, loaded from a meter profile (XML, see sim/README.md): clients with
// their security, and COSEM objects by class, version and logical name with attribute values as A-XDR
// hex, access rights per client and what each method does. Values that a SET changes stay changed for
// the life of the process, so a later GET reads them back.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/Bytes.h"

namespace qorv::sim {

using TLn = std::array<uint8_t, 6>;

std::string LnText(const TLn& ln);
bool ParseLn(const std::string& text, TLn& ln);

enum class TAuth { None, Low, Hls5 };

struct TSimClient {
  int Address = 16;
  std::string Name;
  TAuth Auth = TAuth::None;
  Bytes Password;      // low-level secret
  bool PasswordExact = false; // compared as sent; otherwise the 16-byte field, zero-padded (VUX)
  Bytes Ek, Ak;        // HLS-GMAC keys (16 bytes each)
  Bytes Broadcast;     // global broadcast key, once one was transferred
  // The security setup object (class 64) whose key transfer replaces this client's keys; none when unset.
  bool HasSecuritySetup = false;
  TLn SecuritySetup{};
};

// Access modes per client: attributes 0 none, 1 read, 2 write, 3 read-write, 4-6 the same but only in an
// authenticated (HLS) association; methods 0 none, 1 access, 2 authenticated access.
struct TAccessMap {
  std::map<int, int> PerClient;
  int Default = -1; // -1: inherit
  int For(int client, int inherited) const;
};
bool ParseAccess(const std::string& text, TAccessMap& out);

// Where an attribute's value comes from when it is not a stored value.
enum class TSource { Stored, LogicalName, Clock, ObjectList, InvocationCounter, Partners };

struct TSimAttribute {
  int Id = 0;
  Bytes Value;
  TSource Source = TSource::Stored;
  int SourceArg = 0; // the client of an invocation counter
  TAccessMap Access;
  int Block = 0;     // raw bytes per GET block of this attribute's answers; 0: the meter's block size
};

// One effect of a method: store a value into an attribute (of this or another object), optionally only
// when the method's parameter equals `When`.
struct TSimEffect {
  bool HasWhen = false;
  Bytes When;
  bool OtherObject = false;
  TLn Ln{};
  int Attr = 0;
  Bytes Value;
  bool Clock = false; // the value is the simulator's current time (capture)
  int FromAttr = 0;   // the value is the target's attribute of this id (a copy, as activating a calendar)
  // The value is the method's parameter (as a credit's amount is set); with AddParam the parameter is added to
  // the attribute's integer instead (as a credit's amount is updated). A parameter of another type than the
  // attribute's changes nothing.
  bool FromParam = false;
  bool AddParam = false;
};

struct TSimMethod {
  int Id = 0;
  TAccessMap Access;
  int Result = 0;
  bool HasReturn = false;
  Bytes Return;
  std::vector<TSimEffect> Effects;
};

struct TSimObject {
  uint16_t ClassId = 1;
  uint8_t Version = 0;
  TLn Ln{};
  std::string Name;
  TAccessMap Access;        // default for its attributes
  TAccessMap MethodAccess;  // default for its methods
  std::vector<TSimAttribute> Attributes;
  std::vector<TSimMethod> Methods;
  TSimAttribute* FindAttribute(int id);
  TSimMethod* FindMethod(int id);
};

struct TSimProfile {
  std::string Name;
  std::string Identification = "VUX5VuX";  // IEC 62056-21 identification after "/" (without CR LF)
  Bytes SystemTitle;                       // the meter's system title (8 bytes)
  uint16_t MaxPdu = 0x0400;
  bool MultipleReferences = true;          // grants several attributes in one GET or SET (when proposed)
  Bytes MasterKey;                         // the key-encryption key of key transfers (16 bytes; none: refused)
  TAccessMap Access;                       // default attribute access of every object
  TAccessMap MethodAccess;                 // default method access of every object
  std::vector<TSimClient> Clients;
  std::vector<TSimObject> Objects;

  const TSimClient* FindClient(int address) const;
  TSimObject* Find(const TLn& ln);
  TSimObject* Find(uint16_t classId, const TLn& ln);
};

// Parses a profile; throws std::runtime_error with a readable message (element and reason) when the text
// is not a valid profile.
TSimProfile LoadProfile(const std::string& xmlText);
// The built-in default profile of a VUX meter.
const char* DefaultProfileText();

} // namespace qorv::sim
