/*
 * Runs the read window: a checkable tree of what the connected meter offers, a period frame for
 * each checked item whose node names an addon, and a stack of result views beside the tree.
 * BuildTree fills the tree from the offer of a fresh TMeterJobs, and check changes attach or drop
 * period frames through AttachFrames. Read collects the fewest checked paths and the frames'
 * periods, runs the read through the manager, and keeps the new jobs and result only when the run
 * succeeds. Result pages and views are made on first showing per path and refreshed whenever
 * FUpdates has moved on since they last showed. Save, SaveToFile and ExportToExcel all act on the
 * last result.
 */
#include "gui/meterdata/ReadMeterData.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/StoredConfig.h"
#include "description/Description.h"
#include "description/PageTree.h"
#include "gui/config/InfoPages.h"
#include "gui/meterdata/MeterViews.h"
#include "gui/meterdata/Period.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/RowProgress.h"
#include "gui/shell/WindowTexts.h"
#include "shell/XlsxExport.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"

namespace qorv {

namespace {

// Looks the text up among the window texts under the form's name, with def as the default.
QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmxtReadMeterData"), QString::fromLatin1(component), QString::fromUtf8(def));
}

const int kPathRole = Qt::UserRole;

// The part of the tree a person chooses from: groups, logs and profiles, not the attributes of their objects.
bool Expandable(const QDomElement& e) {
  const QString form = e.attribute(QStringLiteral("Form"));
  return form.isEmpty() || form == QLatin1String("General");
}

// Follows one child per dot-separated step; a missing step gives a null element, and an empty path
// gives root itself.
QDomElement ElementAt(const QDomElement& root, const QString& path) {
  QDomElement e = root;
  for (const QString& step : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    e = xml::Child(e, step);
    if (e.isNull()) break;
  }
  return e;
}

} // namespace

TfmxtReadMeterData::TfmxtReadMeterData(AppContext& ctx, TfmDlmsManager* manager, QWidget* parent)
    : TfmFrame(parent), FCtx(ctx), FManager(manager) {
  setObjectName(QStringLiteral("fmxtReadMeterData"));
  setWindowTitle(QStringLiteral("Read meter data"));
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("spMain"));
  tvTree = new QTreeWidget(split);
  tvTree->setObjectName(QStringLiteral("tvTree"));
  tvTree->setAccessibleName(QStringLiteral("What to read"));
  tvTree->setHeaderHidden(true);
  tvTree->setMinimumWidth(240);
  FResults = new QStackedWidget(split);
  FResults->setObjectName(QStringLiteral("paResults"));
  // Index 0, an empty label, is shown when the current item has no node in the read result.
  FResults->addWidget(new QLabel(FResults));
  split->addWidget(tvTree);
  split->addWidget(FResults);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);
  auto* frames = new QWidget(this);
  FFrames = new QVBoxLayout(frames);
  FFrames->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frames);

  acRead = new QAction(QStringLiteral("Read"), this);
  acRead->setObjectName(QStringLiteral("acRead"));
  acOk = new QAction(QStringLiteral("Save"), this);
  acOk->setObjectName(QStringLiteral("acOk"));
  acSaveToFile = new QAction(QStringLiteral("Save to file"), this);
  acSaveToFile->setObjectName(QStringLiteral("acSaveToFile"));
  acToExcel = new QAction(QStringLiteral("Export to Excel"), this);
  acToExcel->setObjectName(QStringLiteral("acToExcel"));
  SetPublicAction(TdbaAction::dbaOK, acOk);
  connect(acRead, &QAction::triggered, this, [this] { Read(); });
  // Save returning 0 rows (nothing to store, or an error already shown) is passed as the failure
  // flag.
  connect(acOk, &QAction::triggered, this, [this] { SetActionFailed(acOk, Save() == 0); });
  connect(acSaveToFile, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, acSaveToFile->text(), QString(),
                                                      QStringLiteral("VuX data (*.vxq);;* (*)"));
    QString why;
    // The .vxq extension is appended when left off; the error is shown only when a manager exists
    // to show it.
    if (!path.isEmpty() && !SaveToFile(path.endsWith(QLatin1String(".vxq")) ? path : path + QStringLiteral(".vxq"), &why) && FManager)
      FManager->Dialogs().ShowError(window(), why);
  });
  connect(acToExcel, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, acToExcel->text(), QStringLiteral("meter-data.xlsx"),
                                                      QStringLiteral("Excel (*.xlsx)"));
    QString why;
    // An empty reason, as a cancelled export leaves it, shows nothing.
    if (!path.isEmpty() && !ExportToExcel(path, &why) && !why.isEmpty() && FManager)
      FManager->Dialogs().ShowError(window(), why);
  });
  connect(tvTree, &QTreeWidget::itemChanged, this, [this] { RequestUpdateState(); });
  connect(tvTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) {
    if (!i->parent()) tvTree->expandItem(i); // the root stays open
  });
  connect(tvTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* i) { ShowResultFor(i); });
  BuildTree();
  UpdateState();
}

