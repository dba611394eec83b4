// The configuration report: its variables and rows from a configuration with and without a tariff model,
// the choice of template and language, the PDF's name, and what the filled template and the PDF hold.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "base/Xml.h"
#include "description/Localization.h"
#include "report/ReportData.h"
#include "report/ReportRender.h"

using namespace qorv;

namespace {

QString Hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QChar('0')).toUpper(); }
QString Hex4(int v) { return QStringLiteral("%1").arg(v, 4, 16, QChar('0')).toUpper(); }
QString ArrayHex(const QStringList& items) { return "01" + Hex2(int(items.size())) + items.join(QString()); }
QString TextHex(const QByteArray& text) { return QString::fromLatin1(text.toHex().toUpper()); }

// A season named `name` starting on day.month (any year) at 00:00, running week profile `week`.
QString SeasonHex(int name, int month, int day, int week) {
  return "0203" "0901" + Hex2(name) + "090C" "FFFF" + Hex2(month) + Hex2(day) + "FF" "00000000" "8000" "00" "0901" +
         Hex2(week);
}
QString WeekHex(int name, std::initializer_list<int> days) {
  QString s = "0208" "0901" + Hex2(name);
  for (int d : days) s += "11" + Hex2(d);
  return s;
}
struct A {
  int h, m, selector;
};
QString DayHex(int id, std::initializer_list<A> actions) {
  QString s = "020211" + Hex2(id) + "01" + Hex2(int(actions.size()));
  for (const A& a : actions)
    s += "02030904" + Hex2(a.h) + Hex2(a.m) + "00FF" "0906" "00000A0064FF" "12" + Hex4(a.selector);
  return s;
}
QString SpecialDayHex(int index, int month, int day, int dayId) {
  return "0203" "12" + Hex4(index) + "0905" "FFFF" + Hex2(month) + Hex2(day) + "FF" "11" + Hex2(dayId);
}

// A configuration as a file holds it: the envelope on "main", the pages under "Config".
QString ConfigXml(bool tariffModel, const QByteArray& location = "Kyiv, substation 12") {
  QString tariffs;
  if (tariffModel)
    tariffs = "<TariffingModel en='Tariff model'><A en='Current tariff model'>"
              "<Seasons Val='" + ArrayHex({SeasonHex(1, 4, 1, 1), SeasonHex(2, 13, 1, 2)}) + "'/>"
              "<WeekTable Val='" + ArrayHex({WeekHex(1, {1, 1, 1, 1, 1, 2, 2})}) + "'/>"
              // Tariff 1; tariff 2 with the relay switched on (12); tariff 3 with it switched off (23).
              "<DayTable Val='" + ArrayHex({DayHex(1, {{0, 0, 1}, {7, 30, 12}, {23, 0, 23}}), DayHex(2, {{0, 0, 4}})}) + "'/>"
              "<SpecialDays Val='" + ArrayHex({SpecialDayHex(1, 12, 25, 2)}) + "'/>"
              "</A></TariffingModel>";
  return "<VuX><main MeterNUM='1234' MeterType='VuX 2303' MeterSoft='ABC-EM12.34.5' SysTime='03/02/2025 14:05:00' "
         "MeterTime='03/02/2025 14:04:58' Hi='5' Low='0'>"
         "<Config TYPE='Dlms'>"
         "<Interface>"
         "<OpticalPort><CommSpeed Val='5'><B4800 TYPE='4' en='4800'/><B9600 TYPE='5' en='9600'/></CommSpeed>"
         "<InactivityTimeOut Val='120'/><DeviceAddress Val='16'/></OpticalPort>"
         "<Interface1><CommSpeed Val='6'><B9600 TYPE='5' en='9600'/><B19200 TYPE='6' en='19200'/></CommSpeed>"
         "<DeviceAddress Val='17'/></Interface1>"
         "</Interface>"
         "<Identification><Location Val='" + TextHex(location) + "'/>"
         "<Passwords><UserPass secret='1' Val='TOPSECRET'/></Passwords></Identification>"
         "<Settings><VQC en='Voltage quality control'><HighLevel Val='253' en='Threshold for voltage swell'/>"
         "<LowLevel Val='207'/><HighDuration Val='60'/><LowDuration Val='30'/></VQC></Settings>" +
         tariffs +
         "<Limiter><limiters>"
         "<Limiter1><A2 Val='020312000309060100010700FF0F02'/><A4 TYPE='threshold' Val='0600002710'/><A6 Val='60'/><A7 Val='30'/></Limiter1>"
         "<Limiter2><A2 Val='020312000009060000000000000F00'/><A4 Val='1'/></Limiter2>"
         "<Limiter3><A2 Val='020312000309060100200700FF0F02'/><A4 Val='2640'/></Limiter3>"
         "</limiters><objects><Ap obj='1.0.1.7.0.255:6' en='Active power import (kW)'/></objects></Limiter>"
         "</Config></main></VuX>";
}

