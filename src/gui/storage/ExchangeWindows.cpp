/*
 * Lets the user export ticked meters or channels to an exchange file and import ticked records
 * from one. TExchangeTicks adds a CHECK memory field to a list's dataset, plus STATE on import
 * lists, and shows it as a check column that responds to clicks, Space, double click or Enter, and
 * the Select all box. TExchangeExporter asks for a path through the replaceable file question and
 * writes the ticked rows' IDs, in the order shown, to the file. TExchangeImporter asks for a file
 * when its window is first shown, fills the list from it and greys rows already in the database;
 * on Ok it imports the ticked records. The four window classes attach these helpers to the meters
 * and channels lists.
 */
#include "gui/storage/ExchangeWindows.h"

#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/Application.h"
#include "gui/shell/DbGrid.h"
#include "gui/shell/WindowTexts.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"

namespace qorv {

namespace {

// CHECK holds a row's tick. STATE exists only on import lists and holds the state ImportStates
// gave the row: 0 means the row is tickable, and any other value greys it.
const QString kCheck = QStringLiteral("CHECK");
const QString kState = QStringLiteral("STATE");
const QString kRec = QStringLiteral("REC"); // the record's place in the file

// Rows of the database already present are drawn on this colour and cannot be ticked.
const QColor kPresentColour(0x80, 0x80, 0x80);

// The list window's translated msFileFilter text is used, with ExchangeFilter(kind) as the
// fallback.
QString DefaultFilter(TExchangeKind kind) {
  return WindowText(kind == TExchangeKind::Devices ? QStringLiteral("TfmvDevices") : QStringLiteral("TfmvChannel"),
                    QStringLiteral("msFileFilter"), ExchangeFilter(kind));
}

// The dialog is modal and takes the title of the parent's window. Save mode accepts a new name,
// open mode only an existing file. A cancel or an empty selection returns an empty path, which
// callers treat as giving up.
QString AskWithDialog(QWidget* parent, TExchangeKind kind, bool save) {
  QFileDialog dialog(parent, parent ? parent->window()->windowTitle() : QString());
  dialog.setObjectName(QStringLiteral("dlgExchangeFile"));
  dialog.setNameFilter(DefaultFilter(kind));
  dialog.setDefaultSuffix(ExchangeExtension(kind));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// A function-local static holds the current asker, so SetExchangeFileDialog can replace it for
// every later export and import.
TExchangeFileDialog& FileDialog() {
  static TExchangeFileDialog dialog = AskWithDialog;
  return dialog;
}

// A text of the window: its own class first, then its bases.
QString Text(const QObject* window, const char* key, const char* def) {
  // The chain is walked from its end. The first non-empty text wins, and def (read as UTF-8) is
  // the fallback.
  const QStringList chain = WindowClassChain(window);
  for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
    const QString t = WindowText(*it, QLatin1String(key));
    if (!t.isEmpty()) return t;
  }
  return QString::fromUtf8(def);
}

// The label is added to the view's layout and stays hidden until ShowResult gives it text. It is
// selectable so a message or path can be copied.
QLabel* ResultLabel(TfmView& view) {
  auto* l = new QLabel(&view);
  l->setObjectName(QStringLiteral("lbResult"));
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  l->hide();
  view.layout()->addWidget(l);
  return l;
}

// Empty text hides the label again.
void ShowResult(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
}

// The check column first, then the list's own columns.
void ShowCheckColumn(TfmView& view, const QStringList& columns) {
  view.Grid()->Model()->SetFields(QStringList{kCheck} + columns);
}

void TitleCheckColumn(TfmView& view, const char* def) {
  view.Grid()->Model()->SetTitle(kCheck, Text(&view, "colCHECK", def));
}

} // namespace

// A null asker restores the default dialog question.
void SetExchangeFileDialog(TExchangeFileDialog dialog) {
  FileDialog() = dialog ? std::move(dialog) : TExchangeFileDialog(AskWithDialog);
}

// Ticks ------------------------------------------------------------------------------------------------------

TExchangeTicks::TExchangeTicks(TfmView& view, bool importing) : QObject(&view), FView(view), FImporting(importing) {
  // The memory fields must exist before the model's hook below reads them. CHECK defaults to
  // false, and STATE defaults to 0 only on import lists.
  CachedDataset& ds = view.Dataset();
  ds.AddMemoryField(kCheck, false);
  if (importing) ds.AddMemoryField(kState, 0);

  // The box starts checked on import lists, matching LoadRecords, which ticks every tickable row.
  FSelectAll = new QCheckBox(tr("Select &all"), &view);
  FSelectAll->setObjectName(QStringLiteral("cbSelectAll"));
  FSelectAll->setChecked(importing);
  if (auto* box = qobject_cast<QVBoxLayout*>(view.layout())) box->insertWidget(0, FSelectAll);
  // The box uses clicked rather than toggled, so the setChecked call in LoadRecords does not tick
  // rows again.
  connect(FSelectAll, &QCheckBox::clicked, this, [this](bool checked) { SetAll(checked); });

  DatasetModel* model = view.Grid()->Model();
  // The check column shows no text, only a check state read from CHECK. On import lists, any row
  // with a nonzero STATE gets the grey background.
  model->OnData = [this](int recNo, const QString& field, int role) -> QVariant {
    const CachedDataset& d = FView.Dataset();
    if (field == kCheck) {
      if (role == Qt::DisplayRole) return QString();
      if (role == Qt::CheckStateRole) return Ticked(recNo) ? Qt::Checked : Qt::Unchecked;
    }
    if (FImporting && role == Qt::BackgroundRole && d.ValueAt(recNo, kState).toInt() != 0) return kPresentColour;
    return {};
  };

  QTableView* grid = view.Grid()->View();
  connect(grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
    // The column is found by its field role, not its position, so a click in the CHECK column
    // toggles the grid's current row.
    if (index.data(DatasetModel::FieldRole).toString() == kCheck) ToggleCurrent();
  });
  // A double click or Enter ticks rather than choosing the row.
  disconnect(view.Grid(), &TfrDbGrid::RowActivated, &view, nullptr);
  connect(view.Grid(), &TfrDbGrid::RowActivated, this, &TExchangeTicks::ToggleCurrent);
  grid->installEventFilter(this);
}