TfmxtReadMeterData::~TfmxtReadMeterData() = default;

QList<QAction*> TfmxtReadMeterData::ToolActions() const { return {acRead, acOk, acSaveToFile, acToExcel}; }

void TfmxtReadMeterData::BuildTree() {
  tvTree->clear();
  FItems.clear();
  // Without a connected meter the tree stays empty.
  if (!FManager || !FManager->Connected()) return; // nothing to offer without a meter
  FJobs = std::make_unique<TMeterJobs>(FManager->Session());
  FOffer = FJobs->DataOffer();
  // Blocks the tree's signals until the end of the method: setting check states raises no
  // itemChanged per item, and setting the current item does not call ShowResultFor before a read.
  const QSignalBlocker block(tvTree);
  for (const QDomElement& c : xml::Children(FOffer.documentElement()))
    if (IsPageItem(c)) AddItems(nullptr, c);
  if (tvTree->topLevelItemCount() > 0) {
    tvTree->setCurrentItem(tvTree->topLevelItem(0));
    tvTree->expandItem(tvTree->topLevelItem(0));
  }
}

void TfmxtReadMeterData::AddItems(QTreeWidgetItem* parent, const QDomElement& e) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvTree);
  const QString path = PathOf(FOffer.documentElement(), e);
  item->setText(0, ElementText(e));
  item->setData(0, kPathRole, path);
  // With auto-tristate a parent follows its children: checking a group checks all of them, and
  // checking some leaves it partially checked.
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  item->setCheckState(0, Qt::Unchecked);
  FItems.insert(path, item);
  // Nodes whose Form is set to anything but General are leaves; below a group, items carrying an
  // OBIS attribute get no tree item.
  if (!Expandable(e)) return;
  for (const QDomElement& c : xml::Children(e))
    if (IsPageItem(c) && !c.hasAttribute(QStringLiteral("OBIS"))) AddItems(item, c);
}

// Returns false for a path with no tree item; otherwise frames and actions are brought up to date
// at once.
bool TfmxtReadMeterData::SetChecked(const QString& path, bool checked) {
  QTreeWidgetItem* item = FItems.value(path);
  if (!item) return false;
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  AttachFrames();
  UpdateState();
  return true;
}

TfrPeriod* TfmxtReadMeterData::PeriodFrame(const QString& path) const {
  auto it = FPeriods.find(path);
  return it == FPeriods.end() ? nullptr : it->second;
}

// The fewest paths that name everything checked: a checked item whose parent is not wholly checked.
QStringList TfmxtReadMeterData::CheckedPaths() const {
  // Example: a group checked whole with both of its children gives only the group's path; with one
  // child checked the group is partially checked, so only that child's path is listed. Sorting
  // gives a fixed order.
  QStringList out;
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    QTreeWidgetItem* i = it.value();
    if (i->checkState(0) != Qt::Checked) continue;
    if (i->parent() && i->parent()->checkState(0) == Qt::Checked) continue;
    out << it.key();
  }
  out.sort();
  return out;
}

void TfmxtReadMeterData::AttachFrames() {
  const QDomElement root = FOffer.documentElement();
  // Only items whose offer node names an addon get a frame; a partially checked item counts as
  // wanted.
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    const QDomElement e = ElementAt(root, it.key());
    const QString addon = e.attribute(QStringLiteral("addon"));
    if (addon.isEmpty()) continue;
    const bool wanted = it.value()->checkState(0) != Qt::Unchecked;
    auto frame = FPeriods.find(it.key());
    if (wanted && frame == FPeriods.end()) {
      TfrPeriod* f = CreatePeriodFrame(addon, this);
      // An addon name CreatePeriodFrame does not know gets no frame, and is tried again on each
      // pass.
      if (!f) continue;
      if (FJobs) f->SetDateFormat(FJobs->DataDateFormat());
      // Logins below the manufacturer's level may not choose a date after today.
      f->Init(e, FCtx.LoginID < TLoginID::liManufacturer);
      f->LoadResource();
      FFrames->addWidget(f);
      FPeriods.emplace(it.key(), f);
    } else if (!wanted && frame != FPeriods.end()) {
      delete frame->second; // a later check starts a fresh frame from today
      FPeriods.erase(frame);
    }
  }
}

