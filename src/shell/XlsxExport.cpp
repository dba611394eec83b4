#include "shell/XlsxExport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qorv {

namespace {

constexpr qsizetype kMaxStringBytes = 32767;  // the format's limit for one cell
constexpr double kMaxColumnWidth = 60;        // characters; longer texts wrap out of sight instead

// Sheet names: at most 31 characters, none of []:*?/\ .
QByteArray SheetName(const QString& name) {
  QString n = name;
  for (QChar c : QStringLiteral("[]:*?/\\")) n.replace(c, QChar('_'));
  n = n.trimmed().left(31);
  return n.isEmpty() ? QByteArrayLiteral("Sheet1") : n.toUtf8();
}

// A sheet name not yet used in the workbook (names compare without regard to case).
QByteArray UniqueSheetName(const QString& name, QStringList& used) {
  const QString base = QString::fromUtf8(SheetName(name));
  QString n = base;
  for (int k = 2; used.contains(n, Qt::CaseInsensitive); ++k) {
    const QString suffix = QStringLiteral(" (%1)").arg(k);
    n = base.left(31 - suffix.size()) + suffix;
  }
  used << n;
  return n.toUtf8();
}

QByteArray CellText(QString text) {
  QByteArray utf8 = text.toUtf8();
  while (utf8.size() > kMaxStringBytes) {
    text.chop(std::max<qsizetype>(1, (utf8.size() - kMaxStringBytes) / 4));
    utf8 = text.toUtf8();
  }
  return utf8;
}

lxw_datetime ToLxw(const QDateTime& t) {
  const QDate d = t.date();
  const QTime h = t.time();
  return lxw_datetime{d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second() + h.msec() / 1000.0};
}

struct TFormats {
  lxw_format* header;
  lxw_format* text;
  lxw_format* date;
  lxw_format* dateTime;
};

// Writes one cell; returns the width its text needs.
int WriteCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const QModelIndex& index, const TFormats& f) {
  const QVariant v = index.data(Qt::EditRole);
  const QString shown = index.data(Qt::DisplayRole).toString();
  if (!v.isValid() || v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
      worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
      return int(shown.size());
    case QMetaType::Bool:
      worksheet_write_boolean(ws, row, col, v.toBool() ? 1 : 0, nullptr);
      return 5;
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime().toLocalTime(); // as the grid shows it
      if (!t.isValid() || t.date().year() < 1900) break;
      lxw_datetime dt = ToLxw(t);
      const bool dayOnly = t.time() == QTime(0, 0);
      worksheet_write_datetime(ws, row, col, &dt, dayOnly ? f.date : f.dateTime);
      return dayOnly ? 10 : 19;
    }
    case QMetaType::QDate: {
      const QDate d = v.toDate();
      if (!d.isValid() || d.year() < 1900) break;
      lxw_datetime dt = ToLxw(d.startOfDay());
      worksheet_write_datetime(ws, row, col, &dt, f.date);
      return 10;
    }
    default:
      break;
  }
  const QString text = v.typeId() == QMetaType::QString ? v.toString() : shown;
  if (text.isEmpty()) return 0;
  worksheet_write_string(ws, row, col, CellText(text).constData(), f.text);
  return int(text.size());
}

} // namespace

TExportResult ExportToXlsx(const QAbstractItemModel& model, const QString& path, const QString& sheetName,
                           const TExportProgress& progress) {
  return ExportSheetsToXlsx({{&model, sheetName}}, path, progress);
}

TExportResult ExportSheetsToXlsx(const std::vector<TExportSheet>& sheets, const QString& path,
                                 const TExportProgress& progress) {
  TExportResult result;
  int total = 0;
  for (const TExportSheet& s : sheets) {
    if (!s.Model) continue;
    if (s.Model->rowCount() + 1 > int(LXW_ROW_MAX)) {
      result.error = QStringLiteral("Too many rows for one worksheet: %1").arg(s.Model->rowCount());
      return result;
    }
    total += s.Model->rowCount();
  }
  // The workbook is written into a file of our own (created 0600) beside the target, then renamed.
  const QFileInfo target(path);
  QTemporaryFile part(target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
  if (!part.open()) {
    result.error = part.errorString();
    return result;
  }
  part.close();
  const QByteArray partName = QFile::encodeName(part.fileName());

  lxw_workbook* wb = workbook_new(partName.constData());
  if (!wb) {
    result.error = QStringLiteral("Cannot create the workbook");
    return result;
  }
  TFormats f{workbook_add_format(wb), workbook_add_format(wb), workbook_add_format(wb), workbook_add_format(wb)};
  format_set_bold(f.header);
  format_set_num_format(f.text, "@");
  format_set_num_format(f.date, "dd.mm.yyyy");
  format_set_num_format(f.dateTime, "dd.mm.yyyy hh:mm:ss");

  QStringList used;
  int done = 0;
  for (const TExportSheet& sheet : sheets) {
    if (!sheet.Model) continue;
    const QAbstractItemModel& model = *sheet.Model;
    const int rows = model.rowCount(), cols = model.columnCount();
    lxw_worksheet* ws = workbook_add_worksheet(wb, UniqueSheetName(sheet.Name, used).constData());
    std::vector<int> widths(size_t(std::max(cols, 0)), 0);
    for (int c = 0; c < cols; ++c) {
      const QString title = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      worksheet_write_string(ws, 0, lxw_col_t(c), CellText(title).constData(), f.header);
      widths[size_t(c)] = int(title.size());
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c)
        widths[size_t(c)] = std::max(widths[size_t(c)], WriteCell(ws, lxw_row_t(r + 1), lxw_col_t(c), model.index(r, c), f));
      if (progress && !progress(++done, total)) {
        lxw_workbook_free(wb);  // frees without writing
        result.cancelled = true;
        return result;          // `part` removes its file
      }
    }
    for (int c = 0; c < cols; ++c)
      worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::min(kMaxColumnWidth, widths[size_t(c)] + 2.0), nullptr);
  }
  if (used.isEmpty()) workbook_add_worksheet(wb, nullptr);

  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    result.error = QString::fromUtf8(lxw_strerror(err));
    return result;
  }
  QFile::setPermissions(part.fileName(), QFile::ReadOwner | QFile::WriteOwner);
  if (std::rename(partName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    result.error = QStringLiteral("Cannot write %1").arg(target.absoluteFilePath());
    return result;
  }
  part.setAutoRemove(false);  // it has become the target
  result.ok = true;
  return result;
}

} // namespace qorv
