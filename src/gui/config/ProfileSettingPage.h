#pragma once
// The profile settings page: what one profile of the meter captures, how often and how many entries it keeps,
// and for the billing profile when the billing period ends. Changes go through Apply (which warns that the
// profile's data will be lost); resetting the profile and ending the billing period run on the meter at once.
// Only what the user changed becomes a pending value: an untouched capture list is never written back.

#include <QDialog>
#include <QDomElement>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

#include "config/ProfileSettings.h"
#include "gui/config/MeterConfig.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace qorv {

// The wildcard date-time editor: a date (weekday, day, month, year) and a time (hour, minute, second) whose parts
// may be left unspecified ("*").
class TfmWilcard : public QDialog {
  Q_OBJECT
public:
  explicit TfmWilcard(QWidget* parent = nullptr);
  // The value shown: a date (5 octets), a time (4) or a date-time (12); with `time`, a date and a separate time.
  void SetValue(const TClockRec& value, const std::optional<TClockRec>& time = std::nullopt);
  // The value as edited (the same size as given); a separate time comes back in *time.
  TClockRec Value(TClockRec* time = nullptr) const;

  QComboBox* cbWeekDay = nullptr;
  QComboBox* cbDay = nullptr;
  QComboBox* cbMonth = nullptr;
  QLineEdit* edYear = nullptr;
  QComboBox* cbHour = nullptr;
  QLineEdit* edMinute = nullptr;
  QLineEdit* edSecond = nullptr;
  QGroupBox* gbDate = nullptr;
  QGroupBox* gbTime = nullptr;

  // Opens the editor (the tests answer it); true on Ok.
  using TAsk = std::function<bool(TfmWilcard& editor)>;
  static void SetAsk(TAsk ask);
  static bool Ask(QWidget* parent, TClockRec& value, std::optional<TClockRec>* time = nullptr);

private:
  TClockRec FValue;
  std::optional<TClockRec> FTime;
};

class TfmtcProfileSettingDlms : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtcProfileSettingDlms(QWidget* parent = nullptr);
  const QList<TCaptureObj>& Captures() const { return FObjectList; }
  // The message of the last command (what the page showed), empty when none.
  QString LastMessage() const { return FLastMessage; }
  // Applies after the confirmation that the profile's data will be lost; "No" keeps the pending values here.
  void ConfirmAndApply();

  QTreeWidget* frTreeList = nullptr;
  QTreeWidget* frTreeProfile = nullptr;
  QComboBox* cbAttr = nullptr;
  QPushButton* btAdd = nullptr;
  QPushButton* btDelete = nullptr;
  QPushButton* btClear = nullptr;
  QGroupBox* gbPeriod = nullptr;
  QComboBox* cbPeriod = nullptr;
  QLineEdit* edPeriodSec = nullptr;
  QLineEdit* edDepth = nullptr;
  QLineEdit* edMaxDepth = nullptr;
  QSlider* tbDepth = nullptr;
  QGroupBox* gbPeriodWildCard = nullptr;
  QLineEdit* edPeriodWildCard = nullptr;
  QPushButton* spPeriodWildCard = nullptr;
  QLineEdit* edLockoutTime = nullptr;
  QLineEdit* edLastReset = nullptr;
  QLineEdit* edResetCounter = nullptr;
  QPushButton* btReset = nullptr;
  QPushButton* btEndOfBilling = nullptr;

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  QString Check();
  void FillAvailable();
  void ShowCaptures();
  void SelectAvailable();
  void Add();
  void Reset();
  void EndOfBilling();
  void EditSchedule();
  QDomElement Item(const char* name) const;

  QDomElement FxProfile, FxPeriod, FxDepth, FxMaxDepth, FxReset, FxEndOfBilling, FxPeriodWildCard, FxLockoutTime,
      FxBillingPeriodResetCounter, FxLastBillingPeriodResetDate, FxLastBillingPeriodResetTime;
  QList<TCaptureObj> FObjectList;
  bool FCapturesDecoded = false;
  QList<TScheduleTime> FArrayOfExecutionTime;
  bool FScheduleDecoded = false;
  QSet<QObject*> FTouched;
  int FState = 0;
  QString FLastMessage;
  QLabel* laPeriod = nullptr;
  QLabel* laPeriodSec = nullptr;
  QLabel* laDepth = nullptr;
  QLabel* laMaxDepth = nullptr;
  QLabel* laLockoutTime = nullptr;
  QLabel* laLastReset = nullptr;
  QLabel* laResetCounter = nullptr;
  QLabel* laAvailable = nullptr;
  QLabel* laSelected = nullptr;
  QWidget* FTrees = nullptr;
};

} // namespace qorv
