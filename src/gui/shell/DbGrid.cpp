#include "gui/shell/DbGrid.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "gui/shell/FilterHeader.h"
#include "gui/shell/RowProgress.h"
#include "shell/GridLayout.h"
#include "shell/PropertyStore.h"
#include "shell/XlsxExport.h"

namespace qorv {

TfrDbGrid::TfrDbGrid(CachedDataset& ds, QWidget* parent)
    : QWidget(parent), FDs(ds), FFilterPrefix(tr("Filter: ")), FExporting(tr("Exporting rows")), FCancel(tr("Cancel")) {
  setObjectName(QStringLiteral("dgView"));
  FModel = new DatasetModel(ds, this);
  FProxy = new DatasetProxy(this);
  FProxy->setSourceModel(FModel);

  FView = new QTableView(this);
  FView->setObjectName(QStringLiteral("tvGrid"));
  FHeader = new TGridFilterHeader(FView);
  FView->setHorizontalHeader(FHeader);
  FView->setModel(FProxy);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FView->setSelectionMode(QAbstractItemView::SingleSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setAlternatingRowColors(true);
  FView->setTabKeyNavigation(false);  // Tab leaves the grid for the filter row and the next control
  FView->verticalHeader()->setDefaultSectionSize(FView->fontMetrics().height() + 6);
  FView->verticalHeader()->hide();
  FHeader->setStretchLastSection(true);
  // Unsorted until the user clicks a title: the rows keep the order of the select.
  FHeader->setSortIndicator(-1, Qt::AscendingOrder);
  FView->setSortingEnabled(true);
  FView->installEventFilter(this);
  setFocusProxy(FView);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);

  connect(FHeader, &TGridFilterHeader::FilterChanged, FProxy, &DatasetProxy::SetColumnFilter);
  connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, FHeader, &TGridFilterHeader::PlaceEditors);
  connect(FView, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.isValid()) emit RowActivated();
  });
  connect(FProxy, &QAbstractItemModel::layoutChanged, this, [this] { emit CurrentChanged(CurrentRecNo()); });
  connect(FProxy, &QAbstractItemModel::rowsRemoved, this, [this] { emit CurrentChanged(CurrentRecNo()); });
  connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { emit CurrentChanged(CurrentRecNo()); });
  Reload();
}

void TfrDbGrid::Reload() {
  const int keep = FDs.RecNo();
  FModel->Reload();
  FHeader->RebuildEditors(FFilterPrefix);
  // The filter boxes kept their texts; the proxy forgot them with the reset.
  for (int c = 0; c < FModel->columnCount(); ++c)
    if (QLineEdit* e = FHeader->Editor(c)) FProxy->SetColumnFilter(c, e->text());
  if (keep >= 0) SetCurrentRecNo(keep);
}

void TfrDbGrid::SetTexts(const QString& filterPrefix, const QString& exporting, const QString& cancel) {
  FFilterPrefix = filterPrefix;
  FExporting = exporting;
  FCancel = cancel;
  for (int c = 0; c < FModel->columnCount(); ++c)
    if (QLineEdit* e = FHeader->Editor(c)) e->setAccessibleName(filterPrefix + FModel->headerData(c, Qt::Horizontal).toString());
}

void TfrDbGrid::SetFilterRowVisible(bool visible) {
  FHeader->SetFilterVisible(visible);
  if (visible) {
    if (QLineEdit* e = FHeader->Editor(FHeader->logicalIndex(0))) e->setFocus();
  } else {
    FHeader->ClearFilters();
    FView->setFocus();
  }
}

bool TfrDbGrid::FilterRowVisible() const { return FHeader->FilterVisible(); }

QLineEdit* TfrDbGrid::FilterEdit(const QString& field) const { return FHeader->Editor(FModel->ColumnOf(field)); }

int TfrDbGrid::CurrentRecNo() const {
  const QModelIndex i = FView->currentIndex();
  return i.isValid() ? FProxy->mapToSource(i).row() : -1;
}

void TfrDbGrid::SetCurrentRecNo(int recNo) {
  const QModelIndex p = FProxy->mapFromSource(FModel->index(recNo, 0));
  if (p.isValid()) MoveToProxyRow(p.row());
}

void TfrDbGrid::MoveToProxyRow(int row) {
  if (FProxy->rowCount() == 0) return;
  row = std::clamp(row, 0, FProxy->rowCount() - 1);
  const int col = std::max(0, FView->currentIndex().column());
  const QModelIndex i = FProxy->index(row, col);
  FView->setCurrentIndex(i);
  FView->scrollTo(i);
}

