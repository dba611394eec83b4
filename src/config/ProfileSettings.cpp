#include "config/ProfileSettings.h"

#include "base/Bytes.h"
#include "cosem/DlmsArray.h"
#include "cosem/TimeOfUse.h"

namespace qorv {

namespace {

// A reader over A-XDR octets that refuses to run past the end.
struct TOctets {
  const Bytes& b;
  size_t at = 0;
  bool Take(size_t n, size_t& from) {
    if (at + n > b.size()) return false;
    from = at;
    at += n;
    return true;
  }
  bool Byte(uint8_t& v) {
    size_t f = 0;
    if (!Take(1, f)) return false;
    v = b[f];
    return true;
  }
  // A length in the one-byte or 0x81/0x82 long form.
  bool Length(size_t& n) {
    uint8_t first = 0;
    if (!Byte(first)) return false;
    if (first < 0x80) {
      n = first;
      return true;
    }
    const int bytes = first & 0x7F;
    if (bytes < 1 || bytes > 2) return false;
    n = 0;
    for (int i = 0; i < bytes; ++i) {
      uint8_t v = 0;
      if (!Byte(v)) return false;
      n = (n << 8) | v;
    }
    return true;
  }
  // Skips one whole value; false when it does not fit.
  bool Skip(int depth = 0) {
    uint8_t tag = 0;
    if (depth > 8 || !Byte(tag)) return false;
    size_t n = 0, f = 0;
    switch (tag) {
    case 0x00: return true;
    case 0x01: case 0x02:
      if (!Length(n)) return false;
      for (size_t i = 0; i < n; ++i)
        if (!Skip(depth + 1)) return false;
      return true;
    case 0x03: case 0x0F: case 0x11: case 0x16: return Take(1, f);
    case 0x10: case 0x12: return Take(2, f);
    case 0x05: case 0x06: case 0x17: return Take(4, f);
    case 0x14: case 0x15: case 0x18: return Take(8, f);
    case 0x04:
      if (!Length(n)) return false;
      return Take((n + 7) / 8, f);
    case 0x09: case 0x0A: case 0x0C:
      if (!Length(n)) return false;
      return Take(n, f);
    case 0x19: return Take(12, f);
    case 0x1A: return Take(5, f);
    case 0x1B: return Take(4, f);
    default: return false;
    }
  }
};

void AppendLength(Bytes& out, size_t n) {
  if (n < 0x80) out.push_back(uint8_t(n));
  else if (n < 0x100) out.insert(out.end(), {0x81, uint8_t(n)});
  else out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
}

bool ReadArrayHeader(const QString& hex, Bytes& b, size_t& count, TOctets& r) {
  if (hex.size() > kProfileStoredMax || !TryParseHex(hex.toStdString(), b)) return false;
  uint8_t tag = 0;
  return r.Byte(tag) && tag == 0x01 && r.Length(count);
}

// One capture structure { 12 class, 09 06 ln, 0F attr, 12 data index } at r; false (r unchanged past it) else.
bool ReadCapture(const Bytes& b, size_t from, size_t to, TCaptureObj& c) {
  if (to - from != 18) return false;
  const uint8_t* p = b.data() + from;
  if (p[0] != 0x02 || p[1] != 4 || p[2] != 0x12 || p[5] != 0x09 || p[6] != 6 || p[13] != 0x0F || p[15] != 0x12)
    return false;
  c.ClassId = (p[3] << 8) | p[4];
  c.Ln = QStringLiteral("%1.%2.%3.%4.%5.%6").arg(p[7]).arg(p[8]).arg(p[9]).arg(p[10]).arg(p[11]).arg(p[12]);
  c.Attr = int8_t(p[14]);
  c.DataIndex = (p[16] << 8) | p[17];
  return true;
}

bool LnOctets(const QString& dotted, uint8_t out[6]) {
  const QStringList parts = dotted.split(QLatin1Char('.'));
  if (parts.size() != 6) return false;
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    const int v = parts[i].toInt(&ok);
    if (!ok || v < 0 || v > 255) return false;
    out[i] = uint8_t(v);
  }
  return true;
}

} // namespace

std::optional<QList<TCaptureObj>> CaptureObjectsOf(const QString& hex) {
  Bytes b;
  TOctets r{b};
  size_t count = 0;
  if (!ReadArrayHeader(hex, b, count, r) || count > size_t(kCaptureMax) * 4) return std::nullopt;
  QList<TCaptureObj> out;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = r.at;
    if (!r.Skip()) return std::nullopt;
    TCaptureObj c;
    if (!ReadCapture(b, from, r.at, c)) c.Raw = QString::fromStdString(ToHex(b.data() + from, r.at - from));
    out << c;
  }
  if (r.at != b.size()) return std::nullopt;
  return out;
}

