// Meter commands of qorv-cli: identify, get, set, action, clock, command.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "Connection.h"
#include "base/Bytes.h"
#include "base/Errors.h"
#include "cosem/Clock.h"
#include "cosem/DlmsObject.h"
#include "cosem/TimeZone.h"
#include "cosem/ValueText.h"
#include "description/Localization.h"
#include "protocols/Obis.h"
#include "session/MeterCommands.h"

namespace qorv::cli {
namespace {

// Drops "--json" from the arguments and reports whether it was there (it may also stand before the command).
bool TakeJson(std::vector<std::string>& args, const ConnectionOptions& o) {
  // Only the first "--json" is erased, so a second one stays in args and counts against the
  // caller's argument checks.
  auto it = std::find(args.begin(), args.end(), "--json");
  bool json = o.json || it != args.end();
  if (it != args.end()) args.erase(it);
  return json;
}

// Values for the terminal in the chosen language; for JSON with "." as decimal separator.
TValueTextOptions ShowOptions(bool json) { return {CurrentLanguageIndex(), json}; }

// Every caller passes int bounds, so a value that Number accepts within them fits the int it is
// cast to.
int Int(const std::string& what, const std::string& v, int lo, int hi) { return static_cast<int>(Number(what, v, lo, hi)); }

// An attribute id: 1 to 255, or a manufacturer-specific -128 to -1 as `objects` and `dump` show them.
int AttrId(const std::string& v) {
  // Stays 0 when Int throws: text that is not a number, or a number outside -128..255, ends in the
  // same message as an explicit "0", which is in range but names no attribute. For example, "300"
  // gives that message, while "-5" is returned as -5.
  int n = 0;
  try {
    n = Int("ATTR", v, -128, 255);
  } catch (const UsageError&) {
  }
  if (n == 0) throw UsageError("ATTR must be a number from 1 to 255 or from -128 to -1, not '" + v + "'");
  return n;
}

// Returns the form printed by TObis::ToString rather than the user's spelling, so output and
// requests use the parsed logical name.
std::string CheckedLn(const std::string& ln) {
  TObis o;
  std::string problem;
  if (!TObis::TryParseExact(ln, o, &problem)) throw UsageError("logical name '" + ln + "' is not a.b.c.d.e.f: " + problem);
  return o.ToString();
}

// One whole A-XDR value: anything else would go to the meter as a malformed request.
Bytes HexArg(const std::string& what, const std::string& v) {
  // An empty string, or hex that parses to no bytes, is refused before any decoding.
  Bytes b;
  bool ok = TryParseHex(v, b) && !b.empty();
  if (ok) {
    try {
      // The bytes are decoded as a value from the start. They are accepted only if that decode
      // ends exactly at the last byte, so trailing bytes after one whole value fail the check.
      TData d(b);
      TDlmsObject::getVuxData(d);
      ok = d.getPosition() == d.getSize();
    } catch (const std::exception&) {
      // An exception thrown while decoding, as from a value cut short, counts as a bad argument
      // rather than leaving this function.
      ok = false;
    }
  }
  if (!ok) throw UsageError(what + " must be one A-XDR value in hexadecimal, not '" + v + "'");
  return b;
}

// The error recorded for an attribute or method, in the system's form, as a failure.
[[noreturn]] void Failed(const std::optional<TExceptionMess>& e, const std::string& fallback) {
  // With a recorded error, the exception carries the error the meter returned; without one, the
  // caller's fallback text. [[noreturn]] lets callers use it inside an if with no else.
  if (e) throw TLocalException(*e);
  throw TLocalException::Plain(fallback);
}

int Identify(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    bool json = TakeJson(args, o);
    if (!args.empty()) throw UsageError("identify takes no arguments");
    auto s = OpenSession(o);
    // An identification that did not decode is a failure, not an empty line.
    if (!s->IdentifyProblem().empty()) throw TLocalException::Plain(s->IdentifyProblem());
    // The clock counts as present only when the GET of attribute 2 returned 0 and recorded no get
    // error. The session is told before the tags are asked for.
    auto clock = s->MeterObject(8, "0.0.1.0.0.255");
    s->setIsClock(clock->getRequest(nullptr, false, 2, {}) == 0 && !clock->GetAttributes(2)->getError);
    std::string tags = s->GetMeterVers();
    if (json) {
      PrintJson({{"type", s->MeterType()},
                 {"number", s->MeterNum()},
                 {"firmware", s->MeterSoft()},
                 {"tags", QString::fromStdString(tags)},
                 {"relay", s->IsRelay()}});
    } else {
      // The tags go through EscapeControls; the other fields go through Shown.
      std::printf("type:     %s\nnumber:   %s\nfirmware: %s\ntags:     %s\n", Shown(s->MeterType()).c_str(),
                  Shown(s->MeterNum()).c_str(), Shown(s->MeterSoft()).c_str(), EscapeControls(tags).c_str());
    }
    // Reached only when nothing above threw; a failure leaves through the exception to
    // RunMeterCommand.
    s->Disconnect();
    return 0;
  });
}

