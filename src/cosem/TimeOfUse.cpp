#include "cosem/TimeOfUse.h"

namespace qorv {

using namespace cosem;

namespace {

QString NameOf(const PVuxData& v) { return NameFromOctets(OctetsOf(v)); }
PVuxData NameValue(const QString& name) { return Octets(NameToOctets(name)); }
PVuxData U8(int v) { return UNumber(TDataType::unsigned_, uint8_t(v)); }
PVuxData U16(int v) { return UNumber(TDataType::long_unsigned, uint16_t(v)); }

// A date or time element of the size the structure requires.
std::shared_ptr<TClock> ClockSized(const PVuxData& v, int size) {
  auto c = ClockOf(v);
  if (c->Clock().Size != size)
    throw TLocalException("DataError", std::to_string(c->Clock().Size), TExceptions::eClockSizeError);
  return c;
}

} // namespace

// -------------------------------------------------------------------------------------------- structures

void TSeason::Load(const PVuxData& d) {
  Name = NameOf(Field(d, 0, 3));
  Start = ClockOf(Field(d, 1, 3));
  WeekName = NameOf(Field(d, 2, 3));
}

PVuxData TSeason::Data() const {
  return MakeList(TDataType::structure, {NameValue(Name), ClockValue(Start, "season_start"), NameValue(WeekName)});
}

void TWeekProfile::Load(const PVuxData& d) {
  Name = NameOf(Field(d, 0, 8));
  int* days[] = {&Monday, &Tuesday, &Wednesday, &Thursday, &Friday, &Saturday, &Sunday};
  for (int i = 0; i < 7; ++i) *days[i] = int(UIntOf(Field(d, i + 1, 8)));
}

PVuxData TWeekProfile::Data() const {
  return MakeList(TDataType::structure, {NameValue(Name), U8(Monday), U8(Tuesday), U8(Wednesday), U8(Thursday),
                                         U8(Friday), U8(Saturday), U8(Sunday)});
}

int TWeekProfile::Day(int dayOfWeek) const {
  const int days[] = {Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday};
  return dayOfWeek >= 1 && dayOfWeek <= 7 ? days[dayOfWeek - 1] : 0;
}

void TDayProfileAction::Load(const PVuxData& d) {
  Start = ClockOf(Field(d, 0, 3));
  ScriptLN = ObisOf(Field(d, 1, 3));
  ScriptSelector = int(UIntOf(Field(d, 2, 3)));
}

PVuxData TDayProfileAction::Data() const {
  return MakeList(TDataType::structure, {ClockValue(Start, "start_time"), ObisValue(ScriptLN), U16(ScriptSelector)});
}

void TDayProfile::Load(const PVuxData& d) {
  Id = int(UIntOf(Field(d, 0, 2)));
  PVuxData schedule = Field(d, 1, 2);
  ListOf(schedule, int(TDataType::array_));
  Schedule.Load(schedule);
}

PVuxData TDayProfile::Data() const { return MakeList(TDataType::structure, {U8(Id), Schedule.Data()}); }

void TSpecialDay::Load(const PVuxData& d) {
  Index = int(UIntOf(Field(d, 0, 3)));
  Date = ClockOf(Field(d, 1, 3));
  DayId = int(UIntOf(Field(d, 2, 3)));
}

PVuxData TSpecialDay::Data() const {
  return MakeList(TDataType::structure, {U16(Index), ClockValue(Date, "specialday_date"), U8(DayId)});
}

void TExecutionTime::Load(const PVuxData& d) {
  Time = ClockSized(Field(d, 0, 2), 4);
  Date = ClockSized(Field(d, 1, 2), 5);
}

PVuxData TExecutionTime::Data() const {
  return MakeList(TDataType::structure, {ClockValue(Time, "time"), ClockValue(Date, "date")});
}

void TScriptReference::Load(const PVuxData& d) {
  ScriptLN = ObisOf(Field(d, 0, 2));
  ScriptSelector = int(UIntOf(Field(d, 1, 2)));
}

PVuxData TScriptReference::Data() const {
  return MakeList(TDataType::structure, {ObisValue(ScriptLN), U16(ScriptSelector)});
}

// --------------------------------------------------------------------------------------------- scripts

namespace {

PVuxData ParameterValue(const TActionSpecification& a) {
  const int t = a.ParameterType;
  if (t == 0) return MakeValue(TDataType::null_data);
  if (t == int(TDataType::array_) || t == int(TDataType::structure)) {
    // The text is the body; the tag in front makes it a complete encoding. No text is an empty list.
    QString body = a.Parameter.isEmpty() ? QStringLiteral("00") : a.Parameter;
    return TDlmsComplex::NewVuxDataStat(t, QStringLiteral("%1").arg(t, 2, 16, QChar('0')) + body);
  }
  return TDlmsComplex::NewVuxDataStat(t, a.Parameter);
}

} // namespace

PVuxData ScriptData(const TScript& s) {
  std::vector<PVuxData> actions;
  for (const auto& a : s.Actions)
    actions.push_back(MakeList(TDataType::structure,
                               {UNumber(TDataType::enum_, uint8_t(a.ServiceId)), U16(a.ClassId),
                                ObisValue(a.LogicalName), Number(TDataType::integer_, int8_t(a.Index)),
                                ParameterValue(a)}));
  return MakeList(TDataType::structure, {U16(s.ScriptIdentifier), MakeList(TDataType::array_, std::move(actions))});
}

TScript ScriptFromData(const PVuxData& d) {
  TScript s;
  s.ScriptIdentifier = int(UIntOf(Field(d, 0, 2)));
  const IVuxData& actions = ListOf(Field(d, 1, 2), int(TDataType::array_));
  for (int i = 0; i < actions.Count(); ++i) {
    PVuxData e = actions.GetList(i);
    TActionSpecification a;
    a.ServiceId = int(UIntOf(Field(e, 0, 4)));
    a.ClassId = int(UIntOf(Field(e, 1, 4)));
    a.LogicalName = ObisOf(Field(e, 2, 4));
    a.Index = int(IntOf(Field(e, 3, 4)));
    if (e->Count() >= 5) {
      PVuxData p = e->GetList(4);
      if (p && p->typeN() != int(TDataType::null_data)) {
        a.ParameterType = p->typeN();
        a.Parameter = p->Val().toString();
        if (a.ParameterType == int(TDataType::array_) || a.ParameterType == int(TDataType::structure))
          a.Parameter = a.Parameter.mid(2);
      }
    }
    s.Actions.push_back(std::move(a));
  }
  return s;
}

// ------------------------------------------------------------------------------------ activity calendar

QString TobjActivityCalendar::CalendarName(bool passive) const {
  PVuxData v = ValueOf(passive ? 6 : 2);
  return v ? v->Val().toString() : QString();
}

TDlmsArray<TSeason> TobjActivityCalendar::SeasonProfile(bool passive) const {
  return ArrayOf<TSeason>(passive ? 7 : 3);
}

TDlmsArray<TWeekProfile> TobjActivityCalendar::WeekProfileTable(bool passive) const {
  return ArrayOf<TWeekProfile>(passive ? 8 : 4);
}

TDlmsArray<TDayProfile> TobjActivityCalendar::DayProfileTable(bool passive) const {
  return ArrayOf<TDayProfile>(passive ? 9 : 5);
}

std::shared_ptr<TClock> TobjActivityCalendar::ActivatePassiveCalendarTime() const {
  PVuxData v = ValueOf(10);
  return v ? ClockOf(v) : nullptr;
}

void TobjActivityCalendar::SetCalendarNamePassive(const Bytes& name) { SetNew(6, Octets(name)); }
void TobjActivityCalendar::SetSeasonProfilePassive(const IDlmsArray<TSeason>& s) { SetArray(7, s); }
void TobjActivityCalendar::SetWeekProfileTablePassive(const IDlmsArray<TWeekProfile>& w) { SetArray(8, w); }
void TobjActivityCalendar::SetDayProfileTablePassive(const IDlmsArray<TDayProfile>& d) { SetArray(9, d); }
void TobjActivityCalendar::SetActivatePassiveCalendarTime(const IClock& time) { SetNew(10, time.Data()); }

int TobjActivityCalendar::ActivatePassiveCalendar() { return Invoke(1, Number(TDataType::integer_, 0)); }

// ----------------------------------------------------------------------------------- special days table

TDlmsArray<TSpecialDay> TobjSpecialDaysTable::Entries() const { return ArrayOf<TSpecialDay>(2); }
void TobjSpecialDaysTable::SetEntries(const IDlmsArray<TSpecialDay>& entries) { SetArray(2, entries); }
int TobjSpecialDaysTable::Insert(const TSpecialDay& entry) { return Invoke(1, entry.Data()); }
int TobjSpecialDaysTable::Delete(int index) { return Invoke(2, U16(index)); }

// ----------------------------------------------------------------------------------------- script table

int TobjScriptTable::ScriptCount() const {
  PVuxData v = ValueOf(2);
  return v ? ListOf(v, int(TDataType::array_)).Count() : 0;
}

TScript TobjScriptTable::GetScript(int index) const {
  PVuxData v = ValueOf(2);
  if (!v || index < 0 || index >= ListOf(v, int(TDataType::array_)).Count())
    throw TLocalException("DataError", std::to_string(index), TExceptions::eGetPosition);
  return ScriptFromData(v->GetList(index));
}

void TobjScriptTable::SetScript(int index, const TScript& script) {
  PVuxData item = ScriptData(script); // built first: a bad parameter changes nothing
  TAttribute& a = *GetAttributes(2);
  if (index == 0) {
    a.NewData = MakeList(TDataType::array_, {item});
    return;
  }
  PVuxData pending = a.NewDataValue();
  auto* list = dynamic_cast<TVuxComplex*>(pending.get());
  if (!list || list->typeN() != int(TDataType::array_))
    throw TLocalException("DataError", std::to_string(index), TExceptions::eGetPosition);
  list->Add(item);
  a.NewData = pending; // raw pending bytes become the value they encode
}

int TobjScriptTable::Execute(int scriptId) { return Invoke(1, U16(scriptId)); }

// ------------------------------------------------------------------------------ single action schedule

std::shared_ptr<TScriptReference> TobjSingleActionSchedule::ExecutedScript() const {
  return StructOf<TScriptReference>(2);
}
void TobjSingleActionSchedule::SetExecutedScript(const TScriptReference& s) { SetNew(2, s.Data()); }
int TobjSingleActionSchedule::Type() const { return int(IntValue(3)); }
void TobjSingleActionSchedule::SetType(int type) { SetNew(3, UNumber(TDataType::enum_, uint8_t(type))); }
TDlmsArray<TExecutionTime> TobjSingleActionSchedule::ExecutionTime() const { return ArrayOf<TExecutionTime>(4); }
void TobjSingleActionSchedule::SetExecutionTime(const IDlmsArray<TExecutionTime>& t) { SetArray(4, t); }

void RegisterTimeOfUseClasses() {
  RegisterClassOf<TobjActivityCalendar>();
  RegisterClassOf<TobjSpecialDaysTable>();
  RegisterClassOf<TobjScriptTable>();
  RegisterClassOf<TobjSingleActionSchedule>();
}

} // namespace qorv
