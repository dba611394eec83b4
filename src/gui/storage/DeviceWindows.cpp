/*
 * Builds the channel and meter windows and wires them into the main window. The two list views
 * read fixed SQL datasets and open per-record editors when asked. Each editor creates its controls
 * in the constructor, copies dataset fields into them in LoadControls, writes them back in
 * StoreControls, and checks or fixes values in BeforePost. After a post, the shared cached
 * datasets in ctx.CDS are refreshed. RegisterDeviceWindows binds the menu actions to these
 * windows. It also registers picture builders that insert sample rows inside a transaction, which
 * is rolled back once each window has read them.
 */
#include "gui/storage/DeviceWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>

#include "base/Errors.h"
#include "description/Localization.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/Application.h"
#include "gui/shell/Containers.h"
#include "gui/shell/DbGrid.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"
#include "gui/shell/WindowTexts.h"
#include "gui/storage/ExchangeWindows.h"
#include "storage/DeviceExchange.h"
#include "storage/Devices.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"
#include "transport/SerialLine.h"

namespace qorv {

namespace {

// Shared confirmation hook used before saving a meter. By default it asks Yes/No with No
// preselected and returns true only for Yes.
TDeviceConfirm& Confirm() {
  static TDeviceConfirm confirm = [](QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  return confirm;
}

// Channel list keyed on ID; the baud-rate subquery gives the rate's value for display next to its
// ID.
const TDatasetDef kChannelList{
    "cdsChannelList",
    "select c.id, c.name, c.type_id, t.name type_name, c.port, c.baudrate_id, c.TotalTimeoutMultiplier, "
    "c.TotalTimeoutConstant, (select val from c_baudrate b where b.id=c.baudrate_id) baudrate_val from c_channel c, "
    "c_channel_type t where c.type_id=t.id",
    {},
    {"ID"},
    {}};
// Meter list keyed on ID; channel_name comes from a subquery, so a meter without a channel still
// appears, with a null name.
const TDatasetDef kDeviceList{
    "cdsDeviceList",
    "select d.id, d.actual_num, d.serial_num, d.name, d.type_id, t.name type_name, d.channel_id, (select c.name from "
    "c_channel c where c.id=d.channel_id) channel_name from d_device d, d_device_type t where d.type_id=t.id",
    {},
    {"ID"},
    {}};

const QStringList kDeviceColumns{"ACTUAL_NUM", "SERIAL_NUM", "NAME", "TYPE_NAME", "CHANNEL_NAME"};
// TYPE_CAPTION is a memory field filled after opening, not a column of the query.
const QStringList kChannelColumns{"NAME",         "TYPE_CAPTION", "PORT", "BAUDRATE_VAL", "TOTALTIMEOUTCONSTANT",
                                  "TOTALTIMEOUTMULTIPLIER"};

// Empty text is stored as SQL null rather than as an empty string.
QVariant NullIfEmpty(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
// Treats both an invalid variant and a null one as no value.
bool IsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

void OpenIfClosed(CachedDataset& ds) {
  if (!ds.Active()) ds.Open();
}

// The caption of a channel type in the current language, else its name in the database.
QString ChannelTypeCaption(AppContext& ctx, int type) {
  // All type rows are scanned and the last matching ID wins. If nothing matches, the number itself
  // becomes the fallback: an unknown type 7 falls back to "7".
  QString fallback;
  if (ctx.CDS) {
    CachedDataset& types = ctx.CDS->cdsChannelType();
    OpenIfClosed(types);
    for (int i = 0; i < types.RecordCount(); ++i)
      if (types.ValueAt(i, QStringLiteral("ID")).toInt() == type) fallback = types.ValueAt(i, QStringLiteral("NAME")).toString();
  }
  return GetResourceString(ChannelTypeKey(type), QStringLiteral("Chanels"), fallback.isEmpty() ? QString::number(type) : fallback);
}

// Each column title comes from the window texts under "col" plus the field name, defaulting to the
// field name. The grid is reloaded so the new titles show.
void SetTitles(TfmView& view, const QString& cls, const QStringList& fields) {
  for (const QString& f : fields)
    view.Grid()->Model()->SetTitle(f, WindowText(cls, QStringLiteral("col") + f, f));
  view.Grid()->Reload();
}

// Edit and delete are re-checked when they run: a disabled look is not the guard.
void GuardEditing(TfmView& view, AppContext& ctx) {
  // Every existing triggered slot is dropped and replaced, so the permission check runs each time
  // the action fires. The view is the connection context, so the slot goes away with the view; ctx
  // must outlive it.
  for (QAction* a : {view.acEdit, view.acDelete}) {
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    const TdbaEditState state = a == view.acEdit ? TdbaEditState::dbaEdit : TdbaEditState::dbaDelete;
    QObject::connect(a, &QAction::triggered, &view, [&view, &ctx, state] {
      guarded([&] {
        if (CanEditDevices(ctx.UserGroups)) view.EditRecord(state);
      });
    });
  }
}

// Range starts at zero; max is the largest accepted value.
QSpinBox* Spin(QWidget* parent, const char* name, int max) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QLatin1String(name));
  s->setRange(0, max);
  return s;
}

// The buddy's accessible name is the label text without its shortcut marker: "&Name" becomes
// "Name".
QLabel* Buddy(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setBuddy(buddy);
  buddy->setAccessibleName(QString(text).remove(QChar('&')));
  return l;
}

// Editing dataset keyed on ID, writing to the given table. When shared datasets exist, reconcile
// errors are handed to them.
std::unique_ptr<CachedDataset> EditDataset(AppContext& ctx, const char* name, const char* sql, const char* table) {
  auto ds = std::make_unique<CachedDataset>(ctx.Param->Db(),
                                            TDatasetDef{name, sql, table, {QStringLiteral("ID")}, {}});
  if (ctx.CDS) {
    TdmCDS* cds = ctx.CDS.get();
    ds->OnReconcileError = [cds](CachedDataset& d, const TReconcileError& e) { cds->Reconcile(d, e); };
  }
  return ds;
}

} // namespace

void SetDeviceConfirm(TDeviceConfirm confirm) {
  // Passing an empty function restores the default Yes/No question.
  Confirm() = confirm ? std::move(confirm) : TDeviceConfirm([](QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  });
}

// Channels list ---------------------------------------------------------------------------------------------

TfmvChannel::TfmvChannel(AppContext& ctx, QWidget* parent) : TfmvChannel(ctx, kChannelList, parent) {}

// Runs FillTypeCaptions after each open, so captions follow every reload. Editing is routed
// through GuardEditing as well as UpdateState.
TfmvChannel::TfmvChannel(AppContext& ctx, TDatasetDef def, QWidget* parent)
    : TfmView(ctx.Param->Db(), std::move(def), ctx.Properties.get(), parent), FCtx(ctx) {
  setObjectName(QStringLiteral("TfmvChannel"));
  Dataset().AddMemoryField(QStringLiteral("TYPE_CAPTION"), QVariant());
  ViewControl().AfterOpen = [this](TdbaViewControl&) { FillTypeCaptions(); };
  Grid()->Model()->SetFields(kChannelColumns);
  OnGetEditForm = [this](TfmView&) { return std::make_unique<TfmerChannel>(FCtx); };
  GuardEditing(*this, ctx);
}

const QStringList& TfmvChannel::Columns() { return kChannelColumns; }

void TfmvChannel::AfterLoadResource() {
  TfmView::AfterLoadResource();
  // A dataset already open before resources loaded gets its captions again in the new language.
  if (Dataset().Active()) FillTypeCaptions();
  SetTitles(*this, QStringLiteral("TfmvChannel"), kChannelColumns);
}

// Writes the translated caption into each row's memory field through Edit and Post, then returns
// to the row that was current, if any.
void TfmvChannel::FillTypeCaptions() {
  CachedDataset& ds = Dataset();
  const int current = ds.RecNo();
  for (int i = 0; i < ds.RecordCount(); ++i) {
    ds.MoveTo(i);
    ds.Edit();
    ds.SetField(QStringLiteral("TYPE_CAPTION"), ChannelTypeCaption(FCtx, ds.Field(QStringLiteral("TYPE_ID")).toInt()));
    ds.Post();
  }
  if (current >= 0) ds.MoveTo(current);
}

void TfmvChannel::UpdateState() {
  TfmView::UpdateState();
  // Runs after the base state update so that lack of the right always overrides what the base
  // enabled.
  if (!CanEditDevices(FCtx.UserGroups)) {
    acEdit->setEnabled(false);
    acDelete->setEnabled(false);
  }
}

// Meters list -----------------------------------------------------------------------------------------------

TfmvDevices::TfmvDevices(AppContext& ctx, QWidget* parent) : TfmvDevices(ctx, kDeviceList, parent) {}

TfmvDevices::TfmvDevices(AppContext& ctx, TDatasetDef def, QWidget* parent)
    : TfmView(ctx.Param->Db(), std::move(def), ctx.Properties.get(), parent), FCtx(ctx) {
  setObjectName(QStringLiteral("TfmvDevices"));
  Grid()->Model()->SetFields(kDeviceColumns);
  OnGetEditForm = [this](TfmView&) { return std::make_unique<TfmerDevices>(FCtx); };
  GuardEditing(*this, ctx);
}

const QStringList& TfmvDevices::Columns() { return kDeviceColumns; }

// Null when the grid has no current row; otherwise the channel ID of that row.
QVariant TfmvDevices::CurrentChannel() const {
  const int rec = Grid()->CurrentRecNo();
  return rec < 0 ? QVariant() : const_cast<TfmvDevices*>(this)->Dataset().ValueAt(rec, QStringLiteral("CHANNEL_ID"));
}

void TfmvDevices::AfterLoadResource() {
  TfmView::AfterLoadResource();
  SetTitles(*this, QStringLiteral("TfmvDevices"), kDeviceColumns);
}

void TfmvDevices::UpdateState() {
  TfmView::UpdateState();
  // Same rule as the channel list: without the right, edit and delete stay disabled whatever the
  // base decided.
  if (!CanEditDevices(FCtx.UserGroups)) {
    acEdit->setEnabled(false);
    acDelete->setEnabled(false);
  }
}

// Channel editor --------------------------------------------------------------------------------------------

TfmerChannel::TfmerChannel(AppContext& ctx, QWidget* parent)
    : TfmeRecord(EditDataset(ctx, "cdsChannelEdit", "select * from C_CHANNEL where ID=:ID", "C_CHANNEL"), parent),
      FCtx(ctx) {
  setObjectName(QStringLiteral("TfmerChannel"));
  // A new channel gets a generated ID, the new-channel state and the first offered type. The
  // offered type list must not be empty here.
  Dataset().OnNewRecord = [this](CachedDataset& ds) {
    ds.SetField(QStringLiteral("ID"), FCtx.Param->GenID(TGenerator::C_CHANNEL));
    ds.SetField(QStringLiteral("STATE_ID"), kNewChannelStateId);
    ds.SetField(QStringLiteral("TYPE_ID"), OfferedChannelTypes().front());
  };
  auto* form = qobject_cast<QFormLayout*>(layout());
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMaxLength(50);
  form->addRow(Buddy(this, "lbName", tr("&Name"), edName), edName);
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  // Each item keeps the type ID as data, so TypeId and SetTypeId work on IDs while the text can be
  // re-translated.
  for (int t : OfferedChannelTypes()) cbType->addItem(ChannelTypeCaption(ctx, t), t);
  form->addRow(Buddy(this, "lbType", tr("&Type"), cbType), cbType);

  pcSettings = new QStackedWidget(this);
  pcSettings->setObjectName(QStringLiteral("pcSettings"));
  // Serial line.
  auto* serial = new QWidget(pcSettings);
  serial->setObjectName(QStringLiteral("tsNullModem"));
  auto* sf = new QFormLayout(serial);
  cbPort = new QComboBox(serial);
  cbPort->setObjectName(QStringLiteral("cbPort"));
  cbPort->setEditable(true);
  // The port box is editable, so a port not currently listed can still be typed or loaded.
  for (const std::string& p : serial::ListPorts()) cbPort->addItem(QString::fromStdString(p));
  sf->addRow(Buddy(serial, "lbPort", tr("&Port"), cbPort), cbPort);
  cbBaudRate = new QComboBox(serial);
  cbBaudRate->setObjectName(QStringLiteral("cbBaudRate"));
  if (ctx.CDS) {
    CachedDataset& rates = ctx.CDS->cdsBaudRate();
    OpenIfClosed(rates);
    for (int i = 0; i < rates.RecordCount(); ++i)
      cbBaudRate->addItem(rates.ValueAt(i, QStringLiteral("NAME")).toString(), rates.ValueAt(i, QStringLiteral("ID")));
  }
  sf->addRow(Buddy(serial, "lbBaudRate", tr("&Baud rate"), cbBaudRate), cbBaudRate);
  edConst = Spin(serial, "edConst", 600000);
  sf->addRow(Buddy(serial, "lbConst", tr("Timeout &constant, ms"), edConst), edConst);
  edMult = Spin(serial, "edMult", 10000);
  sf->addRow(Buddy(serial, "lbMult", tr("Timeout &multiplier, ms"), edMult), edMult);
  // Modem pages: kept for the types that have them, but this platform has no modem support.
  auto modemPage = [this](const char* name, const char* label) {
    auto* page = new QWidget(pcSettings);
    page->setObjectName(QLatin1String(name));
    auto* l = new QVBoxLayout(page);
    auto* text = new QLabel(tr("Modem connections are not supported on this platform"), page);
    text->setObjectName(QLatin1String(label));
    text->setWordWrap(true);
    l->addWidget(text);
    l->addStretch();
    page->setEnabled(false);
    return page;
  };
  QWidget* dialUp = modemPage("tsDialUp", "lbNoModemDialUp");
  // TCP/IP.
  auto* tcp = new QWidget(pcSettings);
  tcp->setObjectName(QStringLiteral("tsTCPIP"));
  auto* tf = new QFormLayout(tcp);
  edAddress = new QLineEdit(tcp);
  edAddress->setObjectName(QStringLiteral("edAddress"));
  edAddress->setMaxLength(50);
  tf->addRow(Buddy(tcp, "lbAddress", tr("&Address"), edAddress), edAddress);
  edTcpPort = Spin(tcp, "edTcpPort", 65535);
  tf->addRow(Buddy(tcp, "lbTcpPort", tr("P&ort"), edTcpPort), edTcpPort);
  edTcpConst = Spin(tcp, "edTcpConst", 600000);
  tf->addRow(Buddy(tcp, "lbTcpConst", tr("Timeout &constant, ms"), edTcpConst), edTcpConst);
  edTcpMult = Spin(tcp, "edTcpMult", 10000);
  tf->addRow(Buddy(tcp, "lbTcpMult", tr("Timeout &multiplier, ms"), edTcpMult), edTcpMult);
  QWidget* callBack = modemPage("tsCallBack", "lbNoModemCallBack");
  // Page order 0 serial, 1 dial-up, 2 TCP/IP, 3 call-back must match the indexes TypeChanged
  // selects.
  for (QWidget* p : {serial, dialUp, tcp, callBack}) pcSettings->addWidget(p);
  form->addRow(pcSettings);

  connect(cbType, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
  EditControl().BeforePost = [this](TdbaEditControl&) {
    // A TCP/IP channel carries the fixed baud-rate row.
    if (Dataset().Field(QStringLiteral("TYPE_ID")).toInt() == 3) Dataset().SetField(QStringLiteral("BAUDRATE_ID"), kTcpBaudRateId);
  };
  // Keeps the shared channel dataset current after a save, but only if something has it open.
  EditControl().AfterPost = [this](TdbaEditControl&) {
    if (FCtx.CDS && FCtx.CDS->cdsChannel().Active()) FCtx.CDS->cdsChannel().Refresh();
  };
}

void TfmerChannel::AfterLoadResource() {
  TfmeRecord::AfterLoadResource();
  // Re-translates type captions without touching the item data, so the current selection stays.
  for (int i = 0; i < cbType->count(); ++i) cbType->setItemText(i, ChannelTypeCaption(FCtx, cbType->itemData(i).toInt()));
  // Each disabled modem page shows its notice again as a tooltip.
  for (const char* page : {"tsDialUp", "tsCallBack"})
    if (auto* w = findChild<QWidget*>(QLatin1String(page)))
      if (auto* l = w->findChild<QLabel*>()) w->setToolTip(l->text());
}

int TfmerChannel::TypeId() const { return cbType->currentData().toInt(); }

// A type not in the offered list is added as an extra item, so loading and then storing keeps the
// record's type unchanged.
void TfmerChannel::SetTypeId(int type) {
  int i = cbType->findData(type);
  if (i < 0) {
    cbType->addItem(ChannelTypeCaption(FCtx, type), type);
    i = cbType->count() - 1;
  }
  cbType->setCurrentIndex(i);
}

int TfmerChannel::PageIndex() const { return pcSettings->currentIndex(); }

void TfmerChannel::TypeChanged() {
  const TChannelSettingsPage page = ChannelPageOf(TypeId());
  // Serial is the fallback for any type whose page is not dial-up, TCP/IP or call-back.
  pcSettings->setCurrentIndex(page == TChannelSettingsPage::DialUp ? 1 : page == TChannelSettingsPage::Tcp ? 2 : page == TChannelSettingsPage::CallBack ? 3 : 0);
  // While fields load or a delete is shown, only the page changes and the loaded baud rate is
  // kept.
  if (FLoading || State() == TdbaEditState::dbaDelete) return;
  // A type with a default rate selects the item whose text equals that number: a rate of 9600
  // selects the item "9600". If no item matches, the selection stays.
  if (auto val = BaudRateForType(TypeId())) {
    const int i = cbBaudRate->findText(QString::number(*val));
    if (i >= 0) cbBaudRate->setCurrentIndex(i);
  }
}

void TfmerChannel::LoadControls() {
  // FLoading stops TypeChanged, fired by SetTypeId, from replacing the baud rate while fields are
  // still being filled.
  FLoading = true;
  CachedDataset& ds = Dataset();
  edName->setText(ds.Field(QStringLiteral("NAME")).toString());
  SetTypeId(ds.Field(QStringLiteral("TYPE_ID")).toInt());
  // Serial and TCP/IP share the PORT column, so the port name or address goes to both pages, and
  // the timeouts below are copied to both too.
  const QString port = ds.Field(QStringLiteral("PORT")).toString();
  cbPort->setCurrentText(port);
  edAddress->setText(port);
  // A rate ID not in the list gives index -1, which leaves no rate selected.
  const int rate = cbBaudRate->findData(ds.Field(QStringLiteral("BAUDRATE_ID")));
  cbBaudRate->setCurrentIndex(rate);
  edConst->setValue(ds.Field(QStringLiteral("TOTALTIMEOUTCONSTANT")).toInt());
  edTcpConst->setValue(edConst->value());
  edMult->setValue(ds.Field(QStringLiteral("TOTALTIMEOUTMULTIPLIER")).toInt());
  edTcpMult->setValue(edMult->value());
  edTcpPort->setValue(ds.Field(QStringLiteral("GPRS_PORT")).toInt());
  FLoading = false;
  TypeChanged();
  // A new record that still has no rate selected runs the type's default once more.
  if (State() == TdbaEditState::dbaIns && cbBaudRate->currentIndex() < 0) TypeChanged();
  const bool ro = State() == TdbaEditState::dbaDelete;
  // For a delete, the controls are shown but disabled, so the record can only be viewed.
  for (QWidget* w : std::initializer_list<QWidget*>{edName, cbType, pcSettings}) w->setEnabled(!ro);
}

void TfmerChannel::StoreControls() {
  CachedDataset& ds = Dataset();
  ds.SetField(QStringLiteral("NAME"), NullIfEmpty(edName->text().trimmed()));
  ds.SetField(QStringLiteral("TYPE_ID"), TypeId());
  // Only the columns of the active page are written, so switching type does not clear the settings
  // kept for another page.
  switch (ChannelPageOf(TypeId())) {
  case TChannelSettingsPage::Serial:
    // Trimmed and cut to 50 characters, because the editable combo has no length limit of its own.
    ds.SetField(QStringLiteral("PORT"), NullIfEmpty(cbPort->currentText().trimmed().left(50)));
    ds.SetField(QStringLiteral("BAUDRATE_ID"), cbBaudRate->currentData());
    ds.SetField(QStringLiteral("TOTALTIMEOUTCONSTANT"), edConst->value());
    ds.SetField(QStringLiteral("TOTALTIMEOUTMULTIPLIER"), edMult->value());
    break;
  case TChannelSettingsPage::Tcp:
    ds.SetField(QStringLiteral("PORT"), NullIfEmpty(edAddress->text().trimmed()));
    ds.SetField(QStringLiteral("GPRS_PORT"), edTcpPort->value());
    ds.SetField(QStringLiteral("TOTALTIMEOUTCONSTANT"), edTcpConst->value());
    ds.SetField(QStringLiteral("TOTALTIMEOUTMULTIPLIER"), edTcpMult->value());
    break;
  default:
    break; // modem settings are kept as they are
  }
}

// Meter editor ----------------------------------------------------------------------------------------------

TfmerDevices::TfmerDevices(AppContext& ctx, QWidget* parent)
    : TfmeRecord(EditDataset(ctx, "cdsDeviceEdit", "select * from D_DEVICE where ID=:ID", "D_DEVICE"), parent),
      FCtx(ctx) {
  setObjectName(QStringLiteral("TfmerDevices"));
  // A new meter starts as the DLMS type with the DLMS, MODEE and PING flags off and a 20-second
  // keep-alive period.
  Dataset().OnNewRecord = [this](CachedDataset& ds) {
    ds.SetField(QStringLiteral("ID"), FCtx.Param->GenID(TGenerator::D_DEVICE));
    ds.SetField(QStringLiteral("TYPE_ID"), kDlmsDeviceType);
    for (const char* f : {"DLMS", "MODEE", "PING"}) ds.SetField(QLatin1String(f), 0);
    ds.SetField(QStringLiteral("PING_PERIOD"), 20);
  };
  auto* form = qobject_cast<QFormLayout*>(layout());
  auto line = [this](const char* name, int max) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(max);
    return e;
  };
  edSerial = line("edSerial", 50);
  form->addRow(Buddy(this, "lbSerial", tr("&Serial number"), edSerial), edSerial);
  edActual = line("edActual", 50);
  form->addRow(Buddy(this, "lbActual", tr("&Actual number"), edActual), edActual);
  edName = line("edName", 50);
  form->addRow(Buddy(this, "lbName", tr("&Name"), edName), edName);
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  if (ctx.CDS) {
    CachedDataset& types = ctx.CDS->cdsDeviceType();
    OpenIfClosed(types);
    for (int i = 0; i < types.RecordCount(); ++i)
      cbType->addItem(types.ValueAt(i, QStringLiteral("NAME")).toString(), types.ValueAt(i, QStringLiteral("ID")));
  }
  form->addRow(Buddy(this, "lbType", tr("Meter &type"), cbType), cbType);

  // Upper and lower address words are each limited to 0..0xFFFF; the hex field mirrors both.
  edHigh = Spin(this, "edHigh", 0xFFFF);
  edLow = Spin(this, "edLow", 0xFFFF);
  edAddrHEX = line("edAddrHEX", 12);
  auto* addr = new QHBoxLayout;
  addr->addWidget(edHigh);
  auto* lbLow = Buddy(this, "lbLow", tr("&Lower"), edLow);
  addr->addWidget(lbLow);
  addr->addWidget(edLow);
  auto* lbHex = Buddy(this, "lbAddrHEX", tr("&Hex"), edAddrHEX);
  addr->addWidget(lbHex);
  addr->addWidget(edAddrHEX);
  form->addRow(Buddy(this, "lbHigh", tr("Address, &upper"), edHigh), addr);

  edChannel = line("edChannel", 50);
  edChannel->setReadOnly(true);
  btChannel = new QPushButton(tr("&Choose..."), this);
  btChannel->setObjectName(QStringLiteral("btChannel"));
  auto* chan = new QHBoxLayout;
  chan->addWidget(edChannel, 1);
  chan->addWidget(btChannel);
  form->addRow(Buddy(this, "lbChannel", tr("C&hannel"), edChannel), chan);

  cbUser = new QComboBox(this);
  cbUser->setObjectName(QStringLiteral("cbUser"));
  if (ctx.CDS) {
    CachedDataset& users = ctx.CDS->cdsDUser();
    // The user list is opened in the current language when no one has opened it yet.
    if (!users.Active()) ctx.CDS->OpenDUsers(ctx.Language);
    for (int i = 0; i < users.RecordCount(); ++i)
      cbUser->addItem(users.ValueAt(i, QStringLiteral("NAME")).toString(), users.ValueAt(i, QStringLiteral("VAL")));
  }
  form->addRow(Buddy(this, "lbUser", tr("Access &level"), cbUser), cbUser);
  // The meter's password: what the meter must receive, so it is kept, but never shown.
  edPass = line("edPass", kMaxDevicePassword);
  edPass->setEchoMode(QLineEdit::Password);
  form->addRow(Buddy(this, "lbPass", tr("&Password"), edPass), edPass);
  cbPing = new QCheckBox(tr("&Keep the connection alive"), this);
  cbPing->setObjectName(QStringLiteral("cbPing"));
  form->addRow(cbPing);
  edPingPeriod = Spin(this, "edPingPeriod", 86400);
  form->addRow(Buddy(this, "lbPingPeriod", tr("Keep-alive &period, s"), edPingPeriod), edPingPeriod);
  cbDlms = new QCheckBox(tr("&DLMS"), this);
  cbDlms->setObjectName(QStringLiteral("cbDlms"));
  form->addRow(cbDlms);

  // Changing either spin box rewrites the hex text immediately.
  connect(edHigh, &QSpinBox::valueChanged, this, [this] { RefreshHex(); });
  connect(edLow, &QSpinBox::valueChanged, this, [this] { RefreshHex(); });
  // The hex text is parsed only when editing ends, inside guarded, so a too-large upper word
  // raised by HexEntered does not escape the slot.
  connect(edAddrHEX, &QLineEdit::editingFinished, this, [this] { guarded([this] { HexEntered(); }); });
  connect(btChannel, &QPushButton::clicked, this, [this] { guarded([this] { ChooseChannel(); }); });
  // The period field is usable only while keep-alive is checked.
  connect(cbPing, &QCheckBox::toggled, edPingPeriod, &QWidget::setEnabled);
  EditControl().BeforePost = [this](TdbaEditControl&) { CheckBeforePost(); };
  // Unlike the channel editor, a closed shared meter dataset is opened here rather than skipped.
  EditControl().AfterPost = [this](TdbaEditControl&) {
    if (!FCtx.CDS) return;
    CachedDataset& devices = FCtx.CDS->cdsDevice();
    if (devices.Active()) devices.Refresh();
    else devices.Open();
  };
}

void TfmerDevices::AfterLoadResource() { TfmeRecord::AfterLoadResource(); }

void TfmerDevices::RefreshHex() { edAddrHEX->setText(AddressToHex(edHigh->value(), edLow->value())); }

// Text that does not parse puts back the hex of the current spin values. A parsed upper part above
// 0xFFFF raises an error, leaving both spins unchanged.
void TfmerDevices::HexEntered() {
  const auto a = AddressFromHex(edAddrHEX->text());
  if (!a) {
    RefreshHex();
    return;
  }
  if (a->high > 0xFFFF) throw TLocalException::Plain("The upper address is larger than FFFF");
  edHigh->setValue(a->high);
  edLow->setValue(a->low);
}

// A null ID, or one with no matching row, leaves the name empty; FChannel still keeps the given
// ID.
void TfmerDevices::SetChannel(const QVariant& id) {
  FChannel = id;
  QString name;
  if (!IsNull(id)) {
    TSqlRows r = FCtx.Param->Db().Query(QStringLiteral("select NAME from C_CHANNEL where ID=:id"), {{"id", id}});
    if (!r.rows.empty()) name = r.rows.front()[0].toString();
  }
  edChannel->setText(name);
}

// Opens the channel list as a modal dialog on the current channel. On acceptance it takes the
// chosen key, then refreshes the shared channel dataset, since channels may have been edited in
// the dialog.
void TfmerDevices::ChooseChannel() {
  TfmvChannel channels(FCtx);
  channels.Activate = false;
  channels.LoadResource();
  channels.Open();
  if (!IsNull(FChannel)) channels.DbLocate(FChannel);
  if (ShowInContainer<TfmcDialog>(&channels, window()) != QDialog::Accepted) return;
  const QVariant chosen = channels.CurrentKey();
  if (chosen.isValid()) SetChannel(chosen);
  if (FCtx.CDS && FCtx.CDS->cdsChannel().Active()) FCtx.CDS->cdsChannel().Refresh();
}

void TfmerDevices::LoadControls() {
  CachedDataset& ds = Dataset();
  edSerial->setText(ds.Field(QStringLiteral("SERIAL_NUM")).toString());
  edActual->setText(ds.Field(QStringLiteral("ACTUAL_NUM")).toString());
  edName->setText(ds.Field(QStringLiteral("NAME")).toString());
  cbType->setCurrentIndex(cbType->findData(ds.Field(QStringLiteral("TYPE_ID"))));
  edHigh->setValue(ds.Field(QStringLiteral("H_ADR")).toInt());
  edLow->setValue(ds.Field(QStringLiteral("LO_ADR")).toInt());
  // Called directly because setting the spins may not change their values and so may not fire the
  // refresh.
  RefreshHex();
  SetChannel(ds.Field(QStringLiteral("CHANNEL_ID")));
  // A user ID not in the list is added with its raw value as text, so it survives a later store. A
  // null ID leaves index -1 and no selection.
  int user = cbUser->findData(ds.Field(QStringLiteral("USER_ID")));
  if (user < 0 && !IsNull(ds.Field(QStringLiteral("USER_ID"))))
    user = (cbUser->addItem(ds.Field(QStringLiteral("USER_ID")).toString(), ds.Field(QStringLiteral("USER_ID"))), cbUser->count() - 1);
  cbUser->setCurrentIndex(user);
  edPass->setText(ds.Field(QStringLiteral("PASS")).toString());
  cbPing->setChecked(ds.Field(QStringLiteral("PING")).toInt() != 0);
  edPingPeriod->setValue(ds.Field(QStringLiteral("PING_PERIOD")).toInt());
  // Set after loading the period so that the enabled state follows the loaded ping flag.
  edPingPeriod->setEnabled(cbPing->isChecked());
  cbDlms->setChecked(ds.Field(QStringLiteral("DLMS")).toInt() != 0);
  const bool ro = State() == TdbaEditState::dbaDelete;
  for (QWidget* w : std::initializer_list<QWidget*>{edSerial, edActual, edName, cbType, edHigh, edLow, edAddrHEX, btChannel,
                                                    cbUser, edPass, cbPing, edPingPeriod, cbDlms})
    w->setEnabled(!ro);
}

void TfmerDevices::StoreControls() {
  // The hex text may still be in edit with no editingFinished yet, so it is applied first; a bad
  // upper word stops the store with an error.
  if (edAddrHEX->hasFocus()) HexEntered();
  CachedDataset& ds = Dataset();
  ds.SetField(QStringLiteral("SERIAL_NUM"), NullIfEmpty(edSerial->text().trimmed()));
  ds.SetField(QStringLiteral("ACTUAL_NUM"), NullIfEmpty(edActual->text().trimmed()));
  ds.SetField(QStringLiteral("NAME"), NullIfEmpty(edName->text().trimmed()));
  ds.SetField(QStringLiteral("TYPE_ID"), cbType->currentData());
  ds.SetField(QStringLiteral("H_ADR"), edHigh->value());
  ds.SetField(QStringLiteral("LO_ADR"), edLow->value());
  ds.SetField(QStringLiteral("CHANNEL_ID"), FChannel);
  ds.SetField(QStringLiteral("USER_ID"), cbUser->currentData());
  // The password is not trimmed, because spaces may be part of it; only an empty one becomes null.
  ds.SetField(QStringLiteral("PASS"), NullIfEmpty(edPass->text()));
  ds.SetField(QStringLiteral("PING"), cbPing->isChecked() ? 1 : 0);
  ds.SetField(QStringLiteral("PING_PERIOD"), edPingPeriod->value());
  ds.SetField(QStringLiteral("DLMS"), cbDlms->isChecked() ? 1 : 0);
}

void TfmerDevices::CheckBeforePost() {
  // Deleting skips both checks.
  if (State() == TdbaEditState::dbaDelete) return;
  CachedDataset& ds = Dataset();
  const QString actual = ds.Field(QStringLiteral("ACTUAL_NUM")).toString();
  // Any other meter counted with the same actual number stops the post with the duplication
  // message.
  if (CountDuplicateActualNum(FCtx.Param->Db(), actual, ds.Field(QStringLiteral("ID")), ds.Field(QStringLiteral("CHANNEL_ID"))) > 0)
    throw TLocalException::Plain(GetResourceString(QStringLiteral("DuplicateSerialNum"), QStringLiteral("Ресурсы"),
                                                   QStringLiteral("Meter serial number duplication"))
                                     .toStdString());
  // A mismatch between the actual number and the one derived from the serial number is only a
  // warning. Answering No raises EAbort, which cancels the post silently.
  if (actual != ActualNumFromSerial(ds.Field(QStringLiteral("SERIAL_NUM")).toString())) {
    const QString text = GetResourceString(QStringLiteral("FailureSerialNum"), QStringLiteral("Ресурсы"),
                                           QStringLiteral("The serial and factory numbers do not match. Do you want to continue?"));
    if (!Confirm()(this, text)) throw EAbort();
  }
}

// The main window's actions ---------------------------------------------------------------------------------

namespace {

// Sample rows for the pictures, inside a transaction that is rolled back once the windows have read them.
struct TSampleRows {
  // All rows use negative IDs -101 and -102 and live only inside the open transaction. Channel
  // -102 is the TCP/IP sample with a GPRS port, and meter -101 sits on it.
  explicit TSampleRows(AppContext& ctx) : db(ctx.Param->Db()) {
    db.Begin();
    db.Exec(QStringLiteral("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID, GPRS_PORT, "
                           "TOTALTIMEOUTCONSTANT, TOTALTIMEOUTMULTIPLIER) values (-101, 'Substation 4, RS-485', 7, 100, "
                           "'/dev/ttyUSB0', 6, null, 1500, 10)"));
    db.Exec(QStringLiteral("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID, GPRS_PORT, "
                           "TOTALTIMEOUTCONSTANT, TOTALTIMEOUTMULTIPLIER) values (-102, 'Feeder 12, TCP/IP', 3, 100, "
                           "'192.0.2.14', 6, 4059, 5000, 0)"));
    db.Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, CHANNEL_ID, H_ADR, LO_ADR, "
                           "USER_ID, PASS, PING, PING_PERIOD, DLMS, MODEE) values (-101, 4000, :n1, '0412345678', "
                           "'0004123456789012', -102, 1, 16384, 16, 'sample', 0, 20, 1, 0)"),
            {{"n1", DeviceName(QStringLiteral("VUX4"), QStringLiteral("0004123456789012"))}});
    db.Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, CHANNEL_ID, H_ADR, LO_ADR, "
                           "USER_ID, PING, PING_PERIOD, DLMS, MODEE) values (-102, 4000, :n2, '56789012', "
                           "'1234567890123456', -101, 0, 145, 16, 0, 20, 1, 0)"),
            {{"n2", DeviceName(QStringLiteral("VUX4"), QStringLiteral("1234567890123456"))}});
  }
  // Undoing the inserts here means each picture builder must finish reading the rows before
  // returning.
  ~TSampleRows() { db.Rollback(); }
  ISqlExec& db;
};