QString CaptureObjectsText(const QList<TCaptureObj>& list) {
  Bytes out{0x01};
  AppendLength(out, size_t(list.size()));
  for (const TCaptureObj& c : list) {
    if (!c.Decoded()) {
      Bytes raw;
      if (TryParseHex(c.Raw.toStdString(), raw)) out.insert(out.end(), raw.begin(), raw.end());
      continue;
    }
    uint8_t ln[6] = {};
    LnOctets(c.Ln, ln);
    out.insert(out.end(), {0x02, 0x04, 0x12, uint8_t(c.ClassId >> 8), uint8_t(c.ClassId), 0x09, 0x06});
    out.insert(out.end(), ln, ln + 6);
    out.insert(out.end(), {0x0F, uint8_t(int8_t(c.Attr)), 0x12, uint8_t(c.DataIndex >> 8), uint8_t(c.DataIndex)});
  }
  return QString::fromStdString(ToHex(out));
}

bool AddCapture(QList<TCaptureObj>& list, const TCaptureObj& c) {
  if (list.size() >= kCaptureMax) return false;
  uint8_t ln[6] = {};
  if (!LnOctets(c.Ln, ln)) return false;
  const bool zero = std::all_of(ln, ln + 6, [](uint8_t v) { return v == 0; });
  if (!zero)
    for (const TCaptureObj& o : list)
      if (o.Decoded() && o.Ln == c.Ln && o.Attr == c.Attr) return false;
  list << c;
  return true;
}

int PeriodChoice(const QList<quint32>& values, quint32 seconds) { return int(values.indexOf(seconds)); }

std::optional<quint32> Uint32Of(const QString& text, QString* reason) {
  const QString t = text.trimmed();
  bool ok = false;
  const qulonglong v = t.size() <= 12 ? t.toULongLong(&ok) : 0;
  if (!ok || t.startsWith(QLatin1Char('+')) || v > 0xFFFFFFFFull) {
    if (reason) *reason = QStringLiteral("0..4294967295");
    return std::nullopt;
  }
  return quint32(v);
}

bool LockoutValid(const QString& text) {
  const std::optional<quint32> v = Uint32Of(text, nullptr);
  return v && *v > 1799;
}

std::optional<QList<TScheduleTime>> ExecutionTimesOf(const QString& hex) {
  if (hex.isEmpty() || hex.size() > kProfileStoredMax || !hex.startsWith(QLatin1String("01"))) return std::nullopt;
  try {
    const TDlmsArray<TExecutionTime> times(hex);
    QList<TScheduleTime> out;
    for (const auto& t : times) {
      if (!t->Time || !t->Date) return std::nullopt;
      out << TScheduleTime{t->Time->Clock(), t->Date->Clock()};
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

QString ExecutionTimesText(const QList<TScheduleTime>& list) {
  TDlmsArray<TExecutionTime> times;
  for (const TScheduleTime& t : list) {
    auto e = times.Add();
    e->Time = std::make_shared<TClock>();
    e->Time->Clock() = t.Time;
    e->Time->Clock().Size = 4;
    e->Date = std::make_shared<TClock>();
    e->Date->Clock() = t.Date;
    e->Date->Clock().Size = 5;
  }
  return QString::fromStdString(ToHex(times.Data()->Encode()));
}

QString ExecutionTimeText(const TScheduleTime& t) {
  TClock date, time;
  date.Clock() = t.Date;
  date.Clock().Size = 5;
  time.Clock() = t.Time;
  time.Clock().Size = 4;
  return date.MeterText().trimmed() + QLatin1Char(' ') + time.MeterText().trimmed();
}

int DayCode(int position) {
  if (position <= 0) return 0xFF;
  if (position == 1) return 0xFD;
  if (position == 2) return 0xFE;
  return position - 2;
}

int DayPosition(int code) {
  if (code == 0xFF) return 0;
  if (code == 0xFD) return 1;
  if (code == 0xFE) return 2;
  if (code >= 1 && code <= 31) return code + 2;
  return -1;
}

int PartCode(const QString& text, int lo, int hi, int unspecified) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok && v >= lo && v <= hi ? v : unspecified;
}

} // namespace qorv