// Only Space without modifiers toggles the row. It is consumed so the table does not act on it as
// well.
bool TExchangeTicks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FView.Grid()->View() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    ToggleCurrent();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

bool TExchangeTicks::Ticked(int recNo) const { return FView.Dataset().ValueAt(recNo, kCheck).toBool(); }

// Every row of an export list is tickable.
bool TExchangeTicks::Tickable(int recNo) const {
  return !FImporting || FView.Dataset().ValueAt(recNo, kState).toInt() == 0;
}

// Record numbers out of range are ignored, and ticking a grey row becomes unticking it. If nothing
// changes, the dataset is not edited and Changed is not emitted.
void TExchangeTicks::SetTicked(int recNo, bool ticked) {
  CachedDataset& ds = FView.Dataset();
  if (recNo < 0 || recNo >= ds.RecordCount()) return;
  if (ticked && !Tickable(recNo)) ticked = false;
  if (Ticked(recNo) == ticked) return;
  // Editing needs the dataset cursor on the row, so the cursor is restored afterwards unless there
  // was none.
  const int keep = ds.RecNo();
  ds.MoveTo(recNo);
  ds.Edit();
  ds.SetField(kCheck, ticked);
  ds.Post();
  if (keep >= 0) ds.MoveTo(keep);
  FView.Grid()->Model()->RowChanged(recNo);
  emit Changed();
}

void TExchangeTicks::ToggleCurrent() {
  const int rec = FView.Grid()->CurrentRecNo();
  if (rec >= 0) SetTicked(rec, !Ticked(rec));
}

