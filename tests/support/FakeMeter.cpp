#include "support/FakeMeter.h"

#include <algorithm>

#include "protocols/Frames.h"

namespace qorv::test {

namespace {

// Offset after the HCS of a frame: 7E, two format bytes, two addresses, control, HCS.
size_t AfterHeader(const Bytes& f) {
  size_t pos = 3;
  for (int a = 0; a < 2; ++a) {
    while (pos < f.size() && !(f[pos] & 1)) ++pos;
    ++pos;
  }
  return pos + 1 + 2;
}

} // namespace

Bytes MessageOf(const Bytes& frame) {
  size_t start = AfterHeader(frame) + 3;
  if (frame.size() < start + 3) return {};
  return Bytes(frame.begin() + static_cast<long>(start), frame.end() - 3);
}

Bytes TFakeMeterPort::MeterFrame(uint8_t control, const Bytes& info, bool segmented, bool llc) const {
  THdlcAddressing a;
  a.ServerAddress = ServerAddress;
  a.ClientAddress = ClientAddress;
  a.IsServer = true;
  Bytes built = BuildFrame(a, control, info, false)->ToBytes();
  if (info.empty() || (llc && !segmented)) return built;
  // Continuation segments and frames with a parameter field carry no LLC header, and the segmentation bit
  // is part of the header check: rebuild the frame around the field with both checks recomputed.
  size_t h = AfterHeader(built);
  Bytes f(built.begin(), built.begin() + static_cast<long>(h));
  f.insert(f.end(), built.begin() + static_cast<long>(h + (llc ? 0 : 3)), built.end() - 3);
  int len = static_cast<int>(f.size() + 1);
  f[1] = static_cast<uint8_t>(0xA0 | (segmented ? 0x08 : 0) | ((len >> 8) & 7));
  f[2] = static_cast<uint8_t>(len);
  uint16_t hcs = FCS16(f.data(), 1, h - 3);
  f[h - 2] = static_cast<uint8_t>(hcs >> 8);
  f[h - 1] = static_cast<uint8_t>(hcs);
  uint16_t fcs = FCS16(f.data(), 1, f.size() - 1);
  f.push_back(static_cast<uint8_t>(fcs >> 8));
  f.push_back(static_cast<uint8_t>(fcs));
  f.push_back(0x7E);
  return f;
}

void TFakeMeterPort::SendAnswer(const Bytes& apdu) {
  FPendingSegments.clear();
  if (SegmentSize <= 0 || static_cast<int>(apdu.size()) + 3 <= SegmentSize) {
    FPendingSegments.push_back(apdu);
  } else {
    size_t first = static_cast<size_t>(SegmentSize - 3);
    FPendingSegments.push_back(Bytes(apdu.begin(), apdu.begin() + static_cast<long>(first)));
    for (size_t pos = first; pos < apdu.size(); pos += static_cast<size_t>(SegmentSize)) {
      size_t end = std::min(apdu.size(), pos + static_cast<size_t>(SegmentSize));
      FPendingSegments.push_back(Bytes(apdu.begin() + static_cast<long>(pos), apdu.begin() + static_cast<long>(end)));
    }
  }
}

int TFakeMeterPort::Write(const void* buffer, int len) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  Bytes f(p, p + len);
  Frames.push_back(f);
  size_t h = AfterHeader(f);
  uint8_t control = h >= 3 && h - 3 < f.size() ? f[h - 3] : 0;
  Controls.push_back(control);
  auto nextSegment = [&] {
    Bytes seg = FPendingSegments.front();
    FPendingSegments.erase(FPendingSegments.begin());
    const bool more = !FPendingSegments.empty();
    uint8_t c = static_cast<uint8_t>((FNr << 5) | 0x10 | (FNs << 1));
    FNs = static_cast<uint8_t>((FNs + 1) & 7);
    Queue(MeterFrame(c, seg, more, FFirstSegment));
    FFirstSegment = false;
  };
  if (control == 0x93) {
    FNs = FNr = 0;
    FPendingSegments.clear();
    if (AnswerDm) Queue(MeterFrame(0x1F, {}));
    else Queue(MeterFrame(0x73, UaParameters, false, false));
  } else if (control == 0x53) {
    Queue(MeterFrame(0x73, {}));
  } else if ((control & 1) == 0) {
    FNr = static_cast<uint8_t>(((control >> 1) + 1) & 7);
    Bytes apdu = MessageOf(f);
    Messages.push_back(apdu);
    std::optional<Bytes> answer = OnMessage ? OnMessage(apdu) : std::nullopt;
    if (answer) {
      SendAnswer(*answer);
      FFirstSegment = true;
      nextSegment();
    }
  } else if ((control & 0x0F) == 0x01 && !FPendingSegments.empty()) {
    nextSegment();
  }
  return len;
}

int TFakeMeterPort::Read(void* buffer, int len) {
  int n = std::min(len, static_cast<int>(FInput.size()));
  std::copy(FInput.begin(), FInput.begin() + n, static_cast<uint8_t*>(buffer));
  FInput.erase(FInput.begin(), FInput.begin() + n);
  return n;
}

bool TTestCosemObject::DlmsAccessSelection(int attribute, uint8_t& selector, Bytes& parameter) {
  auto it = Selections.find(attribute);
  if (it == Selections.end()) return false;
  selector = it->second.selector;
  parameter = it->second.parameter;
  return true;
}

bool TTestCosemObject::DlmsMethodParameter(int method, Bytes& parameter) {
  auto it = Parameters.find(method);
  if (it == Parameters.end()) return false;
  parameter = it->second;
  return true;
}

void TTestCosemObject::DlmsAttributeError(int attribute, const TExceptionMess* error) {
  AttributeErrors[attribute] = error ? std::optional<TExceptionMess>(*error) : std::nullopt;
}

void TTestCosemObject::DlmsMethodError(int method, const TExceptionMess* error) {
  MethodErrors[method] = error ? std::optional<TExceptionMess>(*error) : std::nullopt;
}

} // namespace qorv::test
