/*
 * Builds the cached datasets that TdmCDS hands out, registers each by name and wires their
 * new-record defaults, the type-to-meter detail link and the session lookups. It also keeps
 * message texts in S_MESSAGES and runs the session life cycle over the one row cdsSession reads.
 * NewSession creates or reuses that row, and ApplySession saves it and throws when the save fails.
 * The other session methods fill the row from the chosen channel and meter, or register a DLMS
 * meter from it. Data records read the current session row: FData's new-record handler, SaveData
 * and LoadData take its meter, so they depend on what the session holds at the moment of the call.
 */
#include "storage/DmCDS.h"

#include <QDateTime>

#include "base/Errors.h"
#include "storage/Devices.h"

namespace qorv {

namespace {

// Only table columns appear in these lists; the joined TYPE_NAME and BAUDRATE_VAL are left out, as
// cdsMeterConfigs, whose rows are never written, lists nothing but ID.
const QStringList kChannelColumns{"ID", "NAME", "TYPE_ID", "PORT", "BAUDRATE_ID", "STATE_ID", "TOTALTIMEOUTMULTIPLIER",
                                  "TOTALTIMEOUTCONSTANT", "GPRS_PHONE", "GPRS_PORT", "GPRS_NC_NAME",
                                  "GPRS_WAITING_TIME", "PORT_INIT"};
const QStringList kDeviceColumns{"ID",      "TYPE_ID", "VERSION_ID", "NAME", "ACTUAL_NUM",  "SERIAL_NUM", "CHANNEL_ID", "H_ADR",
                                 "LO_ADR", "USER_ID", "PASS",       "PING", "PING_PERIOD", "DLMS",       "MODEE"};
const QStringList kDeviceListColumns{"ID",         "TYPE_ID", "VERSION_ID", "NAME",   "ACTUAL_NUM", "SERIAL_NUM",
                                     "CHANNEL_ID", "H_ADR",   "LO_ADR",     "USER_ID", "PASS"};

// SetMessage checks and seeds one S_MESSAGES row per entry here.
const char* const kLanguages[] = {"en", "ru", "ua"};

} // namespace

// The order of creation matters: the handlers below use FDeviceList, FChannel, FDevice and
// FSession, so each of these is made before the lambda that reads it.
TdmCDS::TdmCDS(TdmParam& param, TShowError showError, TLocalize localize)
    : FParam(param), FShowError(std::move(showError)), FLocalize(std::move(localize)) {
  // The second argument decides whether the dataset gets the shared Reconcile handler; read-only
  // lists such as this one are made without it.
  FDeviceType = Make({"cdsDeviceType", "select * from D_DEVICE_TYPE", "D_DEVICE_TYPE", {"ID"}, {}}, false);
  FDeviceType->SetSort(QStringLiteral("NAME"));
  FChannelType = Make({"cdsChannelType", "select * from c_channel_type", {}, {}, {}}, false);
  FBaudRate = Make({"cdsBaudRate", "select * from C_BAUDRATE", {}, {}, {}}, false);
  FLocalization = Make({"cdsLocalization", "select * from S_LOCALIZATION", {}, {}, {}}, false);
  // Channels without a baud rate are listed too (outer join).
  FChannel = Make({"cdsChannel",
                   "select c.id, c.name, c.type_id, c.port, c.baudrate_id, c.state_id, t.name type_name, "
                   "b.val baudrate_val, c.TotalTimeoutMultiplier, c.TotalTimeoutConstant, c.GPRS_PHONE, c.GPRS_PORT, "
                   "c.GPRS_NC_NAME, c.GPRS_WAITING_TIME, c.PORT_INIT from c_channel c join c_channel_type t on "
                   "c.type_id=t.id left join c_baudrate b on c.baudrate_id=b.id",
                   "C_CHANNEL",
                   {"ID"},
                   kChannelColumns},
                  true);
  FDevice = Make({"cdsDevice",
                  "select d.id, d.type_id, d.version_id, d.name, d.actual_num, d.serial_num, d.channel_id, d.h_adr, "
                  "d.lo_adr, d.user_id, d.pass, t.name type_name, d.ping, d.ping_period, d.dlms, d.modee from "
                  "d_device d, d_device_type t where d.type_id=t.id",
                  "D_DEVICE",
                  {"ID"},
                  kDeviceColumns},
                 true);
  // New meters start with the DLMS, MODEE and PING flags at 0. DeviceConnectedDlms overwrites them
  // from the session when one exists.
  FDevice->OnNewRecord = [](CachedDataset& ds) {
    ds.SetField(QStringLiteral("DLMS"), 0);
    ds.SetField(QStringLiteral("MODEE"), 0);
    ds.SetField(QStringLiteral("PING"), 0);
  };
  FDeviceList = Make({"cdsDeviceList",
                      "select d.id, d.type_id, d.version_id, d.name, d.actual_num, d.serial_num, d.channel_id, "
                      "d.h_adr, d.lo_adr, d.user_id, d.pass, t.name type_name from d_device d, d_device_type t where "
                      "d.type_id=t.id and d.type_id=:type_id",
                      "D_DEVICE",
                      {"ID"},
                      kDeviceListColumns},
                     false);
  // Detail of the type list: follows the current type.
  FDeviceType->AfterScroll = [this](CachedDataset& types) {
    // The list is reopened only if it is already open, so a list the window never opened stays
    // closed when the current type changes.
    FDeviceList->SetParam(QStringLiteral("type_id"), types.Field(QStringLiteral("ID")));
    if (FDeviceList->Active()) FDeviceList->Open();
  };
  // Only rows in state 1 are read. Once the current row is saved in another state and the dataset
  // is reopened, that row is no longer current and SessionState reports ssNone.
  FSession = Make({"cdsSession", "select * from S_SESSION where state=1", "S_SESSION", {"ID"}, {}}, true);
  FSession->AddLookupField(QStringLiteral("ChannelName"), QStringLiteral("CHANNEL_ID"), FChannel.get(), QStringLiteral("ID"),
                           QStringLiteral("NAME"));
  FSession->AddLookupField(QStringLiteral("DeviceName"), QStringLiteral("DEVICE_ID"), FDevice.get(), QStringLiteral("ID"),
                           QStringLiteral("NAME"));
  FSession->AddLookupField(QStringLiteral("DeviceActualNum"), QStringLiteral("DEVICE_ID"), FDevice.get(),
                           QStringLiteral("ID"), QStringLiteral("ACTUAL_NUM"));
  FSession->AddLookupField(QStringLiteral("DeviceTypeID"), QStringLiteral("DEVICE_ID"), FDevice.get(), QStringLiteral("ID"),
                           QStringLiteral("TYPE_ID"));
  FSession->AddLookupField(QStringLiteral("DeviceTypeName"), QStringLiteral("DEVICE_ID"), FDevice.get(),
                           QStringLiteral("ID"), QStringLiteral("TYPE_NAME"));
  // Each new row takes its ID from the S_SESSION generator and starts active (STATE 1) at the
  // current time. The meter and channel are left empty for NewSession or SelectSessionDevice to
  // fill.
  FSession->OnNewRecord = [this](CachedDataset& ds) {
    ds.SetField(QStringLiteral("ID"), FParam.GenID(TGenerator::S_SESSION));
    ds.SetField(QStringLiteral("DAT_S"), QDateTime::currentDateTime());
    ds.SetField(QStringLiteral("STATE"), 1);
    ds.SetField(QStringLiteral("USER_ID"), 16);
    ds.SetField(QStringLiteral("DEVICE_IDENT_ID"), 0);
    ds.SetField(QStringLiteral("DLMS"), 0);
    ds.SetField(QStringLiteral("MODEE"), 0);
    ds.SetField(QStringLiteral("PING"), 0);
    ds.SetField(QStringLiteral("PING_PERIOD"), 20);
  };
  FSInterface = Make({"cdsSInterface", "select i.* from S_INTERFACE i", "S_INTERFACE", {"ID"}, {}}, true);
  FDUser = Make({"cdsDUser", "select * from D_USERS where local_kod=:local_kod and val<>32", {}, {}, {}}, false);
  FDUser->SetSort(QStringLiteral("LOCAL_KOD"));
  FTemplets = Make({"cdsTemplets", "select * from D_TEMPLETS where code=:code", "D_TEMPLETS", {"CODE"}, {}}, true);
  // Stored configurations of every meter; rows are deleted here, never written.
  FMeterConfigs = Make({"cdsMeterConfigs",
                        "select d.id, d.data_type, t.name type_name, m.name device_name, m.actual_num, m.serial_num, "
                        "d.name data_name, d.data, m.id meter_id from d_data d, d_device m, d_device_type t where "
                        "m.id=d.device_id and m.type_id=t.id and d.data_type<100",
                        "D_DATA",
                        {"ID"},
                        {"ID"}},
                       true);
  FUUsers = Make({"cdsUUsers", "select * from U_USERS", "U_USERS", {"ID"}, {}}, true);
  FUUsers->OnNewRecord = [this](CachedDataset& ds) { ds.SetField(QStringLiteral("ID"), FParam.GenID(TGenerator::U_USERS)); };
  FUGroups = Make({"cdsUGroups", "select * from U_GROUPS", "U_GROUPS", {"ID"}, {}}, true);
  FUGroups->AddMemoryField(QStringLiteral("Check"), false);
  FUGroups->OnNewRecord = [this](CachedDataset& ds) { ds.SetField(QStringLiteral("ID"), FParam.GenID(TGenerator::U_GROUPS)); };
  FUUserGroup2 = Make({"cdsUUserGroup2", "select * from U_USER_GROUP", "U_USER_GROUP", {"ID"}, {}}, true);
  FUUserGroup2->OnNewRecord = [this](CachedDataset& ds) {
    ds.SetField(QStringLiteral("ID"), FParam.GenID(TGenerator::U_USER_GROUP));
  };
  FData = Make({"cdsData",
                "select * from D_DATA where DEVICE_ID=:DEVICE_ID and bin_and(DATA_TYPE,:DATA_TYPE)<>0 order by id desc",
                "D_DATA",
                {"ID"},
                {}},
               true);
  FData->OnNewRecord = [this](CachedDataset& ds) {
    ds.SetField(QStringLiteral("ID"), FParam.GenID(TGenerator::D_DATA));
    if (!FSession->Active() || FSession->IsEmpty()) return; // no current session: the caller fills them
    ds.SetField(QStringLiteral("DEVICE_ID"), FSession->Field(QStringLiteral("DEVICE_ID")));
    ds.SetField(QStringLiteral("SESSION_ID"), FSession->Field(QStringLiteral("ID")));
  };
}

TdmCDS::~TdmCDS() = default;

// FByName keeps a plain pointer to each dataset; the unique_ptr member that receives the result
// owns it. The pointers therefore stay valid for the lifetime of this TdmCDS.
std::unique_ptr<CachedDataset> TdmCDS::Make(TDatasetDef def, bool reconcile) {
  auto ds = std::make_unique<CachedDataset>(FParam.Db(), std::move(def));
  if (reconcile) ds->OnReconcileError = [this](CachedDataset& d, const TReconcileError& e) { Reconcile(d, e); };
  FByName[ds->Name()] = ds.get();
  return ds;
}

// The map key is the name from the definition (the first field given to Make), for example
// "cdsDevice".
CachedDataset* TdmCDS::Dataset(const QString& name) {
  auto it = FByName.find(name);
  return it == FByName.end() ? nullptr : it->second;
}

// Without a localizer, the English default is returned unchanged.
QString TdmCDS::Text(const char* section, const char* key, const char* def) const {
  QString d = QString::fromUtf8(def);
  return FLocalize ? FLocalize(QString::fromUtf8(section), QString::fromUtf8(key), d) : d;
}

void TdmCDS::OpenDUsers(const QString& language) {
  FDUser->SetParam(QStringLiteral("local_kod"), language);
  FDUser->Open();
}

// An empty filter removes any earlier filtering, so switching back to the manufacturer view shows
// every type and access level again.
void TdmCDS::SetManufacturerView(bool manufacturer) {
  if (manufacturer) {
    FDeviceType->SetFilter({});
    FDUser->SetFilter({});
    return;
  }
  FDeviceType->SetFilter([](const CachedDataset& d) { return d.Field(QStringLiteral("ID")).toInt() > 1; });
  FDUser->SetFilter([](const CachedDataset& d) { return d.Field(QStringLiteral("VAL")).toInt() != 2; });
}

void TdmCDS::Reconcile(CachedDataset&, const TReconcileError& e) {
  // Only the unique-key violation code is replaced by a localized text. Every other error shows
  // the server's own message.
  QString text = e.code == QLatin1String(kUniqueViolation) ? Text("Ошибки", "UniqueError", "Record already exists")
                                                             : e.message;
  if (FShowError) FShowError(text);
}

// Only the first S_INTERFACE row by ID counts. When there is no row, or its LOCAL_KOD is blank,
// the language is "en".
QString TdmCDS::InterfaceLanguage() {
  TSqlRows r = FParam.Db().Query(QStringLiteral("select LOCAL_KOD from S_INTERFACE order by ID"));
  if (r.rows.empty() || r.rows.front()[0].toString().trimmed().isEmpty()) return QStringLiteral("en");
  return r.rows.front()[0].toString().trimmed();
}

namespace {
// MESSAGE_TEXT and DATA may come back as raw bytes; these are decoded as UTF-8, the same encoding
// SetMessage and SaveData write with. A null value gives an empty text.
QString BlobText(const QVariant& v) {
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}
} // namespace

// A text that is missing or empty in the interface language is seeded with `def` in every
// language, and `def` is returned. For example, asking for ACTIV_SESSION/ERROR in an empty table
// inserts three rows holding the default question.
QString TdmCDS::GetMessageText(const QString& kod, const QString& typeId, const QString& def) {
  TSqlRows r = FParam.Db().Query(
      QStringLiteral("select MESSAGE_TEXT from S_MESSAGES where local_kod=:local_kod and kod=:kod and type_id=:type_id"),
      {{QStringLiteral("local_kod"), InterfaceLanguage()}, {QStringLiteral("kod"), kod}, {QStringLiteral("type_id"), typeId}});
  if (!r.rows.empty()) {
    QString text = BlobText(r.rows.front()[0]);
    if (!text.isEmpty()) return text;
  }
  SetMessage(kod, typeId, def);
  return def;
}

// A stored non-empty text is never overwritten. For each language, a missing row is inserted, and
// a row with an empty text is updated only when `text` is not empty.
void TdmCDS::SetMessage(const QString& kod, const QString& typeId, const QString& text) {
  ISqlExec& db = FParam.Db();
  for (const char* lang : kLanguages) {
    TSqlParams key{{QStringLiteral("local_kod"), QString::fromLatin1(lang)},
                   {QStringLiteral("kod"), kod},
                   {QStringLiteral("type_id"), typeId}};
    TSqlRows r = db.Query(
        QStringLiteral("select ID, MESSAGE_TEXT from S_MESSAGES where local_kod=:local_kod and kod=:kod and type_id=:type_id"),
        key);
    TSqlParams withText = key;
    withText.emplace_back(QStringLiteral("message_text"), text.toUtf8());
    if (r.rows.empty()) {
      db.Exec(QStringLiteral("insert into S_MESSAGES (KOD, LOCAL_KOD, MESSAGE_TEXT, TYPE_ID) values (:kod, :local_kod, "
                             ":message_text, :type_id)"),
              withText);
    } else if (BlobText(r.rows.front()[1]).isEmpty() && !text.isEmpty()) {
      db.Exec(QStringLiteral("update S_MESSAGES set MESSAGE_TEXT=:message_text where ID=:id"),
              {{QStringLiteral("message_text"), text.toUtf8()}, {QStringLiteral("id"), r.rows.front()[0]}});
    }
  }
}

// The check itself is TdmParam's: S_CONFIG must hold project id 1.
bool TdmCDS::IsValidDB() {
  if (FParam.CheckProject().valid) return true;
  if (FShowError) FShowError(Text("Ошибки", "ErrorDB_ID", "Database not valid"));
  return false;
}

} // namespace qorv

