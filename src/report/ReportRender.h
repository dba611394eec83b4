#pragma once
// Report templates and their rendering: an HTML template of the resources (":/reports/<name>.html") filled
// with a report's data and drawn by QTextDocument onto PDF pages (QPdfWriter). QtGui only: the printed copy
// and the preview belong to the windows, which print the same filled document.
//
// Template language, kept small on purpose:
//   {{name}}                  a variable of the report (inside a row block: the row's field first)
//   {{t:key}}                 a report text of the interface texts, in the current language
//   {{c:Path.To.Item}}        the caption of the configuration's element at that path
//   <!--repeat n 1 12-->...<!--/repeat n-->   the body once per n, "{n}" replaced by it; the upper bound may
//                             name a variable ("profile_day_count"), and is at most kMaxRepeat
//   <!--rows relay-->...<!--/rows relay-->    the body once per row of a dataset (relay, energy)
// Every value, text and caption is HTML-escaped, so a meter's location text cannot add markup or load a file.

#include <QDomElement>
#include <QString>

#include "report/ReportData.h"

class QTextDocument;

namespace qorv {

constexpr int kMaxRepeat = 64;

// The template's text; raises "FileError" when there is no template of that name.
QString ReportTemplate(const QString& name);
// The filled template: HTML ready for QTextDocument. `printNode` gives the captions of {{c:...}}.
QString FillReport(const QString& templ, const TReportData& data, const QDomElement& printNode);

// A5 for the A5 template, else A4.
bool IsA5Template(const QString& name);
// Lays the filled HTML out as a document for the page size the template asks.
void LayoutReport(QTextDocument& doc, const QString& html);

// A request from a window or the command line: the print node, the mask's template and language.
struct TReportRequest {
  QDomElement PrintNode;
  int Mask = 0;
  TReportContext Context;
};
struct TPreparedReport {
  QString TemplateName;
  QString Html;
  bool A5 = false;
  TReportData Data;
};
// Computes and fills the report in the mask's language (the current language is put back afterwards).
TPreparedReport PrepareReport(const TReportRequest& request);

// Writes the report as PDF to path, completely or not at all (a temporary file renamed at the end).
// Raises "FileError" when it cannot be written; the title of the PDF is the meter number.
void WriteReportPdf(const TPreparedReport& report, const QString& path);
// The same report as a word-processor document (OpenDocument text, .odt), written the same way.
void WriteReportOdt(const TPreparedReport& report, const QString& path);

} // namespace qorv
