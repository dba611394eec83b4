#include "gui/meterdata/ViewMeterData.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/StoredConfig.h"
#include "description/Description.h"
#include "description/PageTree.h"
#include "gui/config/InfoPages.h"
#include "gui/meterdata/MeterViews.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/WindowTexts.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"

namespace qorv {

namespace {

QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmxtViewMeterData"), QString::fromLatin1(component), QString::fromUtf8(def));
}

TfmxtViewMeterData::TConfirm& ConfirmHook() {
  static TfmxtViewMeterData::TConfirm hook;
  return hook;
}

// Items a person reads: the tree of a stored reading without the attributes of its objects.
bool Shown(const QDomElement& e) {
  return e.tagName() != QLatin1String("Result") && IsPageItem(e) && !e.hasAttribute(QStringLiteral("OBIS"));
}

} // namespace

void TfmxtViewMeterData::SetConfirm(TConfirm confirm) { ConfirmHook() = std::move(confirm); }

TfmxtViewMeterData::TfmxtViewMeterData(AppContext& ctx, QWidget* parent) : TfmFrame(parent), FCtx(ctx) {
  setObjectName(QStringLiteral("fmxtViewMeterData"));
  setWindowTitle(QStringLiteral("Meter data"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cbTypeSCH = new QComboBox(this);
  cbTypeSCH->setObjectName(QStringLiteral("cbTypeSCH"));
  cbDevices = new QComboBox(this);
  cbDevices->setObjectName(QStringLiteral("cbDevices"));
  auto* laType = new QLabel(QStringLiteral("Meter type"), this);
  laType->setObjectName(QStringLiteral("laTypeSCH"));
  laType->setBuddy(cbTypeSCH);
  auto* laDev = new QLabel(QStringLiteral("Meter"), this);
  laDev->setObjectName(QStringLiteral("laDevices"));
  laDev->setBuddy(cbDevices);
  cbTypeSCH->setAccessibleName(laType->text());
  cbDevices->setAccessibleName(laDev->text());
  form->addRow(laType, cbTypeSCH);
  form->addRow(laDev, cbDevices);
  layout->addLayout(form);
  auto* split = new QSplitter(Qt::Horizontal, this);
  tvList = new QTreeWidget(split);
  tvList->setObjectName(QStringLiteral("tvList"));
  tvList->setAccessibleName(QStringLiteral("Stored readings"));
  tvList->setHeaderHidden(true);
  tvList->setMinimumWidth(240);
  FResults = new QStackedWidget(split);
  FResults->addWidget(new QLabel(FResults));
  split->addWidget(tvList);
  split->addWidget(FResults);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);

  acDelete = new QAction(QStringLiteral("Delete"), this);
  acDelete->setObjectName(QStringLiteral("acDelete"));
  acOk = new QAction(QStringLiteral("Save"), this);
  acOk->setObjectName(QStringLiteral("acOk"));
  acLoadFromXML = new QAction(QStringLiteral("Load From File"), this);
  acLoadFromXML->setObjectName(QStringLiteral("acLoadFromXML"));
  SetPublicAction(TdbaAction::dbaOK, acOk);
  connect(acDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
  connect(acOk, &QAction::triggered, this, [this] { Save(); });
  connect(acLoadFromXML, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, acLoadFromXML->text(), QString(),
                                                      QStringLiteral("VuX data (*.vxq);;* (*)"));
    QString why;
    if (!path.isEmpty() && !LoadFromFile(path, &why)) QMessageBox::warning(window(), windowTitle(), why);
  });
  connect(cbTypeSCH, qOverload<int>(&QComboBox::activated), this, [this] {
    FillDevices();
    LoadReadings(-1);
  });
  connect(cbDevices, qOverload<int>(&QComboBox::activated), this,
          [this] { LoadReadings(cbDevices->currentData().isValid() ? cbDevices->currentData().toLongLong() : -1); });
  connect(tvList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* i) {
    ShowResultFor(i);
    RequestUpdateState();
  });
  FillTypes();
  // The meter of the current session, when it has one.
  const QVariant device = FCtx.CDS && FCtx.CDS->SessionState() != 0 ? FCtx.CDS->cdsSession().Field(QStringLiteral("DEVICE_ID"))
                                                                       : QVariant();
  if (!device.isNull() && device.isValid()) SelectDevice(device.toLongLong());
  RequestUpdateState();
}

TfmxtViewMeterData::~TfmxtViewMeterData() = default;

QList<QAction*> TfmxtViewMeterData::ToolActions() const { return {acDelete, acOk, acLoadFromXML}; }

