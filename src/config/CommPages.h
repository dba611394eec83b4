#pragma once
// What the interface and settings pages show of values that no plain editor fits, without widgets: the option
// lists of the PPP and IPv4 setups, the PPP user name and password, the members of the GPRS quality of service
// and of the GSM cell information, and the bits of the alarm filter.
//
// Values are kept as the reading pass stores structures and arrays: the hex text of their whole A-XDR encoding.
// Anything that does not decode shows nothing rather than a guess.

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace qorv {

// An option list ({type, length, data} structures): one line "name=type name(data)" per option, each ended by a
// line break. The name is the text of the child of `item`'s "Types" whose ID is the type, else "Type(n)".
// nullopt when the stored value is no such list.
std::optional<QString> OptionListText(const QDomElement& item, const QString& stored);

// The members of a structure as texts, its inner structures flattened in order (the quality of service is two
// structures of five numbers). nullopt when the value is no structure or nests deeper than `depth`.
std::optional<QStringList> StructureMemberTexts(const QString& stored, int depth = 2);

// PPP authentication: { octet-string user name, octet-string password }.
struct TPppAuthentication {
  QString UserName, Password;
};
// The two members decoded to characters (Windows-1251, up to the first zero octet).
std::optional<TPppAuthentication> PppAuthenticationOf(const QString& stored);
// The value for the two texts: the structure's hex text, each member the octets of its characters. nullopt with
// `reason` when a text holds characters the meter cannot store or is longer than kPppTextMax.
std::optional<QString> PppAuthenticationValue(const TPppAuthentication& a, QString* reason = nullptr);
constexpr int kPppTextMax = 64;

// The alarm filter's event list: one entry per child of the item's "items", with its bit ("bit", else its
// position) and its text.
struct TAlarmBit {
  int Bit = 0;
  QString Text;
};
std::vector<TAlarmBit> AlarmBitsOf(const QDomElement& item);
// The stored filter as a number (decimal text); nullopt when it is none.
std::optional<uint64_t> AlarmValueOf(const QString& stored);
// The filter with the listed bits set as `checked` says (checked[i] for bits[i]); bits the list does not name
// keep their state in `previous`.
uint64_t AlarmValueWith(uint64_t previous, const std::vector<TAlarmBit>& bits, const std::vector<bool>& checked);

} // namespace qorv
