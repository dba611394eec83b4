#include "cosem/TimeZone.h"

#include <mutex>

namespace qorv {

QDateTime MakeLocal(const QDate& d, const QTime& t) { return QDateTime(d, t, Qt::UTC); }

namespace {

QDateTime Noon(const QDate& date, const QTimeZone& zone) { return QDateTime(date, QTime(12, 0), zone); }

std::mutex gLock;
PTimeZoneInfo gZone;
PClockNow gNow;

} // namespace

int TQtTimeZoneInfo::StandardBias(const QDate& date) const {
  return -FZone.standardTimeOffset(Noon(date.isValid() ? date : QDate(2000, 1, 1), FZone)) / 60;
}

int TQtTimeZoneInfo::DaylightBias(const QDate& date) const {
  if (!FZone.hasDaylightTime()) return 0;
  // The zone's daylight shift, whether or not it is in force on that date: look at both halves of the year.
  int year = date.isValid() ? date.year() : 2000;
  for (int month : {1, 7}) {
    QDateTime t = Noon(QDate(year, month, 15), FZone);
    if (FZone.isDaylightTime(t)) return -FZone.daylightTimeOffset(t) / 60;
  }
  return 0;
}

bool TQtTimeZoneInfo::IsDaylight(const QDateTime& local) const {
  if (!local.isValid()) return false;
  return FZone.isDaylightTime(QDateTime(local.date(), local.time(), FZone));
}

QDateTime TQtTimeZoneInfo::UtcToLocal(const QDateTime& utc) const {
  if (!utc.isValid()) return {};
  QDateTime z = QDateTime(utc.date(), utc.time(), Qt::UTC).toTimeZone(FZone);
  return MakeLocal(z.date(), z.time());
}

QDateTime TSystemClockNow::NowLocal() const {
  return FZone->UtcToLocal(QDateTime::currentDateTimeUtc());
}

PTimeZoneInfo TimeZoneInfo() {
  std::lock_guard lock(gLock);
  if (!gZone) gZone = std::make_shared<TQtTimeZoneInfo>(QTimeZone::systemTimeZone());
  return gZone;
}

PClockNow ClockNow() {
  std::lock_guard lock(gLock);
  if (!gNow) {
    if (!gZone) gZone = std::make_shared<TQtTimeZoneInfo>(QTimeZone::systemTimeZone());
    gNow = std::make_shared<TSystemClockNow>(gZone);
  }
  return gNow;
}

void SetTimeZoneInfo(PTimeZoneInfo zone) {
  std::lock_guard lock(gLock);
  gZone = std::move(zone);
}

void SetClockNow(PClockNow now) {
  std::lock_guard lock(gLock);
  gNow = std::move(now);
}

} // namespace qorv
