// Configuration and data commands of qorv-cli: read-config, write-config, read-data, show, stored.
//
// Reading runs the reading pass over the meter's pruned description; the result goes to a file (and, with
// --store, to the database). Writing reads the meter's configuration first and sends only the values of the
// file that differ from it. Progress goes to standard error; Ctrl-C stops the pass between requests, and a
// pass that did not complete writes no file and stores nothing.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "Commands.h"
#include "Connection.h"
#include "base/Bytes.h"
#include "base/Errors.h"
#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/Jobs.h"
#include "config/StoredConfig.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "storage/DbSettings.h"
#include "storage/DmParam.h"

namespace qorv::cli {
namespace {

// A stored value for JSON: a number when it is one, else its text.
QJsonValue StoredJson(const QString& v) {
  // A blank or whitespace-only value stays text and never becomes the number 0; otherwise "12.5"
  // gives the number 12.5 and "abc" gives the string "abc".
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok && !v.trimmed().isEmpty() ? QJsonValue(d) : QJsonValue(v);
}

// One {"path", "error"} object for each failed item, in the order the read listed them.
QJsonArray FailedJson(const TMeterJobs::TRead& read) {
  QJsonArray a;
  for (const auto& f : read.Failed) a.append(QJsonObject{{"path", f.Path}, {"error", f.Error}});
  return a;
}

QStringList Items(const std::string& text) {
  QStringList out;
  // Splits on commas and drops empty pieces before trimming, so "a, b,,c" gives "a", "b", "c".
  for (const QString& p : QString::fromStdString(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) out << p.trimmed();
  return out;
}

// Standard error is a terminal: one line rewritten; otherwise a line per refresh.
void ShowStep(const TProgressBar::TView& v) {
  const QString pct = TProgressBar::PercentText(v.Pos, v.Max);
  // On a terminal, "\r\033[K" returns to the start of the line and erases it, and no newline is
  // written, so the next step overwrites this one; a file or pipe gets one full line per step
  // instead.
  const bool tty = isatty(STDERR_FILENO);
  std::fprintf(stderr, "%s[%d/%d %s] %s%s", tty ? "\r\033[K" : "", v.Pos, v.Max, pct.toUtf8().constData(),
               v.Text.toUtf8().constData(), tty ? "" : "\n");
  // Flushed because a terminal line has no newline to push it out, so the step appears at once.
  std::fflush(stderr);
}

// The jobs of a connected meter, reporting to standard error and stopped by Ctrl-C.
struct Meter {
  // The jobs are built on *session; members are destroyed in reverse order, so jobs goes before
  // the session it uses.
  std::unique_ptr<TDlmsSession> session;
  std::unique_ptr<TMeterJobs> jobs;
};

std::unique_ptr<Meter> Connect(const ConnectionOptions& o) {
  auto m = std::make_unique<Meter>();
  // Opened with the association, since every job here talks to the meter.
  m->session = OpenSession(o, true);
  m->jobs = std::make_unique<TMeterJobs>(*m->session);
  // The jobs poll this between requests, so Ctrl-C stops a pass without cutting a request in half.
  m->jobs->Cancelled = [] { return Interrupted(); };
  m->jobs->OnReadStep = [](const TProgressBar::TView& v) { ShowStep(v); };
  return m;
}

// A read with items whose value could not be read is partial: each such item is listed on standard error
// with its path and error. Without --allow-partial the command fails with nothing kept.
void CheckPartial(const TMeterJobs::TRead& read, bool allowPartial) {
  // A complete read passes silently.
  if (read.Failed.empty()) return;
  // Keeps the terminal readable: 25 failures print 20 lines, then "... and 5 more".
  constexpr size_t kShownAtMost = 20;
  for (size_t i = 0; i < read.Failed.size() && i < kShownAtMost; ++i)
    std::fprintf(stderr, "qorv-cli: %s: %s\n", read.Failed[i].Path.toUtf8().constData(),
                 Shown(read.Failed[i].Error).c_str());
  if (read.Failed.size() > kShownAtMost)
    std::fprintf(stderr, "qorv-cli: ... and %zu more\n", read.Failed.size() - kShownAtMost);
  // Thrown before any store or save, so a partial read without the flag leaves neither file nor
  // record.
  if (!allowPartial)
    throw TLocalException::Plain(std::to_string(read.Failed.size()) +
                                 " item(s) could not be read: nothing was saved (--allow-partial keeps a partial read)");
}

// The job's answer to a wrong --items path is a usage error.
template <typename F> auto Job(F&& f) {
  try {
    return f();
  } catch (const TMeterJobs::TUnknownItems& e) {
    throw UsageError(e.what());
  }
}

std::unique_ptr<TdmParam> OpenDb() {
  // Settings are loaded afresh on each call, so only commands that store or list open the
  // database.
  TDbSettings settings = TDbSettings::Load();
  return OpenParamsDatabase(settings);
}

void CheckFileArg(const std::vector<std::string>& args, const char* usage) {
  // Called after all Take* calls, so every known option is already removed; a leftover word such
  // as "--foo" is refused here rather than taken as the file name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') throw UsageError(usage);
}

int ReadConfig(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    // Flags are taken before the connection, so a usage mistake fails before any frame is sent.
    const bool store = TakeFlag(args, "--store");
    const bool allowPartial = TakeFlag(args, "--allow-partial");
    const bool json = TakeJson(args);
    const QStringList items = Items(TakeValue(args, "--items"));
    CheckFileArg(args, "usage: read-config FILE.vux [--items PATH,...] [--store] [--allow-partial]");
    const QString path = QString::fromStdString(args[0]);
    auto m = Connect(o);
    const TMeterJobs::TRead read = Job([&] { return m->jobs->ReadConfig(items); });
    // Ends the progress line that ShowStep kept rewriting, so later messages start on a fresh
    // line.
    std::fputc('\n', stderr);
    CheckPartial(read, allowPartial);
    // The meter link is closed before the database and file work, which need no meter; m stays
    // alive, so its type and number are still read below.
    m->session->Disconnect();
    // The file comes after the record, so a store that fails or is cut short leaves no file behind.
    QJsonValue record;
    if (store) {
      // A read that is not whole is not put in the database, but the file below is still written.
      if (!read.Whole) {
        std::fprintf(stderr, "a partial configuration is not stored in the database\n");
      } else {
        auto db = OpenDb();
        TConfigDb cdb(*db);
        const long long id = static_cast<long long>(m->jobs->StoreConfig(cdb, read));
        // Stays a JSON null when nothing was stored, so "stored" is null in the --json output.
        record = id;
        std::fprintf(stderr, "stored as record %lld\n", id);
      }
    }
    SaveConfigFile(path, read.Doc.documentElement());
    std::fprintf(stderr, "configuration of %s %s saved to %s\n", Shown(m->session->MeterType()).c_str(),
                 Shown(m->session->MeterNum()).c_str(), args[0].c_str());
    // The JSON object goes to standard output; progress and messages went to standard error, so
    // the two never mix.
    if (json)
      PrintJson(QJsonObject{{"file", path}, {"type", m->session->MeterType()}, {"number", m->session->MeterNum()},
                            {"whole", read.Whole}, {"stored", record}, {"failed", FailedJson(read)}});
    return 0;
  });
}

int WriteConfig(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    const bool dryRun = TakeFlag(args, "--dry-run");
    const bool force = TakeFlag(args, "--force");
    const bool json = TakeJson(args);
    CheckFileArg(args, "usage: write-config FILE.vux [--dry-run] [--force]");
    QDomDocument file = LoadConfigFile(QString::fromStdString(args[0]));
    // Checked before connecting, so a wrong file costs no link time.
    QDomElement fileConf = ConfigurationOf(file);
    if (fileConf.isNull())
      throw TLocalException::Plain(args[0] + " is not a configuration file: its root <" +
                                   Shown(file.documentElement().tagName()) + "> holds no configuration; nothing was written");
    // Works on the loaded document only, before the comparison; this command never writes the file
    // back.
    ClearPrivateValues(fileConf);
    auto m = Connect(o);
    int listed = 0;
    QJsonArray changes, skipped;
    // Called for each value that differs. listed counts calls in both modes, but it is read only
    // for the text "nothing differs". In text mode two lines are printed, e.g. "P
    // 1.0.0.0.0.255:1:2 = 5 (...)" and then "Caption: 4 -> 5".
    m->jobs->OnWrite = [&](const QString& path, const QDomElement& node, const TItemAddress& a, const QString& hex) {
      ++listed;
      // now is the file's value, to be written; was (the Val attribute) is the meter's, as read
      // for the comparison.
      const QString now = CurrentValue(node).value_or(QString());
      const QString was = node.attribute(QStringLiteral("Val"));
      if (json) {
        changes.append(QJsonObject{{"path", path}, {"ln", QString::fromStdString(a.ToString())}, {"class", a.Class_id},
                                   {"attribute", a.Method_id}, {"caption", ElementText(node)},
                                   {"from", StoredJson(was)}, {"fromText", ValueInWords(node, was)},
                                   {"to", StoredJson(now)}, {"toText", ValueInWords(node, now)}, {"raw", hex}});
        // With --json nothing is printed per change: everything goes into the one object at the
        // end.
        return;
      }
      std::printf("%s %s:%d:%d = %s (%s)\n", path.toUtf8().constData(), a.ToString().c_str(), a.Class_id, a.Method_id,
                  Shown(now).c_str(), hex.toUtf8().constData());
      // The change as a person reads it: caption, the meter's value and the file's, in words.
      std::printf("    %s: %s -> %s\n", Shown(ElementText(node)).c_str(),
                  Shown(ValueInWords(node, node.attribute(QStringLiteral("Val")))).c_str(),
                  Shown(ValueInWords(node, now)).c_str());
    };
    // Items the client may not change; these add to w.Skipped and do not affect the exit status.
    m->jobs->OnSkipped = [&](const QString& path, const QDomElement& node, const std::string& why) {
      if (json) {
        skipped.append(QJsonObject{{"path", path}, {"caption", ElementText(node)}, {"why", QString::fromStdString(why)}});
        return;
      }
      std::printf("%s (%s): not written, %s\n", path.toUtf8().constData(), Shown(ElementText(node)).c_str(), why.c_str());
    };
    // One plain line per step, never rewritten, unlike ShowStep.
    m->jobs->OnWriteStep = [](const QString& p, const QString& pct) {
      std::fprintf(stderr, "[%s] %s\n", pct.toUtf8().constData(), p.toUtf8().constData());
    };
    std::fprintf(stderr, "reading the meter's configuration to compare\n");
    TMeterJobs::TWrite w;
    try {
      w = m->jobs->WriteConfig(fileConf, dryRun, force);
    } catch (...) {
      m->session->Disconnect();
      throw;
    }
    m->session->Disconnect();
    std::fprintf(stderr, "%s: %d value(s)%s, %d failed, %d change(s) not allowed for this client\n",
                 dryRun ? "dry run" : "written", w.Written, dryRun ? " would be written" : "", w.Failed, w.Skipped);
    if (json)
      PrintJson(QJsonObject{{"dryRun", dryRun}, {"written", w.Written}, {"failed", w.Failed}, {"notAllowed", w.Skipped},
                            {"changes", changes}, {"skipped", skipped}});
    else if (listed == 0)
      std::printf("nothing differs\n");
    // Exit 1 only when some write failed; a dry run or only disallowed changes still give 0.
    return w.Failed == 0 ? 0 : 1;
  });
}

