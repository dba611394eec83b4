#pragma once
// The feature tags of a meter ("ALL;T;Credit;...;"), which select the parts of the device description that apply
// to it, derived from the meter type text, its firmware text, whether it has a clock, and the client address.

#include <QString>
#include <string>

namespace qorv {

struct TMeterVers {
  std::string Tags;
  bool IsRelay = false;
};

TMeterVers GetMeterVers(const QString& meterType, const QString& meterSoft, bool isClock, int clientAddress);

// The cache path of a meter's object list: "devices.AssociationObjects<client>.<firmware>", the firmware with
// blanks as "_" and "." as "-", and every character that cannot stand in an XML name as "_" ("_" is prefixed when
// the name would not start with a letter).
std::string AssociationCacheKey(int clientAddress, const QString& meterSoft);
// A text made into a valid XML element name by the same rules.
QString XmlNameFrom(const QString& text);

} // namespace qorv
