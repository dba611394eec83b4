/*
 * Runs reading and writing jobs against a connected meter through one TDlmsPasses that is fed by a
 * session pass meter. A read copies the offered description, selects the requested items (or all
 * of them) and prunes the rest. It then runs the reading pass and gathers the elements left with
 * an Error. The result gets the meter's envelope and can be saved to TConfigDb. A write first
 * reads the meter's whole configuration, lays the file's values over it and marks the changes.
 * WriteTree then encodes every value in a dry run before the real pass sends anything. The
 * Cancelled handler is shared with the passes through the lambda set in the constructor.
 */
#include "config/Jobs.h"

#include <QDateTime>
#include <QRegularExpression>
#include <functional>

#include "base/Errors.h"
#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/ConfigEngine.h"
#include "config/DlmsPasses.h"
#include "config/SessionMeter.h"
#include "config/StoredConfig.h"
#include "cosem/Clock.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/ValueItem.h"
#include "description/Values.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

// The value of the file element to put into the meter's tree: its pending value, else its value.
void TakeFileValues(const QDomElement& fileRoot, QDomElement meterRoot) {
  // File and meter children are paired by tag name. A file child with no counterpart is skipped
  // together with its subtree.
  std::function<void(const QDomElement&, QDomElement)> walk = [&](const QDomElement& f, QDomElement mt) {
    for (const QDomElement& fc : xml::Children(f)) {
      QDomElement mc = xml::Child(mt, fc.tagName());
      if (mc.isNull()) continue;
      if (IsSecretElement(mc)) continue; // never in a file; nothing to compare
      // Only a non-empty value that differs from the meter's Val becomes a new value, so equal
      // values are left alone.
      if (auto v = CurrentValue(fc); v && !v->isEmpty() && v != xml::Attr(mc, QStringLiteral("Val"))) SetNewValue(mc, v);
      walk(fc, mc);
    }
  };
  walk(fileRoot, meterRoot);
}

QString RecordName(const QDomElement& e, bool partial) {
  const QString name = e.attribute(QStringLiteral("en"));
  return partial ? name + QStringLiteral(" (partial)") : name;
}

// Counts the element itself and every descendant that carries an Error attribute.
int CountErrors(const QDomElement& e) {
  int n = e.hasAttribute(QStringLiteral("Error")) ? 1 : 0;
  for (const QDomElement& c : xml::Children(e)) n += CountErrors(c);
  return n;
}

// "no such item" with the valid paths where the first wrong one left the tree: the items under its longest
// existing prefix (all top items when none exists), so a mistyped step shows its siblings.
std::string UnknownItemsMessage(const QDomElement& root, const QStringList& missing) {
  // Only the first missing path is used to find the listed siblings; the message still names every
  // missing path.
  QString path = missing.front();
  QDomElement at = root;
  QString prefix;
  // Steps split at '.' or '/'. With "A.Bx", where A exists and Bx does not, the prefix is A's path
  // and A's page items are listed.
  for (const QString& step : path.split(QRegularExpression(QStringLiteral("[./]")), Qt::SkipEmptyParts)) {
    QDomElement next = xml::Child(at, step);
    // A step that reaches an element that is not a page item stops the descent as if it were
    // missing.
    if (next.isNull() || !IsPageItem(next)) break;
    at = next;
    prefix = PathOf(root, at);
  }
  QStringList valid;
  for (const QDomElement& c : xml::Children(at))
    if (IsPageItem(c)) valid << PathOf(root, c);
  QString text = QStringLiteral("no such item: ") + missing.join(QStringLiteral(", "));
  // When the stopping point has no page items, only the missing names are reported.
  if (valid.isEmpty()) return text.toStdString();
  text += prefix.isEmpty() ? QStringLiteral("; the items are:") : QStringLiteral("; the items under %1 are:").arg(prefix);
  for (const QString& v : valid) text += QStringLiteral("\n  ") + v;
  return text.toStdString();
}

} // namespace