// Grey rows are skipped by SetTicked. The grid's current row is put back afterwards.
void TExchangeTicks::SetAll(bool ticked) {
  const int current = FView.Grid()->CurrentRecNo();
  for (int i = 0; i < FView.Dataset().RecordCount(); ++i) SetTicked(i, ticked);
  if (current >= 0) FView.Grid()->SetCurrentRecNo(current);
}

int TExchangeTicks::TickedCount() const {
  int n = 0;
  for (int i = 0; i < FView.Dataset().RecordCount(); ++i) n += Ticked(i) ? 1 : 0;
  return n;
}

// Ticked record numbers come first in the proxy's shown order, then any ticked records the proxy
// hides, in dataset order. Example: records 0, 2 and 3 are ticked and the proxy shows 2, 0, 1; the
// result is [2, 0, 3].
std::vector<int> TExchangeTicks::TickedRows() const {
  std::vector<int> out;
  std::vector<bool> taken(size_t(FView.Dataset().RecordCount()), false);
  const DatasetProxy* proxy = FView.Grid()->Proxy();
  for (int r = 0; r < proxy->rowCount(); ++r) {
    const int rec = proxy->mapToSource(proxy->index(r, 0)).row();
    // The taken vector marks rows already listed, and this check skips proxy rows that map outside
    // the dataset.
    if (rec < 0 || rec >= int(taken.size())) continue;
    taken[size_t(rec)] = true;
    if (Ticked(rec)) out.push_back(rec);
  }
  for (int rec = 0; rec < int(taken.size()); ++rec)
    if (!taken[size_t(rec)] && Ticked(rec)) out.push_back(rec);
  return out;
}

// Export -----------------------------------------------------------------------------------------------------

TExchangeExporter::TExchangeExporter(TfmView& view, AppContext& ctx, TExchangeKind kind)
    : QObject(&view), FView(view), FCtx(ctx), FKind(kind) {
  Ticks = new TExchangeTicks(view, false);
  acExport = new QAction(tr("Export"), &view);
  acExport->setObjectName(QStringLiteral("acExport"));
  // Ctrl+S works only while focus is inside this view.
  acExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  acExport->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  view.addAction(acExport);
  lbResult = ResultLabel(view);
  connect(acExport, &QAction::triggered, this, [this] { guarded([this] { Export(); }); });
  // Each change of ticks refreshes the state, so acExport follows the ticked count.
  connect(Ticks, &TExchangeTicks::Changed, &view, &TfmView::RequestUpdateState);
}

bool TExchangeExporter::Export() {
  QString path = FileDialog()(&FView, FKind, true);
  if (path.isEmpty()) return false;
  // A name without a suffix gets the exchange extension; for example, "meters" becomes "meters."
  // plus ExchangeExtension.
  if (QFileInfo(path).suffix().isEmpty()) path += QChar('.') + ExchangeExtension(FKind);
  QList<QVariant> ids;
  for (int rec : Ticks->TickedRows()) ids << FView.Dataset().ValueAt(rec, QStringLiteral("ID"));
  const std::vector<TExchangeRecord> records = CollectExchange(FCtx.Param->Db(), FKind, ids);
  WriteExchangeFile(path, FKind, records);
  // %d is replaced before %s, so a path that contains "%d" is left as it is.
  ShowResult(lbResult, Text(&FView, "msWritten", "Written to the file %s: %d")
                           .replace(QLatin1String("%d"), QString::number(records.size()))
                           .replace(QLatin1String("%s"), QDir::toNativeSeparators(path)));
  return true;
}

// Export is enabled only while at least one row is ticked.
void TExchangeExporter::UpdateState() { acExport->setEnabled(Ticks->TickedCount() > 0); }

// Import -----------------------------------------------------------------------------------------------------

