#include "cosem/ClockObject.h"

#include "cosem/DataTypes.h"
#include "cosem/TimeZone.h"

namespace qorv {

std::atomic<bool> InvertDeviation{false};

namespace {

constexpr int16_t kNoDeviation = int16_t(-32768); // 0x8000: not specified

// The octets of a time value: an octet-string of 4, 5 or 12 octets.
std::string TimeOctets(const IVuxData& d) {
  if (d.typeN() != int(TDataType::octet_string))
    throw TLocalException("DataError", std::to_string(d.typeN()), TExceptions::eClockDateTypeError);
  const auto* s = dynamic_cast<const TVuxSimple*>(&d);
  std::string o = s ? s->Octets() : std::string();
  if (o.size() != 4 && o.size() != 5 && o.size() != 12)
    throw TLocalException("DataError", std::to_string(o.size()), TExceptions::eClockSizeError);
  return o;
}

// A deviation as the wire carries it, from or to the computer's convention.
int16_t WireDeviation(int16_t d) {
  if (d == kNoDeviation || !InvertDeviation.load()) return d;
  return int16_t(-d);
}

// "Not specified" (0xFF) time fields count as 0.
int Part(uint8_t v) { return v == 0xFF ? 0 : int(v); }

[[noreturn]] void DateError(int year, int month, int day) {
  throw TLocalException(TExceptionMess("DataError", "Invalid date",
                                       QStringLiteral("%1-%2-%3").arg(year).arg(month).arg(day).toStdString()));
}

// Date and time of the fields; year 0xFFFF takes the current year. Raises for fields that form no date.
QDateTime LocalOf(uint16_t year, uint8_t month, uint8_t day, uint8_t h, uint8_t m, uint8_t s) {
  int y = year == 0xFFFF ? ClockNow()->NowLocal().date().year() : year;
  QDate date(y, month, day);
  QTime time(Part(h), Part(m), Part(s));
  if (!date.isValid() || !time.isValid()) DateError(y, month, day);
  return MakeLocal(date, time);
}

} // namespace

TobjClock::TobjClock(TDevice* device, const std::string& ln) : TDlmsObject(device, ln, 8) {
  RegisterAttributeName("time", 2);
  PTimeZoneInfo tz = TimeZoneInfo();
  QDateTime now = ClockNow()->NowLocal();
  FDeviation = int16_t(tz->StandardBias(now.date()));
  FClockStatus = 0;
  if (tz->IsDaylight(now)) {
    FDeviation = int16_t(FDeviation + tz->DaylightBias(now.date()));
    FClockStatus = 0x80;
  }
}

void TobjClock::ParseAttributeData(int index, IData& data) {
  if (index < 2 || index > 9) {
    TDlmsObject::ParseAttributeData(index, data);
    return;
  }
  PVuxData v = getVuxData(data);
  TAttribute& a = *GetAttributes(index);
  a.Data = v;
  a.NewData = v->clone();
  if (index != 2) return;

  std::string o = TimeOctets(*v);
  auto b = [&](size_t i) { return uint8_t(o[i]); };
  FSize = int(o.size());
  size_t p = 0;
  if (FSize != 4) {
    FYear = uint16_t(b(0) << 8 | b(1));
    FMonth = b(2);
    FDayOfMonth = b(3);
    FDayOfWeek = b(4);
    p = 5;
  }
  if (FSize != 5) {
    FHour = b(p);
    FMinute = b(p + 1);
    FSecond = b(p + 2);
    FHundredths = b(p + 3);
  }
  bool hasDeviation = false;
  if (FSize == 12) {
    FDeviation = WireDeviation(int16_t(b(9) << 8 | b(10)));
    FClockStatus = b(11);
    hasDeviation = true;
  }
  if (FMonth == 0) {
    FDateTime = QDateTime();
    return;
  }
  QDateTime meter = LocalOf(FYear, FMonth, FDayOfMonth, FHour, FMinute, FSecond);
  // Meter time + deviation is UTC; UTC becomes the computer's local time by its zone rules. A value without
  // a deviation, an unspecified one or an unspecified year is taken as local time already.
  if (hasDeviation && FDeviation != kNoDeviation && FYear != 0xFFFF)
    FDateTime = TimeZoneInfo()->UtcToLocal(meter.addSecs(qint64(FDeviation) * 60));
  else
    FDateTime = meter;
}

void TobjClock::Encode() {
  Bytes o;
  if (FDateTime.isValid()) {
    QDate d = FDateTime.date();
    QTime t = FDateTime.time();
    FYear = uint16_t(d.year());
    FMonth = uint8_t(d.month());
    FDayOfMonth = uint8_t(d.day());
    FDayOfWeek = uint8_t(d.dayOfWeek()); // Monday 1 ... Sunday 7
    FHour = uint8_t(t.hour());
    FMinute = uint8_t(t.minute());
    FSecond = uint8_t(t.second());
    FHundredths = uint8_t(t.msec() / 10);
    o = {uint8_t(FYear >> 8), uint8_t(FYear), FMonth, FDayOfMonth, FDayOfWeek, FHour, FMinute, FSecond, FHundredths};
  } else {
    // No time: every field not specified.
    o = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  }
  FSize = 12;
  uint16_t dev = uint16_t(WireDeviation(FDeviation));
  o.push_back(uint8_t(dev >> 8));
  o.push_back(uint8_t(dev));
  o.push_back(FClockStatus);
  GetAttributes(2)->NewData = MakeValue(TDataType::octet_string, QString::fromStdString(ToHex(o)));
}

void TobjClock::SetDateTime(const QDateTime& local) {
  FDateTime = local;
  Encode();
}

void TobjClock::SetClockStatus(uint8_t status) {
  FClockStatus = status;
  Encode();
}

void TobjClock::SetDOW(int dow) {
  FDayOfWeek = uint8_t(dow);
  Encode();
}

void TobjClock::SetSummer(bool summer) {
  PTimeZoneInfo tz = TimeZoneInfo();
  QDate today = ClockNow()->NowLocal().date();
  FDeviation = int16_t(tz->StandardBias(today) + (summer ? tz->DaylightBias(today) : 0));
  FClockStatus = summer ? 0x80 : 0;
  Encode();
}

QDateTime TobjClock::ParseDateTime(const IVuxData& d) {
  std::string o = TimeOctets(d);
  auto b = [&](size_t i) { return uint8_t(o[i]); };
  if (o.size() == 4) {
    QTime t(Part(b(0)), Part(b(1)), Part(b(2)));
    if (!t.isValid()) DateError(0, 0, 0);
    return MakeLocal(QDate(1899, 12, 30), t); // the day zero of a time of day
  }
  if (b(2) == 0) return {};
  if (o.size() == 5) return LocalOf(uint16_t(b(0) << 8 | b(1)), b(2), b(3), 0, 0, 0);
  return LocalOf(uint16_t(b(0) << 8 | b(1)), b(2), b(3), b(5), b(6), b(7));
}

void RegisterClockClasses() {
  RegisterDlmsClass(8, [](TDevice* d, const std::string& ln) { return std::make_shared<TobjClock>(d, ln); });
}

} // namespace qorv