TMeterJobs::TMeterJobs(TDlmsSession& session)
    : FSession(session), FPass(std::make_unique<TSessionPassMeter>(session)),
      FPasses(std::make_unique<TDlmsPasses>(*FPass)) {
  // The passes ask this object's Cancelled each time, so a handler set later still applies; a null
  // handler never cancels.
  FPasses->Cancelled = [this] { return Cancelled && Cancelled(); };
}

TMeterJobs::~TMeterJobs() = default;

QDomDocument TMeterJobs::Choose(const QDomElement& part, const QStringList& items, bool* whole) {
  // Manufacturer items are offered to the manufacturer's client only.
  QDomDocument doc = ReadOffer(part, QString::number(FSession.UserId()));
  QDomElement root = doc.documentElement();
  if (items.isEmpty()) {
    SetStateDown(root, 3);
  } else {
    const QStringList missing = SelectPaths(root, items);
    // Any unmatched path aborts the job before anything is read.
    if (!missing.isEmpty()) throw TUnknownItems(UnknownItemsMessage(root, missing));
  }
  *whole = xml::AttrInt(root, QStringLiteral("StateIndex"), 1) == 3;
  DeleteUnselected(root);
  return doc;
}

std::string TMeterJobs::Why(const std::string& fallback) {
  // The shown failure is taken even when another text wins, so it is not reported again later.
  // Precedence: the passes' error, then the shown failure, then the fallback.
  const std::string shown = FSession.TakeShownFailure();
  if (!FPasses->LastError().empty()) return FPasses->LastError();
  return shown.empty() ? fallback : shown;
}

void TMeterJobs::ReadTree(QDomElement root, int mask) {
  TProgressBar bar;
  bar.OnRefresh = [this](const TProgressBar::TView& v) {
    if (OnReadStep) OnReadStep(v);
  };
  if (FPasses->RunReadTh(root, mask, bar) == 1) return;
  if (Cancelled && Cancelled()) {
    // On cancel the pending session failure is dropped and replaced by the cancel message.
    FSession.TakeShownFailure();
    throw TLocalException::Plain("cancelled: nothing was saved");
  }
  throw TLocalException::Plain(Why("the read did not complete") + ": nothing was saved");
}

std::vector<TMeterJobs::TFailedItem> TMeterJobs::Failures(QDomElement root) {
  std::vector<TFailedItem> out;
  std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
    if (e.hasAttribute(QStringLiteral("Error")))
      out.push_back({PathOf(root, e), e.attribute(QStringLiteral("Error"))});
    for (const QDomElement& c : xml::Children(e)) walk(c);
  };
  walk(root);
  // Partial holds the number of failed items and is set only when there is at least one.
  if (!out.empty()) root.setAttribute(QStringLiteral("Partial"), int(out.size()));
  return out;
}

namespace {
TConfigEnvelope Envelope(TDlmsSession& s) {
  TConfigEnvelope env;
  env.MeterType = s.MeterType();
  env.MeterSoft = s.MeterSoft();
  env.MeterNum = s.MeterNum();
  env.Now = QDateTime::currentDateTime();
  // MeterTime is filled only when clock attribute 2 reads with 0 and holds data; Now is this
  // machine's time.
  if (s.IsClock()) {
    PDlmsObject clock = s.GetClock();
    if (clock && clock->DevObject()->getRequest(nullptr, false, 2, {}) == 0 && clock->GetAttributes(2)->Data)
      env.MeterTime = TClock(*clock->GetAttributes(2)->Data).DateTime();
  }
  return env;
}
} // namespace

TMeterJobs::TRead TMeterJobs::ReadConfig(const QStringList& items) {
  TRead r;
  QDomDocument conf = Choose(FSession.GetDlmsConfig(), items, &r.Whole);
  ReadTree(conf.documentElement(), 0);
  r.Failed = Failures(conf.documentElement());
  // The file's document: a root holding the configuration element.
  QDomElement root = r.Doc.createElement(QStringLiteral("VuX"));
  r.Doc.appendChild(root);
  MergeConfig(root, conf.documentElement(), 2);
  // After the merge the stored tree is the first child of the new root.
  r.Tree = xml::ChildAt(root, 0);
  SetStateDown(r.Tree, 1);
  SetReadEnvelope(r.Tree, Envelope(FSession));
  return r;
}

