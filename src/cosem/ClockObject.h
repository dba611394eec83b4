#pragma once
// The clock object (class 8): the meter's time in attribute 2 as a 12-octet date-time, converted to and
// from the computer's local time, and the value that sets the meter clock.
//
// Reading attribute 2: meter time + deviation = UTC, then UTC to the computer's local time through the
// injected time zone (TimeZone.h). A deviation of 0x8000 ("not specified") shifts nothing: the meter time is
// taken as the computer's local time.
//
// Writing DateTime (or ClockStatus, DOW, Summer) builds the 12 octets from the local date-time with the
// object's own deviation and status into NewData of attribute 2; writing attribute 2 then sets the meter
// clock. Deviation and status are those taken from the computer's zone at creation, or set by Summer; they
// are not recomputed for the date being set.
//
// InvertDeviation (the "Triliant" protocol flavour) negates the deviation on the wire both ways. The object
// always holds the deviation in the computer's convention, so a clock read and written back sends the
// meter the sign it sent.

#include <QDateTime>
#include <atomic>
#include <cstdint>

#include "cosem/DlmsObject.h"

namespace qorv {

// Process-wide: set by the connection settings when the "Triliant" flavour is chosen.
extern std::atomic<bool> InvertDeviation;

class IobjClock {
public:
  virtual ~IobjClock() = default;
  // The computer's local date-time of the last time value read or set; invalid for none.
  virtual QDateTime DateTime() const = 0;
  virtual void SetDateTime(const QDateTime& local) = 0;
  virtual uint8_t ClockStatus() const = 0;
  virtual void SetClockStatus(uint8_t status) = 0;
  virtual bool Summer() const = 0;
  virtual void SetSummer(bool summer) = 0;
  virtual int DOW() const = 0;
  virtual void SetDOW(int dow) = 0;
  // Deviation in minutes, in the computer's convention (UTC = local time + deviation).
  virtual int16_t Deviation() const = 0;
  // Octet count of the last time value: 4, 5 or 12.
  virtual int Size() const = 0;
};

class TobjClock : public TDlmsObject, public IobjClock {
public:
  // Status and deviation from the computer's zone now: 0x80 and standard + daylight bias when daylight
  // saving is in force, else 0 and the standard bias.
  TobjClock(TDevice* device, const std::string& ln);

  QDateTime DateTime() const override { return FDateTime; }
  void SetDateTime(const QDateTime& local) override;
  uint8_t ClockStatus() const override { return FClockStatus; }
  void SetClockStatus(uint8_t status) override;
  bool Summer() const override { return FClockStatus & 0x80; }
  void SetSummer(bool summer) override;
  int DOW() const override { return FDayOfWeek; }
  void SetDOW(int dow) override;
  int16_t Deviation() const override { return FDeviation; }
  int Size() const override { return FSize; }

  // Attribute 2 sets the time fields (raises "DataError" eClockDateTypeError for a tag other than
  // octet-string, eClockSizeError for a count other than 4, 5, 12, and a date error for fields that form no
  // date); 3 to 9 are kept as generic values; others as the base.
  void ParseAttributeData(int index, IData& data) override;

  // The local date-time of an octet-string value with no deviation handling: 4 octets give the time of day,
  // 5 the date at 00:00:00, 12 both; invalid for a month of 0. Same failures as attribute 2.
  static QDateTime ParseDateTime(const IVuxData& d);

private:
  void Encode();

  int FSize = 12;
  uint16_t FYear = 0;
  uint8_t FMonth = 0, FDayOfMonth = 0, FDayOfWeek = 0;
  uint8_t FHour = 0, FMinute = 0, FSecond = 0, FHundredths = 0;
  uint8_t FClockStatus = 0;
  int16_t FDeviation = 0;
  QDateTime FDateTime;
};

// Registers class 8 with the object factory.
void RegisterClockClasses();

} // namespace qorv
