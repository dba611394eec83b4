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

private:
  std::unique_ptr<CachedDataset> Make(TDatasetDef def, bool reconcile);
  QString Text(const char* section, const char* key, const char* def) const;

  TdmParam& FParam;
  TShowError FShowError;
  TLocalize FLocalize;
  std::unique_ptr<CachedDataset> FDeviceType, FChannelType, FBaudRate, FLocalization, FChannel, FDevice,
      FDeviceList, FSession, FSInterface, FDUser, FTemplets, FMeterConfigs, FUUsers, FUGroups, FUUserGroup2, FData;
  std::map<QString, CachedDataset*> FByName;
};

} // namespace qorv