template <class Editor>
std::unique_ptr<QWidget> EditorPicture(AppContext& ctx, const QVariant& key) {
  TSampleRows sample(ctx);
  auto editor = new Editor(ctx);
  editor->SetKeyValue(key);
  editor->SetState(TdbaEditState::dbaEdit);
  editor->LoadResource();
  editor->Prepare();
  auto dialog = std::make_unique<TfmcDialog>();
  dialog->AddFrame(editor);
  dialog->setWindowTitle(editor->windowTitle());
  return dialog;
}

template <class View>
std::unique_ptr<QWidget> ListPicture(AppContext& ctx) {
  TSampleRows sample(ctx);
  auto view = new View(ctx);
  view->Activate = false;
  view->LoadResource();
  view->Open();
  auto tools = std::make_unique<TfmcTools>();
  tools->AddFrame(view);
  tools->resize(tools->sizeHint().expandedTo(QSize(720, 360)));
  return tools;
}

// The export lists with the first sample row ticked.
template <class View>
std::unique_ptr<QWidget> ExportPicture(AppContext& ctx) {
  TSampleRows sample(ctx);
  auto view = new View(ctx);
  view->Activate = false;
  view->LoadResource();
  view->Open();
  // Row 0 is ticked so the picture shows an export selection.
  view->Exporter().Ticks->SetTicked(0, true);
  auto tools = std::make_unique<TfmcTools>();
  tools->AddFrame(view);
  tools->resize(tools->sizeHint().expandedTo(QSize(720, 360)));
  return tools;
}