QDomElement PrintNode(QDomDocument& doc, const QString& xml) {
  doc = xml::ParseOrThrow(xml.toUtf8());
  return doc.documentElement().firstChildElement();
}

class Report : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Text layout needs a GUI application; the tests never show anything.
    if (!QCoreApplication::instance()) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "test_report";
      static char* argv[] = {name, nullptr};
      static QGuiApplication app(argc, argv);
    }
  }
  void SetUp() override { SetCurrentLanguage(QStringLiteral("en")); }
  QDomDocument doc;
};

} // namespace

TEST_F(Report, VariablesOfAConfigurationWithATariffModel) {
  const TReportData r = ComputeReportData(PrintNode(doc, ConfigXml(true)));
  ASSERT_TRUE(r.HasTariffModel);
  EXPECT_TRUE(r.TariffError.isEmpty()) << r.TariffError.toStdString();
  const std::pair<const char*, const char*> expected[] = {
      {"num", "1234"}, {"typ", "VuX 2303"}, {"soft", "ABC-EM12"}, {"dat", "03/02/2025 14:05:00"},
      {"meter_dat", "03/02/2025 14:04:58"}, {"user", ""}, {"adress", "Kyiv, substation 12"}, {"FIO", ""},
      // Interface 1 before the optical port; the module and the radio are not in this configuration.
      {"speed_opto", "19200"}, {"time_opto", "120"}, {"speed_prov", ""}, {"time_tok", ""}, {"pan_id", ""},
      {"HI", "5"}, {"LOW", "17"},
      {"volt_h", "253"}, {"volt_l", "207"}, {"volt_h_t", "60"}, {"volt_l_t", "30"}, {"Buzzer", ""},
      {"tarif_count", "4"}, {"season_count", "2"}, {"profile_week_count", "1"}, {"profile_day_count", "2"},
      {"s1", "1.4=>1"}, {"s2", "--"}, {"s3", "--"}, {"s12", "--"},
      {"w1", "1,1,1,1,1,1,2,2"}, {"w2", "0,0,0,0,0,0,0,0"}, {"w10", "0,0,0,0,0,0,0,0"},
      {"d_1_1", "00:00 T1"}, {"d_1_2", "07:30 T2"}, {"d_1_3", "23:00 T3"}, {"d_1_4", "--"},
      {"d_2_1", "00:00 T4"}, {"d_3_1", "--"}, {"d_24_24", "--"},
      {"h_1", "12.25"}, {"h_2", "--"}, {"OperName", ""}, {"time_typ", ""},
  };
  for (const auto& [name, value] : expected) {
    ASSERT_TRUE(r.Vars.contains(name)) << name;
    EXPECT_EQ(r.Vars.value(name).toStdString(), value) << name;
  }
  for (const QString& v : r.Vars) EXPECT_FALSE(v.contains("TOPSECRET"));
}

TEST_F(Report, WithoutATariffModelTheTariffVariablesAreAbsent) {
  const TReportData r = ComputeReportData(PrintNode(doc, ConfigXml(false)));
  EXPECT_FALSE(r.HasTariffModel);
  EXPECT_EQ(r.Vars.value("tarif_count"), "");
  EXPECT_EQ(r.Vars.value("season_count"), "");
  EXPECT_EQ(r.Vars.value("s1"), "--");
  EXPECT_EQ(r.Vars.value("w1"), "0,0,0,0,0,0,0,0");
  EXPECT_EQ(r.Vars.value("d_1_1"), "--");
  EXPECT_EQ(r.Vars.value("h_1"), "--");
  EXPECT_EQ(r.Vars.value("num"), "1234");
  EXPECT_EQ(TemplateFor(rmSave, r.HasTariffModel), "frxConfig2");
}

