#pragma once
// What a printed configuration report shows, taken from a configuration element (the "print node": the
// element that carries MeterNUM, MeterType, SysTime ... with the configuration's pages below it): the report
// variables (the frxUDConfig set), the energy rows (frxudEnergy) and the limiter rows (frxUDRelay).
//
// Values are plain text here; the renderer escapes them before they enter a template. A path that names
// nothing gives an empty value; the tariff variables have their own "absent" texts ("--", "0,0,...").

#include <QDateTime>
#include <QDomElement>
#include <QMap>
#include <QString>
#include <vector>

namespace qorv {

// Bits of a print request: prepare and save, show, print without the dialog, English, Russian, A5.
enum TReportMask : int {
  rmSave = 0x1,
  rmShow = 0x2,
  rmPrintDirect = 0x4,
  rmEnglish = 0x8,
  rmRussian = 0x10,
  rmA5 = 0x20,
};

// The template a request uses: with a tariff model English, Russian, A5 (in that order of precedence), else
// frxConfig; without one the Russian variant of frxConfig2, else frxConfig2.
QString TemplateFor(int mask, bool hasTariffModel);
// The language a request prints in: "en" for the English bit, "ru" for the Russian bit, else none (the
// current language stays).
QString LanguageFor(int mask);
// "<number>_<ddMMyy_hhmm>", made safe as a file name.
QString PdfFileName(const QString& meterNum, const QDateTime& now);

// MeterSoft as reported: cut at the first "." after "EM" when it contains "EM" ("ABC-EM12.34.5" → "ABC-EM12").
QString ReportSoftText(const QString& soft);

struct TReportRow {
  QMap<QString, QString> Fields;
};

struct TReportData {
  QMap<QString, QString> Vars;       // frxUDConfig
  std::vector<TReportRow> Energy;    // frxudEnergy: Name, V1..V4, VAll
  std::vector<TReportRow> Relay;     // frxUDRelay: param, limit, time, timeout
  bool HasTariffModel = false;       // TariffingModel.A exists
  QString TariffError;               // why the tariff model could not be read (its variables stay absent)
};

struct TReportContext {
  bool Connected = false;  // "HI" is 1 while connected
  QString OperName;        // the operator named by the window
};

// The report of a configuration. Texts (choices, captions, the user's name) come in the current language.
TReportData ComputeReportData(const QDomElement& printNode, const TReportContext& ctx = {});

// The element at a dotted path below the print node: looked up from the node itself, then from each of its
// child elements (the configuration part "Config" holds the pages). Null when nothing matches.
QDomElement ReportItem(const QDomElement& printNode, const QString& path);

} // namespace qorv