int ReadData(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    const bool store = TakeFlag(args, "--store");
    const bool allowPartial = TakeFlag(args, "--allow-partial");
    const QStringList items = Items(TakeValue(args, "--items"));
    const bool json = TakeJson(args);
    // Every option is removed before CheckFileArg, whatever order they were typed in.
    const std::string from = TakeValue(args, "--from"), to = TakeValue(args, "--to");
    CheckFileArg(args, "usage: read-data FILE.vxq [--from DATE --to DATE] [--items PATH,...] [--store] [--allow-partial]");
    // E.g. --from alone is a usage error; with neither, both dates stay null QDates and go to
    // ReadData as they are.
    if (from.empty() != to.empty()) throw UsageError("--from and --to go together");
    QDate dFrom, dTo;
    if (!from.empty()) {
      dFrom = QDate::fromString(QString::fromStdString(from), Qt::ISODate);
      dTo = QDate::fromString(QString::fromStdString(to), Qt::ISODate);
      // Only ISO YYYY-MM-DD parses, and an impossible day of a month is refused too.
      if (!dFrom.isValid() || !dTo.isValid()) throw UsageError("dates are YYYY-MM-DD");
      // Equal dates pass: a one-day period.
      if (dFrom > dTo) throw UsageError("--from is after --to");
    }
    auto m = Connect(o);
    const TMeterJobs::TRead read = Job([&] { return m->jobs->ReadData(items, dFrom, dTo); });
    std::fputc('\n', stderr);
    CheckPartial(read, allowPartial);
    // Taken before the link closes, for the "(partial)" note and the JSON "partial" field.
    const int failed = int(read.Failed.size());
    m->session->Disconnect();
    // The file comes after the records, so a store that fails or is cut short leaves no file behind.
    int rows = 0;
    // Unlike read-config, a partial data read (allowed by --allow-partial) is still stored.
    if (store) {
      auto db = OpenDb();
      TConfigDb cdb(*db);
      rows = m->jobs->StoreData(cdb, read);
      std::fprintf(stderr, "stored %d record(s)\n", rows);
    }
    SaveConfigFile(QString::fromStdString(args[0]), read.Tree);
    std::fprintf(stderr, "data saved to %s%s\n", args[0].c_str(), failed ? " (partial)" : "");
    if (json)
      PrintJson(QJsonObject{{"file", QString::fromStdString(args[0])}, {"type", m->session->MeterType()},
                            {"number", m->session->MeterNum()}, {"partial", failed > 0}, {"stored", rows},
                            {"failed", FailedJson(read)}});
    // A partial read kept with --allow-partial still exits 0; "partial" in the JSON tells it
    // apart.
    return 0;
  });
}

