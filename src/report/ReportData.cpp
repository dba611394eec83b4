#include "report/ReportData.h"

#include <QStringDecoder>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "base/FileNames.h"
#include "base/Xml.h"
#include "config/Jobs.h"
#include "config/Limiter.h"
#include "config/StoredConfig.h"
#include "config/Tariffs.h"
#include "cosem/StructAccess.h"
#include "cosem/Vux.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/Values.h"

namespace qorv {

namespace {

// How many of each tariff variable a template may name: seasons s1..s12 and week profiles w1..w10 as the
// report has always had them; day profiles, their intervals and special days up to the calendar's limits.
constexpr int kReportSeasons = 12;
constexpr int kReportWeeks = 10;
constexpr int kReportDays = kDayCount.Max;
constexpr int kReportIntervals = kDefaultMaxTimes;
constexpr int kReportSpecialDays = kSpecialDayCount.Max;

const QString kAbsent = QStringLiteral("--");
const QString kAbsentWeek = QStringLiteral("0,0,0,0,0,0,0,0");

// The value of an item as the configuration window shows it (a choice's text, a number with its unit);
// empty when the item is missing or holds no value.
QString ItemText(const QDomElement& e) {
  if (e.isNull()) return {};
  const auto v = CurrentValue(e);
  if (!v || v->isEmpty()) return {};
  return ValueInWords(e, *v);
}

// Octets given as hex shown as characters: UTF-8 when they are, else one character per octet; trailing
// zero octets (padding) and control characters are dropped.
QString HexAsText(const QString& hex) {
  Bytes b;
  if (!TryParseHex(hex.toStdString(), b)) return hex;
  while (!b.empty() && b.back() == 0) b.pop_back();
  const QByteArray raw(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
  auto utf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
  if (utf8.hasError()) text = QString::fromLatin1(raw);
  QString out;
  for (const QChar c : text)
    if (!c.isNull() && c.category() != QChar::Other_Control) out += c;
  return out;
}

QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

void AddTariffVariables(const QDomElement& model, TReportData& r) {
  auto value = [&](const char* name) { return CurrentValue(xml::Child(model, QLatin1String(name))).value_or(QString()); };
  TTariffCalendar c;
  try {
    c = TTariffCalendar::FromHex(value("Seasons"), value("WeekTable"), value("DayTable"), value("SpecialDays"));
  } catch (const std::exception& e) {
    // A model that does not decode prints as an empty one; the report says why.
    r.TariffError = QString::fromStdString(e.what());
    c = TTariffCalendar{};
  }
  r.Vars[QStringLiteral("tarif_count")] = QString::number(kTariffCount.Default);
  r.Vars[QStringLiteral("season_count")] = QString::number(c.Seasons.Count());
  r.Vars[QStringLiteral("profile_week_count")] = QString::number(c.Weeks.Count());
  r.Vars[QStringLiteral("profile_day_count")] = QString::number(c.Days.Count());

  for (int i = 0; i < c.Seasons.Count() && i < kReportSeasons; ++i) {
    const auto s = c.Seasons.Get(i);
    if (!s->Start || s->Start->Month() < 1 || s->Start->Month() > 12) continue;
    r.Vars[QStringLiteral("s%1").arg(i + 1)] =
        QStringLiteral("%1.%2=>%3").arg(s->Start->Day()).arg(s->Start->Month()).arg(s->WeekName);
  }
  for (int i = 0; i < c.Weeks.Count() && i < kReportWeeks; ++i) {
    const auto w = c.Weeks.Get(i);
    QStringList parts{w->Name};
    for (int d = 1; d <= 7; ++d) parts << QString::number(w->Day(d));
    r.Vars[QStringLiteral("w%1").arg(i + 1)] = parts.join(QLatin1Char(','));
  }
  for (int n = 0; n < c.Days.Count() && n < kReportDays; ++n) {
    const auto day = c.Days.Get(n);
    for (int m = 0; m < day->Schedule.Count() && m < kReportIntervals; ++m) {
      const auto a = day->Schedule.Get(m);
      // A start that is not a time of day counts from midnight, as the timeline draws it.
      const bool isTime = a->Start && a->Start->H() < 24 && a->Start->M() < 60;
      r.Vars[QStringLiteral("d_%1_%2").arg(n + 1).arg(m + 1)] =
          QStringLiteral("%1:%2 T%3")
              .arg(TwoDigits(isTime ? a->Start->H() : 0), TwoDigits(isTime ? a->Start->M() : 0))
              .arg(DecodeSelector(a->ScriptSelector).Tariff);
    }
  }
  for (int i = 0; i < c.SpecialDays.Count() && i < kReportSpecialDays; ++i) {
    const auto d = c.SpecialDays.Get(i);
    if (!d->Date) continue;
    r.Vars[QStringLiteral("h_%1").arg(i + 1)] = QStringLiteral("%1.%2").arg(d->Date->Month()).arg(d->Date->Day());
  }
}

// The limiters whose monitored value names an object: param (the monitored value's name from the page's
// list, else its logical name), limit, time, timeout.
void AddRelayRows(const QDomElement& limiters, TReportData& r) {
  const QDomElement objects = limiters.parentNode().toElement().firstChildElement(QStringLiteral("objects"));
  for (const QDomElement& lim : xml::Children(limiters)) {
    const QDomElement a2 = xml::Child(lim, QStringLiteral("A2"));
    const auto hex = CurrentValue(a2);
    if (!hex || hex->isEmpty()) continue;
    TObis ln;
    try {
      ln = cosem::ObisOf(cosem::Field(TDlmsComplex::NewVuxDataFromHex(*hex), 1, 3));
    } catch (const std::exception&) {
      continue; // a monitored value that does not decode names nothing
    }
    if (ln == TObis{}) continue;
    const QString lnText = QString::fromStdString(ln.ToString());
    QString param = lnText;
    for (const QDomElement& o : xml::Children(objects))
      if (o.attribute(QStringLiteral("obj")).section(QLatin1Char(':'), 0, 0) == lnText) {
        param = ElementText(o);
        break;
      }
    TReportRow row;
    row.Fields[QStringLiteral("param")] = param;
    // A threshold is kept as an encoded value of the monitored value's type: the report shows its number.
    const QDomElement a4 = xml::Child(lim, QStringLiteral("A4"));
    const std::optional<qint64> limit = a4.attribute(QStringLiteral("TYPE")) == QLatin1String("threshold")
                                            ? ThresholdNumber(CurrentValue(a4).value_or(QString()))
                                            : std::nullopt;
    row.Fields[QStringLiteral("limit")] = limit ? QString::number(*limit) : ItemText(a4);
    row.Fields[QStringLiteral("time")] = ItemText(xml::Child(lim, QStringLiteral("A6")));
    row.Fields[QStringLiteral("timeout")] = ItemText(xml::Child(lim, QStringLiteral("A7")));
    r.Relay.push_back(std::move(row));
  }
}

// One row per reading of MomentTarifs: its caption, its own value as the total and the values of its first
// four parts as the tariffs.
void AddEnergyRows(const QDomElement& moment, TReportData& r) {
  for (const QDomElement& e : xml::Children(moment)) {
    TReportRow row;
    row.Fields[QStringLiteral("Name")] = ElementText(e);
    row.Fields[QStringLiteral("VAll")] = ItemText(e);
    const auto parts = xml::Children(e);
    for (int t = 0; t < 4; ++t)
      row.Fields[QStringLiteral("V%1").arg(t + 1)] = t < int(parts.size()) ? ItemText(parts[size_t(t)]) : QString();
    r.Energy.push_back(std::move(row));
  }
}

} // namespace

QString TemplateFor(int mask, bool hasTariffModel) {
  if (hasTariffModel) {
    if (mask & rmEnglish) return QStringLiteral("frxConfig_en");
    if (mask & rmRussian) return QStringLiteral("frxConfig_ru");
    if (mask & rmA5) return QStringLiteral("frxConfigA5");
    return QStringLiteral("frxConfig");
  }
  if (mask & rmRussian) return QStringLiteral("frxConfig2_ru");
  return QStringLiteral("frxConfig2");
}

QString LanguageFor(int mask) {
  if (mask & rmEnglish) return QStringLiteral("en");
  if (mask & rmRussian) return QStringLiteral("ru");
  return {};
}

QString PdfFileName(const QString& meterNum, const QDateTime& now) {
  return SafeFileName(meterNum + QLatin1Char('_') + now.toString(QStringLiteral("ddMMyy_hhmm")));
}

QString ReportSoftText(const QString& soft) {
  const qsizetype em = soft.indexOf(QLatin1String("EM"));
  if (em < 0) return soft;
  const qsizetype dot = soft.indexOf(QLatin1Char('.'), em + 2);
  return dot < 0 ? soft : soft.left(dot);
}

QDomElement ReportItem(const QDomElement& printNode, const QString& path) {
  if (printNode.isNull() || path.isEmpty()) return {};
  QDomElement e = xml::Find(printNode, path, QStringLiteral("."));
  for (QDomElement c = printNode.firstChildElement(); e.isNull() && !c.isNull(); c = c.nextSiblingElement())
    e = xml::Find(c, path, QStringLiteral("."));
  return e;
}

TReportData ComputeReportData(const QDomElement& printNode, const TReportContext& ctx) {
  TReportData r;
  // Secrets never reach a report: the report reads a stripped copy.
  QDomDocument copy;
  QDomElement node = xml::CloneInto(copy, printNode, true);
  copy.appendChild(node);
  StripSecrets(node);

  auto root = [&](const char* attr) { return node.attribute(QLatin1String(attr)); };
  auto item = [&](const char* path) { return ItemText(ReportItem(node, QLatin1String(path))); };
  // The first of the sources that gives a value.
  auto first = [](std::initializer_list<QString> values) {
    for (const QString& v : values)
      if (!v.isEmpty()) return v;
    return QString();
  };
  auto& v = r.Vars;

  v[QStringLiteral("num")] = root("MeterNUM");
  v[QStringLiteral("typ")] = root("MeterType");
  v[QStringLiteral("dat")] = root("SysTime");
  v[QStringLiteral("meter_dat")] = root("MeterTime");
  if (const QString id = root("User"); !id.isEmpty()) {
    // The client's name: a sentence of the interface texts, else the "Users" message of that id, else the id.
    const QString sentence = QStringLiteral("Dlms User Id") + id;
    QString name = GetSentence(sentence);
    if (name == sentence) name = GetResourceString(id, QStringLiteral("Users"), id);
    v[QStringLiteral("user")] = name;
  } else {
    v[QStringLiteral("user")] = QString();
  }
  v[QStringLiteral("soft")] = ReportSoftText(root("MeterSoft"));
  {
    const QDomElement location = ReportItem(node, QStringLiteral("Identification.Location"));
    const auto hex = CurrentValue(location);
    v[QStringLiteral("adress")] = hex ? HexAsText(*hex) : QString();
    v[QStringLiteral("FIO")] = item("Identification.Location.Owner");
  }
  v[QStringLiteral("time_typ")] = QString();
  v[QStringLiteral("speed_opto")] = first({item("Interface.Interface1.CommSpeed"), item("Interface.OpticalPort.CommSpeed"),
                                           item("Interface.OpticalPort.BaudRate")});
  v[QStringLiteral("speed_prov")] = v[QStringLiteral("speed_tok")] = item("Interface.Module.BaudRate");
  v[QStringLiteral("time_opto")] = item("Interface.OpticalPort.InactivityTimeOut");
  v[QStringLiteral("time_prov")] = v[QStringLiteral("time_tok")] = item("Interface.Module.InactivityTimeOut");
  v[QStringLiteral("HI")] = ctx.Connected ? QStringLiteral("1")
                                          : first({root("Hi"), item("Interface.OpticalPort.MeterAddress.HI")});
  v[QStringLiteral("LOW")] = first({item("Interface.Interface1.DeviceAddress"), item("Interface.OpticalPort.DeviceAddress"),
                                    root("Low"), item("Interface.OpticalPort.MeterAddress.LOW")});
  v[QStringLiteral("volt_h")] = item("Settings.VQC.HighLevel");
  v[QStringLiteral("volt_l")] = item("Settings.VQC.LowLevel");
  v[QStringLiteral("volt_h_t")] = item("Settings.VQC.HighDuration");
  v[QStringLiteral("volt_l_t")] = item("Settings.VQC.LowDuration");
  v[QStringLiteral("Buzzer")] = item("Settings.Buzzer");
  v[QStringLiteral("pan_id")] = item("Interface.Radio.PanID");
  v[QStringLiteral("chanel")] = item("Interface.Radio.Chanel");
  v[QStringLiteral("OperName")] = ctx.OperName;

  // The tariff variables: absent entries first, then what the current model holds.
  for (const char* count : {"tarif_count", "season_count", "profile_week_count", "profile_day_count"})
    v[QLatin1String(count)] = QString();
  for (int i = 1; i <= kReportSeasons; ++i) v[QStringLiteral("s%1").arg(i)] = kAbsent;
  for (int i = 1; i <= kReportWeeks; ++i) v[QStringLiteral("w%1").arg(i)] = kAbsentWeek;
  for (int n = 1; n <= kReportDays; ++n)
    for (int m = 1; m <= kReportIntervals; ++m) v[QStringLiteral("d_%1_%2").arg(n).arg(m)] = kAbsent;
  for (int i = 1; i <= kReportSpecialDays; ++i) v[QStringLiteral("h_%1").arg(i)] = kAbsent;
  const QDomElement model = ReportItem(node, QStringLiteral("TariffingModel.A"));
  r.HasTariffModel = !model.isNull();
  if (r.HasTariffModel) AddTariffVariables(model, r);

  if (const QDomElement limiters = ReportItem(node, QStringLiteral("Limiter.limiters")); !limiters.isNull())
    AddRelayRows(limiters, r);
  if (const QDomElement moment = ReportItem(node, QStringLiteral("MomentTarifs")); !moment.isNull())
    AddEnergyRows(moment, r);
  return r;
}

} // namespace qorv
