/*
 * Maps A-XDR tags to text names and back through one identifier table. The reverse lookup accepts
 * the device description's aliases and size suffixes. Unit and class names are looked up by code,
 * and empty text stands for an unknown code.
 */
#include "cosem/DataTypes.h"

#include <array>
#include <unordered_map>

namespace qorv {

namespace {

// Enumeration identifiers, in tag order; the text name drops a trailing "_" and turns "_" into "-".
constexpr std::array<const char*, kLastDataType + 1> kIdents = {
    "null_data", "array_",    "structure",  "boolean_",        "bit_string", "double_long",
    "double_long_unsigned",   "r07",        "r08",             "octet_string", "visible_string",
    "r0B",       "utf8_string", "r0D",      "r0E",             "integer_",   "long",
    "unsigned",  "long_unsigned", "compact_array", "long64",  "long64_unsigned", "enum",
    "float32",   "float64",   "date_time",  "date_",           "time_"};

// Indexed by unit code, from 0 to 51. Codes 254 and 255 are handled separately in UnitName.
constexpr std::array<const char*, 52> kUnits = {
    "None", "Year", "Month", "Week", "Day", "Hour", "Minute", "Second", "PhaseAngle", "Temperature",
    "LocalCurrency", "Length", "Speed", "Volume", "CorrectedVolume", "VolumeFlux", "CorrectedVolume",
    "VolumeFlux", "CorrectedVolumeF", "Volume", "MassKg", "Force", "Energy", "PressurePascal", "PressureBar",
    "EnergyJoule", "ThermalPower", "ActivePower", "ApparentPower", "ReactivePower", "ActiveEnergy",
    "ApparentEnergy", "ReactiveEnergy", "Current", "ElectricalCharge", "Voltage", "ElectricalFieldStrength",
    "Capacity", "Resistance", "Resistivity", "MagneticFlux", "Induction", "MagneticFeldStrength",
    "Inductivity", "Frequency", "ActiveEnergyMeterConstant", "ReactiveEnergyMeterConstant",
    "ApparentEnergyMeterConstant", "V260", "A260", "MassFlux", "Conductance"};

} // namespace

// Tags 7, 8, 11, 13 and 14, the compact array tag 19, negatives and tags above 27 all give false.
bool IsSupportedDataType(int tag) {
  switch (tag) {
  case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 12:
  case 15: case 16: case 17: case 18: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27:
    return true;
  default:
    return false;
  }
}

std::string DataTypeToName(int tag) {
  if (tag < 0 || tag > kLastDataType) return {};
  // Tag 1 "array_" gives "array", and tag 18 "long_unsigned" gives "long-unsigned".
  std::string s = kIdents[size_t(tag)];
  if (!s.empty() && s.back() == '_') s.pop_back();
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

int DataTypeFromName(const QString& name) {
  // Built once on first use and keyed by the lowercased identifier, so "long_unsigned" maps to 18
  // and "array_" maps to 1.
  static const std::unordered_map<std::string, int> kByIdent = [] {
    std::unordered_map<std::string, int> m;
    for (size_t i = 0; i < kIdents.size(); ++i) m.emplace(QString::fromLatin1(kIdents[i]).toLower().toStdString(), int(i));
    return m;
  }();
  QString s = name.toLower();
  // The name is cut at the first '[' or '(', so "octet_string[6]" becomes "octet_string" before
  // the aliases are tried.
  qsizetype cut = -1;
  for (qsizetype i = 0; i < s.size(); ++i)
    if (s[i] == QChar('[') || s[i] == QChar('(')) {
      cut = i;
      break;
    }
  if (cut >= 0) s.truncate(cut);
  // The aliases are compared after lowercasing: "UInt32" becomes "double_long_unsigned", and
  // "Int8" becomes "integer" and then gains its underscore.
  if (s == QLatin1String("visiblestring")) s = QStringLiteral("visible-string");
  else if (s == QLatin1String("octetstring") || s.startsWith(QLatin1String("octet_string")))
    s = QStringLiteral("octet-string");
  else if (s == QLatin1String("int8")) s = QStringLiteral("integer");
  else if (s == QLatin1String("u8")) s = QStringLiteral("unsigned");
  else if (s == QLatin1String("u16") || s == QLatin1String("uint16") || s == QLatin1String("longunsigned"))
    s = QStringLiteral("long_unsigned");
  else if (s == QLatin1String("u32") || s == QLatin1String("uint32")) s = QStringLiteral("double_long_unsigned");
  // Hyphens become underscores, so "octet-string" and "long-unsigned" match the table keys.
  s.replace(QChar('-'), QChar('_'));
  s = s.toLower();
  // These five identifiers carry a trailing underscore in the table, so "Boolean" becomes
  // "boolean_" and gives 3. "Long" needs none and gives 16.
  if (s == QLatin1String("array") || s == QLatin1String("boolean") || s == QLatin1String("integer") ||
      s == QLatin1String("date") || s == QLatin1String("time"))
    s += QChar('_');
  auto it = kByIdent.find(s.toStdString());
  // An unknown name, such as "float", gives -1.
  return it == kByIdent.end() ? -1 : it->second;
}

std::string UnitName(int code) {
  // Code 30 gives "ActiveEnergy", and 52 to 253 fall through to empty text.
  if (code >= 0 && code < int(kUnits.size())) return kUnits[size_t(code)];
  if (code == 254) return "OtherUnit";
  if (code == 255) return "NoUnit";
  return {};
}

std::string ObjectTypeToName(int classId) {
  switch (classId) {
  case 0: return "None";
  case 1: return "Data";
  case 3: return "Register";
  case 4: return "ExtendedRegister";
  case 5: return "DemandRegister";
  case 6: return "RegisterActivation";
  case 7: return "ProfileGeneric";
  case 8: return "Clock";
  case 9: return "ScriptTable";
  case 11: return "SpecialDaysTable";
  case 15: return "AssociationLogicalName";
  case 17: return "SapAssignment";
  case 18: return "ImageTransfer";
  case 19: return "IecLoaclPortSetup";
  case 20: return "ActivityCalendar";
  case 22: return "SingleActionSchedule";
  case 23: return "IecHdlcSetup";
  case 41: return "TcpUdpSetup";
  case 42: return "IpV4Setup";
  case 43: return "MacAddressSetup";
  case 44: return "PPPSetup";
  case 45: return "GPRSModemSetup";
  case 47: return "GsmDiagnostic";
  case 64: return "SecuritySetup";
  case 70: return "DisconnectControl";
  case 71: return "Limiter";
  case 91: return "G3PlcMacSetup";
  case 111: return "Account";
  case 112: return "Credit";
  case 113: return "Charge";
  case 115: return "Token";
  // These ids have no name and give their number as text.
  case 126: return "126";
  case 127: return "127";
  case 128: return "LoRaWAN";
  case 129: return "129";
  case 8191: return "Class8191";
  case 8200: return "TarifingModelVUX";
  case 9005: return "MenuList";
  case 9006: return "MenuManager";
  default: return {};
  }
}

} // namespace qorv
