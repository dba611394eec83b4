#pragma once
// Configurations and readings in the database: one D_DATA row per stored record (DATA_TYPE 1 a
// configuration, 100 a reading), rows are only ever added, the newest row of a device is the last one stored.
// The meter a record belongs to is registered in D_DEVICE by its type text and serial number, as a connection
// registers it (type 4000, name "<type> №<number>").
//
// Every statement binds its values (no outside text in SQL). Texts that come from the meter are cut to
// their column widths.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "storage/Devices.h" // ActualNumFromSerial, kDlmsDeviceType
#include "storage/DmParam.h"

namespace qorv {

constexpr int kDataTypeConfig = 1;
constexpr int kDataTypeReading = 100;

struct TStoredRecord {
  qint64 Id = 0;
  qint64 DeviceId = 0;
  int DataType = 0;
  QString Code;
  QString Name;
  QString SerialNum;
  QVariant SessionId; // null when the record was stored outside a session
  QByteArray Data; // UTF-8 XML text
};

// A row of a choice list: a device type or a device.
struct TDeviceChoice {
  qint64 Id = 0;
  QString Name;
  QString ActualNum; // devices only
};

class TConfigDb {
public:
  explicit TConfigDb(TdmParam& param) : FParam(param) {}

  // The device of this type and serial number (type 4000); created when missing. Returns its id. Two processes
  // registering one meter at once make one device.
  qint64 RegisterMeter(const QString& meterType, const QString& serialNum);
  // The device id of a serial number (type 4000); nothing when none is registered.
  std::optional<qint64> FindMeter(const QString& serialNum);
  // Adds a row; returns its id. `sessionId` (null: none) is the communication session the data came from.
  qint64 SaveData(qint64 deviceId, int dataType, const QString& code, const QString& name, const QByteArray& data,
                  const QVariant& sessionId = {});
  // The newest row of the device whose DATA_TYPE shares a bit with mask.
  std::optional<TStoredRecord> LoadData(qint64 deviceId, int mask);
  // Every stored row (without its data), newest first; only the meter's rows when a serial number is given.
  std::vector<TStoredRecord> List(const QString& serialNum = {});
  // Every row of the device whose DATA_TYPE shares a bit with mask, with its data, newest first. At most
  // `limit` rows, so a device with years of readings cannot exhaust memory.
  std::vector<TStoredRecord> LoadAll(qint64 deviceId, int mask, int limit = 5000);
  // Deletes the rows of `ids` that belong to the device and share a bit of mask with their DATA_TYPE, all or
  // none; an id of another device or another kind of record is left alone. Returns the rows deleted.
  int DeleteData(qint64 deviceId, int mask, const std::vector<qint64>& ids);

  // The default configuration of a meter type (kept in D_TEMPLETS under the type); nothing when none is kept.
  std::optional<QByteArray> LoadTemplate(const QString& meterType);
  // Keeps `text` as the default configuration of a meter type, in place of the one kept before. A type name
  // longer than the table's code (25 characters) is refused rather than cut into another type's name.
  void SaveTemplate(const QString& meterType, const QString& name, const QByteArray& text);

  // The device types and the devices of one type (by name), for choosing a meter.
  std::vector<TDeviceChoice> DeviceTypes();
  std::vector<TDeviceChoice> Devices(qint64 typeId);

private:
  TdmParam& FParam;
};

} // namespace qorv