TExchangeImporter::TExchangeImporter(TfmView& view, AppContext& ctx, TExchangeKind kind)
    : QObject(&view), FView(view), FCtx(ctx), FKind(kind) {
  CachedDataset& ds = view.Dataset();
  // Each file attribute becomes a null memory field. REC starts at -1 and later indexes FRecords.
  for (const QString& a : ExchangeAttributes(kind)) ds.AddMemoryField(a, QVariant());
  ds.AddMemoryField(kRec, -1);
  Ticks = new TExchangeTicks(view, true);
  acImport = new QAction(tr("Import"), &view);
  acImport->setObjectName(QStringLiteral("acImport"));
  view.addAction(acImport);
  // The window's Ok now imports rather than choosing a row.
  view.SetPublicAction(TdbaAction::dbaOK, acImport);
  // The list is the file's: there is nothing to read again.
  view.SetPublicAction(TdbaAction::dbaREFRESH, nullptr);
  view.acRefresh->setVisible(false);
  lbResult = ResultLabel(view);
  connect(acImport, &QAction::triggered, this, [this] {
    // A failed import marks the action failed through SetActionFailed.
    if (!guarded([this] { Import(); })) SetActionFailed(acImport);
  });
  connect(Ticks, &TExchangeTicks::Changed, &view, &TfmView::RequestUpdateState);
}

void TExchangeImporter::ChooseFile() {
  const QString path = FileDialog()(&FView, FKind, false);
  if (path.isEmpty()) {
    // Cancelling the file question cancels the import window itself.
    FView.ExecuteParentAction(TdbaAction::dbaCANCEL);
    return;
  }
  guarded([&] { LoadFile(path); });
}

void TExchangeImporter::LoadFile(const QString& path) {
  // Records read before an error are still listed. The error is shown under the list and then
  // thrown.
  TExchangeRead read = ReadExchangeFile(FKind, path);
  LoadRecords(std::move(read.records));
  if (!read.error.isEmpty()) {
    ShowResult(lbResult, read.error);
    throw TLocalException::Plain(read.error.toStdString());
  }
}

void TExchangeImporter::LoadRecords(std::vector<TExchangeRecord> records) {
  // FLoaded is set first, so the deferred question in showEvent does not ask again.
  FLoaded = true;
  FRecords = std::move(records);
  ShowResult(lbResult, {});
  if (!FView.ViewControl().Active()) FView.Open();
  const std::vector<int> states = ImportStates(FCtx.Param->Db(), FKind, FRecords);
  CachedDataset& ds = FView.Dataset();
  // These attributes are stored as integers and other attributes as text; an empty value becomes
  // null. For example, TYPE_ID "2" becomes 2 and NAME "" becomes null.
  static const QStringList numbers{"ID", "TYPE_ID", "TOTALTIMEOUTCONSTANT", "TOTALTIMEOUTMULTIPLIER", "H_ADR", "LO_ADR"};
  for (size_t i = 0; i < FRecords.size(); ++i) {
    ds.Insert();
    for (const QString& a : ExchangeAttributes(FKind)) {
      const QString v = FRecords[i].Attr(a);
      ds.SetField(a, v.isEmpty() ? QVariant() : numbers.contains(a) ? QVariant(v.toLongLong()) : QVariant(v));
    }
    ds.SetField(kRec, int(i));
    ds.SetField(kState, states[i]);
    // Only rows with state 0 start ticked.
    ds.SetField(kCheck, states[i] == 0);
    ds.Post();
  }
  // AfterLoad runs before the grid reloads, so its edits are shown.
  if (AfterLoad) AfterLoad();
  FView.Grid()->Reload();
  FView.Grid()->MoveFirst();
  Ticks->SelectAll()->setChecked(true);
  FView.RequestUpdateState();
}