void TfmxtViewMeterData::FillTypes() {
  cbTypeSCH->clear();
  if (!FCtx.Param) return;
  TConfigDb db(*FCtx.Param);
  for (const TDeviceChoice& t : db.DeviceTypes()) cbTypeSCH->addItem(t.Name, t.Id);
  const int dlms = cbTypeSCH->findData(qint64(kDlmsDeviceType));
  if (dlms >= 0) cbTypeSCH->setCurrentIndex(dlms);
  FillDevices();
}

void TfmxtViewMeterData::FillDevices() {
  cbDevices->clear();
  if (!FCtx.Param || !cbTypeSCH->currentData().isValid()) return;
  TConfigDb db(*FCtx.Param);
  for (const TDeviceChoice& d : db.Devices(cbTypeSCH->currentData().toLongLong()))
    cbDevices->addItem(d.ActualNum.isEmpty() ? d.Name : d.Name + QStringLiteral(" (") + d.ActualNum + QLatin1Char(')'), d.Id);
  cbDevices->setCurrentIndex(-1);
}

bool TfmxtViewMeterData::SelectDevice(qint64 deviceId) {
  if (!FCtx.Param) return false;
  TConfigDb db(*FCtx.Param);
  for (const TDeviceChoice& t : db.DeviceTypes()) {
    for (const TDeviceChoice& d : db.Devices(t.Id)) {
      if (d.Id != deviceId) continue;
      cbTypeSCH->setCurrentIndex(cbTypeSCH->findData(t.Id));
      FillDevices();
      cbDevices->setCurrentIndex(cbDevices->findData(deviceId));
      LoadReadings(deviceId);
      return true;
    }
  }
  return false;
}

int TfmxtViewMeterData::LoadReadings(qint64 deviceId) {
  FDevice = deviceId;
  FDeleted.clear();
  FLoadedIds.clear();
  FDoc = QDomDocument();
  FDoc.appendChild(FDoc.createElement(QStringLiteral("main")));
  QStringList damaged;
  if (deviceId >= 0 && FCtx.Param) {
    TConfigDb db(*FCtx.Param);
    for (const TStoredRecord& rec : db.LoadAll(deviceId, kDataTypeReading)) {
      FLoadedIds.push_back(rec.Id);
      // A row that does not parse is named; the meter's other readings still load.
      try {
        QDomDocument one = ConfigFromText(rec.Data, xml::kReadingLimits);
        QDomElement top = xml::CloneInto(FDoc, one.documentElement(), true);
        top.setAttribute(QStringLiteral("ID"), QString::number(rec.Id));
        if (!top.hasAttribute(QStringLiteral("en"))) top.setAttribute(QStringLiteral("en"), rec.Name);
        FDoc.documentElement().appendChild(top);
      } catch (const std::exception& e) {
        damaged << QStringLiteral("%1: %2").arg(rec.Id).arg(QString::fromUtf8(e.what()));
      }
    }
  }
  ShowTree();
  if (!damaged.isEmpty()) QMessageBox::warning(window(), windowTitle(), damaged.join(QLatin1Char('\n')));
  RequestUpdateState();
  return ReadingCount();
}

void TfmxtViewMeterData::ShowTree() {
  tvList->clear();
  FNodes.clear();
  for (auto& [item, view] : FViews) delete view;
  FViews.clear();
  for (auto& [item, page] : FPages) delete page;
  FPages.clear();
  for (const QDomElement& top : xml::Children(FDoc.documentElement())) {
    auto* item = new QTreeWidgetItem(tvList);
    // A reading's name is its read time in every language; the record's NAME otherwise.
    QString name = ElementText(top);
    if (name.isEmpty()) name = top.attribute(QStringLiteral("en"));
    item->setText(0, name);
    FNodes[item] = top;
    for (const QDomElement& c : xml::Children(top))
      if (Shown(c)) AddItems(item, c);
  }
  if (tvList->topLevelItemCount() > 0) tvList->setCurrentItem(tvList->topLevelItem(0));
}

void TfmxtViewMeterData::AddItems(QTreeWidgetItem* parent, const QDomElement& e) {
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, ElementText(e));
  FNodes[item] = e;
  const QString form = e.attribute(QStringLiteral("Form"));
  if (!form.isEmpty() && form != QLatin1String("General")) return;
  for (const QDomElement& c : xml::Children(e))
    if (Shown(c)) AddItems(item, c);
}

int TfmxtViewMeterData::ReadingCount() const { return tvList->topLevelItemCount(); }

QString TfmxtViewMeterData::ReadingName(int index) const {
  QTreeWidgetItem* i = tvList->topLevelItem(index);
  return i ? i->text(0) : QString();
}

qint64 TfmxtViewMeterData::ReadingId(int index) const {
  QTreeWidgetItem* i = tvList->topLevelItem(index);
  if (!i) return -1;
  auto it = FNodes.find(i);
  return it == FNodes.end() ? -1 : it->second.attribute(QStringLiteral("ID")).toLongLong();
}