QDomDocument TMeterJobs::DataOffer() { return ReadOffer(FSession.GetDlmsRead(), QString::number(FSession.UserId())); }

QString TMeterJobs::DataDateFormat() const { return FPasses->DateFormat; }

TMeterJobs::TRead TMeterJobs::ReadData(const QStringList& items, const QDate& from, const QDate& to,
                                       const std::map<QString, QString>& periods) {
  TRead r;
  r.Doc = Choose(FSession.GetDlmsRead(), items, &r.Whole);
  r.Tree = r.Doc.documentElement();
  // Period of the logs and profiles: the days given, else everything.
  const QString period = from.isValid() && to.isValid()
                             ? QStringLiteral("VBDay=%1..%2;").arg(from.toString(FPasses->DateFormat), to.toString(FPasses->DateFormat))
                             : QStringLiteral("All");
  std::function<void(QDomElement)> setPeriod = [&](QDomElement e) {
    // Only elements with an addon attribute get the common period.
    if (e.hasAttribute(QStringLiteral("addon"))) e.setAttribute(QStringLiteral("For"), period);
    for (QDomElement c : xml::Children(e)) setPeriod(c);
  };
  setPeriod(r.Tree);
  // Per-path periods are applied after the common one and override it. Steps are dotted, the root
  // itself is never changed, and the text is cut to 100 characters.
  for (const auto& [path, text] : periods) {
    QDomElement e = r.Tree;
    for (const QString& step : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) e = xml::Child(e, step);
    if (!e.isNull() && e != r.Tree) e.setAttribute(QStringLiteral("For"), text.left(100));
  }
  ReadTree(r.Tree, 1);
  r.Failed = Failures(r.Tree);
  SetReadEnvelope(r.Tree, Envelope(FSession));
  return r;
}

qint64 TMeterJobs::StoreConfig(TConfigDb& db, const TRead& read) {
  // A read that was not whole is not stored and gives 0. A whole read with failures is still
  // stored under the " (partial)" name.
  if (!read.Whole) return 0;
  const qint64 dev = db.RegisterMeter(FSession.MeterType(), FSession.MeterNum());
  return db.SaveData(dev, kDataTypeConfig, FSession.MeterType(), RecordName(read.Tree, !read.Failed.empty()),
                     ConfigToText(read.Tree));
}

int TMeterJobs::StoreData(TConfigDb& db, const TRead& read, const QVariant& sessionId) {
  const qint64 dev = db.RegisterMeter(FSession.MeterType(), FSession.MeterNum());
  int rows = 0;
  // One record per top child of the tree, each in its own document with the envelope attributes
  // copied from the tree.
  for (const QDomElement& top : xml::Children(read.Tree)) {
    QDomDocument one;
    QDomElement copy = xml::CloneInto(one, top, true);
    one.appendChild(copy);
    for (const char* a : {"State", "MeterType", "MeterSoft", "MeterNUM", "SysTime", "MeterTime"})
      if (read.Tree.hasAttribute(a)) copy.setAttribute(a, read.Tree.attribute(a));
    // Each record is partial when an item of its own failed.
    const int own = CountErrors(copy);
    if (own) copy.setAttribute(QStringLiteral("Partial"), own);
    db.SaveData(dev, kDataTypeReading, FSession.MeterType(), RecordName(read.Tree, own > 0), ConfigToText(copy),
                sessionId);
    ++rows;
  }
  return rows;
}

QString ValueInWords(const QDomElement& item, const QString& value) {
  TValueItem shown = ValueItemOf(item, CurrentLanguageIndex());
  // The element's ValUnit replaces the unit text taken from the description.
  shown.UnitText = item.attribute(QStringLiteral("ValUnit"));
  return StoredValueInWords(value, shown, {CurrentLanguageIndex(), false});
}

