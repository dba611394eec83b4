/*
 * Converts the two daylight-saving transition date-times between their 24-digit hex form, the
 * page's list positions and the page's item values. TTimeVBModel::Load fills FZones, FSummer and
 * FWinter from the read values, ChangeMethod rebuilds the shown transition controls from those two
 * dates, Collect writes the touched controls back into the same dates and checks them, and
 * ApplyToPage puts the collected values on writable items. The dates live in the model between
 * calls and are changed in place, so Collect works on whatever Load and ChangeMethod left there.
 */
#include "config/TimeSettings.h"

#include <QDate>
#include <chrono>

#include "description/Localization.h"

namespace qorv {

namespace {

// Gives 0..15 for a hex digit in either case and -1 for any other character, so the caller can
// reject the whole text.
int HexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// The dates the page compares: a weekday that does not match the date, or a date that does not exist,
// with a specified year, day of month and weekday.
bool Conflicts(const TjeDLMSTime& t) {
  // An unspecified year, a day code of 32 or above (0xFD, 0xFE, 0xFF) or an unspecified weekday
  // cannot be checked against a calendar, so none of them conflicts.
  if (t.FYear == 0xFFFF || t.FDayOfMonth >= 32 || t.FDayOfWeek >= 8) return false;
  using namespace std::chrono;
  const year_month_day ymd{year{t.FYear}, month{t.FMonth}, day{t.FDayOfMonth}};
  // A month outside 1..12, day 0 or a day past the month's end (30 February) makes the date
  // invalid, which counts as a conflict.
  if (!ymd.ok()) return true;
  const unsigned dow = weekday{sys_days{ymd}}.iso_encoding();  // Monday 1 .. Sunday 7
  // Example: 2024-03-31 is a Sunday, so weekday 7 passes and weekday 1 conflicts.
  return dow != t.FDayOfWeek;
}

QString Info(const char* key, const char* def) {
  return GetResourceString(QLatin1String(key), QStringLiteral("mttInformation"), QString::fromUtf8(def));
}

bool ParseBool(const QString& v) {
  const QString t = v.trimmed();
  // Only "true" in any case or "1" counts as true; "yes", "on" or "2" read as false.
  return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

std::optional<int> ParseInt(const std::optional<QString>& v) {
  if (!v) return std::nullopt;
  bool ok = false;
  const int n = v->trimmed().toInt(&ok);
  // Absent or non-numeric text gives nullopt, so the caller leaves the value unset instead of
  // taking 0.
  return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

// ----------------------------------------------------------------------------------------- TjeDLMSTime

bool TjeDLMSTime::ReadFromHex(const QString& hex) {
  const QString h = hex.trimmed();
  // Exactly 12 octets; every digit is parsed before any field is written, so a failed read leaves
  // the date as it was.
  if (h.size() != 24) return false;
  uint8_t b[12];
  for (int i = 0; i < 12; ++i) {
    const int hi = HexDigit(h[2 * i]), lo = HexDigit(h[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    b[i] = uint8_t(hi * 16 + lo);
  }
  // The year is big-endian: the digits "07E8" give 0x07E8 = 2024.
  FYear = uint16_t(b[0] << 8 | b[1]);
  FMonth = b[2];
  FDayOfMonth = b[3];
  FDayOfWeek = b[4];
  FHour = b[5];
  FMinute = b[6];
  FSecond = b[7];
  FHundredthsOfSeconds = b[8];
  FDeviationHi = b[9];
  FDeviationLo = b[10];
  FClockStatus = b[11];
  return true;
}

QString TjeDLMSTime::AsHex() const {
  const uint8_t b[12] = {uint8_t(FYear >> 8), uint8_t(FYear), FMonth, FDayOfMonth, FDayOfWeek, FHour, FMinute,
                         FSecond, FHundredthsOfSeconds, FDeviationHi, FDeviationLo, FClockStatus};
  QString s;
  // Two uppercase digits per octet in the order ReadFromHex reads them, so the text reads back to
  // equal fields.
  for (uint8_t v : b) s += QStringLiteral("%1").arg(v, 2, 16, QChar('0'));
  return s.toUpper();
}

namespace {

bool SameRule(const TjeDLMSTime& t, int month, int hour) {
  // Hundredths, deviation and clock status are not compared, so a date that differs only there
  // still matches the rule.
  return t.FYear == 0xFFFF && t.FMonth == month && t.FDayOfMonth == 0xFE && t.FDayOfWeek == 7 && t.FHour == hour &&
         t.FMinute == 0 && t.FSecond == 0;
}

void SetRule(TjeDLMSTime& t, int month, int hour) {
  t.FYear = 0xFFFF;
  t.FMonth = uint8_t(month);
  t.FDayOfMonth = 0xFE;
  t.FDayOfWeek = 7;
  t.FHour = uint8_t(hour);
  t.FMinute = 0;
  t.FSecond = 0;
}

} // namespace

// Summer is March 03:00 and winter October 04:00, each with day code 0xFE, weekday 7 and an
// unspecified year.
bool IsStandardRule(const TjeDLMSTime& summer, const TjeDLMSTime& winter) {
  return SameRule(summer, 3, 3) && SameRule(winter, 10, 4);
}
void ApplyStandardSummer(TjeDLMSTime& t) { SetRule(t, 3, 3); }
void ApplyStandardWinter(TjeDLMSTime& t) { SetRule(t, 10, 4); }

// ------------------------------------------------------------------------------------------- code maps

int DayCodeToPos(int code) {
  // Example: day 15 sits at position 17, after "*", 0xFD and 0xFE; 0xFF and any unknown code fall
  // to position 0.
  if (code >= 1 && code <= 31) return code + 2;
  if (code == 0xFD) return 1;
  if (code == 0xFE) return 2;
  return 0;
}

int DayPosToCode(int pos) {
  if (pos == 0) return 0xFF;
  if (pos == 1) return 0xFD;
  if (pos == 2) return 0xFE;
  // Position 33 gives 31; position 34 or a negative one, including -1 for no selection, gives -1
  // so Take keeps the stored day.
  if (pos >= 3 && pos < kDayListSize) return pos - 2;
  return -1;
}

int WeekdayCodeToPos(int code) { return code >= 1 && code <= 7 ? code : 0; }
// -1 for no selection or an unknown position, which Take reads as "keep the stored weekday".
int WeekdayPosToCode(int pos) { return pos == 0 ? 0xFF : pos >= 1 && pos <= 7 ? pos : -1; }

uint16_t YearFromText(const QString& text) {
  bool ok = false;
  const int y = text.trimmed().toInt(&ok);
  // "*", non-numbers and values above 65535 all give 0xFFFF, the unspecified year; a typed 65535
  // therefore shows back as "*".
  return ok && y >= 0 && y <= 0xFFFF ? uint16_t(y) : uint16_t(0xFFFF);
}

QString YearText(uint16_t year) { return year == 0xFFFF ? QStringLiteral("*") : QString::number(year); }

// ----------------------------------------------------------------------------------------- page model

std::vector<TTimeZoneChoice> TTimeVBModel::ZonesFrom(const QDomElement& timeZones) {
  std::vector<TTimeZoneChoice> zones;
  // An empty current language means English; a zone with no text in the language also falls back
  // to its "en" attribute.
  const QString lang = CurrentLanguage().isEmpty() ? QStringLiteral("en") : CurrentLanguage();
  for (QDomElement z = timeZones.firstChildElement(); !z.isNull(); z = z.nextSiblingElement()) {
    bool ok = false;
    int utc = z.attribute(QStringLiteral("UTC")).toInt(&ok);
    if (!ok) utc = 0;
    QString text = z.attribute(lang);
    if (text.isEmpty()) text = z.attribute(QStringLiteral("en"));
    zones.push_back({text, utc});
  }
  return zones;
}

TTimeVBValues TTimeVBModel::ValuesFrom(const QDomElement& page) {
  auto item = [&page](const char* name) { return CurrentValue(page.firstChildElement(QLatin1String(name))); };
  TTimeVBValues v;
  v.Utc = ParseInt(item("UTC"));
  v.State = item("State");
  v.Summer = item("Summer");
  v.Winter = item("Winter");
  v.Deviation = ParseInt(item("Deviation"));
  // Permit stays nullopt when the item is absent, which Load treats as no permission.
  if (auto p = item("Permit")) v.Permit = ParseBool(*p);
  return v;
}

TTransitionControls TTimeVBModel::Show(const TjeDLMSTime& t) {
  TTransitionControls c;
  c.Weekday = WeekdayCodeToPos(t.FDayOfWeek);
  c.Day = DayCodeToPos(t.FDayOfMonth);
  // The month list is zero-based (March is position 2); an unspecified month or hour such as 0xFF
  // gives -1, no selection.
  c.Month = t.FMonth >= 1 && t.FMonth <= 12 ? t.FMonth - 1 : -1;
  c.Hour = t.FHour < 24 ? t.FHour : -1;
  c.Year = YearText(t.FYear);
  return c;
}

TTimeVBControls TTimeVBModel::Load(std::vector<TTimeZoneChoice> zones, const TTimeVBValues& values,
                                   bool invertDeviation) {
  FZones = std::move(zones);
  FInvert = invertDeviation;
  // A value that is not 24 hex digits keeps the date already in the model, from an earlier load or
  // the all-unspecified default.
  if (values.Summer) FSummer.ReadFromHex(*values.Summer);
  if (values.Winter) FWinter.ReadFromHex(*values.Winter);
  TTimeVBControls c;
  // ZoneCode negates unless inverted: a UTC value of -180 selects the zone whose Utc is 180, or
  // the one with -180 when inverted; no match leaves Zone at -1.
  if (values.Utc)
    for (size_t i = 0; i < FZones.size(); ++i)
      if (FZones[i].Utc == ZoneCode(*values.Utc)) {
        c.Zone = int(i);
        break;
      }
  if (values.Deviation) c.Deviation = *values.Deviation;
  c.Method = !values.Permit.value_or(false)      ? TDstMethod::No
             : IsStandardRule(FSummer, FWinter) ? TDstMethod::Standard
                                                : TDstMethod::Programs;
  // Going through ChangeMethod fills the Summer and Winter controls from the loaded dates; a
  // Standard result already matches the rule, so the dates keep their values.
  return ChangeMethod(c, c.Method);
}

TTimeVBControls TTimeVBModel::ChangeMethod(TTimeVBControls c, TDstMethod method) {
  c.Method = method;
  // Standard overwrites the model's dates, so switching back to Programs afterwards shows the
  // standard dates, not the loaded ones.
  if (method == TDstMethod::Standard) {
    ApplyStandardSummer(FSummer);
    ApplyStandardWinter(FWinter);
  }
  // The transition controls are always rebuilt from the model, discarding list changes in c that
  // Collect has not taken.
  c.Summer = Show(FSummer);
  c.Winter = Show(FWinter);
  return c;
}

namespace {

// A group of the page into its date-time: every field rewritten from the lists, except a list without a
// selection, which keeps what the date-time holds.
void Take(const TTransitionControls& c, TjeDLMSTime& t) {
  // Whatever the date held, the deviation becomes 0x8000, minute, second and hundredths become 0
  // and the clock status 0xFF.
  t.FDeviationHi = 0x80;
  t.FDeviationLo = 0x00;
  // The year has no "no selection" state, so it is always rewritten; "*" gives 0xFFFF.
  t.FYear = YearFromText(c.Year);
  if (c.Month >= 0 && c.Month < 12) t.FMonth = uint8_t(c.Month + 1);
  if (const int d = DayPosToCode(c.Day); d >= 0) t.FDayOfMonth = uint8_t(d);
  if (const int w = WeekdayPosToCode(c.Weekday); w >= 0) t.FDayOfWeek = uint8_t(w);
  if (c.Hour >= 0 && c.Hour < 24) t.FHour = uint8_t(c.Hour);
  t.FMinute = 0;
  t.FSecond = 0;
  t.FHundredthsOfSeconds = 0;
  t.FClockStatus = 0xFF;
}

} // namespace

TTimeVBModel::TCollected TTimeVBModel::Collect(const TTimeVBControls& c, const QDate& today) {
  TCollected out;
  // ZoneCode undoes Load's conversion: a zone with Utc 180 is written as -180 unless inverted.
  if (c.ZoneTouched && c.Zone >= 0 && c.Zone < int(FZones.size())) out.Utc = ZoneCode(FZones[size_t(c.Zone)].Utc);
  // An empty editor or a deviation outside -120..120 is dropped, leaving the item unchanged
  // without an error in the check.
  if (c.DeviationTouched && c.Deviation && *c.Deviation >= kDeviationMin && *c.Deviation <= kDeviationMax)
    out.Deviation = *c.Deviation;
  if (c.MethodTouched) out.Permit = c.Method != TDstMethod::No;
  // Choosing the standard rule rewrites both dates, as if the user had set every list.
  const bool standardChosen = c.MethodTouched && c.Method == TDstMethod::Standard;
  // Take then reads controls that ChangeMethod filled from the standard rule.
  if (c.SummerTouched || standardChosen) {
    Take(c.Summer, FSummer);
    out.Summer = FSummer.AsHex();
  }
  if (c.WinterTouched || standardChosen) {
    Take(c.Winter, FWinter);
    out.Winter = FWinter.AsHex();
  }

  TTimeVBCheck& check = out.Check;
  // The checks run on the model's dates whether or not they were touched.
  if (Conflicts(FSummer)) check.SummerError = Info("ConflictingData", "conflicting data!");
  if (Conflicts(FWinter)) check.WinterError = Info("ConflictingData", "conflicting data!");
  const int year = today.year();
  // An unspecified year is replaced by today's year, so rule dates still compare by month and day.
  const int sy = FSummer.FYear == 0xFFFF ? year : FSummer.FYear;
  const int wy = FWinter.FYear == 0xFFFF ? year : FWinter.FYear;
  // Day codes compare as raw numbers: in the same month a summer day 0xFE (254) against winter day
  // 31 counts as out of order, and so does the same day.
  const bool outOfOrder = wy < sy || (wy == sy && FWinter.FMonth < FSummer.FMonth) ||
                          (wy == sy && FWinter.FMonth == FSummer.FMonth && FSummer.FDayOfMonth >= FWinter.FDayOfMonth);
  // This message replaces any conflict message already set for winter.
  if (outOfOrder)
    check.WinterError = Info("SummerBeforeWinter",
                             "The change to daylight saving time must be dated before the change back to standard time");
  // Valid only when neither group has a message.
  check.Valid = check.SummerError.isEmpty() && check.WinterError.isEmpty();
  return out;
}

void TTimeVBModel::ApplyToPage(QDomElement page, const TCollected& v, const TWriteContext& ctx) {
  auto put = [&](const char* name, const std::optional<QString>& value) {
    QDomElement e = page.firstChildElement(QLatin1String(name));
    // Items missing from the page, values left absent and items not writable in this context are
    // skipped.
    if (e.isNull() || !value || !IsWrite(e, ctx)) return;
    SetNewValue(e, value);
  };
  auto num = [](const std::optional<int>& n) { return n ? std::optional<QString>(QString::number(*n)) : std::nullopt; };
  put("UTC", num(v.Utc));
  put("Deviation", num(v.Deviation));
  // Permit is written as "True" or "False"; State is never written back.
  if (v.Permit) put("Permit", *v.Permit ? QStringLiteral("True") : QStringLiteral("False"));
  put("Summer", v.Summer);
  put("Winter", v.Winter);
}

// ------------------------------------------------------------------------------------------ clock window

QString SpanText(qint64 ms, QString* sign) {
  // Zero gets "-" like a negative span.
  if (sign) *sign = ms <= 0 ? QStringLiteral("-") : QStringLiteral("+");
  // Example: 90061000 ms is 90061 s, shown as "25:01:01"; hours grow past two digits instead of
  // wrapping.
  const qint64 s = (ms < 0 ? -ms : ms) / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QChar('0'))
      .arg(s / 60 % 60, 2, 10, QChar('0'))
      .arg(s % 60, 2, 10, QChar('0'));
}

} // namespace qorv