TfmvMeter* TfmxtViewMeterData::Select(int reading, const QString& path) {
  QTreeWidgetItem* item = tvList->topLevelItem(reading);
  if (!item) return nullptr;
  QDomElement node = FNodes[item];
  for (const QString& step : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    QTreeWidgetItem* next = nullptr;
    for (int k = 0; k < item->childCount() && !next; ++k)
      if (FNodes[item->child(k)].tagName() == step) next = item->child(k);
    if (!next) return nullptr;
    item = next;
  }
  tvList->setCurrentItem(item);
  auto it = FViews.find(item);
  return it == FViews.end() ? nullptr : it->second;
}

void TfmxtViewMeterData::ShowResultFor(QTreeWidgetItem* item) {
  if (!item || !FNodes.count(item)) {
    FResults->setCurrentIndex(0);
    return;
  }
  // A node whose Form names a page of its own (the meter's information) shows that page.
  auto page = FPages.find(item);
  if (page == FPages.end())
    if (TfmtMeter* p = CreateDataPage(FNodes[item], nullptr, FResults)) {
      p->RefreshResults(FNodes[item], FNodes[item]);
      FResults->addWidget(p);
      page = FPages.emplace(item, p).first;
    }
  if (page != FPages.end()) {
    FResults->setCurrentWidget(page->second);
    return;
  }
  auto it = FViews.find(item);
  if (it == FViews.end()) {
    std::unique_ptr<TfmvMeter> view = CreateMeterView(FNodes[item], FResults);
    view->LoadResource();
    view->ShowNode(FNodes[item]);
    FResults->addWidget(view.get());
    it = FViews.emplace(item, view.release()).first;
  }
  FResults->setCurrentWidget(it->second);
}

qint64 TfmxtViewMeterData::SelectedId() const {
  QTreeWidgetItem* i = tvList->currentItem();
  while (i && i->parent()) i = i->parent();
  if (!i) return -1;
  auto it = FNodes.find(i);
  if (it == FNodes.end() || !it->second.hasAttribute(QStringLiteral("ID"))) return -1;
  const qint64 id = it->second.attribute(QStringLiteral("ID")).toLongLong();
  // Only a row loaded for the chosen meter can be deleted.
  return std::find(FLoadedIds.begin(), FLoadedIds.end(), id) != FLoadedIds.end() ? id : -1;
}

bool TfmxtViewMeterData::DeleteSelected() {
  const qint64 id = SelectedId();
  if (id < 0) return false;
  QTreeWidgetItem* top = tvList->currentItem();
  while (top->parent()) top = top->parent();
  const QString question = Text("msConfirmDelete", "Delete the reading \"%s\"?").replace(QLatin1String("%s"), top->text(0));
  const bool yes = ConfirmHook() ? ConfirmHook()(window(), question)
                                 : QMessageBox::question(window(), windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                                         QMessageBox::No) == QMessageBox::Yes;
  if (!yes) return false;
  FDeleted.push_back(id);
  FDoc.documentElement().removeChild(FNodes[top]);
  ShowTree();
  RequestUpdateState();
  return true;
}

int TfmxtViewMeterData::Save() {
  if (FDeleted.empty() || !FCtx.Param || FDevice < 0) return 0;
  try {
    TConfigDb db(*FCtx.Param);
    const int n = db.DeleteData(FDevice, kDataTypeReading, FDeleted);
    for (qint64 id : FDeleted) FLoadedIds.erase(std::remove(FLoadedIds.begin(), FLoadedIds.end(), id), FLoadedIds.end());
    FDeleted.clear();
    RequestUpdateState();
    return n;
  } catch (const std::exception& e) {
    QMessageBox::warning(window(), windowTitle(), QString::fromUtf8(e.what()));
    SetActionFailed(acOk);
    return 0;
  }
}

bool TfmxtViewMeterData::LoadFromFile(const QString& path, QString* error) {
  try {
    QDomDocument file = LoadConfigFile(path, xml::kReadingLimits);
    FDoc = QDomDocument();
    FDoc.appendChild(FDoc.createElement(QStringLiteral("main")));
    FDoc.documentElement().appendChild(xml::CloneInto(FDoc, file.documentElement(), true));
    FDeleted.clear(); // a file replaces what was shown; nothing of it goes to the database
    FLoadedIds.clear();
    ShowTree();
    RequestUpdateState();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
}

void TfmxtViewMeterData::UpdateState() {
  acDelete->setEnabled(SelectedId() >= 0);
  acOk->setEnabled(!FDeleted.empty());
}

} // namespace qorv
