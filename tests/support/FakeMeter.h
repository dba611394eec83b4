#pragma once
// A meter at the frame level for DLMS tests: an IjCOMPort that reads each frame the client writes and answers
// it at once. SNRM and DISC get UA, RR gets the next waiting segment, and an information frame's application
// message goes to a handler whose answer is framed (cut into segments when a segment size is set). It records
// every frame and every message it received, and a COSEM test object records what the services hand it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "protocols/Device.h"
#include "protocols/DlmsServices.h"
#include "transport/ComPort.h"

namespace qorv::test {

class TFakeMeterPort : public IjCOMPort {
public:
  using Handler = std::function<std::optional<Bytes>(const Bytes& apdu)>;

  // Answers to application messages; nullopt leaves the client unanswered.
  Handler OnMessage;
  // The UA's information field (empty: a UA without parameters); DM instead of UA when set.
  Bytes UaParameters;
  bool AnswerDm = false;
  // Information bytes per answer segment (0: never segment).
  int SegmentSize = 0;
  // Server and client addresses as the meter writes them (destination = client).
  int ServerAddress = 144;
  int ClientAddress = 16;

  bool getConnect() const override { return FOpen; }
  void setConnect(bool v) override { FOpen = v; }
  void ClearInput() override { FInput.clear(); }
  void Open(const std::string&) override { FOpen = true; }
  bool Close() override {
    bool was = FOpen;
    FOpen = false;
    return was;
  }
  using IjCOMPort::Write;
  int Write(const void* buffer, int len) override;
  int Read(void* buffer, int len) override;

  // Every frame written, its control byte, and the application messages of the information frames.
  std::vector<Bytes> Frames;
  std::vector<uint8_t> Controls;
  std::vector<Bytes> Messages;

  // A frame from the meter (destination = client).
  Bytes MeterFrame(uint8_t control, const Bytes& info, bool segmented = false, bool llc = true) const;

private:
  void Queue(const Bytes& b) { FInput.insert(FInput.end(), b.begin(), b.end()); }
  void SendAnswer(const Bytes& apdu);
  std::vector<uint8_t> FInput;
  std::vector<Bytes> FPendingSegments;
  uint8_t FNs = 0; // meter's send count
  uint8_t FNr = 0; // meter's receive count
  bool FOpen = true;
  bool FFirstSegment = true;
};

// A COSEM object for the services: fixed class and logical name, values and parameters set by the test,
// and everything the services give back recorded.
class TTestCosemObject : public TDevObject, public IDlmsTarget {
public:
  TTestCosemObject(TDevice* device, uint16_t classId, TObis ln) : TDevObject(device, "test"), FClass(classId), FLn(ln) {}

  uint16_t DlmsClassId() const override { return FClass; }
  TObis DlmsLogicalName() const override { return FLn; }
  bool DlmsAccessSelection(int attribute, uint8_t& selector, Bytes& parameter) override;
  Bytes DlmsNewValue(int attribute) override { return NewValues[attribute]; }
  bool DlmsMethodParameter(int method, Bytes& parameter) override;
  void DlmsSetRaw(int attribute, const Bytes& raw) override { Raw[attribute] = raw; }
  void DlmsWritten(int attribute) override { Written.push_back(attribute); }
  void DlmsAttributeError(int attribute, const TExceptionMess* error) override;
  void DlmsMethodError(int method, const TExceptionMess* error) override;

  struct Selection {
    uint8_t selector;
    Bytes parameter;
  };
  std::map<int, Selection> Selections;
  std::map<int, Bytes> NewValues;
  std::map<int, Bytes> Parameters;
  std::map<int, Bytes> Raw;
  std::vector<int> Written;
  std::map<int, std::optional<TExceptionMess>> AttributeErrors;
  std::map<int, std::optional<TExceptionMess>> MethodErrors;

private:
  uint16_t FClass;
  TObis FLn;
};

// The application message of a frame the client wrote (after the LLC header), or empty.
Bytes MessageOf(const Bytes& frame);

} // namespace qorv::test