void TExchangeImporter::Import() {
  CachedDataset& ds = FView.Dataset();
  std::vector<int> chosen;
  QHash<int, int> rowOf; // record -> list row
  for (int rec : Ticks->TickedRows()) {
    const int index = ds.ValueAt(rec, kRec).toInt();
    chosen.push_back(index);
    rowOf.insert(index, rec);
  }
  // Rows the import added get this state: 3 for meters, 1 for channels. Here it only needs to be
  // nonzero to grey the row.
  const int present = FKind == TExchangeKind::Devices ? 3 : 1;
  // The callback runs for each file index that went in and uses rowOf to find its row in the list.
  const TImportResult result = ImportExchange(*FCtx.Param, FKind, FRecords, chosen, [&](int index) {
    // What went in is now in the database: grey and no longer tickable, so a second Ok adds nothing twice.
    const int row = rowOf.value(index, -1);
    if (row < 0) return;
    Ticks->SetTicked(row, false);
    const int keep = ds.RecNo();
    ds.MoveTo(row);
    ds.Edit();
    ds.SetField(kState, present);
    ds.Post();
    if (keep >= 0) ds.MoveTo(keep);
    FView.Grid()->Model()->RowChanged(row);
  });
  // The shared cached list is refreshed if it is open, so other windows see the new rows.
  if (FCtx.CDS) {
    CachedDataset& shared = FKind == TExchangeKind::Devices ? FCtx.CDS->cdsDevice() : FCtx.CDS->cdsChannel();
    if (shared.Active()) shared.Refresh();
  }
  QString text = Text(&FView, "msImported", "Imported: %d of %d");
  // The two %d markers are filled in order, imported count first and chosen count second. Example:
  // 3 of 5 gives "Imported: 3 of 5".
  text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(result.imported));
  text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(chosen.size()));
  if (!result.error.isEmpty()) {
    // The failed record is taken to be chosen[imported]. With chosen [4, 7, 9] and one imported,
    // that is file record 7.
    const TExchangeRecord& failed = FRecords[size_t(chosen[size_t(result.imported)])];
    const QString what = FKind == TExchangeKind::Devices
                             ? failed.Attr(QStringLiteral("SERIAL_NUM")) + QStringLiteral(" ") + failed.Attr(QStringLiteral("NAME"))
                             : failed.Attr(QStringLiteral("NAME"));
    text += QStringLiteral(". ") + Text(&FView, "msNotImported", "Not imported: %s")
                                       .replace(QLatin1String("%s"), what.trimmed()) +
            QStringLiteral(": ") + result.error;
  }
  ShowResult(lbResult, text);
  FView.RequestUpdateState();
  // The error is thrown only after the message is shown, so the action is marked failed with the
  // text still visible.
  if (!result.error.isEmpty()) throw TLocalException::Plain(result.error.toStdString());
}

// Import is enabled whenever there is a current row, even if no row is ticked.
void TExchangeImporter::UpdateState() { acImport->setEnabled(FView.Grid()->CurrentRecNo() >= 0); }

// The windows ------------------------------------------------------------------------------------------------

namespace {

// Both import lists use this definition, so their rows come only from LoadRecords.
const TDatasetDef kImportList{"cdsImport", {}, {}, {QStringLiteral("REC")}, {}};

} // namespace

// Clearing OnGetEditForm stops any record editor from opening. The check column is shown only
// after the exporter has added CHECK.
TfmvDevicesExport::TfmvDevicesExport(AppContext& ctx, QWidget* parent) : TfmvDevices(ctx, parent) {
  setObjectName(QStringLiteral("TfmvDevicesExport"));
  OnGetEditForm = nullptr;
  FExporter = new TExchangeExporter(*this, ctx, TExchangeKind::Devices);
  ShowCheckColumn(*this, Columns());
}

QList<QAction*> TfmvDevicesExport::ToolActions() const {
  // Export leads the toolbar, followed by the usual navigation actions.
  return {FExporter->acExport, acRefresh, acFirst, acPrior, acNext, acLast, acFilter};
}

void TfmvDevicesExport::UpdateState() {
  TfmvDevices::UpdateState();
  FExporter->UpdateState();
}

void TfmvDevicesExport::AfterLoadResource() {
  TfmvDevices::AfterLoadResource();
  // The check column is titled after the base resources load, from colCHECK or "Export".
  TitleCheckColumn(*this, "Export");
}

TfmvChannelExport::TfmvChannelExport(AppContext& ctx, QWidget* parent) : TfmvChannel(ctx, parent) {
  setObjectName(QStringLiteral("TfmvChannelExport"));
  OnGetEditForm = nullptr;
  FExporter = new TExchangeExporter(*this, ctx, TExchangeKind::Channels);
  ShowCheckColumn(*this, Columns());
}

