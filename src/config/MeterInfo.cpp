/*
 * Turns the MeterInfo and MeterState elements of a read into page texts, state lines and command
 * flags, writes the alarm registers through a DLMS session, and reads the computer's host, user,
 * processor and memory. AddLines walks the state element recursively and appends "&"-separated
 * paths, which StateTree then folds into nodes, sharing a node between equal sibling texts. Every
 * shown value passes through Val's length cap and, for plain items, ItemValueText's decoding.
 * MemoryFromMeminfo parses /proc/meminfo text and ReadSystemInfo combines it with Qt's system
 * information.
 */
#include "config/MeterInfo.h"

#include <QFile>
#include <algorithm>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "base/Xml.h"
#include "cosem/DlmsObject.h"
#include "cosem/Text8.h"
#include "cosem/Vux.h"
#include "description/Description.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

const QString kVal = QStringLiteral("Val");
const QString kType = QStringLiteral("TYPE");
const QString kAmp = QStringLiteral("&");

// The longest text a state line takes from a value (a meter's string is at most a few hundred octets).
constexpr int kMaxValueText = 512;
// How deep GR groups may nest, and how many lines a state tree may have: bounds against a malformed tree.
constexpr int kMaxDepth = 16;
constexpr int kMaxLines = 4096;

// Every value is capped here, so all later decoding works on bounded text.
QString Val(const QDomElement& e) { return e.attribute(kVal).left(kMaxValueText); }

bool Addressed(const QDomElement& e) { return e.hasAttribute(QStringLiteral("OBIS")); }

// An unsigned number of a value text (decimal, as the read stores integers).
std::optional<quint64> Unsigned(const QString& v) {
  // Unsigned decimal is tried first, then signed, so "-1" becomes its two's complement
  // 0xFFFFFFFFFFFFFFFF instead of failing.
  bool ok = false;
  const quint64 n = v.trimmed().toULongLong(&ok, 10);
  if (ok) return n;
  const qint64 s = v.trimmed().toLongLong(&ok, 10);
  if (ok) return quint64(s);
  return std::nullopt;
}

// The octets of an even-length hex text, nullopt when it is not one.
std::optional<Bytes> HexBytes(const QString& text) {
  const QString t = text.trimmed();
  // Empty or odd-length text is rejected before parsing, so "ABC" gives nullopt rather than
  // partial octets.
  if (t.isEmpty() || t.size() % 2 != 0) return std::nullopt;
  Bytes b;
  if (!TryParseHex(t.toStdString(), b)) return std::nullopt;
  return b;
}

// A text the meter sent as characters: zero bytes at its end dropped.
QString Chars(QString text) {
  while (text.endsWith(QChar(0))) text.chop(1);
  return text;
}

// An Error attribute replaces the value. Type "string" decodes hex to characters, type "IP" takes
// a 32-bit number or four hex octets, and any other type only loses trailing zero characters. An
// empty result shows "0", and ValUnit follows after a space.
QString ItemValueText(const QDomElement& e) {
  if (e.hasAttribute(QStringLiteral("Error"))) return e.attribute(QStringLiteral("Error")).left(kMaxValueText);
  QString v = Val(e);
  const QString type = e.attribute(kType);
  if (type == QLatin1String("string")) {
    v = HexToChars(v);
  } else if (type == QLatin1String("IP")) {
    if (const auto n = Unsigned(v); n && *n <= 0xFFFFFFFFull)
      v = QStringLiteral("%1.%2.%3.%4").arg((*n >> 24) & 0xFF).arg((*n >> 16) & 0xFF).arg((*n >> 8) & 0xFF).arg(*n & 0xFF);
    else if (const auto b = HexBytes(v); b && b->size() == 4)
      v = QStringLiteral("%1.%2.%3.%4").arg((*b)[0]).arg((*b)[1]).arg((*b)[2]).arg((*b)[3]);
  } else {
    v = Chars(v);
  }
  if (v.isEmpty()) v = QStringLiteral("0");
  const QString unit = e.attribute(QStringLiteral("ValUnit"));
  if (!unit.isEmpty()) v += QLatin1Char(' ') + unit;
  return v;
}

