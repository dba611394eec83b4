/*
 * Maps stored configurations and readings onto SQL through FParam's database: devices in D_DEVICE,
 * records in D_DATA, default configurations in D_TEMPLETS and device types in D_DEVICE_TYPE. Every
 * statement binds its values by name, and texts bound for width-limited columns pass through Cut.
 * Record data is written as text decoded from UTF-8 and read back with BlobBytes. Registration and
 * deletion run inside FParam.InTransaction, and the kind of record read or deleted is chosen by a
 * bit mask tested against DATA_TYPE.
 */
#include "config/ConfigDb.h"

#include <algorithm>

#include "base/Errors.h"

namespace qorv {

namespace {

// Cut to the column width; never null, so an empty text is stored as "" (the columns are NOT NULL).
QString Cut(const QString& s, int width) {
  QString r = s.size() > width ? s.left(width) : s;
  // A null QString is replaced by an empty non-null one so the NOT NULL columns never receive a
  // null.
  return r.isNull() ? QString(QLatin1String("")) : r;
}

// The driver may hand the column back as bytes or as text; text is re-encoded as UTF-8, matching
// how SaveData and SaveTemplate wrote it.
QByteArray BlobBytes(const QVariant& v) {
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  return v.toString().toUtf8();
}

} // namespace

std::optional<qint64> TConfigDb::FindMeter(const QString& serialNum) {
  // The serial number is cut as RegisterMeter stores it, so a long number still finds its row;
  // with several rows the lowest ID is taken.
  TSqlRows r = FParam.Db().Query(QStringLiteral("select ID from D_DEVICE where SERIAL_NUM=:SN and TYPE_ID=:T order by ID"),
                                 {{QStringLiteral("SN"), Cut(serialNum, 50)}, {QStringLiteral("T"), kDlmsDeviceType}});
  if (r.rows.empty()) return std::nullopt;
  return r.rows.front().front().toLongLong();
}

qint64 TConfigDb::RegisterMeter(const QString& meterType, const QString& serialNum) {
  // The usual case, a known meter, returns without opening a transaction.
  if (auto id = FindMeter(serialNum)) return *id;
  // Another process may be registering the same meter. Holding the type's row makes it wait for us; our
  // commit then sends it round again (an update conflict), and it finds the meter instead of adding a twin.
  qint64 id = 0;
  FParam.InTransaction([&] {
    FParam.Db().Query(QStringLiteral("select ID from D_DEVICE_TYPE where ID=:T with lock"),
                      {{QStringLiteral("T"), kDlmsDeviceType}});
    // Checked again after the lock, because another process may have committed the meter since the
    // first lookup.
    if (auto found = FindMeter(serialNum)) {
      id = *found;
      return;
    }
    id = FParam.GenID(TGenerator::D_DEVICE);
    // "VUX4" and "0400000001" give the name "VUX4 №0400000001", cut to 50 characters.
    const QString name = Cut(meterType + QStringLiteral(" №") + serialNum, 50);
    FParam.Db().Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, DLMS, MODEE) "
                                    "values (:ID, :T, :NAME, :AN, :SN, 1, 0)"),
                     {{QStringLiteral("ID"), id},
                      {QStringLiteral("T"), kDlmsDeviceType},
                      {QStringLiteral("NAME"), name},
                      {QStringLiteral("AN"), Cut(ActualNumFromSerial(serialNum), 50)},
                      {QStringLiteral("SN"), Cut(serialNum, 50)}});
  });
  return id;
}

qint64 TConfigDb::SaveData(qint64 deviceId, int dataType, const QString& code, const QString& name,
                           const QByteArray& data, const QVariant& sessionId) {
  const qint64 id = FParam.GenID(TGenerator::D_DATA);
  // An invalid or null session binds a null of the column's 64-bit type; anything else is
  // converted to a 64-bit number.
  const QVariant session = sessionId.isValid() && !sessionId.isNull() ? QVariant(sessionId.toLongLong())
                                                                      : QVariant(QMetaType(QMetaType::LongLong));
  FParam.Db().Exec(QStringLiteral("insert into D_DATA (ID, DEVICE_ID, SESSION_ID, CODE, NAME, DATA_TYPE, DATA) "
                                  "values (:ID, :DEV, :SES, :CODE, :NAME, :DT, :DATA)"),
                   {{QStringLiteral("ID"), id},
                    {QStringLiteral("DEV"), deviceId},
                    {QStringLiteral("SES"), session},
                    {QStringLiteral("CODE"), Cut(code, 25)},
                    {QStringLiteral("NAME"), Cut(name, 50)},
                    {QStringLiteral("DT"), dataType},
                    {QStringLiteral("DATA"), QString::fromUtf8(data)}});
  return id;
}

std::optional<QByteArray> TConfigDb::LoadTemplate(const QString& meterType) {
  // A type name SaveTemplate would refuse cannot be kept, so it is answered with nothing without a
  // query.
  if (meterType.isEmpty() || meterType.size() > 25) return std::nullopt;
  TSqlRows r = FParam.Db().Query(QStringLiteral("select TEMPLET from D_TEMPLETS where CODE=:CODE"),
                                 {{QStringLiteral("CODE"), meterType}});
  if (r.rows.empty()) return std::nullopt;
  return BlobBytes(r.rows.front()[0]);
}

