#include "base/FileNames.h"

namespace qorv {

QString SafeFileName(const QString& name) {
  QString out;
  out.reserve(name.size() + 1);
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                      u == '.' || u == '-';
    out += kept ? c : QLatin1Char('_');
  }
  if (out.startsWith(QLatin1Char('.'))) out.prepend(QLatin1Char('_'));
  return out;
}

} // namespace qorv
