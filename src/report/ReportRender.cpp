/*
 * Fills HTML report templates from the resources with a report's data and writes the result as PDF
 * or OpenDocument text. PrepareReport is the usual path: it switches to the mask's language,
 * computes the data, picks the template by mask and tariff model, and fills it. FillReport expands
 * repeat blocks first, so their numbers are in place before row blocks and placeholders are
 * substituted. The writers lay the HTML out in a QTextDocument and save through QSaveFile, so a
 * failed write leaves the target file as it was.
 */
#include "report/ReportRender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <algorithm>

#include "base/Errors.h"
#include "description/Description.h"
#include "description/Localization.h"

// Kept at file scope because Q_INIT_RESOURCE cannot be used inside a namespace; ReportTemplate
// calls it before each lookup so the reports resource is registered.
static void InitReportsResource() { Q_INIT_RESOURCE(reports); }

namespace qorv {

namespace {

// The window whose interface texts hold the report's own words.
const QString kTextsWindow = QStringLiteral("TfmxtMeterConfig_v3");

[[noreturn]] void FileError(const QString& text) {
  throw TLocalException(TExceptionMess("FileError", text.toStdString(), {}, TExceptions::eUnknown));
}

// The bound is a literal number, else the name of a report variable holding one, else 0, then
// clamped to 0..kMaxRepeat: "200" gives 64, and a missing variable gives 0, which with a lower
// bound of 1 emits nothing.
int RepeatBound(const QString& bound, const TReportData& data) {
  bool ok = false;
  int n = bound.toInt(&ok);
  if (!ok) n = data.Vars.value(bound).toInt(&ok);
  if (!ok) n = 0;
  return std::clamp(n, 0, kMaxRepeat);
}

// Expands the repeat blocks, outermost first, until none is left.
QString ExpandRepeats(QString text, const TReportData& data) {
  // The leftmost opening tag pairs with the first closing tag of the same letter, so a nested
  // block of another letter stays in the body and is expanded on a later pass, after the outer
  // {letter} has been replaced.
  static const QRegularExpression re(QStringLiteral(R"(<!--repeat ([a-z]) (\d+) (\w+)-->(.*?)<!--/repeat \1-->)"),
                                     QRegularExpression::DotMatchesEverythingOption);
  // Each pass removes one block; a template holds a handful, so this bound only stops a malformed one.
  for (int guard = 0; guard < 1000; ++guard) {
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) break;
    const QString var = QLatin1Char('{') + m.captured(1) + QLatin1Char('}');
    const int from = m.captured(2).toInt();
    const int to = RepeatBound(m.captured(3), data);
    QString out;
    // From 1 to 3 with body "<td>{n}</td>" gives "<td>1</td><td>2</td><td>3</td>"; when from
    // exceeds to, the block disappears.
    for (int i = from; i <= to; ++i) out += QString(m.captured(4)).replace(var, QString::number(i));
    // Matching restarts from the beginning after each replacement, so blocks copied in by this
    // expansion are found on the next pass.
    text.replace(m.capturedStart(), m.capturedLength(), out);
  }
  return text;
}

QString Escaped(const QString& s) { return s.toHtmlEscaped(); }

// Replaces the placeholders of a piece of template; `row` (may be null) is looked at first.
QString Substitute(const QString& text, const TReportData& data, const TReportRow* row, const QDomElement& printNode) {
  static const QRegularExpression re(QStringLiteral(R"(\{\{([^{}]+)\}\})"));
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QString key = m.captured(1).trimmed();
    QString value;
    // Lookup order: report texts for "t:", captions below the print node for "c:", then the
    // current row's fields, then the report variables; an unknown key gives an empty string.
    if (key.startsWith(QLatin1String("t:"))) {
      value = TDescription::Instance().Texts()->WindowText(QStringLiteral("TForm"), kTextsWindow, key.mid(2),
                                                           CurrentLanguageIndex());
    } else if (key.startsWith(QLatin1String("c:"))) {
      const QDomElement e = ReportItem(printNode, key.mid(2));
      value = e.isNull() ? QString() : ElementText(e);
    } else if (row && row->Fields.contains(key)) {
      value = row->Fields.value(key);
    } else {
      value = data.Vars.value(key);
    }
    out += Escaped(value);
  }
  out += QStringView(text).mid(last);
  return out;
}

} // namespace