int Get(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    bool json = TakeJson(args, o);
    bool raw = false;
    // --raw may stand anywhere and is removed before the count check, so "get LN CLASS ATTR --raw"
    // leaves exactly three arguments.
    if (auto it = std::find(args.begin(), args.end(), "--raw"); it != args.end()) {
      raw = true;
      args.erase(it);
    }
    if (args.size() != 3) throw UsageError("usage: get LN CLASS ATTR [--raw]");
    std::string ln = CheckedLn(args[0]);
    // CLASS covers the 16-bit range; ATTR also accepts the negative manufacturer-specific ids.
    int cls = Int("CLASS", args[1], 0, 65535), attr = AttrId(args[2]);
    auto s = OpenSession(o, false);
    auto obj = s->MeterObject(cls, ln);
    int rc = obj->getRequest(nullptr, false, attr, {});
    PAttribute a = obj->GetAttributes(attr);
    // A nonzero return, a recorded get error or no raw bytes all fail; Failed prefers the meter's
    // own error over "GET failed".
    if (rc != 0 || a->getError || !obj->Raw()) Failed(a->getError, "GET failed");
    // Computed before the branch because it serves both as the --raw form and as the fallback for
    // a value the model has no form for.
    const QString hex = QString::fromStdString(ToHex(obj->Raw()->ToBytes()));
    // A value the value model has no form for (an object of a class without code) is shown as it came.
    TShownValue shown;
    if (raw || !a->Data) {
      shown.Text = hex;
      shown.Value = hex;
    } else {
      shown = s->ShowAttribute(*obj, attr, ShowOptions(json));
    }
    // Raw is always the hex, so JSON output carries the bytes whichever form Text and Value took.
    shown.Raw = hex;
    if (json) {
      QJsonObject out{{"ln", QString::fromStdString(ln)}, {"class", cls}, {"attribute", attr}};
      shown.AddTo(out);
      PrintJson(out);
    } else {
      std::printf("%s\n", Shown(shown.Text).c_str());
    }
    s->Disconnect();
    return 0;
  });
}

int Set(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    const bool json = TakeJson(args, o);
    // All argument checks, including the hex decode, come before OpenSession, so a usage error
    // never opens a connection.
    if (args.size() != 4) throw UsageError("usage: set LN CLASS ATTR HEX");
    std::string ln = CheckedLn(args[0]);
    int cls = Int("CLASS", args[1], 0, 65535), attr = AttrId(args[2]);
    Bytes value = HexArg("HEX", args[3]);
    auto s = OpenSession(o, false);
    auto obj = s->MeterObject(cls, ln);
    // The bytes are placed in the attribute's NewData before setRequest, the same way Clock sends
    // its time.
    obj->GetAttributes(attr)->NewData = value;
    int rc = obj->setRequest(nullptr, false, attr, {});
    PAttribute a = obj->GetAttributes(attr);
    if (rc != 0 || a->setError) Failed(a->setError, "SET failed");
    // Success prints nothing in text mode; only JSON reports "ok".
    if (json) PrintJson({{"ln", QString::fromStdString(ln)}, {"class", cls}, {"attribute", attr}, {"result", "ok"}});
    s->Disconnect();
    return 0;
  });
}

int Action(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    bool json = TakeJson(args, o);
    if (args.size() != 3 && args.size() != 4) throw UsageError("usage: action LN CLASS METHOD [HEX]");
    std::string ln = CheckedLn(args[0]);
    // Unlike AttrId, METHOD has no negative form: 1 to 255 only.
    int cls = Int("CLASS", args[1], 0, 65535), method = Int("METHOD", args[2], 1, 255);
    // Without HEX the parameter stays empty and the method's Data is left untouched.
    Bytes param = args.size() == 4 ? HexArg("HEX", args[3]) : Bytes{};
    auto s = OpenSession(o, false);
    auto obj = s->MeterObject(cls, ln);
    if (!param.empty()) {
      // HexArg has already checked that these bytes are exactly one value, so this decode consumes
      // all of them.
      TData d(param);
      obj->GetMethods(method)->Data = TDlmsObject::getVuxData(d);
    }
    int rc = obj->action(false, method);
    PAttribute m = obj->GetMethods(method);
    if (rc != 0 || m->getError) Failed(m->getError, "ACTION failed");
    if (json) PrintJson({{"ln", QString::fromStdString(ln)}, {"class", cls}, {"method", method}, {"result", "ok"}});
    s->Disconnect();
    return 0;
  });
}

