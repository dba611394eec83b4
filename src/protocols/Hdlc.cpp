#include "protocols/Hdlc.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qorv {

namespace {

// Forwards to the device's port and keeps what was read, so that a failed exchange can show the bytes that
// did arrive.
class TRecordingPort final : public IjCOMPort {
public:
  explicit TRecordingPort(IjCOMPort& inner) : FInner(inner) {}
  bool getConnect() const override { return FInner.getConnect(); }
  void setConnect(bool v) override { FInner.setConnect(v); }
  void ClearInput() override { FInner.ClearInput(); }
  void Open(const std::string& p) override { FInner.Open(p); }
  bool Close() override { return FInner.Close(); }
  using IjCOMPort::Write;
  int Write(const void* b, int n) override { return FInner.Write(b, n); }
  int Read(void* b, int n) override {
    int r = FInner.Read(b, n);
    if (r > 0) FGot.insert(FGot.end(), static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + r);
    return r;
  }
  Bytes FGot;

private:
  IjCOMPort& FInner;
};

TLocalException UnacceptableFrame() {
  return TLocalException(TExceptionMess("HdlcError", "Unacceptable Frame", "0x97", TExceptions::eUnknown));
}

// Most segments one answer may arrive in before the exchange gives up (a meter that never ends a message).
constexpr int kMaxSegments = 4096;

} // namespace

THdlc::THdlc(TDevice* device) : TImplementProtocol(device) { SequenceReset(); }

void THdlc::SequenceReset() {
  FSenderFrame = FIsServer ? 0x1E : 0xFE;
  FReceiverFrame = FIsServer ? 0xEE : 0x0E;
}

uint8_t THdlc::NextInformationControl() {
  uint8_t c = FSenderFrame;
  uint8_t sss = static_cast<uint8_t>((((c >> 1) & 7) + 1) & 7);
  c = static_cast<uint8_t>((c & 0xF0) | (sss << 1));
  uint8_t rrr = static_cast<uint8_t>((((c >> 5) & 7) + 1) & 7);
  c = static_cast<uint8_t>((rrr << 5) | hdlc::kPollBit | (c & 0x0E));
  FSenderFrame = c;
  return c;
}

Bytes THdlc::SnrmParameters() const {
  return {0x81, 0x80, 0x12,
          0x05, 0x01, static_cast<uint8_t>(FMaxInfoTX),
          0x06, 0x01, static_cast<uint8_t>(FMaxInfoRX),
          0x07, 0x04, 0x00, 0x00, 0x00, static_cast<uint8_t>(FWindowSizeTX),
          0x08, 0x04, 0x00, 0x00, 0x00, static_cast<uint8_t>(FWindowSizeRX)};
}

int THdlc::TxLimit() const {
  int limit = hdlc::kMaxInformation;
  // Below this a meter could not take even the association's messages; such an announcement is ignored.
  constexpr int kSmallestUsable = 64;
  if (FPeerMaxRX >= kSmallestUsable) limit = std::min(limit, FPeerMaxRX);
  return limit - hdlc::kLlcSize;
}

int THdlc::ParseUaMaxReceive(const uint8_t* p, size_t n) {
  if (n < 3 || p[0] != 0x81 || p[1] != 0x80) return 0;
  size_t end = std::min(n, static_cast<size_t>(3) + p[2]);
  size_t pos = 3;
  int result = 0;
  while (pos + 2 <= end) {
    uint8_t id = p[pos];
    size_t len = p[pos + 1];
    pos += 2;
    if (len == 0 || len > 4 || pos + len > end) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < len; ++i) v = (v << 8) | p[pos + i];
    pos += len;
    if (id == 0x06) result = v > 0xFFFF ? 0xFFFF : static_cast<int>(v);
  }
  return result;
}

int THdlc::InformationStart(const IData& frame) {
  const uint8_t* p = frame.getData();
  int n = frame.getSize();
  int pos = 3;
  for (int a = 0; a < 2; ++a) {
    int k = 0;
    while (true) {
      if (pos >= n || k >= 4) return -1;
      uint8_t b = p[pos++];
      ++k;
      if (b & 1) break;
    }
  }
  pos += 1 + 2; // control and HCS
  return pos <= n ? pos : -1;
}

THdlcAddressing THdlc::Addressing() const {
  THdlcAddressing a;
  a.ServerAddress = FDevice->ServerAddress().Integer;
  a.ClientAddress = FDevice->ClientAddress().Integer;
  a.IsServer = FIsServer;
  return a;
}

void THdlc::Trace(const std::string& name, const Bytes& data, const TMaskList& masks) {
  FDevice->DoLog(TMethod::mGet, TDevObject::TraceEntry(name, data, masks));
}