QString ReportTemplate(const QString& name) {
  InitReportsResource();
  // Only letters, digits and underscores pass, so a name cannot reach outside :/reports/; a bad
  // name and an absent template raise the same error.
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]+$"));
  if (!valid.match(name).hasMatch()) FileError(QStringLiteral("no report template named ") + name);
  QFile f(QStringLiteral(":/reports/") + name + QStringLiteral(".html"));
  if (!f.open(QIODevice::ReadOnly)) FileError(QStringLiteral("no report template named ") + name);
  return QString::fromUtf8(f.readAll());
}

QString FillReport(const QString& templ, const TReportData& data, const QDomElement& printNode) {
  QString text = ExpandRepeats(templ, data);
  static const QRegularExpression rows(QStringLiteral(R"(<!--rows (\w+)-->(.*?)<!--/rows \1-->)"),
                                       QRegularExpression::DotMatchesEverythingOption);
  QString out;
  qsizetype last = 0;
  auto it = rows.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += Substitute(text.mid(last, m.capturedStart() - last), data, nullptr, printNode);
    last = m.capturedEnd();
    const QString set = m.captured(1);
    const std::vector<TReportRow>* list = set == QLatin1String("relay")    ? &data.Relay
                                          : set == QLatin1String("energy") ? &data.Energy
                                                                           : nullptr;
    // A row block naming neither relay nor energy produces no output.
    if (!list) continue;
    for (const TReportRow& r : *list) out += Substitute(m.captured(2), data, &r, printNode);
  }
  out += Substitute(text.mid(last), data, nullptr, printNode);
  return out;
}

bool IsA5Template(const QString& name) { return name == QLatin1String("frxConfigA5"); }

TPreparedReport PrepareReport(const TReportRequest& request) {
  // Held for the whole function so the computed texts and the template's {{t:}} texts come in the
  // requested language; an empty language leaves the current one.
  const TLanguageGuard language(LanguageFor(request.Mask));
  TPreparedReport p;
  p.Data = ComputeReportData(request.PrintNode, request.Context);
  // Must follow ComputeReportData: the template choice depends on whether a tariff model was
  // found.
  p.TemplateName = TemplateFor(request.Mask, p.Data.HasTariffModel);
  p.A5 = IsA5Template(p.TemplateName);
  p.Html = FillReport(ReportTemplate(p.TemplateName), p.Data, request.PrintNode);
  return p;
}

void LayoutReport(QTextDocument& doc, const QString& html) {
  QFont font = doc.defaultFont();
  // Set before setHtml so text without its own font size lays out at 9 points.
  font.setPointSizeF(9);
  doc.setDefaultFont(font);
  doc.setHtml(html);
}

void WriteReportPdf(const TPreparedReport& report, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    FileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  {
    QPdfWriter pdf(&file);
    pdf.setPageLayout(QPageLayout(QPageSize(report.A5 ? QPageSize::A5 : QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
    pdf.setResolution(300);
    pdf.setCreator(QStringLiteral("QORV"));
    pdf.setTitle(report.Data.Vars.value(QStringLiteral("num")));
    QTextDocument doc;
    LayoutReport(doc, report.Html);
    doc.print(&pdf);
  }
  if (!file.commit()) FileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

void WriteReportOdt(const TPreparedReport& report, const QString& path) {
  // The package writer closes its device when done, which a QSaveFile must not be: the package is made in
  // memory and then written out whole.
  QBuffer package;
  package.open(QIODevice::WriteOnly);
  QTextDocument doc;
  LayoutReport(doc, report.Html);
  QTextDocumentWriter writer(&package, "odf");
  if (!writer.write(&doc)) FileError(QStringLiteral("cannot write %1").arg(path));
  QSaveFile file(path);
  // A short write fails like a failed open or commit; without a commit the temporary file is
  // discarded.
  if (!file.open(QIODevice::WriteOnly) || file.write(package.data()) != package.data().size() || !file.commit())
    FileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace qorv
