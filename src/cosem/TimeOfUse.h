#pragma once
// The time-of-use classes: activity calendar (20), special days table (11), script table (9) and single
// action schedule (22), with the typed structures the tariff pages read and build.
//
// Season, week and week-profile names are numbers: the name octets' hex is read as one number and shown in
// decimal (01 → "1", 0A → "10"); a name is written back as the octets of that number (at least one).
// Dates and times inside the structures are TClock values of 4 (time), 5 (date) or 12 (date-time) octets; a
// structure with a date or time missing refuses to build, so a write never sends a short structure.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "cosem/Clock.h"
#include "cosem/DlmsArray.h"
#include "cosem/StructAccess.h"

namespace qorv {

// {octet-string season_profile_name, octet-string(12) season_start, octet-string week_name}
class TSeason final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  QString Name;
  std::shared_ptr<TClock> Start;
  QString WeekName;
};

// {octet-string week_profile_name, unsigned day_id × 7 (Monday first)}
class TWeekProfile final : public TStruct {
public:
  TWeekProfile() = default;
  explicit TWeekProfile(const QString& name) : Name(name) {}
  TWeekProfile(const QString& name, int mon, int tue, int wed, int thu, int fri, int sat, int sun)
      : Name(name), Monday(mon), Tuesday(tue), Wednesday(wed), Thursday(thu), Friday(fri), Saturday(sat),
        Sunday(sun) {}
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;
  // Day id of a day of week, 1 Monday .. 7 Sunday.
  int Day(int dayOfWeek) const;

  QString Name;
  int Monday = 0, Tuesday = 0, Wednesday = 0, Thursday = 0, Friday = 0, Saturday = 0, Sunday = 0;
};

// {octet-string(4) start_time, octet-string(6) script_logical_name, long-unsigned script_selector}
class TDayProfileAction final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  std::shared_ptr<TClock> Start;
  TObis ScriptLN{0, 0, 10, 0, 100, 255}; // the tariff script table
  int ScriptSelector = 0;
};

// {unsigned day_id, array of day-profile action}
class TDayProfile final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  int Id = 0;
  TDlmsArray<TDayProfileAction> Schedule;
};

// {long-unsigned index, octet-string(5) specialday_date, unsigned day_id}
class TSpecialDay final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  int Index = 0;
  std::shared_ptr<TClock> Date;
  int DayId = 0;
};

// {octet-string(4) time, octet-string(5) date}
class TExecutionTime final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  std::shared_ptr<TClock> Time;
  std::shared_ptr<TClock> Date;
};

// {octet-string(6) script_logical_name, long-unsigned script_selector}: the script a schedule runs.
class TScriptReference final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  TObis ScriptLN;
  int ScriptSelector = 0;
};

// One action of a script: {enum service_id, long-unsigned class_id, octet-string logical_name, integer index,
// parameter}. The parameter is kept as text: a scalar's text form, or for an array or structure the hex of
// its encoding without the tag. ParameterType is its tag, 0 when the action has none (or a null one).
struct TActionSpecification {
  int ServiceId = 1; // 1 write attribute, 2 execute method
  int ClassId = 0;
  TObis LogicalName;
  int Index = 0;
  QString Parameter;
  int ParameterType = 0;
};

struct TScript {
  int ScriptIdentifier = 0;
  std::vector<TActionSpecification> Actions;
};

// Wire form of a script and back.
PVuxData ScriptData(const TScript& s);
TScript ScriptFromData(const PVuxData& d);

class TobjActivityCalendar : public TCosemObject {
public:
  static constexpr int kClassId = 20;
  TobjActivityCalendar(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  // Attributes 2..5 active, 6..9 passive: name, seasons, week profiles, day profiles.
  QString CalendarName(bool passive) const;
  TDlmsArray<TSeason> SeasonProfile(bool passive) const;
  TDlmsArray<TWeekProfile> WeekProfileTable(bool passive) const;
  TDlmsArray<TDayProfile> DayProfileTable(bool passive) const;
  // Attribute 10; null when there is no value.
  std::shared_ptr<TClock> ActivatePassiveCalendarTime() const;

  // Pending values of the passive calendar (only the passive one is writable).
  void SetCalendarNamePassive(const Bytes& name);
  void SetSeasonProfilePassive(const IDlmsArray<TSeason>& seasons);
  void SetWeekProfileTablePassive(const IDlmsArray<TWeekProfile>& weeks);
  void SetDayProfileTablePassive(const IDlmsArray<TDayProfile>& days);
  void SetActivatePassiveCalendarTime(const IClock& time);

  // Copies the passive calendar to the active one now (method 1 with integer 0).
  int ActivatePassiveCalendar();

  // The seasons the calendar pages edit; not filled from the attributes.
  TDlmsArray<TSeason>& Seasons() { return FSeasons; }

private:
  TDlmsArray<TSeason> FSeasons;
};

class TobjSpecialDaysTable : public TCosemObject {
public:
  static constexpr int kClassId = 11;
  TobjSpecialDaysTable(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  TDlmsArray<TSpecialDay> Entries() const;
  void SetEntries(const IDlmsArray<TSpecialDay>& entries);
  // Method 1 (the entry) and method 2 (long-unsigned index).
  int Insert(const TSpecialDay& entry);
  int Delete(int index);
};

class TobjScriptTable : public TCosemObject {
public:
  static constexpr int kClassId = 9;
  TobjScriptTable(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  // Scripts in attribute 2's value; 0 when none.
  int ScriptCount() const;
  // Script `index` of attribute 2's value; "DataError" for an index out of range or a malformed script.
  TScript GetScript(int index) const;
  // Appends a script to attribute 2's pending value; index 0 first starts a new array. Scripts are written by
  // setting 0, 1, 2 ... in order and then writing attribute 2. An index above 0 with no pending array raises.
  void SetScript(int index, const TScript& script);
  // Runs a script now (method 1 with its long-unsigned identifier).
  int Execute(int scriptId);
};

class TobjSingleActionSchedule : public TCosemObject {
public:
  static constexpr int kClassId = 22;
  TobjSingleActionSchedule(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  std::shared_ptr<TScriptReference> ExecutedScript() const;
  void SetExecutedScript(const TScriptReference& script);
  // 1 one time, 2..5 repeated with the same time or date as the standard lists.
  int Type() const;
  void SetType(int type);
  TDlmsArray<TExecutionTime> ExecutionTime() const;
  void SetExecutionTime(const IDlmsArray<TExecutionTime>& times);
};

void RegisterTimeOfUseClasses();

} // namespace qorv
