#include "storage/Devices.h"

#include "base/Errors.h"

namespace qorv {

QString ActualNumFromSerial(const QString& serial) {
  if (serial.startsWith(QLatin1String("0004"))) return serial.mid(2, 10);
  if (serial.size() >= 16) return serial.mid(4, 8);
  return serial.mid(4, 7);
}

QString DeviceName(const QString& typeText, const QString& serial) {
  return typeText + QStringLiteral(" \u2116") + serial;
}

QString AddressToHex(const QVariant& high, const QVariant& low) {
  auto part = [](const QVariant& v) {
    return QStringLiteral("%1").arg(v.toUInt() & 0xFFFF, 4, 16, QChar('0')).toUpper();
  };
  return part(high) + part(low);
}

std::optional<THexAddress> AddressFromHex(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() <= 4) return std::nullopt;
  bool okHigh = false, okLow = false;
  const int high = t.left(t.size() - 4).toInt(&okHigh, 16);
  const int low = t.right(4).toInt(&okLow, 16);
  if (t.size() > 8 || !okHigh || !okLow)
    throw TLocalException::Plain("Not a hexadecimal address of up to 8 digits: " + t.left(20).toStdString());
  return THexAddress{high, low};
}

TChannelSettingsPage ChannelPageOf(int typeId) {
  switch (typeId) {
  case 1:
  case 6:
  case 7:
  case 8:
  case 9:
    return TChannelSettingsPage::Serial;
  case 2:
  case 4:
    return TChannelSettingsPage::DialUp;
  case 3:
    return TChannelSettingsPage::Tcp;
  case 5:
    return TChannelSettingsPage::CallBack;
  default:
    return TChannelSettingsPage::None;
  }
}

QList<int> OfferedChannelTypes() { return {1, 7, 6, 3, 2}; }

QString ChannelTypeKey(int typeId) { return QStringLiteral("C") + QString::number(typeId); }

std::optional<int> BaudRateForType(int typeId) {
  if (typeId == 1) return 9600;
  if (typeId == 6) return 115200;
  return std::nullopt;
}

bool CanEditDevices(const QStringList& userGroups) {
  return userGroups.contains(QStringLiteral("Admins")) || userGroups.contains(QStringLiteral("Operators"));
}

int CountDuplicateActualNum(ISqlExec& db, const QString& actualNum, const QVariant& id, const QVariant& channelId) {
  // A new meter has no id yet: nothing to exclude.
  const QVariant self = id.isNull() || !id.isValid() ? QVariant(-1) : id;
  TSqlRows r = channelId.isNull() || !channelId.isValid()
                   ? db.Query(QStringLiteral("select count(*) from D_DEVICE where ACTUAL_NUM=:num and ID<>:id and "
                                             "CHANNEL_ID is null"),
                              {{"num", actualNum}, {"id", self}})
                   : db.Query(QStringLiteral("select count(*) from D_DEVICE where ACTUAL_NUM=:num and ID<>:id and "
                                             "CHANNEL_ID=:channel"),
                              {{"num", actualNum}, {"id", self}, {"channel", channelId}});
  return r.rows.empty() ? 0 : r.rows.front()[0].toInt();
}

} // namespace qorv
