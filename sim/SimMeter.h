#pragma once
// The simulated meter's application layer: the association (no security, low-level password, HLS-GMAC
// with AES-GCM ciphering), GET, SET and ACTION normal and in blocks, selective access on profiles and the
// data-access results a meter gives for bad requests. It parses requests with its own code.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "SimAxdr.h"
#include "SimFaults.h"
#include "SimProfile.h"
#include "SimTrace.h"

namespace qorv::sim {

// The meter's own time: runs from a start value at a chosen speed; tests set it or speed it up.
class TSimClock {
public:
  using TimePoint = std::chrono::system_clock::time_point;
  TSimClock();
  TimePoint Now() const;
  void Set(TimePoint t);
  void SetSpeed(double speed);

private:
  mutable std::mutex FLock;
  TimePoint FBase;
  std::chrono::steady_clock::time_point FSteadyBase;
  double FSpeed = 1.0;
};

// 12 date-time octets of t in the meter's local time, `deviation` minutes (local = UTC - deviation;
// 0x8000 = not specified, then UTC).
Bytes EncodeDateTime(TSimClock::TimePoint t, int16_t deviation);
// The reverse; false when the octets are not a complete, specified date and time.
bool DecodeDateTime(const Bytes& octets, int16_t defaultDeviation, TSimClock::TimePoint& t);

// State that outlives one association: the model, the time, switches, the trace and the counters.
struct TSimContext {
  TSimProfile Profile;
  TSimClock Clock;
  TSimFaults Faults;
  TSimTrace Trace;
  uint32_t ServerInvocationCounter = 1;
  std::map<int, uint32_t> ClientInvocationNext; // next counter value expected from each client
  int GetBlockSize = 0;                         // raw bytes per GET block; 0 = as many as fit
  // What the clients cost the meter (the control port's "stats"): requests served (AARQ, RLRQ and every
  // service request, GET-next included), attributes asked for in them, and the bytes of the link both ways.
  struct TStats {
    uint64_t Requests = 0, Attributes = 0, ListRequests = 0, BytesIn = 0, BytesOut = 0;
  };
  TStats Stats;
  std::mutex StatsLock;
};

using TMasks = std::vector<std::pair<size_t, size_t>>;

class TSimMeter {
public:
  explicit TSimMeter(TSimContext& context) : FCx(context) {}
  // The link went down: the association ends.
  void Release();
  bool Associated() const { return FAssociated; }
  bool Authenticated() const { return FAuthenticated; }
  // One request APDU from `client`; returns the response APDU (empty: no answer). `maxApdu` is the longest
  // answer the link can carry. Byte ranges of secrets in the request are added to `masks` (may be null).
  Bytes Handle(int client, const Bytes& request, size_t maxApdu, TMasks* masks);

private:
  Bytes Aarq(int client, const Bytes& apdu, TMasks* masks);
  Bytes Service(const Bytes& apdu, size_t room);
  Bytes Get(const Bytes& apdu, size_t room);
  Bytes GetWithList(TReader& r, uint8_t invoke, size_t room);
  Bytes Set(const Bytes& apdu);
  Bytes SetWithList(TReader& r, uint8_t invoke);
  // A GET answer's encoded result (a value, or a list's results) as one normal answer when it fits the room
  // and the block size, else in blocks.
  Bytes Answer(uint8_t invoke, uint8_t type, Bytes body, size_t own, size_t room);
  bool FMultipleReferences = false; // granted in this association
  Bytes Action(const Bytes& apdu, size_t room);
  Bytes NextGetBlock(uint8_t invoke, size_t room);
  Bytes HlsReply(uint8_t invoke, bool hasParam, const Bytes& param);

  // Attribute and method access; results are data-access-result / action-result codes.
  // The object a request names, or null with the data-access result: undefined, or class inconsistent
  // when the meter has the logical name under another class only.
  TSimObject* Target(uint16_t cls, const TLn& ln, int& result);
  int Read(uint16_t cls, const TLn& ln, int attr, bool selective, uint8_t selector, const Bytes& param, Bytes& out);
  int Write(uint16_t cls, const TLn& ln, int attr, bool selective, const Bytes& value);
  int Invoke(uint16_t cls, const TLn& ln, int method, bool hasParam, const Bytes& param, bool& hasReturn,
             Bytes& ret);
  // Security setup method 2: the transferred keys of the clients that use this object, unwrapped with the
  // master key.
  int KeyTransfer(const TSimObject& obj, bool hasParam, const Bytes& param);
  Bytes Current(TSimObject& obj, TSimAttribute& a);
  Bytes ObjectList();
  int AttributeMode(TSimObject& obj, int attr);
  int MethodMode(TSimObject& obj, int method);
  bool Readable(int mode) const;
  bool Writable(int mode) const;
  int SelectRows(TSimObject& obj, const Bytes& buffer, uint8_t selector, const Bytes& param, Bytes& out);
  int16_t Deviation();

  // `service`: a service answer (the GCM tag fault applies to those only).
  Bytes Encrypt(uint8_t tag, const Bytes& plain, bool service);
  bool Decrypt(const Bytes& glo, Bytes& plain, Bytes& error);
  Bytes Exception(uint8_t state, uint8_t service);

  TSimContext& FCx;
  bool FAssociated = false;
  bool FAuthenticated = false;
  int FClient = 0;
  // The association's client with the keys it started with: a key transfer serves the next association.
  TSimClient FClientKeys;
  const TSimClient* FClientRec = nullptr;
  bool FCiphered = false;
  Bytes FClientTitle, FCtoS, FStoC;

  // Block transfer in progress.
  bool FGetActive = false;
  Bytes FGetData;
  size_t FGetOffset = 0;
  uint32_t FGetBlock = 0;
  size_t FGetChunk = 0; // raw bytes per block of this answer; 0: as many as fit
  bool FSetActive = false;
  uint16_t FSetClass = 0;
  TLn FSetLn{};
  int FSetAttr = 0;
  uint32_t FSetBlock = 0;
  Bytes FSetData;
  bool FActActive = false;
  uint16_t FActClass = 0;
  TLn FActLn{};
  int FActMethod = 0;
  uint32_t FActBlock = 0;
  Bytes FActData;
};

} // namespace qorv::sim