// Whether anything below (or at) e holds a value, an error or an address: choice lists and texts are left out.
bool HoldsData(const QDomElement& e) {
  // Recursive: an element is kept if it or any descendant carries one of these four attributes.
  if (e.hasAttribute(QStringLiteral("Val")) || e.hasAttribute(QStringLiteral("NewVal")) ||
      e.hasAttribute(QStringLiteral("Error")) || e.hasAttribute(QStringLiteral("OBIS")))
    return true;
  for (const QDomElement& c : xml::Children(e))
    if (HoldsData(c)) return true;
  return false;
}

// A stored value as a person reads it: the item's choice, the language's decimal separator, the unit kept with it.
QString InWords(const QDomElement& e, const QString& value) { return ValueInWords(e, value); }

void PrintTree(const QDomElement& e, int depth) {
  // Indented two spaces per level: depth 2 gives four spaces.
  const QString caption = ElementText(e, true);
  QString line = QString(depth * 2, QLatin1Char(' ')) + caption;
  if (auto v = CurrentValue(e)) {
    line += QStringLiteral(": ") + InWords(e, *v);
    // The Val attribute holds the value before the change, while CurrentValue gives the current
    // one.
    if (IsChanged(e)) line += QStringLiteral(" (was ") + InWords(e, e.attribute(QStringLiteral("Val"))) + QLatin1Char(')');
  }
  if (e.hasAttribute(QStringLiteral("Error"))) line += QStringLiteral("  [") + e.attribute(QStringLiteral("Error")) + QLatin1Char(']');
  // Escaped as a whole line, because captions, values and errors come from the file.
  std::printf("%s\n", Shown(line).c_str());
  for (const QDomElement& c : xml::Children(e))
    if (!HasAttr(c, xaInVisible) && HoldsData(c)) PrintTree(c, depth + 1);
}

