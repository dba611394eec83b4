#pragma once
// TdmCDS: the cached datasets that windows bind to, their new-record defaults, the shared reconcile
// handler, the message texts kept in the database and the project check with its error box.
// Sessions, devices and data records (and the login) build on these datasets.

#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "storage/CachedDataset.h"
#include "storage/DmParam.h"
#include "storage/SessionRecord.h"

namespace qorv {

class TdmCDS {
public:
  // Shows an error box (the shell installs the real one; tests record).
  using TShowError = std::function<void(const QString& text)>;
  // A localized text by section and key, with its English default.
  using TLocalize = std::function<QString(const QString& section, const QString& key, const QString& def)>;

  explicit TdmCDS(TdmParam& param, TShowError showError = {}, TLocalize localize = {});
  ~TdmCDS();

  TdmParam& Param() { return FParam; }

  CachedDataset& cdsDeviceType() { return *FDeviceType; }
  CachedDataset& cdsChannelType() { return *FChannelType; }
  CachedDataset& cdsBaudRate() { return *FBaudRate; }
  CachedDataset& cdsLocalization() { return *FLocalization; }
  CachedDataset& cdsChannel() { return *FChannel; }
  CachedDataset& cdsDevice() { return *FDevice; }
  CachedDataset& cdsDeviceList() { return *FDeviceList; }
  CachedDataset& cdsSession() { return *FSession; }
  CachedDataset& cdsSInterface() { return *FSInterface; }
  CachedDataset& cdsDUser() { return *FDUser; }
  CachedDataset& cdsTemplets() { return *FTemplets; }
  CachedDataset& cdsMeterConfigs() { return *FMeterConfigs; }
  CachedDataset& cdsUUsers() { return *FUUsers; }
  CachedDataset& cdsUGroups() { return *FUGroups; }
  CachedDataset& cdsUUserGroup2() { return *FUUserGroup2; }
  CachedDataset& cdsData() { return *FData; }
  // By component name ("cdsDevice"); nullptr for an unknown name.
  CachedDataset* Dataset(const QString& name);

  // Opens cdsDUser for a language (its LOCAL_KOD parameter).
  void OpenDUsers(const QString& language);
  // After a login: a non-manufacturer sees types with ID > 1 only and no manufacturer access level.
  void SetManufacturerView(bool manufacturer);

  // The shared reconcile handler: a duplicate key shows "Record already exists", anything else the
  // server's text. (A refused delete has already been undone by the dataset.)
  void Reconcile(CachedDataset& ds, const TReconcileError& e);

  // Message texts of the database, in the language of S_INTERFACE.LOCAL_KOD.
  QString GetMessageText(const QString& kod, const QString& typeId, const QString& def);
  void SetMessage(const QString& kod, const QString& typeId, const QString& text);
  QString InterfaceLanguage();

  // The project check; shows "Database not valid" when the database is not the program's own.
  bool IsValidDB();

  // Sessions: the current session is the one row of cdsSession (STATE 1 rows only are read).
  // The Yes/No question a session operation asks (the shell installs a message box); without one: No.
  using TConfirm = std::function<bool(const QString& text)>;
  void SetConfirm(TConfirm confirm) { FConfirm = std::move(confirm); }
  // STATE of the current session row; 0 when the dataset is closed or empty.
  int SessionState() const;
  // A current session that is active (created, not connected).
  bool SessionActive() const;
  // Makes sure a current, active session row exists and is being edited; false when the connected
  // session was kept (the user did not want it closed).
  bool NewSession();
  // The current session is closed after a connection (STATE 100) and the dataset closed.
  void CloseSession();
  // Copies the connection settings of the session's channel (while the row is being edited).
  void ChannelToSession();
  // Copies the address, access level, password and protocol flags of the session's meter.
  void DeviceToSession();
  // The meter chosen for the session: a new or reused active session gets it; false when refused.
  bool SelectSessionDevice(const QVariant& deviceId, const QVariant& channelId);
  // The name of the current session's meter; empty without one.
  QString SessionDeviceName();
  // The id of the current session's meter; null without one.
  QVariant SessionDeviceId() const;
  // Registers the meter a DLMS connection found (type 4000, found by serial number or created); it becomes
  // the current row of cdsDevice. Texts from the meter are cut to their columns.
  bool DeviceConnectedDlms(const QString& meterType, const QString& meterNum);
  // Stores a data record for the session's meter (CODE: the connected meter's type, empty otherwise).
  void SaveData(int dataType, const QString& name, const QString& data, const QString& code = {});
  // DATA of the newest record of the session's meter whose DATA_TYPE shares a bit with the mask.
  QString LoadData(int mask);
  // The ID of the current session row; null when there is none (data stored then belong to no session).
  QVariant CurrentSessionId() const;
  // The session's access level as text; "1" when empty.
  QString GetUserID() const;

  // The connection dialog over the session record.
  // Opening: makes sure a session exists (NewSession) and reads what it connects with: its meter's address,
  // access level and password, its channel's port and speed, else what the row was given last time. The row
  // is saved without a password. The result is NewSession's.
  bool StartConnectSession(TSessionSettings& out);
  // The settings chosen in the dialog go into the current session (a new one if none) and are saved; the
  // password is never written (PASS stays empty).
  void WriteConnectSettings(const TSessionSettings& s);
  // The meter answered: STATE 10 and what it reported (type, number, firmware, cut to their columns). A meter
  // registered as a DLMS meter with that serial number becomes the session's meter; an unknown one stays
  // unregistered and the session keeps the meter it had.
  void SessionConnected(const QString& meterType, const QString& meterNum, const QString& meterSoft);
  // The session ends: DAT_E now, STATE 100 after a connection, else 90; a new active session follows with the
  // same meter and channel.
  void EndSession();
  // The link to the meter is gone (disconnected or lost): a connected session ends; an active one is kept,
  // since a connection that failed ends nothing.
  void SessionLinkEnded();
  // The registered DLMS meter with this serial number; null when there is none.
  QVariant RegisteredDlmsDevice(const QString& meterNum);

private:
  std::unique_ptr<CachedDataset> Make(TDatasetDef def, bool reconcile);
  QString Text(const char* section, const char* key, const char* def) const;

  void ApplySession();

  TdmParam& FParam;
  TConfirm FConfirm;
  TShowError FShowError;
  TLocalize FLocalize;
  std::unique_ptr<CachedDataset> FDeviceType, FChannelType, FBaudRate, FLocalization, FChannel, FDevice,
      FDeviceList, FSession, FSInterface, FDUser, FTemplets, FMeterConfigs, FUUsers, FUGroups, FUUserGroup2, FData;
  std::map<QString, CachedDataset*> FByName;
};

} // namespace qorv
