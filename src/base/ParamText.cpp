#include "base/ParamText.h"

#include <charconv>
#include <strings.h>

namespace qorv {

namespace {
bool IsSeparator(char c) { return c == ';' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

void TParamText::Parse(std::string_view text) {
  FEntries.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    std::string_view entry = text.substr(start, i - start);
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : std::string(entry.substr(eq + 1));
    if (name.empty()) continue;
    FEntries.emplace_back(std::move(name), std::move(value));
  }
}

const std::string* TParamText::Find(std::string_view name) const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (SameName(it->first, name)) return &it->second;
  return nullptr;
}

std::optional<std::string> TParamText::Get(std::string_view name) const {
  if (const std::string* v = Find(name)) return *v;
  return std::nullopt;
}

std::string TParamText::Value(std::string_view name, std::string_view def) const {
  const std::string* v = Find(name);
  return v ? *v : std::string(def);
}

long long TParamText::Int(std::string_view name, long long def) const {
  const std::string* v = Find(name);
  if (!v || v->empty()) return def;
  long long out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  if (ec != std::errc() || p != v->data() + v->size()) return def;
  return out;
}

bool TParamText::Bool(std::string_view name, bool def) const {
  const std::string* v = Find(name);
  if (!v) return def;
  if (v->empty() || *v == "1" || SameName(*v, "true") || SameName(*v, "yes")) return true;
  if (*v == "0" || SameName(*v, "false") || SameName(*v, "no")) return false;
  return def;
}

} // namespace qorv