void TfmxtReadMeterData::UpdateState() {
  const bool connected = FManager && FManager->Connected();
  bool any = false;
  // Checking top-level items is enough, since auto-tristate carries any check below up to the
  // item's ancestors.
  for (int i = 0; i < tvTree->topLevelItemCount(); ++i) any = any || tvTree->topLevelItem(i)->checkState(0) != Qt::Unchecked;
  acRead->setEnabled(connected && any);
  acOk->setEnabled(HasResult() && !FSaved);
  acSaveToFile->setEnabled(HasResult());
  acToExcel->setEnabled(HasResult());
  // Runs on every state update, the ones requested by check changes included, so frames follow the
  // checks.
  AttachFrames();
}

bool TfmxtReadMeterData::Read(QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!FManager || !FManager->Connected()) return fail(Text("msNoConnection", "No connection"));
  AttachFrames();
  const QStringList items = CheckedPaths();
  if (items.isEmpty()) return fail(Text("msNothingChecked", "Nothing is checked"));
  std::map<QString, QString> periods;
  // Apply writes each frame's text into its node's For; the same text is also passed to the read
  // keyed by path.
  for (const auto& [path, frame] : FPeriods) periods[path] = frame->Apply();
  // A separate jobs object for this read, so FJobs keeps the previous read's until this one
  // succeeds.
  auto jobs = std::make_unique<TMeterJobs>(FManager->Session());
  TDlmsSession* session = &FManager->Session();
  // Captures the session, not this window; the read counts as cancelled only when the session has
  // an IsCancelled callback and it returns true.
  jobs->Cancelled = [session] { return session->IsCancelled && session->IsCancelled(); };
  TMeterJobs::TRead read;
  QString why;
  // What was read stays only when the read completed: a cancelled or failed read changes nothing here.
  if (!FManager->Run(windowTitle(), [&] { read = jobs->ReadData(items, {}, {}, periods); }, &why)) {
    RequestUpdateState();
    return fail(why);
  }
  FJobs = std::move(jobs);
  FRead = std::move(read);
  FSaved = false;
  // Bumping FUpdates makes each cached page and view refresh the next time it is shown.
  ++FUpdates;
  ShowResultFor(tvTree->currentItem());
  UpdateState();
  return true;
}

int TfmxtReadMeterData::Save() {
  // Nothing is stored before a successful read.
  if (!HasResult() || !FJobs) return 0;
  try {
    TConfigDb db(*FCtx.Param);
    // Uses the current session id when a CDS is present, otherwise a null QVariant.
    const int rows = FJobs->StoreData(db, FRead, FCtx.CDS ? FCtx.CDS->CurrentSessionId() : QVariant());
    // Disables Save until the next read, and CanClose then no longer asks.
    FSaved = true;
    UpdateState();
    return rows;
  } catch (const std::exception& e) {
    if (FManager) FManager->Dialogs().ShowError(window(), QString::fromUtf8(e.what()));
    return 0;
  }
}