// "%s: %s" with a part separator in a text kept out of the path.
QString Pair(const QString& a, const QString& b) { return a + QStringLiteral(": ") + b; }
// "&" separates path parts, so it becomes "+" inside a text; otherwise StateTree would split one
// text into extra nodes.
QString Part(QString t) { return t.replace(kAmp, QStringLiteral("+")); }

// An element without OBIS is only a group: it is descended into when TYPE is GR and depth is below
// kMaxDepth, and skipped otherwise. The kMaxLines check runs before each item at every level, so
// the whole tree stays within the cap.
void AddLines(const QDomElement& parent, const QString& prefix, int depth, QStringList& out) {
  for (const QDomElement& item : xml::Children(parent)) {
    if (out.size() >= kMaxLines) return;
    const QString text = Part(ElementText(item));
    if (!Addressed(item)) {
      if (item.attribute(kType) == QLatin1String("GR") && depth < kMaxDepth)
        AddLines(item, prefix + text + kAmp, depth + 1, out);
      continue;
    }
    const QDomElement collection = xml::Child(item, QStringLiteral("collection"));
    // Each child of a collection names a bit, and a line is added for each set bit: with value 5
    // and bits 0, 1 and 2, only bits 0 and 2 give lines. An unreadable bit attribute counts as bit
    // 32.
    if (!collection.isNull()) {
      const auto value = Unsigned(Val(item));
      for (const QDomElement& c : xml::Children(collection)) {
        bool ok = false;
        int bit = c.attribute(QStringLiteral("bit")).toInt(&ok);
        if (!ok) bit = 32;
        // A bit beyond the value's 64 bits is never set.
        if (value && bit >= 0 && bit < 64 && ((*value >> bit) & 1u)) out << prefix + text + kAmp + Part(ElementText(c));
      }
      continue;
    }
    // A cdt item gives a heading line of its own, then one line per child with that child's value
    // under it.
    if (item.hasAttribute(QStringLiteral("cdt"))) {
      out << prefix + text;
      for (const QDomElement& c : xml::Children(item))
        out << prefix + text + kAmp + Part(Pair(ElementText(c), ItemValueText(c)));
      continue;
    }
    const QString type = item.attribute(kType);
    // The value is an index into the children. With Val "1" and three children the second child's
    // text is shown; an index out of range shows the raw value.
    if (type == QLatin1String("LIST")) {
      const auto n = Unsigned(Val(item));
      const std::vector<QDomElement> children = xml::Children(item);
      const QString shown = n && *n < children.size() ? ElementText(children[size_t(*n)]) : Val(item);
      out << prefix + Part(Pair(ElementText(item), shown));
      continue;
    }
    // raw is preferred over Val and decoded as one whole DLMS value. A failed decode leaves data
    // null, so each child still gets a line, with an empty value. A child's id selects an element
    // of the decoded list.
    if (type == QLatin1String("custom")) {
      const QString v = item.attribute(QStringLiteral("raw"), Val(item));
      if (v.isEmpty()) continue;
      PVuxData data;
      if (const auto b = HexBytes(v)) try {
          data = TDlmsComplex::DecodeExact(*b);
        } catch (const std::exception&) {
          data = nullptr;
        }
      for (const QDomElement& c : xml::Children(item)) {
        bool ok = false;
        const int id = c.attribute(QStringLiteral("id")).toInt(&ok);
        if (!ok || id < 0) continue;
        QString shown;
        if (data && id < data->Count())
          if (PVuxData m = data->GetList(id)) shown = m->Val().toString().left(kMaxValueText);
        out << prefix + Part(Pair(ElementText(c), shown));
      }
      continue;
    }
    out << prefix + Part(Pair(ElementText(item), ItemValueText(item)));
  }
}

} // namespace

