#pragma once
// The communication setup classes: IEC local port (19), IEC HDLC (23), TCP-UDP (41), IPv4 (42), MAC address
// (43), PPP (44), GPRS modem (45), GSM diagnostic (47) and G3-PLC MAC (91). Their attributes are generic
// values; the TCP-UDP and IPv4 setups add typed accessors. The PPP authentication (44/5) and the PIN (45/3)
// are secret attributes: their values stay in memory and never reach the XML form.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "cosem/DlmsArray.h"
#include "cosem/StructAccess.h"

namespace qorv {

// An IP option {unsigned type, unsigned length, octet-string data}. Not converted: it reads as all zero,
// and building a value from it raises "not supported" rather than put an empty element into an array.
class TIpOptionsElement final : public TStruct {
public:
  void Load(const PVuxData&) override {}
  PVuxData Data() const override;

  uint8_t IpOptionType = 0;
  uint8_t IpOptionLength = 0;
  QString IpOptionData;
};

using TobjIecLocalPortSetup = TGenericClass<19>;
using TobjIecHdlcSetup = TGenericClass<23>;
using TobjMacAddressSetup = TGenericClass<43>;
using TobjPppSetup = TGenericClass<44>;
using TobjGprsModemSetup = TGenericClass<45>;
using TobjGsmDiagnostic = TGenericClass<47>;
using TobjG3PlcMacSetup = TGenericClass<91>;

// Reads of the typed accessors take Data, else DefData; writes put the new value in NewData.
class TobjTcpUdpSetup : public TCosemObject {
public:
  static constexpr int kClassId = 41;
  TobjTcpUdpSetup(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  uint16_t TcpUdpPort() const { return uint16_t(IntValue(2)); }
  void SetTcpUdpPort(uint16_t v) { SetNew(2, cosem::UNumber(TDataType::long_unsigned, v)); }
  // The logical name of the IPv4 setup used; "" when none.
  std::string IpReference() const;
  uint16_t Mss() const { return uint16_t(IntValue(4)); }
  void SetMss(uint16_t v) { SetNew(4, cosem::UNumber(TDataType::long_unsigned, v)); }
  uint8_t NbOfSimConn() const { return uint8_t(IntValue(5)); }
  uint16_t InactivityTimeOut() const { return uint16_t(IntValue(6)); }
  void SetInactivityTimeOut(uint16_t seconds) { SetNew(6, cosem::UNumber(TDataType::long_unsigned, seconds)); }
};

class TobjIpV4Setup : public TCosemObject {
public:
  static constexpr int kClassId = 42;
  TobjIpV4Setup(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  // The logical name of the data-link setup; "" when none.
  std::string DlReference() const;
  // The address as a number, most significant octet first (192.168.1.1 is 0xC0A80101).
  uint32_t IpAddress() const { return uint32_t(IntValue(3)); }
  void SetIpAddress(uint32_t v) { SetNew(3, cosem::UNumber(TDataType::double_long_unsigned, v)); }
  std::vector<uint32_t> MulticastIpAddress() const;
  TDlmsArray<TIpOptionsElement> IpOptions() const { return ArrayOf<TIpOptionsElement>(5); }
};

// Dotted text of an address number and back. The text must be four decimal octets of 0..255; anything
// else raises "DataError" eDataUnsupported.
QString IpToText(uint32_t address);
uint32_t IpFromText(const QString& text);

void RegisterCommunicationClasses();

} // namespace qorv
