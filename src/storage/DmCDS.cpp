#include "storage/DmCDS.h"

#include <QDateTime>

#include "base/Errors.h"

namespace qorv {

namespace {

const QStringList kChannelColumns{"ID", "NAME", "TYPE_ID", "PORT", "BAUDRATE_ID", "STATE_ID", "TOTALTIMEOUTMULTIPLIER",
                                  "TOTALTIMEOUTCONSTANT", "GPRS_PHONE", "GPRS_PORT", "GPRS_NC_NAME",
                                  "GPRS_WAITING_TIME", "PORT_INIT"};
const QStringList kDeviceColumns{"ID",      "TYPE_ID", "VERSION_ID", "NAME", "ACTUAL_NUM",  "SERIAL_NUM", "CHANNEL_ID", "H_ADR",
                                 "LO_ADR", "USER_ID", "PASS",       "PING", "PING_PERIOD", "DLMS",       "MODEE"};
const QStringList kDeviceListColumns{"ID",         "TYPE_ID", "VERSION_ID", "NAME",   "ACTUAL_NUM", "SERIAL_NUM",
                                     "CHANNEL_ID", "H_ADR",   "LO_ADR",     "USER_ID", "PASS"};

const char* const kLanguages[] = {"en", "ru", "ua"};

} // namespace

TdmCDS::TdmCDS(TdmParam& param, TShowError showError, TLocalize localize)
    : FParam(param), FShowError(std::move(showError)), FLocalize(std::move(localize)) {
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
    FDeviceList->SetParam(QStringLiteral("type_id"), types.Field(QStringLiteral("ID")));
    if (FDeviceList->Active()) FDeviceList->Open();
  };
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

std::unique_ptr<CachedDataset> TdmCDS::Make(TDatasetDef def, bool reconcile) {
  auto ds = std::make_unique<CachedDataset>(FParam.Db(), std::move(def));
  if (reconcile) ds->OnReconcileError = [this](CachedDataset& d, const TReconcileError& e) { Reconcile(d, e); };
  FByName[ds->Name()] = ds.get();
  return ds;
}

CachedDataset* TdmCDS::Dataset(const QString& name) {
  auto it = FByName.find(name);
  return it == FByName.end() ? nullptr : it->second;
}

QString TdmCDS::Text(const char* section, const char* key, const char* def) const {
  QString d = QString::fromUtf8(def);
  return FLocalize ? FLocalize(QString::fromUtf8(section), QString::fromUtf8(key), d) : d;
}

void TdmCDS::OpenDUsers(const QString& language) {
  FDUser->SetParam(QStringLiteral("local_kod"), language);
  FDUser->Open();
}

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
  QString text = e.code == QLatin1String(kUniqueViolation) ? Text("Ошибки", "UniqueError", "Record already exists")
                                                             : e.message;
  if (FShowError) FShowError(text);
}

QString TdmCDS::InterfaceLanguage() {
  TSqlRows r = FParam.Db().Query(QStringLiteral("select LOCAL_KOD from S_INTERFACE order by ID"));
  if (r.rows.empty() || r.rows.front()[0].toString().trimmed().isEmpty()) return QStringLiteral("en");
  return r.rows.front()[0].toString().trimmed();
}

namespace {
QString BlobText(const QVariant& v) {
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}
} // namespace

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

bool TdmCDS::IsValidDB() {
  if (FParam.CheckProject().valid) return true;
  if (FShowError) FShowError(Text("Ошибки", "ErrorDB_ID", "Database not valid"));
  return false;
}

} // namespace qorv