TEST_F(Report, ATariffModelThatDoesNotDecodePrintsEmptyAndSaysWhy) {
  QString xml = ConfigXml(true);
  xml.replace(QRegularExpression("<Seasons Val='[0-9A-F]*'"), "<Seasons Val='0203'");
  const TReportData r = ComputeReportData(PrintNode(doc, xml));
  EXPECT_TRUE(r.HasTariffModel);
  EXPECT_FALSE(r.TariffError.isEmpty());
  EXPECT_EQ(r.Vars.value("s1"), "--");
  EXPECT_EQ(r.Vars.value("season_count"), "0");
}

TEST_F(Report, ConnectedMeterAddressAndFallbacks) {
  QDomElement node = PrintNode(doc, ConfigXml(true));
  EXPECT_EQ(ComputeReportData(node, {true, "Ivanov"}).Vars.value("HI"), "1");
  EXPECT_EQ(ComputeReportData(node, {true, "Ivanov"}).Vars.value("OperName"), "Ivanov");
  // Without interface 1 the optical port gives speed and address.
  node.firstChildElement("Config").firstChildElement("Interface").removeChild(
      node.firstChildElement("Config").firstChildElement("Interface").firstChildElement("Interface1"));
  const TReportData r = ComputeReportData(node);
  EXPECT_EQ(r.Vars.value("speed_opto"), "9600");
  EXPECT_EQ(r.Vars.value("LOW"), "16");
}

TEST_F(Report, RelayRowsAreTheLimitersThatWatchAValue) {
  const TReportData r = ComputeReportData(PrintNode(doc, ConfigXml(false)));
  ASSERT_EQ(r.Relay.size(), 2u) << "the limiter watching 0.0.0.0.0.0 has no row";
  EXPECT_EQ(r.Relay[0].Fields.value("param"), "Active power import (kW)");
  EXPECT_EQ(r.Relay[0].Fields.value("limit"), "10000");
  EXPECT_EQ(r.Relay[0].Fields.value("time"), "60");
  EXPECT_EQ(r.Relay[0].Fields.value("timeout"), "30");
  EXPECT_EQ(r.Relay[1].Fields.value("param"), "1.0.32.7.0.255") << "a value not in the list shows its logical name";
  EXPECT_TRUE(r.Energy.empty());
}

TEST(ReportChoices, TemplateAndLanguageByMask) {
  const struct {
    int mask;
    bool tariffs;
    const char* templ;
    const char* lang;
  } cases[] = {
      {rmSave, true, "frxConfig", ""},           {rmShow | rmEnglish, true, "frxConfig_en", "en"},
      {rmRussian, true, "frxConfig_ru", "ru"},   {rmA5, true, "frxConfigA5", ""},
      {rmA5 | rmEnglish, true, "frxConfig_en", "en"},
      {rmShow, false, "frxConfig2", ""},         {rmRussian, false, "frxConfig2_ru", "ru"},
      {rmEnglish, false, "frxConfig2", "en"},    {rmA5, false, "frxConfig2", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TemplateFor(c.mask, c.tariffs).toStdString(), c.templ) << c.mask << " " << c.tariffs;
    EXPECT_EQ(LanguageFor(c.mask).toStdString(), c.lang) << c.mask;
  }
}

TEST(ReportChoices, PdfNameAndFirmwareText) {
  const QDateTime t(QDate(2025, 2, 3), QTime(14, 5, 59));
  EXPECT_EQ(PdfFileName("1234", t), "1234_030225_1405");
  EXPECT_EQ(PdfFileName("../x", t), "_.._x_030225_1405");
  EXPECT_EQ(PdfFileName("a b/c\\d", t), "a_b_c_d_030225_1405");
  EXPECT_EQ(ReportSoftText("ABC-EM12.34.5"), "ABC-EM12");
  EXPECT_EQ(ReportSoftText("EM 5.1.2"), "EM 5");
  EXPECT_EQ(ReportSoftText("1.2.3"), "1.2.3");
  EXPECT_EQ(ReportSoftText("EM12"), "EM12");
}

