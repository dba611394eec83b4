#pragma once
// The clock's configuration as the time page edits it (time zone, daylight-saving begin and end, deviation,
// permission), and the arithmetic of the clock window.
//
// The page model holds the two transition date-times and converts between them and the page's lists; it
// validates what the user chose and hands back the new values of the page's items. Only what the user
// touched is taken from the controls: an untouched page leaves every item as it was read.

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "description/Values.h"

namespace qorv {

// A 12-octet COSEM date-time kept as its fields, in octet order. A new one is entirely "not specified".
struct TjeDLMSTime {
  uint16_t FYear = 0xFFFF;
  uint8_t FMonth = 0xFF, FDayOfMonth = 0xFF, FDayOfWeek = 0xFF;
  uint8_t FHour = 0xFF, FMinute = 0xFF, FSecond = 0xFF, FHundredthsOfSeconds = 0xFF;
  uint8_t FDeviationHi = 0x80, FDeviationLo = 0x00;
  uint8_t FClockStatus = 0xFF;

  // Fills the fields from 24 hex digits; false (and nothing changed) for any other text.
  bool ReadFromHex(const QString& hex);
  QString AsHex() const;
  bool operator==(const TjeDLMSTime&) const = default;
};

// Last Sunday of March 03:00 and last Sunday of October 04:00, any year.
bool IsStandardRule(const TjeDLMSTime& summer, const TjeDLMSTime& winter);
// Sets year, month, day, weekday, hour, minute 0 and second 0 of the standard rule; the rest stays.
void ApplyStandardSummer(TjeDLMSTime& t);
void ApplyStandardWinter(TjeDLMSTime& t);

// Day-of-month list: "*", "-1", "0", "1" .. "31" (34 entries).
constexpr int kDayListSize = 34;
int DayCodeToPos(int code);   // 255 or unknown → 0, 253 → 1, 254 → 2, d → d + 2
int DayPosToCode(int pos);    // the inverse; -1 for a position outside the list
// Weekday list: "*", Monday .. Sunday.
int WeekdayCodeToPos(int code);
int WeekdayPosToCode(int pos);
// The year edit: a number 0..65535 is that year; "*" and any other text is 0xFFFF.
uint16_t YearFromText(const QString& text);
QString YearText(uint16_t year);

enum class TDstMethod { No = 0, Standard = 1, Programs = 2 };

struct TTimeZoneChoice {
  QString Text;
  int Utc = 0;  // the zone's offset in minutes east of Greenwich
};

// One transition group of the page as list positions (-1 = no selection) and the year text.
struct TTransitionControls {
  int Weekday = 0, Day = 0, Month = -1, Hour = -1;
  QString Year = QStringLiteral("*");
  bool operator==(const TTransitionControls&) const = default;
};

// What the page shows, and which parts the user changed since loading.
struct TTimeVBControls {
  int Zone = -1;                      // position in the zone list
  std::optional<int> Deviation;       // the deviation editor, nothing while it holds no number
  TDstMethod Method = TDstMethod::No;
  TTransitionControls Summer, Winter;
  bool ZoneTouched = false, DeviationTouched = false, MethodTouched = false, SummerTouched = false,
       WinterTouched = false;
};

// The page's values as read: each item's current value (nullopt when absent).
struct TTimeVBValues {
  std::optional<int> Utc;
  std::optional<QString> State, Summer, Winter;
  std::optional<int> Deviation;
  std::optional<bool> Permit;
};

struct TTimeVBCheck {
  bool Valid = true;
  QString SummerError;  // for the summer year edit; empty when fine
  QString WinterError;  // for the winter year edit
};

class TTimeVBModel {
public:
  static constexpr int kDeviationMin = -120, kDeviationMax = 120;

  // The zone list of a `TimeZones` element: each child's text in the current language and its UTC attribute
  // (0 when absent).
  static std::vector<TTimeZoneChoice> ZonesFrom(const QDomElement& timeZones);
  // The values of the page element's items `UTC`, `State`, `Summer`, `Winter`, `Deviation`, `Permit`.
  static TTimeVBValues ValuesFrom(const QDomElement& page);

  // Loads the page: zones, transition dates (kept when a value is absent or not a date-time), the zone whose
  // code is the negated UTC value (the value itself when the deviation sign is inverted), the deviation and
  // the method ("No" without permission, "Standart" when both dates follow the standard rule, else
  // "Programs"). Returns the controls as they are shown, nothing touched.
  TTimeVBControls Load(std::vector<TTimeZoneChoice> zones, const TTimeVBValues& values, bool invertDeviation);

  // The method change: "Standart" sets both dates to the standard rule. Returns the controls to show.
  TTimeVBControls ChangeMethod(TTimeVBControls c, TDstMethod method);
  // The dates as the lists show them.
  static TTransitionControls Show(const TjeDLMSTime& t);

  // Takes what the user touched into the model and checks it against `today` (the current year stands in
  // for an unspecified one). Returns the new values of the items; an item left untouched is absent.
  struct TCollected {
    std::optional<int> Utc, Deviation;
    std::optional<bool> Permit;
    std::optional<QString> Summer, Winter;
    TTimeVBCheck Check;
  };
  TCollected Collect(const TTimeVBControls& c, const QDate& today);

  // Puts collected values as pending changes on the page element's writable items (a value equal to the
  // item's read value removes its pending change).
  static void ApplyToPage(QDomElement page, const TCollected& values, const TWriteContext& ctx);

  const std::vector<TTimeZoneChoice>& Zones() const { return FZones; }
  const TjeDLMSTime& SummerTime() const { return FSummer; }
  const TjeDLMSTime& WinterTime() const { return FWinter; }

private:
  int ZoneCode(int utc) const { return FInvert ? utc : -utc; }

  std::vector<TTimeZoneChoice> FZones;
  TjeDLMSTime FSummer, FWinter;
  bool FInvert = false;
};

// ---- The clock window's arithmetic.

// "hh:nn:ss" of a time span's absolute value (days beyond 24 hours go into the hours) and its sign: "-"
// for zero or less, "+" above.
QString SpanText(qint64 ms, QString* sign);

} // namespace qorv
