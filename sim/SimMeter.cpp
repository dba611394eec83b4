#include "SimMeter.h"

#include <algorithm>
#include <ctime>

#include "SimAxdr.h"
#include "crypto/Crypto.h"

namespace qorv::sim {

namespace {
constexpr TLn kAssociationLn{0, 0, 40, 0, 0, 255};
constexpr size_t kMaxAssembled = 65536; // largest value reassembled from SET or ACTION blocks
constexpr size_t kGloOverhead = 21;     // tag, length (up to 3), security control, counter, GCM tag
const Bytes kContextPrefix{0x60, 0x85, 0x74, 0x05, 0x08, 0x01};
const Bytes kMechanismPrefix{0x60, 0x85, 0x74, 0x05, 0x08, 0x02};
constexpr uint8_t kConformance[3] = {0x00, 0x1E, 0x1D};
// Multiple references: bit 14 of the conformance block, in its second byte.
constexpr uint8_t kMultipleReferences = 0x02;

// Data-access and action results.
constexpr int rOk = 0, rDenied = 3, rUndefined = 4, rClassInconsistent = 9, rUnmatched = 12, rScope = 13,
              rBlockNumber = 19;

uint8_t GloTag(uint8_t plain) {
  switch (plain) {
  case 0xC0: return 0xC8;
  case 0xC1: return 0xC9;
  case 0xC3: return 0xCB;
  case 0xC4: return 0xCC;
  case 0xC5: return 0xCD;
  case 0xC7: return 0xCF;
  default: return 0;
  }
}

// A BER tag-length-value inside the AARQ.
bool BerElement(TReader& r, uint8_t& t, size_t& start, size_t& len) {
  if (!r.Byte(t)) return false;
  uint8_t b = 0;
  if (!r.Byte(b)) return false;
  if (b < 0x80) {
    len = b;
  } else {
    int n = b & 0x7F;
    if (n < 1 || n > 2) return false;
    len = 0;
    for (int i = 0; i < n; ++i) {
      if (!r.Byte(b)) return false;
      len = (len << 8) | b;
    }
  }
  start = r.Pos();
  return r.Skip(len);
}

bool ReadDescriptor(TReader& r, uint16_t& cls, TLn& ln, uint8_t& id) {
  Bytes l;
  if (!r.U16(cls) || !r.Take(6, l) || !r.Byte(id)) return false;
  std::copy(l.begin(), l.end(), ln.begin());
  return true;
}

// Date-time key for range comparison: year, month, day, hour, minute, second, hundredths (the weekday and
// the deviation are left out).
bool DateKey(const Bytes& value, Bytes& key) {
  const uint8_t* p = nullptr;
  if (value.size() == 14 && value[0] == tag::kOctetString && value[1] == 12) p = value.data() + 2;
  else if (value.size() == 13 && value[0] == tag::kDateTime) p = value.data() + 1;
  if (!p) return false;
  key.assign({p[0], p[1], p[2], p[3], p[5], p[6], p[7], uint8_t(p[8] == 0xFF ? 0 : p[8])});
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------- clock

TSimClock::TSimClock() : FBase(std::chrono::system_clock::now()), FSteadyBase(std::chrono::steady_clock::now()) {}

TSimClock::TimePoint TSimClock::Now() const {
  std::lock_guard<std::mutex> g(FLock);
  auto run = std::chrono::steady_clock::now() - FSteadyBase;
  return FBase + std::chrono::duration_cast<std::chrono::system_clock::duration>(run * FSpeed);
}

void TSimClock::Set(TimePoint t) {
  std::lock_guard<std::mutex> g(FLock);
  FBase = t;
  FSteadyBase = std::chrono::steady_clock::now();
}

void TSimClock::SetSpeed(double speed) {
  TimePoint now = Now();
  std::lock_guard<std::mutex> g(FLock);
  FBase = now;
  FSteadyBase = std::chrono::steady_clock::now();
  FSpeed = speed;
}

Bytes EncodeDateTime(TSimClock::TimePoint t, int16_t deviation) {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  if (deviation != int16_t(0x8000)) ms -= int64_t(deviation) * 60000;
  time_t secs = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int hundredths = int(((ms % 1000) + 1000) % 1000 / 10);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  int year = tm.tm_year + 1900;
  int dow = tm.tm_wday == 0 ? 7 : tm.tm_wday;
  return Bytes{uint8_t(year >> 8), uint8_t(year), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday), uint8_t(dow),
               uint8_t(tm.tm_hour), uint8_t(tm.tm_min), uint8_t(tm.tm_sec), uint8_t(hundredths),
               uint8_t(uint16_t(deviation) >> 8), uint8_t(deviation), 0x00};
}

bool DecodeDateTime(const Bytes& o, int16_t defaultDeviation, TSimClock::TimePoint& t) {
  if (o.size() != 12) return false;
  int year = (o[0] << 8) | o[1];
  if (year == 0xFFFF || o[2] < 1 || o[2] > 12 || o[3] < 1 || o[3] > 31 || o[5] > 23 || o[6] > 59 || o[7] > 59)
    return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = o[2] - 1;
  tm.tm_mday = o[3];
  tm.tm_hour = o[5];
  tm.tm_min = o[6];
  tm.tm_sec = o[7];
  time_t secs = timegm(&tm);
  int16_t dev = int16_t((o[9] << 8) | o[10]);
  if (dev == int16_t(0x8000)) dev = defaultDeviation;
  int64_t ms = int64_t(secs) * 1000 + (o[8] == 0xFF ? 0 : o[8] % 100) * 10;
  if (dev != int16_t(0x8000)) ms += int64_t(dev) * 60000;
  t = TSimClock::TimePoint(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::milliseconds(ms)));
  return true;
}

// ---------------------------------------------------------------------------------------------- meter

void TSimMeter::Release() {
  FAssociated = FAuthenticated = FCiphered = FMultipleReferences = false;
  FClientRec = nullptr;
  FGetActive = FSetActive = FActActive = false;
  FGetData.clear();
  FSetData.clear();
  FActData.clear();
}

Bytes TSimMeter::Exception(uint8_t state, uint8_t service) { return Bytes{0xD8, state, service}; }

Bytes TSimMeter::Handle(int client, const Bytes& request, size_t maxApdu, TMasks* masks) {
  if (request.empty()) return {};
  uint8_t t = request[0];
  if (t == 0x60 || t == 0x62) {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    ++FCx.Stats.Requests;
  }
  if (t == 0x60) return Aarq(client, request, masks);
  if (t == 0x62) { // release request
    FCx.Trace.Bytes_("REQ", request);
    Release();
    Bytes r{0x63, 0x03, 0x80, 0x01, 0x00};
    FCx.Trace.Bytes_("RSP", r);
    return r;
  }
  if (!FAssociated || client != FClient) return Exception(1, 1);
  Bytes plain;
  bool ciphered = false;
  if (FCiphered) {
    if (t != 0xC8 && t != 0xC9 && t != 0xCB) return Exception(1, 1); // plain request refused
    Bytes error;
    if (!Decrypt(request, plain, error)) return error;
    if (plain.empty() || GloTag(plain[0]) != t) return Exception(1, 5);
    ciphered = true;
  } else {
    if (GloTag(t) == 0 && (t == 0xC8 || t == 0xC9 || t == 0xCB)) return Exception(1, 1);
    plain = request;
  }
  // The keys of a key transfer (security setup method 2) stay out of the trace, as the password does.
  TMasks secret;
  if (plain.size() > 13 && plain[0] == 0xC3 && plain[1] == 0x01 && plain[3] == 0x00 && plain[4] == 64 && plain[11] == 2)
    secret.push_back({13, plain.size()});
  FCx.Trace.Bytes_("REQ", plain, secret);
  {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    ++FCx.Stats.Requests;
  }
  if (!FAuthenticated) {
    // Until the HLS reply is checked only that ACTION is served.
    bool hls = plain.size() >= 12 && plain[0] == 0xC3 && plain[1] == 0x01 && plain[3] == 0x00 && plain[4] == 0x0F &&
               std::equal(kAssociationLn.begin(), kAssociationLn.end(), plain.begin() + 5) && plain[11] == 1;
    if (!hls) return Exception(1, 1);
  }
  size_t room = ciphered ? (maxApdu > kGloOverhead + 16 ? maxApdu - kGloOverhead : 16) : maxApdu;
  Bytes resp = Service(plain, room);
  if (resp.empty()) return resp;
  FCx.Trace.Bytes_("RSP", resp);
  if (ciphered && GloTag(resp[0]) != 0 && !FCx.Faults.Fire("plain-response"))
    return Encrypt(GloTag(resp[0]), resp, true);
  return resp;
}

Bytes TSimMeter::Encrypt(uint8_t tag, const Bytes& plain, bool service) {
  uint32_t ic = FCx.ServerInvocationCounter++;
  Bytes aad{0x30};
  Append(aad, FClientRec->Ak);
  Bytes gcmTag;
  Bytes ct = crypto::GcmSeal(FClientRec->Ek, crypto::MakeIv(FCx.Profile.SystemTitle, ic), aad, plain.data(),
                             plain.size(), &gcmTag);
  if (service && FCx.Faults.Fire("bad-gcm-tag")) gcmTag.back() ^= 0x01;
  Bytes out{tag};
  PutLength(out, 1 + 4 + ct.size() + gcmTag.size());
  out.push_back(0x30);
  PutU32(out, ic);
  Append(out, ct);
  Append(out, gcmTag);
  return out;
}

bool TSimMeter::Decrypt(const Bytes& glo, Bytes& plain, Bytes& error) {
  TReader r(glo);
  uint8_t t = 0, sc = 0;
  size_t len = 0;
  uint32_t ic = 0;
  if (!r.Byte(t) || !r.Length(len) || len != r.Left() || len < 5 + 12 || !r.Byte(sc) || !r.U32(ic)) {
    error = Exception(1, 5);
    return false;
  }
  if (sc != 0x30) {
    error = Exception(1, 5);
    return false;
  }
  uint32_t& next = FCx.ClientInvocationNext[FClient];
  if (ic < next && FCx.Faults.Fire("reject-replay")) {
    error = Bytes{0xD8, 0x01, 0x06};
    PutU32(error, next);
    return false;
  }
  Bytes aad{0x30};
  Append(aad, FClientRec->Ak);
  Bytes gcmTag(r.Here() + r.Left() - 12, r.Here() + r.Left());
  if (!crypto::GcmOpen(FClientRec->Ek, crypto::MakeIv(FClientTitle, ic), aad, r.Here(), r.Left() - 12, &gcmTag,
                       plain)) {
    FCx.Trace.Text("EV", "ciphered request failed its authentication tag");
    error = Exception(1, 5);
    return false;
  }
  if (ic >= next) next = ic + 1;
  return true;
}

// ------------------------------------------------------------------------------------------ association

Bytes TSimMeter::Aarq(int client, const Bytes& apdu, TMasks* masks) {
  Release();
  TReader outer(apdu);
  uint8_t t = 0;
  size_t start = 0, len = 0;
  int context = -1, mechanism = -1;
  Bytes callingTitle, authValue, userInfo;
  bool parsed = BerElement(outer, t, start, len) && t == 0x60 && outer.AtEnd();
  if (parsed) {
    TReader r(apdu.data() + start, len);
    while (parsed && !r.AtEnd()) {
      size_t s = 0, l = 0;
      if (!BerElement(r, t, s, l)) {
        parsed = false;
        break;
      }
      const uint8_t* v = apdu.data() + start + s;
      switch (t) {
      case 0xA1: // application context name: 06 07 <prefix> <id>
        if (l == 9 && v[0] == 0x06 && v[1] == 0x07 && std::equal(kContextPrefix.begin(), kContextPrefix.end(), v + 2))
          context = v[8];
        else
          parsed = false;
        break;
      case 0xA6: // calling AP title: 04 n <title>
        if (l >= 2 && v[0] == 0x04 && v[1] == l - 2) callingTitle.assign(v + 2, v + l);
        else parsed = false;
        break;
      case 0x8B: // mechanism name
        if (l == 7 && std::equal(kMechanismPrefix.begin(), kMechanismPrefix.end(), v)) mechanism = v[6];
        else parsed = false;
        break;
      case 0xAC: // calling authentication value: 80 n <value>
        if (l >= 2 && v[0] == 0x80 && v[1] == l - 2) {
          authValue.assign(v + 2, v + l);
          if (masks) masks->push_back({start + s + 2, start + s + l});
        } else {
          parsed = false;
        }
        break;
      case 0xBE: // user information: 04 n <initiate request>
        if (l >= 2 && v[0] == 0x04 && v[1] == l - 2) userInfo.assign(v + 2, v + l);
        else parsed = false;
        break;
      default: // protocol version, called titles, ACSE requirements ...: not needed
        break;
      }
    }
  }
  FCx.Trace.Bytes_("REQ", apdu, masks ? *masks : TMasks{});

  const TSimClient* cl = FCx.Profile.FindClient(client);
  int result = 0, diagnostic = 0;
  Bytes initiate;
  auto reject = [&](int diag) {
    if (result == 0) {
      result = 1;
      diagnostic = diag;
    }
  };
  if (!parsed || context < 0 || userInfo.empty()) reject(1);
  if (!cl) reject(1);
  if (result == 0) {
    switch (cl->Auth) {
    case TAuth::None:
      if (context != 1) reject(2);
      else if (mechanism >= 0 && mechanism != 0) reject(11);
      break;
    case TAuth::Low: {
      // A VUX meter compares its 16-byte field, the password followed by zero bytes; others the bytes sent.
      Bytes expected = cl->Password;
      if (!cl->PasswordExact) expected.resize(16, 0);
      if (context != 1) reject(2);
      else if (mechanism != 1) reject(mechanism < 0 ? 12 : 11);
      else if (authValue != expected) reject(13);
      break;
    }
    case TAuth::Hls5:
      if (context != 3) reject(2);
      else if (mechanism != 5) reject(mechanism < 0 ? 12 : 11);
      else if (callingTitle.size() != 8 || authValue.size() < 8 || authValue.size() > 64) reject(13);
      break;
    }
  }
  // The xDLMS InitiateRequest, plain or glo-ciphered.
  if (result == 0) {
    Bytes ir = userInfo;
    if (cl->Auth == TAuth::Hls5) {
      FClient = client;
      FClientKeys = *cl;
      FClientRec = &FClientKeys;
      FClientTitle = callingTitle;
      Bytes err;
      if (ir.empty() || ir[0] != 0x21 || !Decrypt(ir, ir, err)) {
        reject(1);
        ir.clear();
      }
    } else if (!ir.empty() && ir[0] == 0x21) {
      reject(2);
    }
    TReader r(ir);
    uint8_t b = 0, version = 0;
    bool ok = r.Byte(b) && b == 0x01 && r.Byte(b);
    if (ok && b) { // dedicated key
      size_t kl = 0;
      ok = r.Length(kl) && r.Skip(kl);
    }
    if (ok) ok = r.Byte(b) && (b == 0 || r.Skip(1)); // response-allowed
    if (ok) ok = r.Byte(b) && (b == 0 || r.Skip(1)); // proposed quality of service
    Bytes conf;
    uint16_t pdu = 0;
    ok = ok && r.Byte(version) && r.Take(4, conf) && conf == Bytes{0x5F, 0x1F, 0x04, 0x00} && r.Take(3, conf) &&
         r.U16(pdu);
    if (result == 0 && (!ok || version < 6)) reject(1);
    if (result == 0) {
      initiate = {0x08, 0x00, 0x06, 0x5F, 0x1F, 0x04, 0x00};
      uint8_t offered[3] = {kConformance[0], kConformance[1], kConformance[2]};
      if (!FCx.Profile.MultipleReferences) offered[1] &= uint8_t(~kMultipleReferences);
      for (int i = 0; i < 3; ++i) initiate.push_back(uint8_t(offered[i] & conf[size_t(i)]));
      FMultipleReferences = (initiate[8] & kMultipleReferences) != 0;
      PutU16(initiate, FCx.Profile.MaxPdu);
      initiate.push_back(0x00);
      initiate.push_back(0x07);
    }
  }
  if (FCx.Faults.Fire("aare-result")) {
    result = FCx.Faults.Value("aare-result");
    if (diagnostic == 0) diagnostic = 1;
  }
  bool hls = result == 0 && cl && cl->Auth == TAuth::Hls5;
  if (hls) diagnostic = 14; // authentication required: the HLS reply comes next

  Bytes body{0xA1, 0x09, 0x06, 0x07};
  Append(body, kContextPrefix);
  body.push_back(uint8_t(context == 3 ? 3 : 1));
  Append(body, Bytes{0xA2, 0x03, 0x02, 0x01, uint8_t(result)});
  Append(body, Bytes{0xA3, 0x05, 0xA1, 0x03, 0x02, 0x01, uint8_t(diagnostic)});
  if (result == 0 && cl->Auth != TAuth::None) {
    if (hls && !FCx.Faults.Fire("aare-no-a4")) {
      Append(body, Bytes{0xA4, 0x0A, 0x04, 0x08});
      Append(body, FCx.Profile.SystemTitle);
    }
    Append(body, Bytes{0x88, 0x02, 0x07, 0x80, 0x89, 0x07});
    Append(body, kMechanismPrefix);
    body.push_back(hls ? 5 : 1);
    if (hls) {
      FStoC = crypto::GenerateChallenge(16);
      if (!FCx.Faults.Fire("aare-no-aa")) {
        Append(body, Bytes{0xAA, uint8_t(FStoC.size() + 2), 0x80, uint8_t(FStoC.size())});
        Append(body, FStoC);
      }
    }
  }
  if (result == 0) {
    FCx.Trace.Bytes_("RSP", initiate);
    if (hls) initiate = Encrypt(0x28, initiate, false);
    Append(body, Bytes{0xBE, uint8_t(initiate.size() + 2), 0x04, uint8_t(initiate.size())});
    Append(body, initiate);
  }
  Bytes aare{0x61};
  PutLength(aare, body.size());
  Append(aare, body);
  if (FCx.Faults.Fire("aare-short")) aare.resize(10);
  FCx.Trace.Bytes_("RSP", aare);

  if (result == 0) {
    FAssociated = true;
    FClient = client;
    FClientKeys = *cl;
    FClientRec = &FClientKeys;
    FCiphered = hls;
    FAuthenticated = !hls;
    FClientTitle = callingTitle;
    FCtoS = authValue;
  } else {
    Release();
  }
  return aare;
}

// ---------------------------------------------------------------------------------------------- services

Bytes TSimMeter::Service(const Bytes& apdu, size_t room) {
  switch (apdu[0]) {
  case 0xC0: return Get(apdu, room);
  case 0xC1: return Set(apdu);
  case 0xC3: return Action(apdu, room);
  default: return Exception(2, 2); // service unknown, not supported
  }
}

Bytes TSimMeter::Get(const Bytes& apdu, size_t room) {
  TReader r(apdu);
  uint8_t t = 0, type = 0, invoke = 0;
  r.Byte(t);
  if (!r.Byte(type) || !r.Byte(invoke)) return Exception(1, 3);
  if (FCx.Faults.Fire("wrong-tag")) return Bytes{0xC7, 0x01, invoke, 0x00, 0x00};
  if (type == 2) {
    uint32_t block = 0;
    if (!r.U32(block) || !r.AtEnd()) return Exception(1, 3);
    if (!FGetActive || block != FGetBlock) {
      FGetActive = false;
      Bytes resp{0xC4, 0x02, invoke, 0x01};
      PutU32(resp, block);
      Append(resp, Bytes{0x01, rBlockNumber});
      return resp;
    }
    return NextGetBlock(invoke, room);
  }
  if (type == 3) {
    FGetActive = false;
    return GetWithList(r, invoke, room);
  }
  if (type != 1) return Exception(1, 3);
  FGetActive = false;
  {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    ++FCx.Stats.Attributes;
  }
  uint16_t cls = 0;
  TLn ln{};
  uint8_t attr = 0, flag = 0, selector = 0;
  Bytes param;
  if (!ReadDescriptor(r, cls, ln, attr) || !r.Byte(flag) || flag > 1) return Exception(1, 3);
  if (flag == 1 && (!r.Byte(selector) || !r.Value(param))) return Exception(1, 3);
  if (!r.AtEnd()) return Exception(1, 3);
  Bytes value;
  int code = FCx.Faults.Fire("get-error") ? FCx.Faults.Value("get-error")
                                          : Read(cls, ln, attr, flag == 1, selector, param, value);
  if (code != rOk) return Bytes{0xC4, 0x01, invoke, 0x01, uint8_t(code)};
  // An attribute's own block size wins over the meter's: the profile pins the block lengths it exercises.
  TSimObject* obj = FCx.Profile.Find(cls, ln);
  const TSimAttribute* own = obj ? obj->FindAttribute(attr) : nullptr;
  return Answer(invoke, 1, std::move(value), own && own->Block > 0 ? size_t(own->Block) : 0, room);
}

Bytes TSimMeter::Answer(uint8_t invoke, uint8_t type, Bytes body, size_t own, size_t room) {
  FGetChunk = own > 0 ? own : FCx.GetBlockSize > 0 ? size_t(FCx.GetBlockSize) : 0;
  size_t blockSize = FGetChunk > 0 ? FGetChunk : room;
  // A normal answer carries a value after its choice byte; a list's results follow the invoke id directly.
  const size_t head = type == 1 ? 4 : 3;
  if (head + body.size() <= room && body.size() <= blockSize) {
    Bytes resp{0xC4, type, invoke};
    if (type == 1) resp.push_back(0x00);
    Append(resp, body);
    return resp;
  }
  FGetActive = true;
  FGetData = std::move(body);
  FGetOffset = 0;
  FGetBlock = 0;
  return NextGetBlock(invoke, room);
}

Bytes TSimMeter::GetWithList(TReader& r, uint8_t invoke, size_t room) {
  // Service not supported unless the association granted multiple references.
  if (!FMultipleReferences) return Exception(1, 2);
  size_t count = 0;
  // Every descriptor takes ten bytes at least.
  if (!r.Length(count) || count == 0 || count > r.Left() / 10) return Exception(1, 3);
  struct TItem {
    uint16_t Cls = 0;
    TLn Ln{};
    uint8_t Attr = 0, Flag = 0, Selector = 0;
    Bytes Param;
  };
  std::vector<TItem> items(count);
  for (TItem& it : items) {
    if (!ReadDescriptor(r, it.Cls, it.Ln, it.Attr) || !r.Byte(it.Flag) || it.Flag > 1) return Exception(1, 3);
    if (it.Flag == 1 && (!r.Byte(it.Selector) || !r.Value(it.Param))) return Exception(1, 3);
  }
  if (!r.AtEnd()) return Exception(1, 3);
  {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    FCx.Stats.Attributes += count;
    ++FCx.Stats.ListRequests;
  }
  // The results in order, each its value or its own data-access result.
  Bytes body;
  PutLength(body, count);
  for (const TItem& it : items) {
    Bytes value;
    int code = FCx.Faults.Fire("get-error") ? FCx.Faults.Value("get-error")
                                            : Read(it.Cls, it.Ln, it.Attr, it.Flag == 1, it.Selector, it.Param, value);
    if (code != rOk) {
      body.push_back(0x01);
      body.push_back(uint8_t(code));
    } else {
      body.push_back(0x00);
      Append(body, value);
    }
  }
  return Answer(invoke, 3, std::move(body), 0, room);
}

Bytes TSimMeter::SetWithList(TReader& r, uint8_t invoke) {
  if (!FMultipleReferences) return Exception(1, 2);
  size_t count = 0;
  if (!r.Length(count) || count == 0 || count > r.Left() / 11) return Exception(1, 3);
  struct TItem {
    uint16_t Cls = 0;
    TLn Ln{};
    uint8_t Attr = 0, Flag = 0, Selector = 0;
    Bytes Param, Value;
  };
  std::vector<TItem> items(count);
  for (TItem& it : items) {
    if (!ReadDescriptor(r, it.Cls, it.Ln, it.Attr) || !r.Byte(it.Flag) || it.Flag > 1) return Exception(1, 3);
    if (it.Flag == 1 && (!r.Byte(it.Selector) || !r.Value(it.Param))) return Exception(1, 3);
  }
  size_t values = 0;
  if (!r.Length(values) || values != count) return Exception(1, 3);
  for (TItem& it : items)
    if (!r.Value(it.Value)) return Exception(1, 3);
  if (!r.AtEnd()) return Exception(1, 3);
  {
    std::lock_guard<std::mutex> g(FCx.StatsLock);
    FCx.Stats.Attributes += count;
    ++FCx.Stats.ListRequests;
  }
  Bytes resp{0xC5, 0x05, invoke};
  PutLength(resp, count);
  for (const TItem& it : items) {
    const int result = FCx.Faults.Fire("set-result") ? FCx.Faults.Value("set-result")
                                                     : Write(it.Cls, it.Ln, it.Attr, it.Flag == 1, it.Value);
    resp.push_back(uint8_t(result));
  }
  return resp;
}

Bytes TSimMeter::NextGetBlock(uint8_t invoke, size_t room) {
  // C4 02 invoke, last, block (4), choice 00, raw-data length (up to 3), data
  size_t fit = room > 12 ? room - 12 : 1;
  size_t chunk = std::min(fit, FGetData.size() - FGetOffset);
  if (FGetChunk > 0) chunk = std::min(chunk, FGetChunk);
  bool last = FGetOffset + chunk >= FGetData.size();
  ++FGetBlock;
  Bytes resp{0xC4, 0x02, invoke, uint8_t(last ? 1 : 0)};
  PutU32(resp, FGetBlock);
  resp.push_back(0x00);
  PutLength(resp, chunk);
  resp.insert(resp.end(), FGetData.begin() + long(FGetOffset), FGetData.begin() + long(FGetOffset + chunk));
  FGetOffset += chunk;
  if (last) {
    FGetActive = false;
    FGetData.clear();
  }
  return resp;
}

Bytes TSimMeter::Set(const Bytes& apdu) {
  TReader r(apdu);
  uint8_t t = 0, type = 0, invoke = 0;
  r.Byte(t);
  if (!r.Byte(type) || !r.Byte(invoke)) return Exception(1, 3);
  auto lastResponse = [&](int result, uint32_t block) {
    Bytes resp{0xC5, 0x03, invoke, uint8_t(result)};
    PutU32(resp, block);
    return resp;
  };
  if (type == 4) {
    FSetActive = false;
    return SetWithList(r, invoke);
  }
  if (type == 1 || type == 2) {
    FSetActive = false;
    {
      std::lock_guard<std::mutex> g(FCx.StatsLock);
      ++FCx.Stats.Attributes;
    }
    uint16_t cls = 0;
    TLn ln{};
    uint8_t attr = 0, flag = 0, selector = 0;
    Bytes param;
    if (!ReadDescriptor(r, cls, ln, attr) || !r.Byte(flag) || flag > 1) return Exception(1, 3);
    if (flag == 1 && (!r.Byte(selector) || !r.Value(param))) return Exception(1, 3);
    if (type == 1) {
      Bytes value;
      if (!r.Value(value) || !r.AtEnd()) return Bytes{0xC5, 0x01, invoke, rUnmatched};
      int result = FCx.Faults.Fire("set-result") ? FCx.Faults.Value("set-result") : Write(cls, ln, attr, flag, value);
      return Bytes{0xC5, 0x01, invoke, uint8_t(result)};
    }
    uint8_t last = 0;
    uint32_t block = 0;
    size_t len = 0;
    Bytes chunk;
    if (!r.Byte(last) || !r.U32(block) || !r.Length(len) || !r.Take(len, chunk) || !r.AtEnd())
      return Exception(1, 3);
    if (block != 1) return lastResponse(rBlockNumber, block);
    if (flag == 1) return lastResponse(rScope, block);
    FSetClass = cls;
    FSetLn = ln;
    FSetAttr = attr;
    FSetBlock = 1;
    FSetData = chunk;
    if (!last) {
      FSetActive = true;
      Bytes resp{0xC5, 0x02, invoke};
      PutU32(resp, block);
      return resp;
    }
  } else if (type == 3) {
    uint8_t last = 0;
    uint32_t block = 0;
    size_t len = 0;
    Bytes chunk;
    if (!r.Byte(last) || !r.U32(block) || !r.Length(len) || !r.Take(len, chunk) || !r.AtEnd())
      return Exception(1, 3);
    if (!FSetActive || block != FSetBlock + 1) {
      int result = FSetActive ? rBlockNumber : 18; // 18: no long set in progress
      FSetActive = false;
      return lastResponse(result, block);
    }
    if (FSetData.size() + chunk.size() > kMaxAssembled) {
      FSetActive = false;
      return lastResponse(17 /* long set aborted */, block);
    }
    Append(FSetData, chunk);
    FSetBlock = block;
    if (!last) {
      Bytes resp{0xC5, 0x02, invoke};
      PutU32(resp, block);
      return resp;
    }
  } else {
    return Exception(1, 3);
  }
  // The last block: the reassembled value must be exactly one value.
  FSetActive = false;
  TReader v(FSetData);
  int result;
  if (FCx.Faults.Fire("set-result")) result = FCx.Faults.Value("set-result");
  else if (!v.SkipValue() || !v.AtEnd()) result = rUnmatched;
  else result = Write(FSetClass, FSetLn, FSetAttr, false, FSetData);
  FSetData.clear();
  return lastResponse(result, FSetBlock);
}

Bytes TSimMeter::Action(const Bytes& apdu, size_t room) {
  TReader r(apdu);
  uint8_t t = 0, type = 0, invoke = 0;
  r.Byte(t);
  if (!r.Byte(type) || !r.Byte(invoke)) return Exception(1, 3);
  uint16_t cls = 0;
  TLn ln{};
  uint8_t method = 0;
  bool hasParam = false;
  Bytes param;
  if (type == 1) {
    FActActive = false;
    uint8_t flag = 0;
    if (!ReadDescriptor(r, cls, ln, method) || !r.Byte(flag) || flag > 1) return Exception(1, 3);
    if (flag == 1 && !r.Value(param)) return Bytes{0xC7, 0x01, invoke, rUnmatched, 0x00};
    if (!r.AtEnd()) return Exception(1, 3);
    hasParam = flag == 1;
  } else if (type == 4 || type == 6) {
    if (type == 4) {
      FActActive = false;
      if (!ReadDescriptor(r, cls, ln, method)) return Exception(1, 3);
      // Some clients put the parameter flag before the block header; the block number 1 tells where it is.
      if (r.Left() >= 6 && !(r.Here()[1] == 0 && r.Here()[2] == 0 && r.Here()[3] == 0 && r.Here()[4] == 1))
        r.Skip(1);
    }
    uint8_t last = 0;
    uint32_t block = 0;
    size_t len = 0;
    Bytes chunk;
    if (!r.Byte(last) || !r.U32(block) || !r.Length(len) || !r.Take(len, chunk) || !r.AtEnd())
      return Exception(1, 3);
    if (type == 4) {
      if (block != 1) return Bytes{0xC7, 0x01, invoke, rBlockNumber, 0x00};
      FActClass = cls;
      FActLn = ln;
      FActMethod = method;
      FActData.clear();
    } else if (!FActActive || block != FActBlock + 1) {
      FActActive = false;
      return Bytes{0xC7, 0x01, invoke, rBlockNumber, 0x00};
    }
    if (FActData.size() + chunk.size() > kMaxAssembled) {
      FActActive = false;
      return Bytes{0xC7, 0x01, invoke, 17, 0x00};
    }
    Append(FActData, chunk);
    FActBlock = block;
    if (!last) {
      FActActive = true;
      Bytes resp{0xC7, 0x04, invoke};
      PutU32(resp, block);
      return resp;
    }
    FActActive = false;
    cls = FActClass;
    ln = FActLn;
    method = uint8_t(FActMethod);
    param = std::move(FActData);
    FActData.clear();
    TReader v(param);
    if (!v.SkipValue() || !v.AtEnd()) return Bytes{0xC7, 0x01, invoke, rUnmatched, 0x00};
    hasParam = true;
  } else {
    return Exception(1, 3);
  }
  if (cls == 15 && ln == kAssociationLn && method == 1 && FClientRec && FClientRec->Auth == TAuth::Hls5)
    return HlsReply(invoke, hasParam, param);
  bool hasReturn = false;
  Bytes ret;
  int result = FCx.Faults.Fire("action-result") ? FCx.Faults.Value("action-result")
                                                : Invoke(cls, ln, method, hasParam, param, hasReturn, ret);
  Bytes resp{0xC7, 0x01, invoke, uint8_t(result)};
  if (hasReturn && result == rOk && 7 + ret.size() <= room) {
    Append(resp, Bytes{0x01, 0x00});
    Append(resp, ret);
  } else {
    resp.push_back(0x00);
  }
  return resp;
}

Bytes TSimMeter::HlsReply(uint8_t invoke, bool hasParam, const Bytes& param) {
  Bytes reply;
  bool ok = hasParam && param.size() == 19 && param[0] == tag::kOctetString && param[1] == 17;
  if (ok) {
    reply.assign(param.begin() + 2, param.end());
    ok = crypto::CheckHlsGmac(FClientRec->Ek, FClientRec->Ak, FClientTitle, FStoC, reply);
  }
  if (!ok) {
    FCx.Trace.Text("EV", "HLS reply of the client refused");
    return Bytes{0xC7, 0x01, invoke, rDenied, 0x00};
  }
  FAuthenticated = true;
  if (FCx.Faults.Fire("hls-none")) return Bytes{0xC7, 0x01, invoke, rOk, 0x00};
  Bytes f = crypto::HlsGmac(FClientRec->Ek, FClientRec->Ak, FCx.Profile.SystemTitle,
                            FCx.ServerInvocationCounter++, FCtoS);
  if (FCx.Faults.Fire("hls-wrong")) f.back() ^= 0x5A;
  Bytes resp{0xC7, 0x01, invoke, rOk, 0x01, 0x00};
  Append(resp, OctetString(f));
  return resp;
}

// ------------------------------------------------------------------------------------------ object model

bool TSimMeter::Readable(int mode) const {
  return mode == 1 || mode == 3 || ((mode == 4 || mode == 6) && FCiphered);
}

bool TSimMeter::Writable(int mode) const {
  return mode == 2 || mode == 3 || ((mode == 5 || mode == 6) && FCiphered);
}

int TSimMeter::AttributeMode(TSimObject& obj, int attr) {
  int inherited = obj.Access.For(FClient, FCx.Profile.Access.For(FClient, 1));
  TSimAttribute* a = obj.FindAttribute(attr);
  return a ? a->Access.For(FClient, inherited) : 0;
}

int TSimMeter::MethodMode(TSimObject& obj, int method) {
  int inherited = obj.MethodAccess.For(FClient, FCx.Profile.MethodAccess.For(FClient, 1));
  TSimMethod* m = obj.FindMethod(method);
  return m ? m->Access.For(FClient, inherited) : 0;
}

int16_t TSimMeter::Deviation() {
  for (auto& o : FCx.Profile.Objects) {
    if (o.ClassId != 8) continue;
    TSimAttribute* tz = o.FindAttribute(3);
    if (tz && tz->Value.size() == 3 && tz->Value[0] == tag::kInt16) return int16_t((tz->Value[1] << 8) | tz->Value[2]);
    break;
  }
  return int16_t(0x8000);
}

Bytes TSimMeter::Current(TSimObject& obj, TSimAttribute& a) {
  switch (a.Source) {
  case TSource::Stored: return a.Value;
  case TSource::LogicalName: return OctetString(Bytes(obj.Ln.begin(), obj.Ln.end()));
  case TSource::Clock: return OctetString(EncodeDateTime(FCx.Clock.Now(), Deviation()));
  case TSource::ObjectList: return ObjectList();
  case TSource::InvocationCounter: return UInt32Value(FCx.ClientInvocationNext[a.SourceArg]);
  case TSource::Partners: return Bytes{0x02, 0x02, tag::kInt8, uint8_t(FClient), tag::kUInt16, 0x00, 0x01};
  }
  return {};
}

Bytes TSimMeter::ObjectList() {
  std::vector<Bytes> entries;
  TSimObject* self = FCx.Profile.Find(15, kAssociationLn);
  bool booleanMethods = self && self->Version == 0;
  for (auto& o : FCx.Profile.Objects) {
    Bytes e{tag::kStructure, 4, tag::kUInt16};
    PutU16(e, o.ClassId);
    Append(e, Bytes{tag::kUInt8, o.Version, tag::kOctetString, 6});
    e.insert(e.end(), o.Ln.begin(), o.Ln.end());
    std::vector<Bytes> attrs, methods;
    for (auto& a : o.Attributes) {
      Bytes x{tag::kStructure, 3, tag::kInt8, uint8_t(a.Id), tag::kEnum, uint8_t(AttributeMode(o, a.Id))};
      if (o.ClassId == 7 && a.Id == 2) Append(x, Bytes{tag::kArray, 2, tag::kInt8, 1, tag::kInt8, 2});
      else x.push_back(tag::kNull);
      attrs.push_back(x);
    }
    for (auto& m : o.Methods) {
      int mode = MethodMode(o, m.Id);
      if (booleanMethods) methods.push_back(Bytes{tag::kStructure, 2, tag::kInt8, uint8_t(m.Id), tag::kBoolean,
                                                  uint8_t(mode ? 1 : 0)});
      else methods.push_back(Bytes{tag::kStructure, 2, tag::kInt8, uint8_t(m.Id), tag::kEnum, uint8_t(mode)});
    }
    Append(e, Bytes{tag::kStructure, 2});
    Append(e, ArrayOf(attrs));
    Append(e, ArrayOf(methods));
    entries.push_back(std::move(e));
  }
  return ArrayOf(entries);
}

TSimObject* TSimMeter::Target(uint16_t cls, const TLn& ln, int& result) {
  TSimObject* obj = FCx.Profile.Find(cls, ln);
  if (!obj) result = FCx.Profile.Find(ln) ? rClassInconsistent : rUndefined;
  return obj;
}

int TSimMeter::Read(uint16_t cls, const TLn& ln, int attr, bool selective, uint8_t selector, const Bytes& param,
                    Bytes& out) {
  int result = rOk;
  TSimObject* obj = Target(cls, ln, result);
  if (!obj) return result;
  TSimAttribute* a = obj->FindAttribute(attr);
  if (!a) return rUndefined;
  if (!Readable(AttributeMode(*obj, attr))) return rDenied;
  out = Current(*obj, *a);
  if (!selective) return rOk;
  if (obj->ClassId != 7 || attr != 2) return rScope;
  Bytes rows;
  int code = SelectRows(*obj, out, selector, param, rows);
  out = std::move(rows);
  return code;
}

int TSimMeter::SelectRows(TSimObject& obj, const Bytes& buffer, uint8_t selector, const Bytes& param, Bytes& out) {
  auto rows = Elements(buffer);
  auto args = Elements(param);
  if (!rows || !args || args->size() != 4) return rScope;
  std::vector<Bytes> picked;
  // Columns chosen by selected_values / the entry and column range; empty = all.
  std::vector<size_t> columns;
  if (selector == 1) {
    Bytes from, to;
    if (!DateKey((*args)[1], from) || !DateKey((*args)[2], to)) return rScope;
    auto selected = Elements((*args)[3]);
    if (!selected) return rScope;
    if (!selected->empty()) {
      TSimAttribute* co = obj.FindAttribute(3);
      auto captured = co ? Elements(co->Value) : std::nullopt;
      if (!captured) return rScope;
      for (const auto& s : *selected) {
        auto it = std::find(captured->begin(), captured->end(), s);
        if (it == captured->end()) return rScope;
        columns.push_back(size_t(it - captured->begin()));
      }
    }
    for (const auto& row : *rows) {
      auto cells = Elements(row);
      Bytes key;
      if (!cells || cells->empty() || !DateKey((*cells)[0], key)) continue;
      if (key >= from && key <= to) picked.push_back(row);
    }
  } else if (selector == 2) {
    const Bytes &a0 = (*args)[0], &a1 = (*args)[1], &a2 = (*args)[2], &a3 = (*args)[3];
    if (a0.size() != 5 || a0[0] != tag::kUInt32 || a1.size() != 5 || a1[0] != tag::kUInt32 || a2.size() != 3 ||
        a2[0] != tag::kUInt16 || a3.size() != 3 || a3[0] != tag::kUInt16)
      return rScope;
    uint32_t fromEntry = (uint32_t(a0[1]) << 24) | (a0[2] << 16) | (a0[3] << 8) | a0[4];
    uint32_t toEntry = (uint32_t(a1[1]) << 24) | (a1[2] << 16) | (a1[3] << 8) | a1[4];
    size_t fromCol = size_t((a2[1] << 8) | a2[2]), toCol = size_t((a3[1] << 8) | a3[2]);
    if (fromEntry == 0) fromEntry = 1;
    if (toEntry == 0 || toEntry > rows->size()) toEntry = uint32_t(rows->size());
    for (uint32_t i = fromEntry; i <= toEntry; ++i) picked.push_back((*rows)[i - 1]);
    if (fromCol > 1 || toCol != 0) {
      if (fromCol == 0) fromCol = 1;
      size_t width = rows->empty() ? 0 : Elements((*rows)[0]).value_or(std::vector<Bytes>{}).size();
      if (toCol == 0 || toCol > width) toCol = width;
      for (size_t c = fromCol; c <= toCol; ++c) columns.push_back(c - 1);
    }
  } else {
    return rScope;
  }
  if (!columns.empty()) {
    for (auto& row : picked) {
      auto cells = Elements(row);
      std::vector<Bytes> kept;
      for (size_t c : columns)
        if (cells && c < cells->size()) kept.push_back((*cells)[c]);
      row = ArrayOf(kept, tag::kStructure);
    }
  }
  out = ArrayOf(picked);
  return rOk;
}

int TSimMeter::Write(uint16_t cls, const TLn& ln, int attr, bool selective, const Bytes& value) {
  int result = rOk;
  TSimObject* obj = Target(cls, ln, result);
  if (!obj) return result;
  TSimAttribute* a = obj->FindAttribute(attr);
  if (!a) return rUndefined;
  if (!Writable(AttributeMode(*obj, attr))) return rDenied;
  if (selective) return rScope;
  switch (a->Source) {
  case TSource::Clock: {
    TSimClock::TimePoint t;
    Bytes octets;
    TReader r(value);
    uint8_t tg = 0;
    size_t len = 0;
    if (!r.Byte(tg) || tg != tag::kOctetString || !r.Length(len) || !r.Take(len, octets) ||
        !DecodeDateTime(octets, Deviation(), t))
      return rUnmatched;
    FCx.Clock.Set(t);
    return rOk;
  }
  case TSource::Stored:
    if (!a->Value.empty() && a->Value[0] != tag::kNull && value[0] != a->Value[0]) return rUnmatched;
    a->Value = value;
    return rOk;
  default:
    return rDenied;
  }
}

namespace {

// The width and signedness of an A-XDR integer type; 0 for other types.
int IntegerWidth(uint8_t t, bool& isSigned) {
  isSigned = t == 5 || t == 15 || t == 16 || t == 20;
  switch (t) {
  case 15: case 17: return 1;
  case 16: case 18: return 2;
  case 5: case 6: return 4;
  case 20: case 21: return 8;
  default: return 0;
  }
}

// A method's parameter stored into an attribute, or added to its integer: only a parameter of the attribute's
// own type, and a sum that still fits the type, change it.
void ParamEffect(TSimAttribute& a, const Bytes& param, bool add) {
  if (param.empty() || a.Value.empty() || param[0] != a.Value[0] || param.size() != a.Value.size()) {
    if (!add && !param.empty() && (a.Value.empty() || a.Value[0] == tag::kNull)) a.Value = param;
    return;
  }
  if (!add) {
    a.Value = param;
    return;
  }
  bool isSigned = false;
  const int width = IntegerWidth(param[0], isSigned);
  if (width == 0 || int(param.size()) != width + 1) return;
  auto number = [&](const Bytes& v) {
    uint64_t u = 0;
    for (int i = 1; i <= width; ++i) u = (u << 8) | v[size_t(i)];
    if (isSigned && width < 8 && (u >> (width * 8 - 1)) & 1) u |= ~uint64_t(0) << (width * 8);
    return u;
  };
  const __int128 sum = isSigned ? __int128(int64_t(number(a.Value))) + __int128(int64_t(number(param)))
                                 : __int128(number(a.Value)) + __int128(number(param));
  const int bits = width * 8;
  const __int128 lo = isSigned ? -(__int128(1) << (bits - 1)) : 0;
  const __int128 hi = isSigned ? (__int128(1) << (bits - 1)) - 1 : (__int128(1) << bits) - 1;
  if (sum < lo || sum > hi) return;
  const uint64_t u = uint64_t(sum);
  for (int i = width; i >= 1; --i) a.Value[size_t(i)] = uint8_t(u >> ((width - i) * 8));
}

} // namespace

int TSimMeter::Invoke(uint16_t cls, const TLn& ln, int method, bool hasParam, const Bytes& param, bool& hasReturn,
                      Bytes& ret) {
  int result = rOk;
  TSimObject* obj = Target(cls, ln, result);
  if (!obj) return result;
  TSimMethod* m = obj->FindMethod(method);
  if (!m) return rUndefined;
  int mode = MethodMode(*obj, method);
  if (mode == 0 || (mode == 2 && !FCiphered)) return rDenied;
  if (m->Result != rOk) return m->Result;
  if (obj->ClassId == 64 && method == 2) {
    const int transferred = KeyTransfer(*obj, hasParam, param);
    if (transferred != rOk) return transferred;
  }
  for (const auto& ef : m->Effects) {
    if (ef.HasWhen && (!hasParam || param != ef.When)) continue;
    TSimObject* target = ef.OtherObject ? FCx.Profile.Find(ef.Ln) : obj;
    if (!target) continue;
    TSimAttribute* a = target->FindAttribute(ef.Attr);
    if (!a) {
      target->Attributes.push_back(TSimAttribute{});
      a = &target->Attributes.back();
      a->Id = ef.Attr;
    }
    if (ef.Clock) {
      a->Source = TSource::Stored;
      a->Value = OctetString(EncodeDateTime(FCx.Clock.Now(), Deviation()));
    } else if (ef.FromParam || ef.AddParam) {
      // A constant to add stands in the effect's value; else the parameter is taken.
      if (a->Source == TSource::Stored && (hasParam || !ef.Value.empty()))
        ParamEffect(*a, ef.Value.empty() ? param : ef.Value, ef.AddParam);
    } else if (ef.FromAttr) {
      const TSimAttribute* from = target->FindAttribute(ef.FromAttr);
      if (from && from->Source == TSource::Stored && a->Source == TSource::Stored) a->Value = from->Value;
    } else if (a->Source == TSource::Stored) {
      a->Value = ef.Value;
    }
  }
  hasReturn = m->HasReturn;
  ret = m->Return;
  return rOk;
}

int TSimMeter::KeyTransfer(const TSimObject& obj, bool hasParam, const Bytes& param) {
  constexpr int rOtherReason = 250;
  // array of structure { enum key id, octet-string key wrapped under the master key }
  if (!hasParam || param.empty() || param[0] != tag::kArray) return rUnmatched;
  auto entries = Elements(param);
  if (!entries || entries->empty()) return rUnmatched;
  struct TNewKey {
    uint8_t Id;
    Bytes Key;
  };
  std::vector<TNewKey> keys;
  for (const Bytes& entry : *entries) {
    if (entry.empty() || entry[0] != tag::kStructure) return rUnmatched;
    auto members = Elements(entry);
    if (!members || members->size() != 2) return rUnmatched;
    const Bytes& id = (*members)[0];
    const Bytes& wrapped = (*members)[1];
    if (id.size() != 2 || id[0] != tag::kEnum || id[1] > 3) return rUnmatched;
    // A wrapped 16-byte key is 24 octets.
    if (wrapped.size() != 26 || wrapped[0] != tag::kOctetString || wrapped[1] != 24) return rUnmatched;
    if (FCx.Profile.MasterKey.size() != 16) return rOtherReason;
    try {
      Bytes key = crypto::AesKeyUnwrap(FCx.Profile.MasterKey, Bytes(wrapped.begin() + 2, wrapped.end()));
      if (key.size() != 16) return rOtherReason;
      keys.push_back({id[1], std::move(key)});
    } catch (const std::exception&) {
      FCx.Trace.Text("EV", "key transfer refused: the wrapped key failed its integrity check");
      return rOtherReason;
    }
  }
  // Every key unwrapped: only now is anything replaced, so a refused transfer changes nothing.
  for (const TNewKey& k : keys) {
    if (k.Id == 3) {
      FCx.Profile.MasterKey = k.Key;
      continue;
    }
    for (TSimClient& cl : FCx.Profile.Clients) {
      if (!cl.HasSecuritySetup || cl.SecuritySetup != obj.Ln) continue;
      if (k.Id == 0) cl.Ek = k.Key;
      else if (k.Id == 1) cl.Broadcast = k.Key;
      else cl.Ak = k.Key;
    }
  }
  FCx.Trace.Text("EV", "key transfer to " + LnText(obj.Ln) + ": " + std::to_string(keys.size()) + " key(s) replaced");
  return rOk;
}

} // namespace qorv::sim
