#include "session/MeterVers.h"

#include <QStringList>

namespace qorv {

namespace {
bool HasLetter(const QString& s, QChar latin, QChar cyrillic) { return s.contains(latin) || s.contains(cyrillic); }
} // namespace

TMeterVers GetMeterVers(const QString& meterType, const QString& meterSoft, bool isClock, int clientAddress) {
  TMeterVers r;
  std::string& tags = r.Tags;
  tags = "ALL;";
  if (meterType.isEmpty()) return r;

  QString type = meterType;
  const bool c05 = type.contains("0.5s ");
  if (c05) type.remove("0.5s ");
  const int dot = type.indexOf('.');
  const QString t = dot < 0 ? type : type.left(dot);
  const QString rest = dot < 0 ? QString() : type.mid(dot + 1);

  // "T;" is the literal tag of every typed meter.
  tags += "T;";
  tags += "Credit;";
  const QStringList words = t.split(' ', Qt::SkipEmptyParts);
  const QString w3 = words.size() >= 3 ? words[2] : QString();
  if (w3.contains("ART"))
    tags += isClock ? "ART_T;" : "ART;";
  else if (w3.contains("AT"))
    tags += isClock ? "AT_T;" : "AT;";

  const QStringList fields = rest.split('.');
  const QString d = fields.value(0);
  if (d.size() == 4) {
    const QChar d1 = d[0], d2 = d[1], d3 = d[2], d4 = d[3];
    if (d4 == '1') {
      tags += "R1;";
    } else if (d4 == '2') {
      tags += "R0;";
      r.IsRelay = true;
    } else if (d4 == '3') {
      tags += "R1;R0;";
      r.IsRelay = true;
    }
    if (d1 == '1') tags += "I0;";
    switch (d2.unicode()) {
    case '0': break;
    case '4': tags += "IR;"; break;
    case '5': tags += "ICL;"; break;
    case '6': tags += "IG;"; break;
    case '7': tags += "IE;"; break;
    case '8': tags += "G3PLC;"; break;
    default: tags += "I1;"; break;
    }
    switch (d3.unicode()) {
    case '0': break;
    case '4': tags += "I2R;"; break;
    case '6': tags += "I2G;"; break;
    case '7': tags += "I2E;"; break;
    default: tags += "I2;"; break;
    }
  }
  const QString f2 = fields.value(1), f3 = fields.value(2);
  if (HasLetter(f2, QChar('M'), QChar(0x041C))) tags += "M;";
  if (HasLetter(f2, QChar('C'), QChar(0x0421))) tags += "C;";
  if (!f3.isEmpty()) {
    tags += QString(f3[0]).toStdString() + "X;";
    if (f3.size() > 1) tags += "X" + QString(f3[1]).toStdString() + ";";
  }
  if (c05) tags += "C05;";
  if (type.contains("AP6") && !meterSoft.startsWith("EM51")) tags += "AP6;";
  if (type.contains("AP6.0500")) tags += "AP60500;";
  if (clientAddress == 1) tags += "ZAVOD;";
  return r;
}

QString XmlNameFrom(const QString& text) {
  QString s;
  for (QChar c : text) {
    if (c == ' ')
      s += '_';
    else if (c == '.')
      s += '-';
    else if (c.isLetterOrNumber() || c == '_' || c == '-')
      s += c;
    else
      s += '_';
  }
  if (s.isEmpty() || !(s[0].isLetter() || s[0] == '_')) s.prepend('_');
  // Names starting with "xml" in any case are reserved.
  if (s.startsWith("xml", Qt::CaseInsensitive)) s.prepend('_');
  return s;
}

std::string AssociationCacheKey(int clientAddress, const QString& meterSoft) {
  return "devices.AssociationObjects" + std::to_string(clientAddress) + "." + XmlNameFrom(meterSoft).toStdString();
}

} // namespace qorv
