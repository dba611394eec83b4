#pragma once
// Writes a table model to an .xlsx workbook: a bold header row from the horizontal header, then one row
// per model row. A cell's edit value decides its kind: numbers stay numbers, dates and times become dates,
// text is written as text (format "@") so that numbers in text, such as serial numbers, keep their
// zeros; an empty value leaves the cell empty.
//
// The file holds meter data: it is created readable by the user only, and it appears under its name only
// when complete. A cancelled or failed export leaves no file behind (an existing file is kept).

#include <QAbstractItemModel>
#include <QString>

#include <functional>
#include <vector>

namespace qorv {

// After each row: rows written and all rows; returning false cancels.
using TExportProgress = std::function<bool(int done, int total)>;

struct TExportResult {
  bool ok = false;
  bool cancelled = false;
  QString error;  // when neither ok nor cancelled
};

TExportResult ExportToXlsx(const QAbstractItemModel& model, const QString& path, const QString& sheetName = {},
                           const TExportProgress& progress = {});

// Several tables, one sheet each, in one workbook. Sheet names are cut to 31 characters without []:*?/\ and
// made unique (" (2)", " (3)", ...); progress counts the rows of all sheets.
struct TExportSheet {
  const QAbstractItemModel* Model = nullptr;
  QString Name;
};
TExportResult ExportSheetsToXlsx(const std::vector<TExportSheet>& sheets, const QString& path,
                                 const TExportProgress& progress = {});

} // namespace qorv