TEST(ReportChoices, LanguageComesBackAfterAnException) {
  SetCurrentLanguage("ua");
  try {
    const TLanguageGuard g("en");
    EXPECT_EQ(CurrentLanguage(), "en");
    throw std::runtime_error("render failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(CurrentLanguage(), "ua");
}

TEST_F(Report, TemplateLoopsRowsAndEscaping) {
  const TReportData r = ComputeReportData(PrintNode(doc, ConfigXml(true, "<img src=file:///etc/passwd>&")));
  const QString html = FillReport("<!--repeat n 1 profile_day_count-->[{n}:<!--repeat m 1 2-->{{d_{n}_{m}}};<!--/repeat m-->]"
                                  "<!--/repeat n-->|<!--rows relay-->{{param}}={{limit}} {{num}};<!--/rows relay-->|{{adress}}"
                                  "|{{c:Settings.VQC.HighLevel}}|{{t:rpNumber}}|{{nothing}}|<!--repeat k 1 9999-->.<!--/repeat k-->",
                                  r, doc.documentElement().firstChildElement());
  const QString dots(kMaxRepeat, '.');
  EXPECT_EQ(html, "[1:00:00 T1;07:30 T2;][2:00:00 T4;--;]|Active power import (kW)=10000 1234;1.0.32.7.0.255=2640 1234;|"
                  "&lt;img src=file:///etc/passwd&gt;&amp;|Threshold for voltage swell|Meter number||" + dots);
}

TEST_F(Report, EnglishRequestFromAnotherLanguagePrintsEnglishAndPutsTheLanguageBack) {
  SetCurrentLanguage("ua");
  const TPreparedReport p = PrepareReport({PrintNode(doc, ConfigXml(true)), rmShow | rmEnglish, {}});
  EXPECT_EQ(CurrentLanguage(), "ua");
  EXPECT_EQ(p.TemplateName, "frxConfig_en");
  EXPECT_TRUE(p.Html.contains("Meter number"));
  const TPreparedReport ru = PrepareReport({doc.documentElement().firstChildElement(), rmRussian, {}});
  EXPECT_TRUE(ru.Html.contains("Номер счётчика"));
  EXPECT_EQ(CurrentLanguage(), "ua");
}

TEST_F(Report, EveryTemplateFillsInEveryLanguageWithoutPlaceholdersLeft) {
  for (const bool tariffs : {true, false}) {
    for (const char* lang : {"en", "ru", "ua", "pl"}) {
      SetCurrentLanguage(lang);
      for (const int mask : {0, int(rmA5)}) {
        const TPreparedReport p = PrepareReport({PrintNode(doc, ConfigXml(tariffs)), mask, {}});
        SCOPED_TRACE(p.TemplateName.toStdString() + " " + lang);
        EXPECT_FALSE(p.Html.contains("{{")) << "placeholder left";
        EXPECT_FALSE(p.Html.contains("<!--repeat")) << "loop left";
        QTextDocument d;
        LayoutReport(d, p.Html);
        const QString text = d.toPlainText();
        EXPECT_TRUE(text.contains("1234"));
        EXPECT_EQ(text.contains("1.4=>1"), tariffs);
      }
    }
  }
}

TEST_F(Report, PdfIsWrittenWholeOrNotAtAll) {
  QTemporaryDir dir;
  const TPreparedReport p = PrepareReport({PrintNode(doc, ConfigXml(true)), 0, {}});
  const QString path = dir.filePath("1234.pdf");
  WriteReportPdf(p, path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  EXPECT_THROW(WriteReportPdf(p, dir.filePath("missing/1234.pdf")), std::exception);
  EXPECT_FALSE(QFile::exists(dir.filePath("missing/1234.pdf")));

  // The word-processor copy: an OpenDocument text package.
  WriteReportOdt(p, dir.filePath("1234.odt"));
  QFile odt(dir.filePath("1234.odt"));
  ASSERT_TRUE(odt.open(QIODevice::ReadOnly));
  const QByteArray bytes = odt.readAll();
  EXPECT_TRUE(bytes.startsWith("PK"));
  EXPECT_TRUE(bytes.contains("application/vnd.oasis.opendocument.text"));
  EXPECT_THROW(WriteReportOdt(p, dir.filePath("missing/1234.odt")), std::exception);
}