bool TfmxtReadMeterData::SaveToFile(const QString& path, QString* error) {
  if (!HasResult()) return false;
  try {
    // Any exception from writing becomes the reason in error.
    SaveConfigFile(path, FRead.Tree);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
}

bool TfmxtReadMeterData::ExportToExcel(const QString& path, QString* error) {
  if (!HasResult()) return false;
  // One sheet per checked item that has a view of its own, built without showing it. A long profile is built
  // a slice at a time under the row counter (modal, so nothing changes the reading meanwhile); the workbook is
  // then written on a worker.
  std::vector<std::unique_ptr<TMeterTable>> tables;
  std::vector<TExportSheet> sheets;
  std::vector<std::pair<TMeterTable*, QDomElement>> profiles;
  // Result elements and non-page items are skipped; a list-view node that expands is walked into
  // instead of getting a sheet, and every other node gets a table of its own.
  std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
    for (const QDomElement& c : xml::Children(e)) {
      if (c.tagName() == QLatin1String("Result") || !IsPageItem(c)) continue;
      const TMeterView view = ViewOf(c);
      if (view == TMeterView::List && Expandable(c)) {
        walk(c);
        continue;
      }
      auto t = std::make_unique<TMeterTable>();
      if (view == TMeterView::Pivot)
        BuildPivot(c, *t);
      else if (view == TMeterView::Profile)
        profiles.emplace_back(t.get(), c); // below
      else
        BuildValueList(c, *t);
      // Sheets hold raw pointers; tables owns those tables until the export is done.
      sheets.push_back({t.get(), ElementText(c)});
      tables.push_back(std::move(t));
    }
  };
  walk(FRead.Tree);
  {
    std::vector<TProfileBuilder> builders;
    size_t total = 0, done = 0;
    // Profiles are built after the walk so their row totals can size the progress first.
    for (const auto& [table, node] : profiles) {
      builders.emplace_back(node, false);
      total += builders.back().Total();
    }
    TfmProgress progress(window());
    progress.setWindowModality(Qt::ApplicationModal);
    // The progress dialog is shown only for more than 4000 rows in all.
    if (total > 4000) progress.show();
    for (size_t k = 0; k < builders.size(); ++k) {
      TProfileBuilder& b = builders[k];
      QElapsedTimer slice;
      slice.start();
      // Step returns true once the table is complete; progress is only touched after 8 ms of
      // building, so short profiles never yield to the event loop.
      while (!b.Step(*profiles[k].first, 200)) {
        if (slice.nsecsElapsed() < 8'000'000) continue;
        // Step lets the events run (and Cancel be pressed); a cancelled export says nothing.
        if (!progress.Step(int((done + b.Done()) / 2), int(total / 2))) return false;
        slice.restart();
      }
      done += b.Total();
    }
  }
  const TExportResult r = ExportWithProgress(this, sheets, path, acToExcel->text());
  // A cancelled export returns false and leaves error untouched.
  if (!r.ok && !r.cancelled && error) *error = r.error;
  return r.ok;
}

// Making the item current shows its result through currentItemChanged; the view is returned only
// when one exists for the path, so paths shown as pages give nullptr.
TfmvMeter* TfmxtReadMeterData::Select(const QString& path) {
  QTreeWidgetItem* item = FItems.value(path);
  if (!item) return nullptr;
  tvTree->setCurrentItem(item);
  auto it = FViews.find(path);
  return it == FViews.end() ? nullptr : it->second.first;
}

void TfmxtReadMeterData::ShowResultFor(QTreeWidgetItem* item) {
  if (!item || !HasResult()) return;
  const QString path = item->data(0, kPathRole).toString();
  const QDomElement node = ElementAt(FRead.Tree, path);
  // A tree item with no node in the read result shows the blank label.
  if (node.isNull()) {
    FResults->setCurrentIndex(0);
    return;
  }
  // A node whose Form names a page of its own (the meter's information) shows that page.
  auto page = FPages.find(path);
  // CreateDataPage gives nullptr for nodes without a page of their own, which fall through to a
  // meter view below; a new page is stored with -1 so it refreshes on first showing.
  if (page == FPages.end())
    if (TfmtMeter* p = CreateDataPage(node, FManager, FResults)) {
      FResults->addWidget(p);
      page = FPages.emplace(path, std::pair<QWidget*, int>{p, -1}).first;
    }
  if (page != FPages.end()) {
    // Stored as QWidget*; only pages from CreateDataPage go into FPages, so the cast holds.
    auto* p = static_cast<TfmtMeter*>(page->second.first);
    if (page->second.second != FUpdates) {
      p->RefreshResults(node, node);
      page->second.second = FUpdates;
    }
    FResults->setCurrentWidget(p);
    return;
  }
  auto it = FViews.find(path);
  if (it == FViews.end()) {
    // Made once per path and stored with -1 so ShowNode runs on first showing; after release,
    // FResults, which it is added to, holds it.
    std::unique_ptr<TfmvMeter> view = CreateMeterView(node, FResults);
    view->LoadResource();
    FResults->addWidget(view.get());
    it = FViews.emplace(path, std::pair{view.release(), -1}).first;
  }
  if (it->second.second != FUpdates) {
    it->second.first->ShowNode(node);
    it->second.second = FUpdates;
  }
  FResults->setCurrentWidget(it->second.first);
}

bool TfmxtReadMeterData::CanClose() {
  // Asks only while an unsaved result exists and a manager can show the question.
  if (!HasResult() || FSaved || !FManager) return true;
  return FManager->Dialogs().Confirm(window(), Text("msConfirmCancel", "The data is not saved. Confirm cancellation?"));
}

} // namespace qorv