namespace qorv {

namespace {
// Fields copied under the same name. CHANNEL_TYPE_ID and BAUDRATE differ between the two sides, so
// they are copied separately.
const QStringList kChannelToSession{"PORT",         "TOTALTIMEOUTMULTIPLIER", "TOTALTIMEOUTCONSTANT", "GPRS_PHONE",
                                    "GPRS_PORT",    "GPRS_NC_NAME",           "GPRS_WAITING_TIME",    "PORT_INIT"};
const QStringList kDeviceToSession{"H_ADR", "LO_ADR", "USER_ID", "PASS", "PING", "PING_PERIOD", "DLMS", "MODEE"};
const QStringList kSessionToDevice{"CHANNEL_ID", "USER_ID", "PASS", "DLMS", "MODEE", "PING", "PING_PERIOD"};

// An open dataset is left as it is, with its current row, rather than reloaded.
void OpenIfClosed(CachedDataset& ds) {
  if (!ds.Active()) ds.Open();
}
} // namespace

int TdmCDS::SessionState() const {
  if (!FSession->Active() || FSession->IsEmpty()) return ssNone;
  return FSession->Field(QStringLiteral("STATE")).toInt();
}

// Any pending insert or edit is posted first, so the row is actually part of the update. A
// positive count from ApplyUpdates is treated as a failed save.
void TdmCDS::ApplySession() {
  if (FSession->State() != TdbaState::dbaBrowse) FSession->Post();
  if (FSession->ApplyUpdates() > 0)
    throw TLocalException::Plain("The session could not be saved");
}

// Trace: an ended row (90 or 100) is saved, its meter, channel and identification are remembered,
// and the dataset is closed. A connected row (10) triggers the question, and a Yes closes it. With
// no current row, the dataset is reopened and a new active row gets the remembered values. If the
// user answers No for a connected session, the state stays 10 and the result is false. The row is
// still saved and left in edit.
bool TdmCDS::NewSession() {
  QVariant device, channel, ident;
  int state = SessionState();
  if (state > ssNone) {
    ApplySession();
    FSession->Edit();
  }
  if (state > ssConnected) {
    // Ended (90 or 100) but still current: the next session continues with the same meter.
    device = FSession->Field(QStringLiteral("DEVICE_ID"));
    channel = FSession->Field(QStringLiteral("CHANNEL_ID"));
    ident = FSession->Field(QStringLiteral("DEVICE_IDENT_ID"));
    FSession->Close();
  }
  state = SessionState();
  if (state > ssActive) {
    const QString text = GetMessageText(QStringLiteral("ACTIV_SESSION"), QStringLiteral("ERROR"),
                                        QStringLiteral("The previous session has not been closed, should it be closed?"));
    if (FConfirm && FConfirm(text)) CloseSession();
  }
  if (SessionState() == ssNone) {
    FSession->Open();
    if (FSession->IsEmpty()) {
      FSession->Insert();
      // Only values taken from an ended session are carried over. A fresh start leaves these
      // fields empty.
      if (!device.isNull() && device.isValid()) FSession->SetField(QStringLiteral("DEVICE_ID"), device);
      if (!channel.isNull() && channel.isValid()) FSession->SetField(QStringLiteral("CHANNEL_ID"), channel);
      if (!ident.isNull() && ident.isValid()) FSession->SetField(QStringLiteral("DEVICE_IDENT_ID"), ident);
    }
  }
  const bool result = SessionState() == ssActive;
  // The row is put into edit before the save so that ApplySession posts it, and it is put back
  // into edit afterwards so callers can keep filling it.
  if (result && FSession->State() == TdbaState::dbaBrowse) FSession->Edit();
  ApplySession();
  FSession->Edit();
  return result;
}

// STATE 100 is written even when the row never connected. Closing the dataset then makes
// SessionState report ssNone.
void TdmCDS::CloseSession() {
  if (SessionState() == ssNone) return;
  if (FSession->State() == TdbaState::dbaBrowse) FSession->Edit();
  FSession->SetField(QStringLiteral("STATE"), int(ssClosed));
  ApplySession();
  FSession->Close();
}

// Nothing is copied unless the row is already being edited, and nothing is copied when the channel
// is not found. BAUDRATE takes the joined C_BAUDRATE.VAL, not the BAUDRATE_ID row id.
void TdmCDS::ChannelToSession() {
  if (SessionState() == ssNone || FSession->State() == TdbaState::dbaBrowse) return;
  OpenIfClosed(*FChannel);
  if (!FChannel->Locate(QStringLiteral("ID"), FSession->Field(QStringLiteral("CHANNEL_ID")))) return;
  FSession->SetField(QStringLiteral("CHANNEL_TYPE_ID"), FChannel->Field(QStringLiteral("TYPE_ID")));
  FSession->SetField(QStringLiteral("BAUDRATE"), FChannel->Field(QStringLiteral("BAUDRATE_VAL")));
  for (const QString& f : kChannelToSession) FSession->SetField(f, FChannel->Field(f));
}

// Unlike ChannelToSession, this puts the row into edit itself. The meter's password is cut to
// kMaxDevicePassword (16) characters before it goes into the session.
void TdmCDS::DeviceToSession() {
  if (SessionState() == ssNone) return;
  OpenIfClosed(*FDevice);
  if (!FDevice->Locate(QStringLiteral("ID"), FSession->Field(QStringLiteral("DEVICE_ID")))) return;
  if (FSession->State() == TdbaState::dbaBrowse) FSession->Edit();
  for (const QString& f : kDeviceToSession) {
    QVariant v = FDevice->Field(f);
    if (f == QLatin1String("PASS") && !v.isNull()) v = v.toString().left(kMaxDevicePassword);
    FSession->SetField(f, v);
  }
}

// When NewSession keeps a connected session, the meter is not set and the result is false.
bool TdmCDS::SelectSessionDevice(const QVariant& deviceId, const QVariant& channelId) {
  if (!NewSession()) return false;
  FSession->SetField(QStringLiteral("DEVICE_ID"), deviceId);
  FSession->SetField(QStringLiteral("CHANNEL_ID"), channelId);
  ApplySession();
  FSession->Edit();
  return true;
}

QVariant TdmCDS::SessionDeviceId() const {
  if (SessionState() == ssNone) return {};
  const QVariant device = FSession->Field(QStringLiteral("DEVICE_ID"));
  return device.isNull() || !device.isValid() ? QVariant() : device;
}

// The name is read from the database rather than from cdsDevice, so it is the name as last saved.
QString TdmCDS::SessionDeviceName() {
  const QVariant device = SessionDeviceId();
  if (!device.isValid()) return {};
  TSqlRows r = FParam.Db().Query(QStringLiteral("select NAME from D_DEVICE where ID=:id"), {{"id", device}});
  return r.rows.empty() ? QString() : r.rows.front()[0].toString();
}

// Returns true on both paths and throws when the save fails. A meter found by serial number and
// type 4000 in the cached rows only becomes the current row, and nothing is written. A new meter
// gets its ID from the generator before Insert. Its session fields then replace the zero flags set
// on insert. Refresh and Locate make the saved row current.
bool TdmCDS::DeviceConnectedDlms(const QString& meterType, const QString& meterNum) {
  OpenIfClosed(*FDevice);
  const QString serial = meterNum.left(50);
  for (int i = 0; i < FDevice->RecordCount(); ++i)
    if (FDevice->ValueAt(i, QStringLiteral("SERIAL_NUM")).toString() == serial &&
        FDevice->ValueAt(i, QStringLiteral("TYPE_ID")).toInt() == kDlmsDeviceType) {
      FDevice->MoveTo(i);
      return true;
    }
  const qint64 id = FParam.GenID(TGenerator::D_DEVICE);
  FDevice->Insert();
  FDevice->SetField(QStringLiteral("ID"), id);
  FDevice->SetField(QStringLiteral("TYPE_ID"), kDlmsDeviceType);
  FDevice->SetField(QStringLiteral("SERIAL_NUM"), serial);
  // Example: the serial "12345678901" has 11 characters and does not start with "0004", so the
  // actual number is 7 characters from the 5th, "5678901".
  FDevice->SetField(QStringLiteral("ACTUAL_NUM"), ActualNumFromSerial(serial));
  FDevice->SetField(QStringLiteral("NAME"), DeviceName(meterType, serial).left(50));
  if (SessionState() != ssNone)
    for (const QString& f : kSessionToDevice) FDevice->SetField(f, FSession->Field(f));
  FDevice->Post();
  if (FDevice->ApplyUpdates() > 0) throw TLocalException::Plain("The meter could not be registered");
  FDevice->Refresh();
  FDevice->Locate(QStringLiteral("ID"), id);
  return true;
}

// FData is reopened with the session's meter so that Insert's new-record handler fills DEVICE_ID
// and SESSION_ID. Without a session, the meter parameter is null and these fields stay unset. NAME
// is cut to 50 characters and CODE to 25.
void TdmCDS::SaveData(int dataType, const QString& name, const QString& data, const QString& code) {
  const QVariant device = SessionState() == ssNone ? QVariant() : FSession->Field(QStringLiteral("DEVICE_ID"));
  FData->Close();
  FData->SetParam(QStringLiteral("DEVICE_ID"), device);
  FData->SetParam(QStringLiteral("DATA_TYPE"), dataType);
  FData->Open();
  FData->Insert();
  // Unconnected, CODE is the empty text: the column is NOT NULL and a null QString would bind as NULL.
  QString c = code.left(25);
  if (c.isNull()) c = QLatin1String("");
  FData->SetField(QStringLiteral("CODE"), c);
  FData->SetField(QStringLiteral("DATA_TYPE"), dataType);
  FData->SetField(QStringLiteral("NAME"), name.left(50));
  FData->SetField(QStringLiteral("DATA"), data.toUtf8());
  FData->Post();
  if (FData->ApplyUpdates() > 0) throw TLocalException::Plain("The data record could not be saved");
}

QVariant TdmCDS::CurrentSessionId() const {
  if (!FSession->Active() || FSession->IsEmpty()) return {};
  const QVariant id = FSession->Field(QStringLiteral("ID"));
  return id.isNull() ? QVariant() : id;
}

// The query orders by ID descending, so First is the newest match. A record matches when its type
// shares a bit with the mask: with mask 3, DATA_TYPE 2 matches because 2 and 3 have bit 2 in
// common. An empty result gives an empty text.
QString TdmCDS::LoadData(int mask) {
  const QVariant device = SessionState() == ssNone ? QVariant() : FSession->Field(QStringLiteral("DEVICE_ID"));
  FData->Close();
  FData->SetParam(QStringLiteral("DEVICE_ID"), device);
  FData->SetParam(QStringLiteral("DATA_TYPE"), mask);
  FData->Open();
  if (FData->IsEmpty()) return {};
  FData->First();
  return BlobText(FData->Field(QStringLiteral("DATA")));
}

// "1" is returned with no session row, or when USER_ID is null or empty.
QString TdmCDS::GetUserID() const {
  const QVariant v = SessionState() == ssNone ? QVariant() : FSession->Field(QStringLiteral("USER_ID"));
  return v.isNull() || !v.isValid() || v.toString().isEmpty() ? QStringLiteral("1") : v.toString();
}

} // namespace qorv
