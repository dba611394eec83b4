#pragma once
// The limiter page: one frame per limiter of the meter, stacked in a scroll box. In each the user picks the
// monitored value from the description's list, types the thresholds in that value's display unit and the
// minimum durations; Apply turns them into pending values of the limiter's items. An edit that cannot be
// encoded is marked with its reason and keeps Apply disabled, so no invalid value is ever pending.

#include <QDomElement>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

#include "config/Limiter.h"
#include "gui/config/MeterConfig.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace qorv {

class TfrLimiter : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrLimiter(QWidget* parent = nullptr);

  // The meter's objects by logical name with their class ids; nullopt when no object list is known (no
  // connection): then every choice is offered.
  using TObjects = std::optional<QHash<QString, int>>;
  // Shows the limiter item; objects is the description's list of monitored values.
  void Init(QDomElement xNode, QDomElement xObjects, const TObjects& meterObjects);
  // Sets the items' new values from the controls; false with the reason (and the edit marked) when a value
  // cannot be encoded; nothing is set then.
  bool Apply(QString* reason);
  // The first refused edit's reason, or empty (marks the refused edits).
  QString Check();
  void SetOnUpdate(std::function<void()> f) { FOnUpdate = std::move(f); }
  // Called by "Clear" with the limiter's logical name.
  void SetOnClear(std::function<void(const QString& ln)> f) { FOnClear = std::move(f); }
  // The limiter object's logical name ("0.0.17.0.0.255"), empty when the item has no address.
  QString LogicalName() const { return FLn; }
  QDomElement Node() const { return FNode; }

  QComboBox* cbObject = nullptr;
  QGroupBox* gbTresholds = nullptr;
  QLineEdit* edTresholdActive = nullptr;
  QLineEdit* edTresholdNormal = nullptr;
  QLineEdit* edTresholdEmergency = nullptr;
  QGroupBox* grMinimal = nullptr;
  QLineEdit* edMinimalOver = nullptr;
  QLineEdit* edMinimalUnder = nullptr;
  QLineEdit* edCount = nullptr;
  // Clears the limiter on the meter: its method -1, offered when the description grants it and the meter
  // lists the limiter.
  QAction* acClear = nullptr;

protected:
  void AfterLoadResource() override;

private:
  struct TTarget {
    TLimiterChoice Choice;
    int Index = 0;
    int ClassId = 0;
  };
  const TTarget* Target() const;
  void Changed();
  double Scale() const;
  std::optional<QString> Threshold(QLineEdit* e, QString* reason) const;

  QDomElement FNode, FObjects;
  QDomElement FMonitoredValue, FTresholdActive, FTresholdNormal, FTresholdEmergency, FMinimaOver, FMinimaUnder,
      FActions, FCount;
  QList<TTarget> FTargets;
  int FTarget = -1;  // index into FTargets, -1 for none
  TMonitoredValue FStoredMonitored;
  std::optional<TLimiterActions> FKeptActions;
  int FState = 0;
  // What the user changed since the frame was shown: only those become pending values.
  bool FObjectTouched = false;
  QSet<QLineEdit*> FTouched;
  std::function<void()> FOnUpdate;
  std::function<void(const QString&)> FOnClear;
  QString FLn;
  QLabel* laObject = nullptr;
  QLabel* laTresholdActive = nullptr;
  QLabel* laTresholdNormal = nullptr;
  QLabel* laTresholdEmergency = nullptr;
  QLabel* laMinimalOver = nullptr;
  QLabel* laMinimalUnder = nullptr;
  QLabel* laCount = nullptr;
};

class TfmtLimiter : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtLimiter(QWidget* parent = nullptr);
  // The frame of a limiter item ("frLimiter" + item name), or nullptr.
  TfrLimiter* Frame(const QString& itemName) const { return FLimiters.value(QStringLiteral("frLimiter") + itemName); }

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void Clear(const QString& ln);
  QScrollArea* sbLimits = nullptr;
  QWidget* FClient = nullptr;
  QHash<QString, TfrLimiter*> FLimiters;
  int FState = 0;
};

} // namespace qorv
