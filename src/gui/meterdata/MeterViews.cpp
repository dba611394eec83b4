/*
 * Shows one stored result node in views built on TfmvMeter, which owns the TMeterTable model and
 * the Clear command. ShowNode stores the node and calls the subclass's RefreshResults. That fills
 * the table and ends in TableReady, which localizes titles, fits column widths and reapplies the
 * user's sort. TfmvMeterData shows a value list, TfmvMeterMomentVB a pivot with up to three extra
 * fields, and TfmvMeterProfileDlms a profile in two grids over one model beside a chart. Long
 * profiles are built into a staging table one time slice per event, and FGeneration makes slices
 * of a replaced node stop.
 */
#include "gui/meterdata/MeterViews.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

#include "gui/meterdata/ProfileChart.h"
#include "gui/shell/WindowTexts.h"

namespace qorv {

namespace {

// Every grid is read-only with whole-row selection; each row is the font height plus 6 pixels.
QTableView* MakeGrid(QWidget* parent, QAbstractItemModel* model) {
  auto* g = new QTableView(parent);
  g->setObjectName(QStringLiteral("dgResults"));
  g->setAccessibleName(QStringLiteral("Results"));
  g->setModel(model);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setWordWrap(false);
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
  g->verticalHeader()->setVisible(false);
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

// Widths from the titles and the first 50 rows only: measuring every row of a long profile would freeze the
// window (and Qt's own fit measures up to a thousand).
int FitWidth(const QTableView* grid, int column, int maxWidth) {
  const QAbstractItemModel* m = grid->model();
  const QFontMetrics fm = grid->fontMetrics();
  // The title with room for the sort arrow.
  int w = grid->horizontalHeader()->fontMetrics().horizontalAdvance(m->headerData(column, Qt::Horizontal).toString()) + 32;
  for (int r = 0; r < std::min(m->rowCount(), 50); ++r)
    w = std::max(w, fm.horizontalAdvance(m->index(r, column).data().toString()) + 16);
  return std::min(w, maxWidth);
}

void FitColumns(QTableView* grid, int maxWidth = 400) {
  // Each column gets its own fit, capped at 400 pixels by default.
  for (int c = 0; c < grid->model()->columnCount(); ++c) grid->setColumnWidth(c, FitWidth(grid, c, maxWidth));
}

// Rows built between two looks at the event loop.
constexpr qint64 kSliceNs = 8'000'000;
// A profile this short (rows) is built at once.
constexpr int kRowsAtOnce = 2000;

} // namespace

TfmvMeter::TfmvMeter(QWidget* parent) : TfmFrame(parent) {
  // The table is a child of this frame and is the model every grid here shares.
  FTable = new TMeterTable(this);
  acClear = new QAction(QStringLiteral("Clear"), this);
  acClear->setObjectName(QStringLiteral("acClear"));
  connect(acClear, &QAction::triggered, this, [this] {
    FTable->ClearRows();
    RequestUpdateState();
  });
  // A model reset re-checks the commands, so Clear follows whether rows exist after every rebuild.
  connect(FTable, &QAbstractItemModel::modelReset, this, [this] { RequestUpdateState(); });
}

QList<QAction*> TfmvMeter::ToolActions() const { return {acClear}; }

// Clear is enabled only while the table has rows.
void TfmvMeter::UpdateState() { acClear->setEnabled(FTable->RowCount() > 0); }

void TfmvMeter::AfterLoadResource() { LocalizeTitles(); }

void TfmvMeter::LocalizeTitles() {
  // For each column, the text "col" plus the column's Name is looked up in each class of
  // WindowClassChain in turn, and the first non-empty text wins. A column named Val, for example,
  // looks for colVal. A column with no such text keeps its title.
  for (int c = 0; c < int(FTable->Columns().size()); ++c) {
    const QString name = FTable->Columns()[size_t(c)].Name;
    for (const QString& k : WindowClassChain(this)) {
      const QString t = WindowText(k, QStringLiteral("col") + name);
      if (!t.isEmpty()) {
        FTable->SetColumnTitle(c, t);
        break;
      }
    }
  }
  FTable->Publish();
}

void TfmvMeter::ShowNode(const QDomElement& node) {
  FResultNode = node;
  RefreshResults();
}

void TfmvMeter::TableReady() {
  LocalizeTitles();
  if (FGrid) {
    FitColumns(FGrid);
    // A new table keeps the order the user chose by a column title.
    const QHeaderView* h = FGrid->horizontalHeader();
    // The sort is reapplied only when the header shows a section that exists in the new table; -1
    // means no sort, and a section past the last column is ignored.
    if (FGrid->isSortingEnabled() && h->sortIndicatorSection() >= 0 && h->sortIndicatorSection() < FTable->columnCount())
      FTable->sort(h->sortIndicatorSection(), h->sortIndicatorOrder());
  }
  RequestUpdateState();
}

TfmvMeterData::TfmvMeterData(QWidget* parent) : TfmvMeter(parent) {
  setObjectName(QStringLiteral("fmvMeterData"));
  setWindowTitle(QStringLiteral("Values"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  FGrid = MakeGrid(this, FTable);
  l->addWidget(FGrid);
  // The constructor builds from a null node, and ShowNode rebuilds later from the real one.
  BuildValueList({}, *FTable);
}

void TfmvMeterData::RefreshResults() {
  // FNodes gets each row's element, which RowNode maps back from a row number.
  BuildValueList(FResultNode, *FTable, &FNodes);
  TableReady();
}

QDomElement TfmvMeterData::RowNode(int row) const {
  // Negative or out-of-range rows give a null element.
  return row >= 0 && row < int(FNodes.size()) ? FNodes[size_t(row)] : QDomElement();
}

TfmvMeterMomentVB::TfmvMeterMomentVB(QWidget* parent) : TfmvMeter(parent) {
  setObjectName(QStringLiteral("fmvMeterMomentVB"));
  setWindowTitle(QStringLiteral("Current values"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  FExtras = new QWidget(this);
  auto* f = new QHBoxLayout(FExtras);
  f->setContentsMargins(4, 4, 4, 4);
  // Each tuple makes a label and a read-only field, with the label's buddy pointing at the field.
  for (auto [edit, name, label, def] : {std::tuple{&edCurTarif, "edCurTarif", "laCurTarif", "Current tariff"},
                                        std::tuple{&edUaUb, "edUaUb", "laUaUb", "Angle Ua-Ub"},
                                        std::tuple{&edUaUc, "edUaUc", "laUaUc", "Angle Ua-Uc"}}) {
    auto* la = new QLabel(QString::fromLatin1(def), FExtras);
    la->setObjectName(QString::fromLatin1(label));
    *edit = new QLineEdit(FExtras);
    (*edit)->setObjectName(QString::fromLatin1(name));
    (*edit)->setReadOnly(true);
    (*edit)->setAccessibleName(QString::fromLatin1(def));
    la->setBuddy(*edit);
    f->addWidget(la);
    f->addWidget(*edit);
  }
  f->addStretch();
  // The bar stays hidden until a result supplies at least one of the three values.
  FExtras->setVisible(false);
  l->addWidget(FExtras);
  FGrid = MakeGrid(this, FTable);
  l->addWidget(FGrid);
  BuildPivot({}, *FTable);
}

void TfmvMeterMomentVB::RefreshResults() {
  TPivotExtras extras;
  BuildPivot(FResultNode, *FTable, &extras);
  edCurTarif->setText(extras.CurrentTariff);
  edUaUb->setText(extras.UaUb);
  edUaUc->setText(extras.UaUc);
  // Each field shows only when its value is non-empty, and the whole bar only when any is.
  edCurTarif->setVisible(!extras.CurrentTariff.isEmpty());
  edUaUb->setVisible(!extras.UaUb.isEmpty());
  edUaUc->setVisible(!extras.UaUc.isEmpty());
  FExtras->setVisible(!extras.CurrentTariff.isEmpty() || !extras.UaUb.isEmpty() || !extras.UaUc.isEmpty());
  TableReady();
}

TfmvMeterProfileDlms::TfmvMeterProfileDlms(QWidget* parent) : TfmvMeter(parent) {
  setObjectName(QStringLiteral("fmvMeterProfileDlms"));
  setWindowTitle(QStringLiteral("Profile"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  cbEmptyRow = new QCheckBox(QStringLiteral("Show gaps in the data"), this);
  cbEmptyRow->setObjectName(QStringLiteral("cbEmptyRow"));
  top->addWidget(cbEmptyRow);
  top->addStretch();
  pbLoading = new QProgressBar(this);
  pbLoading->setObjectName(QStringLiteral("pbLoading"));
  pbLoading->setAccessibleName(QStringLiteral("Rows prepared"));
  pbLoading->setMaximumWidth(240);
  pbLoading->setVisible(false);
  top->addWidget(pbLoading);
  l->addLayout(top);
  // Toggling rebuilds the same node, so gaps appear or disappear with the new setting.
  connect(cbEmptyRow, &QCheckBox::toggled, this, [this] { ShowNode(FResultNode); });

  FSplit = new QSplitter(Qt::Horizontal, this);
  FSplit->setObjectName(QStringLiteral("spProfile"));
  // The table, with the capture time frozen: a second view over the same model shows the first column only.
  auto* tableBox = new QWidget(FSplit);
  auto* tl = new QHBoxLayout(tableBox);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(0);
  FFrozen = MakeGrid(tableBox, FTable);
  FFrozen->setObjectName(QStringLiteral("dgFrozen"));
  FFrozen->setAccessibleName(QStringLiteral("Capture time"));
  // The frozen view has no scroll bars of its own; it follows the main grid through the
  // connections below.
  FFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFrozen->horizontalHeader()->setStretchLastSection(false);
  FGrid = MakeGrid(tableBox, FTable);
  // A click on a title sorts (the model sorts itself: a proxy would compare variants, slowly). The time
  // column's title is the frozen view's; either view's click sorts both, as they share the model.
  for (QTableView* v : {FFrozen, FGrid}) {
    // Section -1 shows no sort arrow, so the table starts in model order.
    v->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    v->setSortingEnabled(true);
  }
  // Each view sorted already; the other only shows where the order comes from.
  connect(FFrozen->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder o) {
    // The blockers keep the mirrored arrow from sorting a second time or echoing the change back.
    const QSignalBlocker block(FGrid->horizontalHeader());
    if (section >= 0) FGrid->horizontalHeader()->setSortIndicator(section, o);
  });
  connect(FGrid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder o) {
    const QSignalBlocker block(FFrozen->horizontalHeader());
    // Column 0 is hidden in the main grid, so only a time-column sort keeps the frozen arrow; any
    // other column clears it with -1.
    FFrozen->horizontalHeader()->setSortIndicator(section == 0 ? 0 : -1, o);
  });
  tl->addWidget(FFrozen);
  tl->addWidget(FGrid, 1);
  // The two scroll bars follow each other both ways. Setting a value equal to the current one
  // emits nothing, which ends the loop.
  connect(FGrid->verticalScrollBar(), &QScrollBar::valueChanged, FFrozen->verticalScrollBar(), &QScrollBar::setValue);
  connect(FFrozen->verticalScrollBar(), &QScrollBar::valueChanged, FGrid->verticalScrollBar(), &QScrollBar::setValue);
  // The current row of the main grid is mirrored as a selection in the frozen column.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& i) { FFrozen->selectRow(i.row()); });

  auto* chartBox = new QWidget(FSplit);
  auto* cl = new QVBoxLayout(chartBox);
  cl->setContentsMargins(0, 0, 0, 0);
  FColumns = new QListWidget(chartBox);
  FColumns->setObjectName(QStringLiteral("lbColumns"));
  FColumns->setAccessibleName(QStringLiteral("Columns of the chart"));
  FColumns->setMaximumHeight(90);
  cl->addWidget(FColumns);
  FChart = new TProfileChart(chartBox);
  FChart->setMinimumSize(320, 220);
  cl->addWidget(FChart, 1);
  // itemChanged also fires on check-state toggles, so ticking a column redraws the chart.
  connect(FColumns, &QListWidget::itemChanged, this, [this] { RedrawChart(); });
  FSplit->addWidget(tableBox);
  FSplit->addWidget(chartBox);
  FSplit->setStretchFactor(0, 1);
  FSplit->setStretchFactor(1, 1);
  l->addWidget(FSplit, 1);

  acSaveChart = new QAction(QStringLiteral("Save chart"), this);
  acSaveChart->setObjectName(QStringLiteral("acSaveChart"));
  connect(acSaveChart, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, acSaveChart->text(), QStringLiteral("profile.png"),
                                                      QStringLiteral("PNG (*.png)"));
    // A cancelled dialog gives an empty path and nothing is saved.
    if (!path.isEmpty()) SaveChart(path);
  });
  acResetZoom = new QAction(QStringLiteral("Whole period"), this);
  acResetZoom->setObjectName(QStringLiteral("acResetZoom"));
  connect(acResetZoom, &QAction::triggered, this, [this] { FChart->ResetZoom(); });
  BuildProfile({}, *FTable);
}

QList<QAction*> TfmvMeterProfileDlms::ToolActions() const { return {acClear, acResetZoom, acSaveChart}; }

void TfmvMeterProfileDlms::UpdateState() {
  TfmvMeter::UpdateState();
  // While a build is running, Clear stays off even if the base enabled it.
  if (Loading()) acClear->setEnabled(false);
  acSaveChart->setEnabled(FChart->Points() > 0);
  acResetZoom->setEnabled(FChart->Points() > 0);
}

void TfmvMeterProfileDlms::RefreshResults() {
  // Each refresh starts a new generation and a fresh builder and staging table; the visible table
  // is replaced only when staging completes.
  const int generation = ++FGeneration;
  FBuilder = std::make_unique<TProfileBuilder>(FResultNode, cbEmptyRow->isChecked());
  FStaging = std::make_unique<TMeterTable>();
  // Up to 4000 rows are built in one Step, with the chart at once; a 96-row day goes this way,
  // while 10000 rows take the sliced path below.
  if (FBuilder->Total() <= size_t(2 * kRowsAtOnce)) {
    FBuilder->Step(*FStaging, 2 * kRowsAtOnce);
    FLoading = false;
    Built(true);
    return;
  }
  FLoading = true;
  acClear->setEnabled(false);
  // A long profile is built a slice at a time: the window stays alive and shows how far it got.
  FTable->Reset({});
  FChart->Show(*FTable, {}, 0);
  {
    const QSignalBlocker block(FColumns);
    FColumns->clear();
  }
  // QProgressBar takes an int, so a larger total is clamped to INT_MAX.
  pbLoading->setRange(0, int(std::min<size_t>(FBuilder->Total(), INT_MAX)));
  pbLoading->setValue(0);
  pbLoading->setVisible(true);
  RequestUpdateState();
  // The first slice runs after control returns to the event loop, so the progress bar paints
  // first.
  QTimer::singleShot(0, this, [this, generation] { BuildSlice(generation); });
}

void TfmvMeterProfileDlms::BuildSlice(int generation) {
  if (generation != FGeneration || !FBuilder) return; // another node came meanwhile
  QElapsedTimer t;
  t.start();
  // Step returns true once the build is finished. Rows go in chunks of 200, and after each chunk
  // the elapsed time is checked against 8 ms. If a chunk takes 1 ms, about 1800 rows go into a
  // slice before it yields.
  while (!FBuilder->Step(*FStaging, 200))
    if (t.nsecsElapsed() > kSliceNs) {
      pbLoading->setValue(int(std::min<size_t>(FBuilder->Done(), INT_MAX)));
      QTimer::singleShot(0, this, [this, generation] { BuildSlice(generation); });
      return;
    }
  // The sliced path passes false: the chart waits for the event queued below.
  Built(false);
  // The chart of a long profile in an event of its own: the table shows first.
  QTimer::singleShot(0, this, [this, generation] {
    // A node shown in the meantime cancels the chart step.
    if (generation != FGeneration) return;
    FillColumnList();
    FLoading = false;
    RequestUpdateState();
  });
}

void TfmvMeterProfileDlms::Built(bool chart) {
  // The staged rows move into the visible table, and the builder and staging table are freed.
  FBuilder.reset();
  FTable->TakeFrom(*FStaging);
  FStaging.reset();
  pbLoading->setVisible(false);
  // The frozen view shows only column 0. With fewer than two columns it hides, and the main grid
  // shows column 0 itself.
  for (int c = 1; c < FTable->columnCount(); ++c) FFrozen->setColumnHidden(c, true);
  FFrozen->setColumnHidden(0, false);
  FGrid->setColumnHidden(0, FTable->columnCount() >= 2);
  FFrozen->setVisible(FTable->columnCount() >= 2);
  TableReady();
  // The frozen column is fitted after TableReady, and the view is fixed to that column plus its
  // frame on both sides, leaving no empty strip.
  FFrozen->setColumnWidth(0, FitWidth(FFrozen, 0, 400));
  FFrozen->setFixedWidth(FFrozen->columnWidth(0) + FFrozen->frameWidth() * 2);
  if (chart) FillColumnList();
}

void TfmvMeterProfileDlms::FillColumnList() {
  // Signals are blocked while items are added, so RedrawChart runs once at the end instead of once
  // per item.
  const QSignalBlocker block(FColumns);
  FColumns->clear();
  const std::vector<int> cols = ChartColumns(*FTable);
  for (size_t i = 0; i < cols.size(); ++i) {
    auto* item = new QListWidgetItem(FTable->Columns()[size_t(cols[i])].Title, FColumns);
    // Each list item keeps its table column index in UserRole for RedrawChart.
    item->setData(Qt::UserRole, cols[i]);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The first columns are drawn at once; more lines than that hide each other.
    item->setCheckState(i < 4 ? Qt::Checked : Qt::Unchecked);
  }
  // With no chartable columns the list is hidden.
  FColumns->setVisible(!cols.empty());
  RedrawChart();
}

void TfmvMeterProfileDlms::RedrawChart() {
  std::vector<int> chosen;
  for (int i = 0; i < FColumns->count(); ++i)
    if (FColumns->item(i)->checkState() == Qt::Checked) chosen.push_back(FColumns->item(i)->data(Qt::UserRole).toInt());
  FChart->Show(*FTable, chosen, ProfilePeriod(FResultNode));
  RequestUpdateState();
}

bool TfmvMeterProfileDlms::SaveChart(const QString& path) {
  const QPixmap pixmap = FChart->grab();
  // False when the grab gives an empty pixmap or the PNG cannot be written.
  return !pixmap.isNull() && pixmap.save(path, "PNG");
}

std::unique_ptr<TfmvMeter> CreateMeterView(const QDomElement& node, QWidget* parent) {
  // Pivot and Profile get their own views; every other kind gets the plain value list.
  switch (ViewOf(node)) {
  case TMeterView::Pivot:
    return std::make_unique<TfmvMeterMomentVB>(parent);
  case TMeterView::Profile:
    return std::make_unique<TfmvMeterProfileDlms>(parent);
  default:
    return std::make_unique<TfmvMeterData>(parent);
  }
}

} // namespace qorv