// Text that is not even-length hex comes back as given; decoded octets stop at the first zero
// octet.
QString HexToChars(const QString& hex) {
  const auto b = HexBytes(hex);
  if (!b) return hex;
  std::string octets(b->begin(), b->end());
  if (const size_t zero = octets.find('\0'); zero != std::string::npos) octets.resize(zero);
  return FromWin1251(octets);
}

QString ProtocolVersionText(const QString& value) {
  const auto n = Unsigned(value);
  if (!n || *n > 0xFFFF) return {};
  // 0x0301 (769) gives 1 / 100 + 3 = "3.01".
  return QString::number(double(*n & 0xFF) / 100.0 + double(*n >> 8), 'f', 2);
}

QString SoftChecksumText(const QString& value) {
  // Values of at most 8 characters are kept. "4294967295" gives "FFFFFFFF", and "123456789" gives
  // 0x75BCD15, zero-padded to "075BCD15".
  if (value.size() <= 8) return value;
  bool ok = false;
  const quint64 n = value.toULongLong(&ok, 10);
  if (ok && n <= 0xFFFFFFFFull) return QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper();
  return value.left(8);
}

TMeterInfoTexts MeterInfoTexts(const QDomElement& meterInfo) {
  TMeterInfoTexts t;
  if (meterInfo.isNull()) return t;
  t.Caption = ElementText(meterInfo);
  auto item = [&](const char* name) { return xml::Child(meterInfo, QLatin1String(name)); };
  // An element counts only when present with a non-empty value; Protocol, Checksum and Firmware
  // otherwise stay nullopt, which hides them.
  auto has = [](const QDomElement& e) { return !e.isNull() && !Val(e).isEmpty(); };
  // The family's identification strings come as octet strings: their characters are shown.
  t.Soft = HexToChars(Val(item("SoftInfo")));
  if (const QDomElement p = item("Protocol"); has(p)) {
    const QString text = ProtocolVersionText(Val(p));
    // A value that is no 16-bit number is shown raw.
    t.Protocol = text.isEmpty() ? Val(p) : text;
  }
  if (const QDomElement cs = item("SoftCS"); has(cs)) t.Checksum = SoftChecksumText(Val(cs));
  t.Number = Chars(Val(item("ActualNum")));
  const QDomElement type = item("MeterType");
  // The type is decoded from hex only when the element's OBIS attribute ends with "octet-string".
  t.Type = type.attribute(QStringLiteral("OBIS")).endsWith(QLatin1String("octet-string")) ? HexToChars(Val(type))
                                                                                          : Chars(Val(type));
  if (const QDomElement fw = item("ActiveFirmwareVersion"); has(fw)) t.Firmware = HexToChars(Val(fw));
  return t;
}

QStringList StateLines(const QDomElement& meterState) {
  QStringList out;
  if (!meterState.isNull()) AddLines(meterState, QString(), 0, out);
  return out;
}

// Lines "A&B" and "A&C" give one node A with children B and C. The pointer into Children is taken
// after any push_back at that level, and later pushes go into deeper vectors only.
TStateNode StateTree(const QStringList& lines) {
  TStateNode root;
  for (const QString& line : lines) {
    TStateNode* node = &root;
    for (const QString& part : line.split(kAmp)) {
      auto it = std::find_if(node->Children.begin(), node->Children.end(),
                             [&](const TStateNode& n) { return n.Text == part; });
      if (it == node->Children.end()) {
        node->Children.push_back({part, {}});
        it = node->Children.end() - 1;
      }
      node = &*it;
    }
  }
  return root;
}