// The same tree as JSON: caption, value (a number when it is one), unit, text, the value before a change, error.
QJsonObject TreeJson(const QDomElement& e) {
  QJsonObject o{{"caption", ElementText(e, true)}};
  if (auto v = CurrentValue(e)) {
    o.insert("value", StoredJson(*v));
    // "unit" is null rather than absent when the item has none, so every valued node has the key.
    o.insert("unit", e.hasAttribute(QStringLiteral("ValUnit")) ? QJsonValue(e.attribute(QStringLiteral("ValUnit"))) : QJsonValue());
    o.insert("text", InWords(e, *v));
    if (e.hasAttribute(QStringLiteral("raw"))) o.insert("raw", e.attribute(QStringLiteral("raw")));
    if (IsChanged(e)) o.insert("was", StoredJson(e.attribute(QStringLiteral("Val"))));
  }
  if (e.hasAttribute(QStringLiteral("Error"))) o.insert("error", e.attribute(QStringLiteral("Error")));
  QJsonArray children;
  for (const QDomElement& c : xml::Children(e))
    if (!HasAttr(c, xaInVisible) && HoldsData(c)) children.append(TreeJson(c));
  // A leaf has no "children" key at all, not an empty array.
  if (!children.isEmpty()) o.insert("children", children);
  return o;
}