QStringList TMeterJobs::OtherMeter(const QDomElement& fileConf) const {
  QStringList out;
  auto differs = [&](const char* attr, const char* what, const QString& here) {
    const QString there = fileConf.attribute(QLatin1String(attr));
    // A difference is reported only when both sides have a value.
    if (!there.isEmpty() && !here.isEmpty() && there != here)
      out << QStringLiteral("%1 %2 (this meter: %3)").arg(QLatin1String(what), there, here);
  };
  differs("MeterNUM", "number", FSession.MeterNum());
  differs("MeterType", "type", FSession.MeterType());
  differs("MeterSoft", "firmware", FSession.MeterSoft());
  return out;
}

TMeterJobs::TWrite TMeterJobs::WriteConfig(const QDomElement& fileConf, bool dryRun, bool force) {
  // With force the mismatch is ignored and the write goes on.
  if (const QStringList other = OtherMeter(fileConf); !other.isEmpty() && !force)
    throw TLocalException::Plain("the file was read from another meter: " + other.join(QStringLiteral(", ")).toStdString() +
                                 "; nothing was written (--force writes it all the same)");
  bool whole = false;
  // What the meter holds now, for comparing.
  QDomDocument current = Choose(FSession.GetDlmsConfig(), {}, &whole);
  QDomElement conf = current.documentElement();
  // The current values are read first so that only real differences are marked. A failed read
  // throws before anything is written.
  ReadTree(conf, 0);
  TakeFileValues(fileConf, conf);
  MarkChanges(conf);
  return WriteTree(conf, 1, dryRun);
}

TMeterJobs::TWrite TMeterJobs::WriteTree(QDomElement conf, int mask, bool dryRun) {
  auto cancelled = [this] { return Cancelled && Cancelled(); };
  if (!dryRun) {
    // Every value is encoded before anything is sent: one the file holds wrongly stops the write with
    // nothing written, rather than after part of the configuration has gone to the meter.
    FPasses->DryRun = true;
    FPasses->OnWrite = nullptr;
    QString item;
    TjProgress check;
    check.OnProgress = [&](const QString& p, const QString&) { item = p; };
    if (FPasses->RunWriteTh(conf, mask, check) != 1) {
      if (cancelled()) throw TLocalException::Plain("cancelled; nothing was written");
      throw TLocalException::Plain("nothing was written: " + item.trimmed().toStdString() + ": " +
                                   Why("the value cannot be written"));
    }
  }
  // A dry-run call skips the check above, and this single pass reports values through OnWrite
  // without sending them.
  FPasses->DryRun = dryRun;
  // The handlers capture this call's locals by reference and are cleared again after the pass.
  FPasses->OnSkipped = [&](const QDomElement& node, const std::string& why) {
    if (OnSkipped) OnSkipped(PathOf(conf, node), node, why);
  };
  FPasses->OnWrite = [&](const QDomElement& node, const TItemAddress& a, const QString& hex) {
    if (OnWrite) OnWrite(PathOf(conf, node), node, a, hex);
  };
  TjProgress progress;
  progress.OnProgress = [this](const QString& p, const QString& pct) {
    if (OnWriteStep) OnWriteStep(p, pct);
  };
  const int r = FPasses->RunWriteTh(conf, mask, progress);
  FPasses->OnWrite = nullptr;
  FPasses->OnSkipped = nullptr;
  // The counts come from the passes' FStat as the run left them.
  TWrite w{FPasses->FStat.Written, FPasses->FStat.Failed, FPasses->FStat.Skipped};
  if (r != 1) {
    // A cancelled write reports how many values had already gone to the meter.
    if (cancelled()) throw TLocalException::Plain("cancelled after " + std::to_string(w.Written) + " writes");
    throw TLocalException::Plain(Why("the write did not complete") + " (" + std::to_string(w.Written) +
                                 " value(s) written before)");
  }
  return w;
}

} // namespace qorv