QList<QAction*> TfmvChannelExport::ToolActions() const {
  return {FExporter->acExport, acRefresh, acFirst, acPrior, acNext, acLast, acFilter};
}

void TfmvChannelExport::UpdateState() {
  TfmvChannel::UpdateState();
  FExporter->UpdateState();
}

void TfmvChannelExport::AfterLoadResource() {
  TfmvChannel::AfterLoadResource();
  TitleCheckColumn(*this, "Export");
}

TfmvDevicesImport::TfmvDevicesImport(AppContext& ctx, QWidget* parent) : TfmvDevices(ctx, kImportList, parent) {
  setObjectName(QStringLiteral("TfmvDevicesImport"));
  OnGetEditForm = nullptr;
  FImporter = new TExchangeImporter(*this, ctx, TExchangeKind::Devices);
  ShowCheckColumn(*this, Columns());
}

void TfmvDevicesImport::UpdateState() {
  TfmvDevices::UpdateState();
  FImporter->UpdateState();
}

void TfmvDevicesImport::AfterLoadResource() {
  TfmvDevices::AfterLoadResource();
  TitleCheckColumn(*this, "Import");
}

void TfmvDevicesImport::showEvent(QShowEvent* e) {
  TfmvDevices::showEvent(e);
  // The file question is deferred until the window is on screen. Loaded is checked again in case
  // records arrived in the meantime.
  if (!FImporter->Loaded()) QTimer::singleShot(0, FImporter, [this] {
      if (!FImporter->Loaded()) FImporter->ChooseFile();
    });
}

TfmvChannelImport::TfmvChannelImport(AppContext& ctx, QWidget* parent) : TfmvChannel(ctx, kImportList, parent) {
  setObjectName(QStringLiteral("TfmvChannelImport"));
  OnGetEditForm = nullptr;
  // BAUDRATE_VAL is added before the importer so its column exists when records load.
  Dataset().AddMemoryField(QStringLiteral("BAUDRATE_VAL"), QVariant());
  FImporter = new TExchangeImporter(*this, ctx, TExchangeKind::Channels);
  // Each row's BAUDRATE_ID is matched as text against the rates' ID, and the matching VAL is
  // copied into the row. Rows with no match keep a null value. Without CDS, only the type captions
  // are filled.
  FImporter->AfterLoad = [this, &ctx] {
    // The file names the baud rate by its row; the list shows its value.
    CachedDataset& ds = Dataset();
    if (ctx.CDS) {
      CachedDataset& rates = ctx.CDS->cdsBaudRate();
      if (!rates.Active()) rates.Open();
      for (int i = 0; i < ds.RecordCount(); ++i) {
        const QVariant id = ds.ValueAt(i, QStringLiteral("BAUDRATE_ID"));
        if (!id.isValid() || id.isNull()) continue;
        for (int r = 0; r < rates.RecordCount(); ++r)
          if (rates.ValueAt(r, QStringLiteral("ID")).toString() == id.toString()) {
            ds.MoveTo(i);
            ds.Edit();
            ds.SetField(QStringLiteral("BAUDRATE_VAL"), rates.ValueAt(r, QStringLiteral("VAL")));
            ds.Post();
            break;
          }
      }
    }
    FillTypeCaptions();
  };
  ShowCheckColumn(*this, Columns());
}

void TfmvChannelImport::UpdateState() {
  TfmvChannel::UpdateState();
  FImporter->UpdateState();
}

void TfmvChannelImport::AfterLoadResource() {
  TfmvChannel::AfterLoadResource();
  TitleCheckColumn(*this, "Import");
}

void TfmvChannelImport::showEvent(QShowEvent* e) {
  TfmvChannel::showEvent(e);
  // As with meters, the question runs once the window shows, and only if no file is loaded yet.
  if (!FImporter->Loaded()) QTimer::singleShot(0, FImporter, [this] {
      if (!FImporter->Loaded()) FImporter->ChooseFile();
    });
}

} // namespace qorv