// An import of the two sample rows, the second renumbered so that only the first is already present.
template <class View>
std::unique_ptr<QWidget> ImportPicture(AppContext& ctx, TExchangeKind kind) {
  TSampleRows sample(ctx);
  // Records are collected before the rollback. The second is renamed so an import sees only the
  // first as already present; if not exactly two rows come back, the records are used as they are.
  std::vector<TExchangeRecord> records = CollectExchange(sample.db, kind, {-101, -102});
  if (records.size() == 2) {
    TExchangeRecord& fresh = records[1];
    if (kind == TExchangeKind::Devices) {
      fresh.attrs.insert(QStringLiteral("SERIAL_NUM"), QStringLiteral("0004123456780077"));
      fresh.attrs.insert(QStringLiteral("ACTUAL_NUM"), QStringLiteral("0412345677"));
      fresh.attrs.insert(QStringLiteral("NAME"), DeviceName(QStringLiteral("VUX4"), QStringLiteral("0004123456780077")));
    } else {
      fresh.attrs.insert(QStringLiteral("NAME"), QStringLiteral("Feeder 14, TCP/IP"));
    }
  }
  auto view = new View(ctx);
  view->Activate = false;
  view->LoadResource();
  view->Importer().LoadRecords(std::move(records));
  auto dialog = std::make_unique<TfmcDialog>();
  dialog->AddFrame(view);
  dialog->resize(dialog->sizeHint().expandedTo(QSize(720, 360)));
  return dialog;
}

} // namespace