// The wall-clock time of the computer that `--set` names: "now", an ISO-8601 time without an offset (taken as
// the computer's local time) or with one (converted to the computer's local time).
QDateTime ComputerTimeOf(const std::string& text) {
  // "now" is the computer's local time read from the clock source itself, not parsed text.
  if (text == "now") return ClockNow()->NowLocal();
  QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
  if (!t.isValid()) throw UsageError("--set needs now or an ISO-8601 date and time");
  // A time without an offset is taken as it stands, as a local date and time of the computer.
  if (t.timeSpec() == Qt::LocalTime) return MakeLocal(t.date(), t.time());
  // With an offset, the moment is brought to UTC and then into the computer's zone. For example,
  // 12:00 at +03:00 becomes 09:00 UTC, then the computer's local time for that moment.
  const QDateTime utc = t.toUTC();
  return TimeZoneInfo()->UtcToLocal(MakeLocal(utc.date(), utc.time()));
}

QString ZoneText(const TClockRec& r) {
  // The offset text comes first, then the clock status text, joined by ", ".
  return UtcOffsetText(r.Deviation) + QStringLiteral(", ") + ClockStatusText(r.ClockStatus);
}

int Clock(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    bool json = TakeJson(args, o);
    std::string setTo;
    // Only the exact pair "--set VALUE" is accepted; any other arguments are a usage error.
    if (args.size() == 2 && args[0] == "--set")
      setTo = args[1];
    else if (!args.empty())
      throw UsageError("usage: clock [--set now|ISO-8601]");
    std::optional<TClock> sent;
    if (!setTo.empty()) {
      // The computer's local time with the computer's deviation and daylight saving for that date: the meter
      // gets one exact moment whatever its own zone.
      sent.emplace();
      // Parsed before OpenSession, so a bad time fails without connecting.
      sent->SetDateTime(ComputerTimeOf(setTo));
    }
    auto s = OpenSession(o, false);
    auto clock = s->MeterObject(8, "0.0.1.0.0.255");
    if (sent) {
      if (!json)
        std::printf("setting the meter to %s, local time of the computer (%s)\n", sent->MeterText().toUtf8().constData(),
                    ZoneText(sent->Clock()).toUtf8().constData());
      clock->GetAttributes(2)->NewData = sent->Data();
      int rc = clock->setRequest(nullptr, false, 2, {});
      if (rc != 0 || clock->GetAttributes(2)->setError) Failed(clock->GetAttributes(2)->setError, "SET failed");
    }
    // The clock is read after any SET, so the meter line shows the time the meter actually holds
    // afterwards.
    int rc = clock->getRequest(nullptr, false, 2, {});
    PAttribute a = clock->GetAttributes(2);
    // Data is required because the TClock below is built from it.
    if (rc != 0 || a->getError || !a->Data) Failed(a->getError, "GET failed");
    const TClock meter(*a->Data);
    TClock computer;
    // The computer's time is taken after the meter's read, as close to it as the code allows.
    computer.SetDateTime(ClockNow()->NowLocal());
    const QDateTime utc = meter.Utc();
    const TClockRec& m = meter.Clock();
    // Disconnects before formatting: everything needed from the meter has been read by now.
    s->Disconnect();
    if (json) {
      // This format has no zone; "Z" is appended below because utc is already in UTC.
      const QString iso = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
      // Times as ISO 8601, with the zone's offset where the meter gives its deviation.
      auto isoOf = [](const TClock& c) {
        const QString t = DateTimeIso(c.Clock());
        // When DateTimeIso gives nothing, the meter's own text is shown instead, so the field is
        // never empty.
        return t.isEmpty() ? QJsonValue(c.MeterText()) : QJsonValue(t);
      };
      QJsonObject out{{"clock", isoOf(meter)},
                      {"deviation", m.Deviation == kDeviationNotSpecified ? QJsonValue() : QJsonValue(m.Deviation)},
                      {"status", int(m.ClockStatus)},
                      {"daylightSaving", m.ClockStatus != kStatusNotSpecified && (m.ClockStatus & kStatusDaylightSaving)},
                      {"utc", utc.isValid() ? QJsonValue(utc.toString(iso) + "Z") : QJsonValue()},
                      {"computer", isoOf(computer)},
                      {"computerDeviation", computer.Clock().Deviation}};
      if (sent) out.insert("set", isoOf(*sent));
      PrintJson(out);
      return 0;
    }
    std::string meterZone = ZoneText(m).toStdString();
    // The plain deviation number is added after the offset text.
    if (m.Deviation != kDeviationNotSpecified) meterZone += " (deviation " + std::to_string(m.Deviation) + ")";
    std::printf("meter:    %s  %s\n", meter.MeterText().toUtf8().constData(), meterZone.c_str());
    if (utc.isValid())
      std::printf("UTC:      %s\n", utc.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toUtf8().constData());
    else
      std::printf("UTC:      not known (the meter gives no deviation)\n");
    std::printf("computer: %s  %s\n", computer.MeterText().toUtf8().constData(),
                ZoneText(computer.Clock()).toUtf8().constData());
    return 0;
  });
}

