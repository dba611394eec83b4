// qorv-cli report: the printed report of a saved configuration as a PDF file, without a window.
//
// The report takes the configuration window's templates: with a tariff model the general one (English or
// Russian when asked), without one its plain variant. Nothing is written unless the whole PDF is.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "Commands.h"
#include "Connection.h"
#include "base/Errors.h"
#include "config/StoredConfig.h"
#include "description/Localization.h"
#include "report/ReportData.h"
#include "report/ReportRender.h"

namespace qorv::cli {
namespace {

constexpr const char* kUsage = "usage: report FILE.vux --pdf OUT.pdf|FOLDER [--odt OUT.odt] [--lang en|ru|ua|pl] [--a5]";

int Report(std::vector<std::string> args) {
  return RunLocalCommand([&] {
    const std::string out = TakeValue(args, "--pdf");
    const std::string odt = TakeValue(args, "--odt");
    const std::string lang = TakeValue(args, "--lang");
    const bool a5 = TakeFlag(args, "--a5");
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-' || out.empty()) throw UsageError(kUsage);
    if (!lang.empty() && LanguageIndex(QString::fromStdString(lang)) < 0)
      throw UsageError("--lang is en, ru, ua (or uk) or pl");

    QDomDocument file;
    try {
      file = LoadConfigFile(QString::fromStdString(args[0]));
    } catch (const TLocalException& e) {
      throw TLocalException::Plain(args[0] + ": " + e.what() + "; no PDF was written");
    }
    const QDomElement conf = ConfigurationOf(file);
    if (conf.isNull())
      throw TLocalException::Plain(args[0] + " is not a configuration file: its root <" +
                                   Shown(file.documentElement().tagName()) + "> holds no configuration; no PDF was written");

    // English and Russian are the templates' own languages; Ukrainian and Polish fill the general one.
    int mask = rmSave | (a5 ? rmA5 : 0);
    if (lang == "en") mask |= rmEnglish;
    else if (lang == "ru") mask |= rmRussian;
    else if (!lang.empty()) SetCurrentLanguage(QString::fromStdString(lang));

    const TPreparedReport report = PrepareReport({conf, mask, {}});
    // A folder takes the report under its usual name: the meter number and the time.
    QString path = QString::fromStdString(out);
    if (QFileInfo(path).isDir())
      path = QDir(path).filePath(PdfFileName(conf.attribute(QStringLiteral("MeterNUM")), QDateTime::currentDateTime()) +
                                 QStringLiteral(".pdf"));
    WriteReportPdf(report, path);
    std::printf("report of meter %s (%s) written to %s\n", Shown(conf.attribute(QStringLiteral("MeterNUM"))).c_str(),
                report.TemplateName.toUtf8().constData(), Shown(path).c_str());
    if (!odt.empty()) {
      WriteReportOdt(report, QString::fromStdString(odt));
      std::printf("word-processor copy written to %s\n", Shown(QString::fromStdString(odt)).c_str());
    }
    if (!report.Data.TariffError.isEmpty())
      std::fprintf(stderr, "qorv-cli: the tariff model could not be read (%s); it is printed empty\n",
                   Shown(report.Data.TariffError).c_str());
    return 0;
  });
}

QORV_CLI_COMMAND("report",
                 "report FILE.vux --pdf OUT.pdf|FOLDER [--odt OUT.odt] [--lang en|ru|ua|pl] [--a5]\n"
                 "                                      the printed report of a saved configuration as PDF (into a\n"
                 "                                      folder: named by the meter number and the time); --odt also\n"
                 "                                      as an OpenDocument text for a word processor",
                 Report, true);

} // namespace
} // namespace qorv::cli
