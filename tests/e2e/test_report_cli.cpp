// qorv-cli report against the simulated meter: a configuration read with read-config becomes a PDF whose text
// (as pdftotext extracts it) shows the meter number, the tariff seasons and the interface speeds, in English and
// in Russian; a file that is no configuration gives a clear error and no PDF.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>

#include "SimProcess.h"

using qorv::test::CliRun;
using qorv::test::RunShell;
using qorv::test::TSimProcess;

namespace {

class ReportCliTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.Error(); }
  bool HavePdfToText() { return RunShell("command -v pdftotext", Dir()).status == 0; }
  std::string Dir() const { return dir.path().toStdString(); }
  CliRun Cli(const std::string& args, bool connect = false) {
    std::string cmd = std::string(QORV_CLI_PATH) + " --data-dir " + Dir();
    if (connect) cmd += " --tcp 127.0.0.1:" + std::to_string(sim.Port()) + " --timeout 400 --client 1 --auth low --password ABC";
    return RunShell(cmd + " " + args, Dir());
  }
  std::string File(const char* name) const { return Dir() + "/" + name; }
  // The text of a PDF with its layout, as a person reads it.
  QString PdfText(const std::string& pdf) {
    const CliRun r = RunShell("pdftotext -layout '" + pdf + "' -", Dir());
    EXPECT_EQ(r.status, 0) << r.err;
    return QString::fromStdString(r.out);
  }
  // The meter number the configuration file carries.
  QString MeterNumber(const std::string& vux) {
    QFile f(QString::fromStdString(vux));
    QDomDocument d;
    if (!f.open(QIODevice::ReadOnly) || !d.setContent(f.readAll())) return {};
    return d.documentElement().firstChildElement().attribute("MeterNUM");
  }
  QTemporaryDir dir;
  TSimProcess sim;
};

} // namespace

TEST_F(ReportCliTest, ConfigurationReadFromTheMeterPrintsItsNumberSeasonsAndSpeedsInEnglishAndRussian) {
  if (!HavePdfToText())
    GTEST_SKIP() << "pdftotext is missing (poppler-utils, installed by scripts/install-deps): the PDF cannot be read";
  CliRun r = Cli("read-config " + File("m.vux"), true);
  ASSERT_EQ(r.status, 0) << r.err;
  const QString number = MeterNumber(File("m.vux"));
  ASSERT_FALSE(number.isEmpty());

  const struct {
    const char* lang;
    const char* numberLabel;
    const char* speedLabel;
  } languages[] = {{"en", "Meter number", "Speed, baud"}, {"ru", "Номер счётчика", "Скорость, бод"}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.lang);
    const std::string pdf = File("report.pdf");
    r = Cli("report " + File("m.vux") + " --pdf " + pdf + " --lang " + l.lang);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written to " + pdf), std::string::npos) << r.out;
    // Labels may wrap inside their cells; the text is compared with its blanks and line ends folded.
    const QString text = PdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(number)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(l.numberLabel).simplified())) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(l.speedLabel))) << text.toStdString();
    // The simulated meter's current tariff model: a season from 1 January on week profile 1 and one from
    // 1 April on week profile 2.
    EXPECT_TRUE(text.contains("1: 1.1=>1")) << text.toStdString();
    EXPECT_TRUE(text.contains("2: 1.4=>2")) << text.toStdString();
    // Interface 1 runs at 19200 baud (speed code 6); the optical port's inactivity timeout is 120 s.
    EXPECT_TRUE(QRegularExpression("19200 +120").match(text).hasMatch()) << text.toStdString();
    QFile::remove(QString::fromStdString(pdf));
  }
}

TEST_F(ReportCliTest, AFolderTakesTheReportUnderTheMeterNumberAndTimeAndTheWordCopyHoldsTheSame) {
  ASSERT_EQ(Cli("read-config " + File("m.vux"), true).status, 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("reports"));
  const CliRun r = Cli("report " + File("m.vux") + " --pdf " + File("reports") + " --odt " + File("m.odt"));
  ASSERT_EQ(r.status, 0) << r.err;
  if (RunShell("command -v unzip", Dir()).status == 0) {
    const CliRun content = RunShell("unzip -p '" + File("m.odt") + "' content.xml", Dir());
    EXPECT_NE(content.out.find(MeterNumber(File("m.vux")).toStdString()), std::string::npos);
    EXPECT_NE(content.out.find("1.4=&gt;2"), std::string::npos) << content.out.substr(0, 2000);
  }
  const QStringList made = QDir(dir.filePath("reports")).entryList(QDir::Files);
  ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
  EXPECT_TRUE(QRegularExpression("^" + MeterNumber(File("m.vux")) + "_\\d{6}_\\d{4}\\.pdf$").match(made[0]).hasMatch())
      << made[0].toStdString();
}

TEST_F(ReportCliTest, AFileThatIsNoConfigurationGivesAnErrorAndNoPdf) {
  const struct {
    const char* content;
    const char* error;
  } cases[] = {
      {"not xml at all", "bad.vux: XmlError"},
      {"<VuX/>", "bad.vux is not a configuration file"},
      {"<!DOCTYPE x [<!ENTITY e \"e\">]><VuX><main MeterNUM=\"&e;\"/></VuX>", "bad.vux: XmlError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(File("bad.vux")) << c.content;
    const CliRun r = Cli("report " + File("bad.vux") + " --pdf " + File("bad.pdf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(File("bad.pdf"))));
  }
  const CliRun usage = Cli("report " + File("bad.vux"));
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: report FILE.vux --pdf"), std::string::npos) << usage.err;
}