PData THdlc::Exchange(uint8_t control, const Bytes& info, bool poll, const TMaskList& masks) {
  if (control == 0) control = NextInformationControl();
  PData frame = BuildFrame(Addressing(), control, info, poll);
  // Secret ranges move with the information field's place in the frame.
  TMaskList frameMasks;
  if (!masks.empty()) {
    int infoStart = frame->getHeaderSize() + ((control & 1) || info.empty() || control == hdlc::kSNRM ? 0 : hdlc::kLlcSize);
    for (const auto& m : masks) frameMasks.emplace_back(m.first + static_cast<size_t>(infoStart), m.second);
  }
  const Bytes wire = frame->ToBytes();
  const bool expectAnswer = (control & hdlc::kPollBit) != 0 || poll;
  const PjCOMPort& port = FDevice->Port();
  if (!port) throw TLocalException("CommunicationError", {}, TExceptions::ePortIsNull);
  int attempts = std::max(1, FDevice->RepeatCount());
  FLastLinkError.reset();
  TTraceFn traceFn = [this](const TTraceEntry& e) { Trace(e.Name, e.Data, e.Masked); };
  while (true) {
    TRecordingPort rec(*port);
    try {
      Trace("-->", wire, frameMasks);
      port->Write(wire);
      if (!expectAnswer) return nullptr;
      PData answer = ReceiveFrame(rec, traceFn);
      if (answer->getDataType() == hdlc::kFRMR) throw UnacceptableFrame();
      return answer;
    } catch (const EAbort&) {
      throw;
    } catch (const TLocalException& e) {
      if (e.Id() == TExceptions::eReadNull && e.Code().empty() && attempts > 1) {
        Trace(e.Message(), rec.FGot);
        std::this_thread::sleep_for(std::chrono::milliseconds(RepeatPauseMs));
        --attempts;
        continue;
      }
      FLastLinkError = e.Record();
      FDevice->DoException(TMethod::mGet, TDevObject::TraceEntry(e.Message(), rec.FGot), e);
      Abort();
    } catch (const std::exception& e) {
      FLastLinkError = TExceptionMess("SysError", e.what(), "0");
      FDevice->DoException(TMethod::mGet, TDevObject::TraceEntry(e.what(), rec.FGot), e);
      Abort();
    }
  }
}

Bytes THdlc::ExchangeMessage(const Bytes& apdu, const TMaskList& masks, PData* lastFrame) {
  if (static_cast<int>(apdu.size()) > TxLimit())
    throw TLocalException("DataParserError", std::to_string(apdu.size()), TExceptions::eMaxSize);
  PData f = Exchange(0, apdu, true, masks);
  Bytes message;
  for (int segment = 0;; ++segment) {
    // Every information frame beyond the first that answers one request advances our receive count, so that
    // the RR and the next information frame carry the right N(R).
    if (segment > 0) FSenderFrame = static_cast<uint8_t>(FSenderFrame + 0x20);
    const bool segmented = f->getSize() >= 2 && (f->getData()[1] & 0x08) != 0;
    const bool iframe = (f->getDataType() & 1) == 0;
    int start = InformationStart(*f);
    int end = f->getSize() - 3; // FCS and closing flag
    if (segment == 0) start = f->getHeaderSize(); // after the LLC header of the first frame
    if (start >= 0 && end > start) message.insert(message.end(), f->getData() + start, f->getData() + end);
    if (!segmented || !iframe) break;
    if (segment + 1 >= kMaxSegments || message.size() > static_cast<size_t>(TData::kMaxSize))
      throw TLocalException("HdlcError", {}, TExceptions::eFrameTypeError);
    // Acknowledge the segment with RR, which asks for the next one.
    uint8_t nr = static_cast<uint8_t>(((FSenderFrame >> 5) + 1) & 7);
    uint8_t rr = static_cast<uint8_t>((nr << 5) | hdlc::kPollBit | 0x01);
    f = Exchange(rr, {}, true);
  }
  if (lastFrame) *lastFrame = f;
  return message;
}

int THdlc::Connect(const std::string&, const PSettings&) {
  SequenceReset();
  FPeerMaxRX = 0;
  PData ua = Exchange(hdlc::kSNRM, SnrmParameters(), true);
  if (ua && ua->getDataType() == 0x73) {
    int start = InformationStart(*ua);
    int end = ua->getSize() - 3;
    if (start >= 0 && end > start) FPeerMaxRX = ParseUaMaxReceive(ua->getData() + start, static_cast<size_t>(end - start));
  }
  return 0;
}

int THdlc::Disconnect() {
  Exchange(hdlc::kDISC, {}, true);
  return 0;
}

void THdlc::QuietDisconnect() {
  try {
    const PjCOMPort& port = FDevice->Port();
    if (!port || !port->getConnect()) return;
    PData frame = BuildFrame(Addressing(), hdlc::kDISC, Bytes{}, true);
    Trace("-->", frame->ToBytes());
    port->Write(frame->ToBytes());
    ReceiveFrame(*port, [this](const TTraceEntry& e) { Trace(e.Name, e.Data, e.Masked); });
  } catch (...) {
    // The link is being dropped after an error already raised; nothing more to report.
  }
}

} // namespace qorv
