#pragma once
// The computer's time zone and clock as injectable providers, so that date-time conversions never depend
// on the machine they run on in tests.
//
// Local date-times carry no zone: they are QDateTime values with Qt::UTC timing fields are the wall-clock
// fields (MakeLocal). An invalid QDateTime stands for "none".
//
// Biases keep the operating-system sign convention: UTC = local + bias. StandardBias is -(standard UTC
// offset in minutes), DaylightBias is -(daylight offset - standard offset); Central Europe gives -60, -60.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <memory>

namespace qorv {

QDateTime MakeLocal(const QDate& d, const QTime& t = QTime(0, 0));

class ITimeZoneInfo {
public:
  virtual ~ITimeZoneInfo() = default;
  virtual int StandardBias(const QDate& date) const = 0;
  virtual int DaylightBias(const QDate& date) const = 0;
  // Whether daylight saving is in force at a local wall-clock time.
  virtual bool IsDaylight(const QDateTime& local) const = 0;
  // Wall-clock time of the zone for a UTC wall-clock time.
  virtual QDateTime UtcToLocal(const QDateTime& utc) const = 0;
};
using PTimeZoneInfo = std::shared_ptr<ITimeZoneInfo>;

class IClockNow {
public:
  virtual ~IClockNow() = default;
  // The computer's local wall-clock time.
  virtual QDateTime NowLocal() const = 0;
};
using PClockNow = std::shared_ptr<IClockNow>;

// A zone from Qt's time-zone data (the system zone, or a fixed one in tests).
class TQtTimeZoneInfo final : public ITimeZoneInfo {
public:
  explicit TQtTimeZoneInfo(QTimeZone zone) : FZone(std::move(zone)) {}
  int StandardBias(const QDate& date) const override;
  int DaylightBias(const QDate& date) const override;
  bool IsDaylight(const QDateTime& local) const override;
  QDateTime UtcToLocal(const QDateTime& utc) const override;

private:
  QTimeZone FZone;
};

// The system clock read in a provider's zone.
class TSystemClockNow final : public IClockNow {
public:
  explicit TSystemClockNow(PTimeZoneInfo zone) : FZone(std::move(zone)) {}
  QDateTime NowLocal() const override;

private:
  PTimeZoneInfo FZone;
};

// A fixed "now" for tests.
class TFixedClockNow final : public IClockNow {
public:
  explicit TFixedClockNow(QDateTime local) : FNow(std::move(local)) {}
  QDateTime NowLocal() const override { return FNow; }

private:
  QDateTime FNow;
};

// Process-wide providers; by default the system zone and clock. Setting nullptr restores the defaults.
PTimeZoneInfo TimeZoneInfo();
PClockNow ClockNow();
void SetTimeZoneInfo(PTimeZoneInfo zone);
void SetClockNow(PClockNow now);

} // namespace qorv
