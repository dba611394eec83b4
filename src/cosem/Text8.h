#pragma once
// 8-bit text of meter values (visible-string, utf8-string octets) to and from Unicode as Windows-1251,
// the code page the meters and the stored files use.

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace qorv {

// Decodes octets as Windows-1251. The one byte the code page leaves undefined (0x98) becomes U+FFFD.
QString FromWin1251(std::string_view octets);
// Encodes text as Windows-1251; nullopt when a character has no Windows-1251 byte.
std::optional<std::string> ToWin1251(const QString& text);

} // namespace qorv