void TfrDbGrid::MoveFirst() { MoveToProxyRow(0); }
void TfrDbGrid::MovePrior() { MoveToProxyRow(FView->currentIndex().row() - 1); }
void TfrDbGrid::MoveNext() { MoveToProxyRow(FView->currentIndex().row() + 1); }
void TfrDbGrid::MoveLast() { MoveToProxyRow(FProxy->rowCount() - 1); }

bool TfrDbGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FView && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && FView->currentIndex().isValid()) {
      emit RowActivated();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {
constexpr int kMaxFittedWidth = 400;
} // namespace

void TfrDbGrid::LoadLayout(const PropertyStore& store, const QString& section) {
  const QStringList fields = FModel->Fields();
  const TGridLayout layout = LoadGridLayout(store, section, fields);
  std::vector<TGridColumnLayout> placed;
  for (int c = 0; c < int(layout.columns.size()); ++c) {
    if (layout.columns[size_t(c)].width > 0) {
      FHeader->resizeSection(c, layout.columns[size_t(c)].width);
    } else {
      // A column the user never sized shows its whole title and values, within reason.
      FView->resizeColumnToContents(c);
      FHeader->resizeSection(c, std::min(FHeader->sectionSize(c), kMaxFittedWidth));
    }
    if (layout.columns[size_t(c)].index >= 0) placed.push_back(layout.columns[size_t(c)]);
  }
  std::sort(placed.begin(), placed.end(), [](auto& a, auto& b) { return a.index < b.index; });
  for (const TGridColumnLayout& c : placed) {
    const int logical = FModel->ColumnOf(c.field);
    const int to = std::min(c.index, FHeader->count() - 1);
    FHeader->moveSection(FHeader->visualIndex(logical), to);
  }
  if (!layout.sortField.isEmpty())
    FView->sortByColumn(FModel->ColumnOf(layout.sortField), layout.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfrDbGrid::StoreLayout(PropertyStore& store, const QString& section) const {
  TGridLayout layout;
  const QStringList fields = FModel->Fields();
  for (int c = 0; c < fields.size(); ++c) layout.columns.push_back({fields[c], FHeader->sectionSize(c), FHeader->visualIndex(c)});
  const int sorted = FProxy->sortColumn();
  if (sorted >= 0 && sorted < fields.size()) {
    layout.sortField = fields[sorted];
    layout.descending = FProxy->sortOrder() == Qt::DescendingOrder;
  }
  StoreGridLayout(store, section, layout);
}

namespace {

// The rows as the user sees them: columns in screen order.
class TScreenOrder : public QAbstractTableModel {
public:
  TScreenOrder(const QAbstractItemModel& m, const QHeaderView& h) : FModel(m), FHeader(h) {}
  int rowCount(const QModelIndex& = {}) const override { return FModel.rowCount(); }
  int columnCount(const QModelIndex& = {}) const override { return FHeader.count() - FHeader.hiddenSectionCount(); }
  QVariant data(const QModelIndex& i, int role) const override {
    return FModel.index(i.row(), Logical(i.column())).data(role);
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    return FModel.headerData(Logical(s), o, role);
  }

private:
  int Logical(int shown) const {
    for (int v = 0, seen = 0; v < FHeader.count(); ++v) {
      const int l = FHeader.logicalIndex(v);
      if (FHeader.isSectionHidden(l)) continue;
      if (seen++ == shown) return l;
    }
    return -1;
  }
  const QAbstractItemModel& FModel;
  const QHeaderView& FHeader;
};

} // namespace

TExportResult TfrDbGrid::ExportTo(const QString& path, const QString& sheetName) {
  TScreenOrder rows(*FProxy, *FHeader);
  TfmProgress progress(window());
  progress.setWindowModality(Qt::WindowModal);
  progress.setAccessibleName(FExporting);
  progress.show();
  TExportResult r = ExportToXlsx(rows, path, sheetName, [&](int done, int total) {
    // Every hundredth row is shown (and the events run, so Cancel works).
    if (done % 100 == 0 || done == total) return progress.Step(done, total);
    return !progress.Cancelled();
  });
  progress.hide();
  return r;
}

bool TfrDbGrid::ExportAsk(const QString& sheetName) {
  QString base = sheetName;
  for (QChar c : QStringLiteral("\\/:*?\"<>|")) base.replace(c, QChar('_'));
  const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                            .filePath((base.isEmpty() ? QStringLiteral("list") : base) + QStringLiteral(".xlsx"));
  const QString path = QFileDialog::getSaveFileName(window(), sheetName, start, QStringLiteral("Excel (*.xlsx)"));
  if (path.isEmpty()) return false;
  const TExportResult r = ExportTo(path, sheetName);
  if (!r.ok) {
    if (!r.cancelled) throw std::runtime_error(r.error.toStdString());
    return false;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  return true;
}

} // namespace qorv