TMeterInfoCommands MeterInfoCommands(const QDomElement& meterInfo) {
  TMeterInfoCommands c;
  const QDomElement state = xml::Child(meterInfo, QStringLiteral("MeterState"));
  // Each command flag comes from the mere presence of its child element under MeterState.
  c.ClearMagnet = !xml::Child(state, QStringLiteral("cMagnet")).isNull();
  c.ClearRadio = !xml::Child(state, QStringLiteral("cRadio")).isNull();
  const QDomElement alarm = xml::Child(state, QStringLiteral("AlarmRegister1"));
  c.ClearAlarm = !alarm.isNull();
  if (c.ClearAlarm) {
    c.ClearAlarmCaption = ElementText(xml::Child(alarm, QStringLiteral("Clear")));
    c.ClearAlarmConfirm = ElementText(xml::Child(alarm, QStringLiteral("ClearConfirm")));
    // A missing or non-numeric access attribute reads as 0, so the register then counts as not
    // writable.
    c.AlarmWritable = alarm.attribute(QStringLiteral("access")).toInt() == 3;
  }
  return c;
}

void ClearAlarmRegister(TDlmsSession& session) {
  // Attribute 2's new value is set and then written; a non-zero result throws with its code, so
  // the descriptor is never written after a refused register write.
  auto write = [&](const char* ln, const Bytes& value) {
    auto o = session.MeterObject(1, ln);
    o->GetAttributes(2)->NewData = value;
    if (const int rc = o->setRequest(nullptr, false, 2, {}); rc != 0)
      throw TLocalException::Plain(std::string("Writing ") + ln + " failed", std::to_string(rc));
  };
  write("0.0.97.98.0.255", Bytes{0x06, 0x00, 0x00, 0x00, 0x00});
  // The descriptor is written only when the association's object list contains it.
  if (session.AssociationObjects().count("0.0.97.98.20.255"))
    write("0.0.97.98.20.255", Bytes{0x06, 0xFF, 0xFF, 0xFF, 0xFF});
}

bool MemoryFromMeminfo(const QByteArray& meminfo, TSystemInfo& info) {
  std::optional<quint64> total, available;
  for (const QByteArray& line : meminfo.split('\n')) {
    const QList<QByteArray> w = line.simplified().split(' ');
    if (w.size() < 2) continue;
    bool ok = false;
    const quint64 kb = w[1].toULongLong(&ok);
    // Lines whose kB value is above 2^50 are skipped, so the * 1024 below cannot overflow 64 bits.
    if (!ok || kb > (quint64(1) << 50)) continue;
    if (w[0] == "MemTotal:") total = kb * 1024;
    else if (w[0] == "MemAvailable:") available = kb * 1024;
  }
  if (!total || !available || *total == 0) return false;
  info.TotalMemory = *total;
  // Free memory is clamped to the total so the load stays within 0..100. With a total of 8000000
  // kB and 2000000 kB available, the load is 75.
  info.FreeMemory = std::min(*available, *total);
  info.MemoryLoad = int((100 * (info.TotalMemory - info.FreeMemory)) / info.TotalMemory);
  return true;
}

QString ProcessorText(const QString& architecture) {
  if (architecture == QLatin1String("x86_64")) return QStringLiteral("x8664");
  if (architecture == QLatin1String("i386") || architecture == QLatin1String("i686")) return QStringLiteral("x586");
  return architecture;
}

QString MegabytesText(quint64 bytes) {
  return QString::asprintf("%0.0f ", double(bytes) / (1024.0 * 1024.0)) + QStringLiteral("Мбайт");
}

TSystemInfo ReadSystemInfo() {
  TSystemInfo info;
  info.Computer = QSysInfo::machineHostName();
  // User stays empty when the effective user has no passwd entry.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) info.User = QString::fromLocal8Bit(pw->pw_name);
  info.Processor = ProcessorText(QSysInfo::currentCpuArchitecture());
  QFile f(QStringLiteral("/proc/meminfo"));
  // At most 64 KiB is read. When the file cannot be opened or parsed, the memory fields keep their
  // zero defaults.
  if (f.open(QIODevice::ReadOnly)) MemoryFromMeminfo(f.read(64 * 1024), info);
  return info;
}

} // namespace qorv
