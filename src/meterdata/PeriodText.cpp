#include "meterdata/PeriodText.h"

namespace qorv {

QString PeriodText(TPeriodKind kind, bool all, const QDate& from, const QDate& to, const QString& dateFormat) {
  if (kind == TPeriodKind::Any && all) return QStringLiteral("All");
  if (kind == TPeriodKind::Month) {
    const QDate first(from.year(), from.month(), 1), last(to.year(), to.month(), 1);
    return QStringLiteral("VBMonth=%1..%2;").arg(first.toString(dateFormat), last.toString(dateFormat));
  }
  return QStringLiteral("VBDay=%1..%2;").arg(from.toString(dateFormat), to.toString(dateFormat));
}

} // namespace qorv
