#pragma once
// The limiter's values as the limiter page reads and writes them: the monitored value (class, logical name,
// attribute), the thresholds (an encoded value of the monitored value's data type, shown scaled to its display
// unit), the minimum durations and the actions over and under the threshold.
//
// Stored texts come from meters and files: their length is bounded and they are decoded whole or not at all.
// Every value built here is a complete, valid structure; an edit that cannot be encoded is refused with its
// reason and builds nothing.

#include <QDomElement>
#include <QList>
#include <QString>
#include <optional>

namespace qorv {

// The longest stored limiter value decoded (hex characters).
inline constexpr int kLimiterStoredMax = 1024;
// The longest threshold or duration text accepted from an edit.
inline constexpr int kLimiterTextMax = 24;

// One monitored-value choice of the description's `objects` element.
struct TLimiterChoice {
  QString Name;      // the element's name (Null, Voltage, ...)
  QString Ln;        // logical name, six dot-separated numbers
  int TypeCode = 0;  // data type of the threshold
  double Scale = 1;  // shown value = stored value x scale
  QString Default;   // a fixed threshold text, or empty
  bool IsNull() const { return Ln == QLatin1String("0.0.0.0.0.0"); }
};
// The choices in the element's order; a child whose `obj` does not parse (or whose scale is not a positive
// number) is left out.
QList<TLimiterChoice> LimiterChoices(const QDomElement& objects);

struct TMonitoredValue {
  int ClassId = 0;
  QString Ln = QStringLiteral("0.0.0.0.0.0");
  int Attribute = 0;
};
std::optional<TMonitoredValue> MonitoredValueOf(const QString& stored);
// The stored text (hex) of a monitored value.
QString MonitoredValueText(const TMonitoredValue& v);

// A stored threshold's number; nullopt when it is no encoded integer.
std::optional<qint64> ThresholdNumber(const QString& stored);
// The threshold as the page shows it: the number x scale rounded, "0" without a value.
QString ThresholdShown(const QString& stored, double scale);
// The stored text of a threshold typed as `text` in the display unit: the integer / scale, rounded, encoded as a
// value of typeCode. nullopt with the reason when the text is no integer, or the value does not fit the type.
std::optional<QString> ThresholdValue(const QString& text, int typeCode, double scale, QString* reason);
// A minimum duration in seconds (double-long-unsigned) as the item's text; nullopt with the reason otherwise.
std::optional<QString> SecondsValue(const QString& text, QString* reason);

struct TLimiterAction {
  QString ScriptLn;  // empty: no script
  int Selector = 0;
};
struct TLimiterActions {
  TLimiterAction Over, Under;
};
std::optional<TLimiterActions> ActionsOf(const QString& stored);
// The stored text of the actions: always the structure of both actions; an action without a script is the
// empty script (logical name of zeros, selector 0), so the meter never receives a structure missing a member.
QString ActionsText(const TLimiterActions& a);

// A logical name as six dot-separated numbers from six octets in hex; nullopt otherwise.
std::optional<QString> LnText(const QString& hex);

} // namespace qorv
