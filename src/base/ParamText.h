#pragma once
// The one parser for "name=value" parameter texts (port open lines, connection parameters such as
// "timeout=5;modeE=1"). Entries are separated by ';', line breaks and blanks; names are
// case-insensitive; a later entry of the same name wins. An entry without '=' has an empty value.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorv {

class TParamText {
public:
  TParamText() = default;
  explicit TParamText(std::string_view text) { Parse(text); }
  void Parse(std::string_view text);

  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  std::optional<std::string> Get(std::string_view name) const;
  std::string Value(std::string_view name, std::string_view def = {}) const;
  // The value as a decimal integer; `def` when missing or not a number.
  long long Int(std::string_view name, long long def) const;
  bool Bool(std::string_view name, bool def) const;

  const std::vector<std::pair<std::string, std::string>>& Entries() const { return FEntries; }
  bool Empty() const { return FEntries.empty(); }

private:
  const std::string* Find(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> FEntries;
};

} // namespace qorv
