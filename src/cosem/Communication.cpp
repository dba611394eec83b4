/*
 * Gives the TCP-UDP and IPv4 setups their typed readers, converts IPv4 addresses to and from
 * dotted text, and registers the communication classes with the object factory. Reference
 * attributes are read as logical names from their first six octets. Multicast addresses come from
 * an array attribute whose elements are read as unsigned numbers.
 */
#include "cosem/Communication.h"

#include <QStringList>

namespace qorv {

using namespace cosem;

PVuxData TIpOptionsElement::Data() const {
  // Every call raises, so IpOptions().Data() fails as soon as the array holds an item, while an
  // empty array still builds.
  throw TLocalException("DataError", "IpOptions", TExceptions::eTypeNotSupported, {"IpOptions"});
}

namespace {

// The first six octets of a logical-name reference as text; "" when there is no value.
std::string ReferenceOf(const PVuxData& v) {
  if (!v) return {};
  Bytes b = OctetsOf(v);
  // A value shorter than six octets gives "" as well.
  if (b.size() < 6) return {};
  return TObis::FromBytes(b.data(), 6).ToString();
}

} // namespace

std::string TobjTcpUdpSetup::IpReference() const { return ReferenceOf(ValueOf(3)); }

std::string TobjIpV4Setup::DlReference() const { return ReferenceOf(ValueOf(2)); }

std::vector<uint32_t> TobjIpV4Setup::MulticastIpAddress() const {
  std::vector<uint32_t> out;
  PVuxData v = ValueOf(4);
  if (!v) return out;
  const IVuxData& list = ListOf(v, int(TDataType::array_));
  // Each element is read as an unsigned number and cut to 32 bits.
  for (int i = 0; i < list.Count(); ++i) out.push_back(uint32_t(UIntOf(list.GetList(i))));
  return out;
}

QString IpToText(uint32_t a) {
  return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
}

uint32_t IpFromText(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  auto bad = [&]() { return TLocalException("DataError", text.toStdString(), TExceptions::eDataUnsupported); };
  if (parts.size() != 4) throw bad();
  uint32_t out = 0;
  for (const QString& p : parts) {
    bool ok = false;
    uint v = p.toUInt(&ok, 10);
    if (!ok || p.isEmpty() || p.size() > 3 || v > 255) throw bad();
    out = out << 8 | v;
  }
  return out;
}

void RegisterCommunicationClasses() {
  RegisterClassOf<TobjIecLocalPortSetup>();
  RegisterClassOf<TobjIecHdlcSetup>();
  RegisterClassOf<TobjTcpUdpSetup>();
  RegisterClassOf<TobjIpV4Setup>();
  RegisterClassOf<TobjMacAddressSetup>();
  RegisterClassOf<TobjPppSetup>();
  RegisterClassOf<TobjGprsModemSetup>();
  RegisterClassOf<TobjGsmDiagnostic>();
  RegisterClassOf<TobjG3PlcMacSetup>();
}

} // namespace qorv