// The named commands, one a line: name, and what it does.
std::string CommandList() {
  std::string list;
  for (const TMeterCommand& c : MeterCommands()) {
    std::string name = c.Name;
    if (c.TakesValue()) name += " TEXT";
    // Pads to at least 18 characters, with at least two spaces after the name. For example, a
    // 7-character name becomes 18 characters, and a 20-character one becomes 22.
    name.resize(std::max<size_t>(name.size() + 2, 18), ' ');
    list += "  " + name + c.Does + "\n";
  }
  return list;
}

int Command(std::vector<std::string> args) {
  // Looked at before RunMeterCommand because --list answers without connecting, so TakeJson is not
  // used for it.
  const bool listJson = std::find(args.begin(), args.end(), "--json") != args.end() || JsonErrors();
  // --list is recognised only alone or followed by --json.
  if ((args.size() == 1 || (args.size() == 2 && args[1] == "--json")) && args[0] == "--list") {
    if (listJson) {
      QJsonArray list;
      for (const TMeterCommand& c : MeterCommands())
        list.append(QJsonObject{{"name", QString::fromStdString(c.Name)},
                                {"takesValue", c.TakesValue()},
                                {"does", QString::fromStdString(c.Does)}});
      std::printf("%s\n", JsonText(QJsonDocument(list)).c_str());
    } else {
      std::printf("%s", CommandList().c_str());
    }
    return 0;
  }
  return RunMeterCommand([&](const ConnectionOptions& o) {
    bool json = TakeJson(args, o);
    // NAME is required and VALUE is optional; anything more is a usage error.
    if (args.empty() || args.size() > 2) throw UsageError("usage: command NAME [VALUE] | command --list");
    const TMeterCommand* c = FindMeterCommand(args[0]);
    // An unknown name gets the full command list in the error.
    if (!c) throw UsageError("unknown command '" + args[0] + "'; the commands are:\n" + CommandList());
    if (args.size() > 1 && !c->TakesValue()) throw UsageError(args[0] + " takes no value");
    auto s = OpenSession(o, false);
    // Without VALUE an empty string is passed.
    std::string result = s->SendCommand(args[0], args.size() > 1 ? args[1] : std::string());
    if (json)
      PrintJson({{"command", QString::fromStdString(args[0])}, {"value", QString::fromStdString(result)}});
    else if (!result.empty())
      std::printf("%s\n", EscapeControls(result).c_str());
    s->Disconnect();
    return 0;
  });
}

// The descriptions start at one column in every entry, and continuation lines are indented to it,
// so the help text lines up.
QORV_CLI_COMMAND("identify", "identify                            type, number, firmware, feature tags", Identify);
QORV_CLI_COMMAND("get", "get LN CLASS ATTR [--raw]           an attribute's value as text (--raw: A-XDR hexadecimal)", Get);
QORV_CLI_COMMAND("set", "set LN CLASS ATTR HEX               write an attribute (A-XDR hexadecimal)", Set);
QORV_CLI_COMMAND("action", "action LN CLASS METHOD [HEX]        invoke a method", Action);
QORV_CLI_COMMAND("clock", "clock [--set now|ISO-8601]          the meter's time in its own zone, in UTC and the computer's\n"
                          "                                      time; --set: a time of the computer's zone (or with an\n"
                          "                                      offset), sent with the computer's deviation", Clock);
QORV_CLI_COMMAND("command", "command NAME [VALUE]                a named command (RelayOn, RelayOff, GetRelayState,\n"
                            "                                      GetMeterState, SetDolg, ...); command --list: what each does",
                 Command);

} // namespace
} // namespace qorv::cli