// Each handler captures ctx and main by reference, and each view lives on the handler's stack only
// while ShowInContainer shows it.
void RegisterDeviceWindows(TfmMain& main) {
  AppContext& ctx = main.Context();
  main.SetActionHandler(QStringLiteral("acMeters"), [&ctx, &main] {
    TfmvDevices view(ctx);
    ShowInContainer<TfmcTools>(&view, &main);
  });
  main.SetActionHandler(QStringLiteral("acChannels"), [&ctx, &main] {
    TfmvChannel view(ctx);
    ShowInContainer<TfmcTools>(&view, &main);
  });
  // Opens the meter list as a chooser on the session's current meter when a session exists. An
  // accepted choice with a valid key selects that meter together with its channel.
  main.SetActionHandler(QStringLiteral("acSelect"), [&ctx, &main] {
    TfmvDevices view(ctx);
    view.Activate = false;
    view.LoadResource();
    view.Open();
    if (ctx.CDS && ctx.CDS->SessionState() != ssNone)
      view.DbLocate(ctx.CDS->cdsSession().Field(QStringLiteral("DEVICE_ID")));
    if (ShowInContainer<TfmcDialog>(&view, &main) != QDialog::Accepted) return;
    const QVariant device = view.CurrentKey();
    if (device.isValid()) main.SelectDevice(device, view.CurrentChannel());
  });
  main.SetActionHandler(QStringLiteral("acExportMeter"), [&ctx, &main] {
    TfmvDevicesExport view(ctx);
    ShowInContainer<TfmcTools>(&view, &main);
  });
  main.SetActionHandler(QStringLiteral("acExportChannels"), [&ctx, &main] {
    TfmvChannelExport view(ctx);
    ShowInContainer<TfmcTools>(&view, &main);
  });
  main.SetActionHandler(QStringLiteral("acImportMeter"), [&ctx, &main] {
    TfmvDevicesImport view(ctx);
    ShowInContainer<TfmcDialog>(&view, &main);
  });
  main.SetActionHandler(QStringLiteral("acImportChannels"), [&ctx, &main] {
    TfmvChannelImport view(ctx);
    ShowInContainer<TfmcDialog>(&view, &main);
  });
  // Picture builders keyed by window class, reusing the sample-row helpers above; the editors load
  // meter -101 and channel -102.
  RegisterScreenshot(QStringLiteral("TfmvDevices"), [](AppContext& c, TfmMain&) { return ListPicture<TfmvDevices>(c); });
  RegisterScreenshot(QStringLiteral("TfmvChannel"), [](AppContext& c, TfmMain&) { return ListPicture<TfmvChannel>(c); });
  RegisterScreenshot(QStringLiteral("TfmerDevices"),
                     [](AppContext& c, TfmMain&) { return EditorPicture<TfmerDevices>(c, -101); });
  RegisterScreenshot(QStringLiteral("TfmerChannel"),
                     [](AppContext& c, TfmMain&) { return EditorPicture<TfmerChannel>(c, -102); });
  RegisterScreenshot(QStringLiteral("TfmvDevicesExport"),
                     [](AppContext& c, TfmMain&) { return ExportPicture<TfmvDevicesExport>(c); });
  RegisterScreenshot(QStringLiteral("TfmvChannelExport"),
                     [](AppContext& c, TfmMain&) { return ExportPicture<TfmvChannelExport>(c); });
  RegisterScreenshot(QStringLiteral("TfmvDevicesImport"), [](AppContext& c, TfmMain&) {
    return ImportPicture<TfmvDevicesImport>(c, TExchangeKind::Devices);
  });
  RegisterScreenshot(QStringLiteral("TfmvChannelImport"), [](AppContext& c, TfmMain&) {
    return ImportPicture<TfmvChannelImport>(c, TExchangeKind::Channels);
  });
}

} // namespace qorv
