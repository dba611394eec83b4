#pragma once
// The period a log or profile is read for, as the period frames of the read window write it into a node's
// For and the reading pass parses it back: "All", "VBDay=<d1>..<d2>;" or "VBMonth=<m1>..<m2>;" (each month by
// its first day), dates in the reading pass's format.

#include <QDate>
#include <QString>

namespace qorv {

enum class TPeriodKind { Any, Day, Month };

// `all` counts for TPeriodKind::Any only (the frame with "All").
QString PeriodText(TPeriodKind kind, bool all, const QDate& from, const QDate& to, const QString& dateFormat);

} // namespace qorv
