/*
 * Converts between the hex texts the reading pass stores and the editable forms of the 4G access
 * point value and the G3-PLC auto-join setting, and decides which channel settings a port mode
 * uses and whether a meter address part is valid. StoredOctets is the single gate for stored hex,
 * and the decoders return nullopt for anything it refuses. The encoders report each refusal
 * through Reason in the current language and produce nothing in that case.
 */
#include "config/Gsm4gPlc.h"

#include <QRegularExpression>

#include "base/Bytes.h"
#include "cosem/Text8.h"
#include "description/Localization.h"

namespace qorv {

namespace {

QString Reason(const char* key, const char* english) {
  return GetResourceString(QString::fromLatin1(key), QStringLiteral("ValueEditor"), QString::fromUtf8(english));
}

// Octets of a stored hex text of at most `max` octets; nullopt for anything else.
std::optional<Bytes> StoredOctets(const QString& stored, int max) {
  const QString t = stored.trimmed();
  // An odd length or more than `max` octets is refused before parsing. With max 5, ten hex digits
  // pass and twelve do not. An empty text passes as zero octets.
  if (t.size() % 2 != 0 || t.size() > 2 * max) return std::nullopt;
  // Rejects spaces, signs or a prefix inside the trimmed text, so TryParseHex only ever sees hex
  // digits.
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
  if (!hex.match(t).hasMatch()) return std::nullopt;
  Bytes b;
  if (!TryParseHex(t.toStdString(), b)) return std::nullopt;
  return b;
}

QString HexText(const Bytes& b) { return QString::fromStdString(ToHex(b)).toUpper(); }

} // namespace

std::optional<TApnSetting> ApnSettingOf(const QString& stored) {
  const std::optional<Bytes> b = StoredOctets(stored, kApnOctets);
  if (!b) return std::nullopt;
  std::string octets(b->begin(), b->end());
  // The text ends at the first zero octet, which drops the zero padding. When there is no zero,
  // find gives npos and substr keeps every octet.
  const QString text = FromWin1251(octets.substr(0, octets.find('\0')));
  TApnSetting s;
  const int first = text.indexOf(QLatin1Char(','));
  // With no comma the whole text is the name, and the user and password stay empty.
  if (first < 0) {
    s.Name = text;
    return s;
  }
  s.Name = text.left(first);
  const int second = text.indexOf(QLatin1Char(','), first + 1);
  if (second < 0) {
    s.User = text.mid(first + 1);
    return s;
  }
  // Only the first two commas split: "apn,u,p,q" gives Name "apn", User "u" and Password "p,q".
  s.User = text.mid(first + 1, second - first - 1);
  s.Password = text.mid(second + 1);
  return s;
}

std::optional<QString> ApnSettingValue(const TApnSetting& s, QString* reason) {
  auto refuse = [&](const QString& why) -> std::optional<QString> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  std::string text;
  int part = 0;
  for (const QString& p : {s.Name, s.User, s.Password}) {
    // The message quotes kApnOctets - 2 because the two separating commas take two of the 50
    // octets.
    if (p.size() > kApnOctets) return refuse(Reason("ApnTooLong", "The access point, user and password take at most %1 characters together").arg(kApnOctets - 2));
    if (p.contains(QLatin1Char(',')))
      return refuse(Reason("NoComma", "A comma separates the access point, user and password: none of them may hold one"));
    const std::optional<std::string> octets = ToWin1251(p);
    // A zero octet would cut the value short when it is read back (ApnSettingOf stops there), so
    // it is refused like an unmappable character.
    if (!octets || octets->find('\0') != std::string::npos)
      return refuse(Reason("NotCodePage", "The text holds characters the meter cannot store"));
    // Commas go between parts even when they are empty, so a name alone is stored as "name,,".
    if (part++) text += ',';
    text += *octets;
  }
  // The joined length counts both commas: parts of 30, 15 and 5 octets give 52, which is refused.
  if (int(text.size()) > kApnOctets)
    return refuse(Reason("ApnTooLong", "The access point, user and password take at most %1 characters together").arg(kApnOctets - 2));
  Bytes out(text.begin(), text.end());
  // Zero-padded to exactly kApnOctets octets; the decoder drops this padding again.
  out.resize(kApnOctets, 0);
  return HexText(out);
}

std::optional<TAutoJoin> AutoJoinOf(const QString& stored) {
  const std::optional<Bytes> b = StoredOctets(stored, 5);
  // StoredOctets also accepts fewer octets, so the exact count is checked here.
  if (!b || b->size() != 5) return std::nullopt;
  const Bytes& o = *b;
  // The fixed delay is read low octet first: octets 2C and 01 give 0x012C = 300.
  return TAutoJoin{o[0], o[1] | (o[2] << 8), o[3], o[4]};
}

QString AutoJoinValue(const TAutoJoin& a) {
  // Values out of range are cut to their low octets, so the caller must have checked them.
  const Bytes o{uint8_t(a.Attempts), uint8_t(a.FixedDelay & 0xFF), uint8_t((a.FixedDelay >> 8) & 0xFF),
                uint8_t(a.RandomDelaySlot), uint8_t(a.RandomDelayWindow)};
  return HexText(o);
}

std::optional<TAutoJoin> AutoJoinFromTexts(const QStringList& texts, QString* reason, int* field) {
  // At most five digits with no sign, so a negative number fails as "not whole". "99999" passes
  // here but exceeds every field's maximum.
  static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
  const int max[] = {255, 65535, 255, 255};
  int n[4] = {};
  for (int i = 0; i < 4; ++i) {
    // Texts missing from the list count as empty and are refused at their own position.
    const QString t = i < texts.size() ? texts[i].trimmed() : QString();
    QString why;
    if (t.isEmpty()) why = Reason("NoValue", "Enter a value");
    else if (!digits.match(t).hasMatch()) why = Reason("NotWhole", "Enter a whole number");
    else if ((n[i] = t.toInt()) > max[i])
      why = Reason("OutOfRange", "Enter a value from %1 to %2").arg(QStringLiteral("0"), QString::number(max[i]));
    if (!why.isEmpty()) {
      if (reason) *reason = why;
      if (field) *field = i;
      return std::nullopt;
    }
  }
  return TAutoJoin{n[0], n[1], n[2], n[3]};
}

TChannelFields ChannelFieldsOf(int mode) {
  TChannelFields f;
  switch (mode) {
  // Only the two client modes use the server address. TcpServer and unknown modes keep the
  // defaults.
  case int(TPortMode::TcpClient):
  case int(TPortMode::UdpClient): f.ServerIp = true; break;
  case int(TPortMode::Disabled): f = TChannelFields{false, false, false, false, false, false}; break;
  default: break;
  }
  return f;
}

bool MeterAddressPartValid(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
  const QString t = text.trimmed();
  // The text is trimmed first and at most nine digits fit an int. "16" and "0016" are valid; "15"
  // is not.
  return digits.match(t).hasMatch() && t.toInt() > 15;
}

} // namespace qorv