void TConfigDb::SaveTemplate(const QString& meterType, const QString& name, const QByteArray& text) {
  // Unlike LoadTemplate, saving raises, so the caller learns that nothing was kept.
  if (meterType.isEmpty()) throw TLocalException::Plain("The meter type is unknown: no default configuration is kept");
  if (meterType.size() > 25)
    throw TLocalException::Plain("The meter type \"" + meterType.toStdString() +
                                 "\" is longer than 25 characters: no default configuration is kept for it");
  // Replaces the row of this CODE or adds one when none matches.
  FParam.Db().Exec(QStringLiteral("update or insert into D_TEMPLETS (CODE, NAME, TEMPLET) values (:CODE, :NAME, :T) "
                                  "matching (CODE)"),
                   {{QStringLiteral("CODE"), meterType},
                    {QStringLiteral("NAME"), Cut(name, 50)},
                    {QStringLiteral("T"), QString::fromUtf8(text)}});
}

std::optional<TStoredRecord> TConfigDb::LoadData(qint64 deviceId, int mask) {
  // "first 1" with "order by ID desc" takes the newest row. Mask 3 selects DATA_TYPE 1 (3 and 1 is
  // 1) but not a reading (3 and 100 is 0).
  TSqlRows r = FParam.Db().Query(
      QStringLiteral("select first 1 ID, DEVICE_ID, DATA_TYPE, CODE, NAME, DATA from D_DATA "
                     "where DEVICE_ID=:DEV and bin_and(DATA_TYPE, :M)<>0 order by ID desc"),
      {{QStringLiteral("DEV"), deviceId}, {QStringLiteral("M"), mask}});
  if (r.rows.empty()) return std::nullopt;
  const auto& row = r.rows.front();
  TStoredRecord rec;
  rec.Id = row[0].toLongLong();
  rec.DeviceId = row[1].toLongLong();
  rec.DataType = row[2].toInt();
  rec.Code = row[3].toString();
  rec.Name = row[4].toString();
  rec.Data = BlobBytes(row[5]);
  return rec;
}

std::vector<TStoredRecord> TConfigDb::List(const QString& serialNum) {
  // DATA is not selected, so a listing stays small; SerialNum comes from the joined device.
  QString sql = QStringLiteral("select d.ID, d.DEVICE_ID, d.DATA_TYPE, d.CODE, d.NAME, m.SERIAL_NUM from D_DATA d "
                               "join D_DEVICE m on m.ID=d.DEVICE_ID");
  TSqlParams params;
  if (!serialNum.isEmpty()) {
    sql += QStringLiteral(" where m.SERIAL_NUM=:SN");
    params.push_back({QStringLiteral("SN"), Cut(serialNum, 50)});
  }
  sql += QStringLiteral(" order by d.ID desc");
  TSqlRows r = FParam.Db().Query(sql, params);
  std::vector<TStoredRecord> out;
  for (const auto& row : r.rows) {
    TStoredRecord rec;
    rec.Id = row[0].toLongLong();
    rec.DeviceId = row[1].toLongLong();
    rec.DataType = row[2].toInt();
    rec.Code = row[3].toString();
    rec.Name = row[4].toString();
    rec.SerialNum = row[5].toString();
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<TStoredRecord> TConfigDb::LoadAll(qint64 deviceId, int mask, int limit) {
  TSqlRows r = FParam.Db().Query(
      QStringLiteral("select first %1 ID, DEVICE_ID, DATA_TYPE, CODE, NAME, DATA, SESSION_ID from D_DATA "
                     "where DEVICE_ID=:DEV and bin_and(DATA_TYPE, :M)<>0 order by ID desc")
          .arg(std::max(0, limit)),
      {{QStringLiteral("DEV"), deviceId}, {QStringLiteral("M"), mask}});
  std::vector<TStoredRecord> out;
  out.reserve(r.rows.size());
  for (const auto& row : r.rows) {
    TStoredRecord rec;
    rec.Id = row[0].toLongLong();
    rec.DeviceId = row[1].toLongLong();
    rec.DataType = row[2].toInt();
    rec.Code = row[3].toString();
    rec.Name = row[4].toString();
    rec.Data = BlobBytes(row[5]);
    // A null SESSION_ID becomes an invalid QVariant, the record's "stored outside a session".
    rec.SessionId = row[6].isNull() ? QVariant() : row[6];
    out.push_back(std::move(rec));
  }
  return out;
}

int TConfigDb::DeleteData(qint64 deviceId, int mask, const std::vector<qint64>& ids) {
  int deleted = 0;
  FParam.InTransaction([&] {
    // Reset inside the transaction body so the count covers only the statements of the run that
    // commits.
    deleted = 0;
    for (qint64 id : ids)
      deleted += FParam.Db().Exec(
          QStringLiteral("delete from D_DATA where ID=:ID and DEVICE_ID=:DEV and bin_and(DATA_TYPE, :M)<>0"),
          {{QStringLiteral("ID"), id}, {QStringLiteral("DEV"), deviceId}, {QStringLiteral("M"), mask}}) > 0;
  });
  return deleted;
}

std::vector<TDeviceChoice> TConfigDb::DeviceTypes() {
  TSqlRows r = FParam.Db().Query(QStringLiteral("select ID, NAME from D_DEVICE_TYPE order by NAME"));
  std::vector<TDeviceChoice> out;
  for (const auto& row : r.rows) out.push_back({row[0].toLongLong(), row[1].toString(), {}});
  return out;
}

std::vector<TDeviceChoice> TConfigDb::Devices(qint64 typeId) {
  TSqlRows r = FParam.Db().Query(
      QStringLiteral("select ID, NAME, ACTUAL_NUM from D_DEVICE where TYPE_ID=:T order by NAME, ID"),
      {{QStringLiteral("T"), typeId}});
  std::vector<TDeviceChoice> out;
  for (const auto& row : r.rows) out.push_back({row[0].toLongLong(), row[1].toString(), row[2].toString()});
  return out;
}

} // namespace qorv