int Show(std::vector<std::string> args) {
  return RunLocalCommand([&] {
    const bool json = TakeJson(args);
    std::string lang = TakeValue(args, "--lang");
    // Without --lang, the current language is used, or "en" when none is set.
    if (lang.empty()) lang = CurrentLanguage().isEmpty() ? "en" : CurrentLanguage().toStdString();
    // The language is checked before the file argument, so a bad --lang is reported even when the
    // file is also wrong.
    if (LanguageIndex(QString::fromStdString(lang)) < 0) throw UsageError("--lang is en, ru, ua (or uk) or pl");
    CheckFileArg(args, "usage: show FILE.vux|FILE.vxq [--lang en|ru|ua|uk|pl]");
    // Set before loading and printing, since ElementText and ValueInWords render captions and
    // choices in it.
    SetCurrentLanguage(QString::fromStdString(lang));
    QDomDocument doc = LoadConfigFile(QString::fromStdString(args[0]));
    if (json)
      PrintJson(TreeJson(doc.documentElement()));
    else
      PrintTree(doc.documentElement(), 0);
    return 0;
  });
}

int Stored(std::vector<std::string> args) {
  return RunLocalCommand([&] {
    const bool json = TakeJson(args);
    // --json is taken first, so "stored --json 5" and "stored 5 --json" both leave one word.
    if (args.size() > 1) throw UsageError("usage: stored [NUMBER]");
    auto db = OpenDb();
    TConfigDb cdb(*db);
    // With no argument a null QString is passed, which lists every record.
    const auto rows = cdb.List(args.empty() ? QString() : QString::fromStdString(args[0]));
    QJsonArray list;
    for (const TStoredRecord& r : rows) {
      // Any data type other than these two is shown as "other".
      const char* kind = r.DataType == kDataTypeReading ? "reading" : r.DataType == kDataTypeConfig ? "configuration" : "other";
      if (json)
        list.append(QJsonObject{{"id", static_cast<qint64>(r.Id)}, {"kind", kind}, {"number", r.SerialNum},
                                {"code", r.Code}, {"name", r.Name}});
      else
        std::printf("%6lld  %-13s  %-16s  %-25s  %s\n", static_cast<long long>(r.Id), kind, Shown(r.SerialNum).c_str(),
                    Shown(r.Code).c_str(), Shown(r.Name).c_str());
    }
    if (json)
      PrintJson(list);
    else if (rows.empty())
      std::printf("nothing stored\n");
    return 0;
  });
}

// The help text's second line is indented to sit under the descriptions of the other commands.
QORV_CLI_COMMAND("read-config",
                 "read-config FILE.vux [--items PATH,...] [--store]\n"
                 "                                      read the configuration (or the chosen pages) into a file",
                 ReadConfig);
QORV_CLI_COMMAND("write-config",
                 "write-config FILE.vux [--dry-run] [--force]\n"
                 "                                      write the values of the file that differ from the meter\n"
                 "                                      (--force: also a file read from another meter)",
                 WriteConfig);
QORV_CLI_COMMAND("read-data",
                 "read-data FILE.vxq [--from DATE --to DATE] [--items PATH,...] [--store]\n"
                 "                                      read meter data (logs and profiles of the period)",
                 ReadData);
QORV_CLI_COMMAND("show", "show FILE.vux|FILE.vxq [--lang en|ru|ua|uk|pl]\n"
                         "                                      print a stored tree with captions and values",
                 Show);
QORV_CLI_COMMAND("stored", "stored [NUMBER]                     what the database holds (of one meter)", Stored);

} // namespace
} // namespace qorv::cli
