#pragma once
// The clock's configuration page: time zone, daylight-saving deviation, the method ("No", "Standart",
// "Programs") and the two transition dates. It shows a TTimeVBModel and notes which controls the user
// touched; collecting hands the model what was touched and marks the year edits whose dates conflict.
// The configuration window hosts it; it does not depend on that window.

#include <QDate>

#include "config/TimeSettings.h"
#include "gui/shell/Form.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace qorv {

class TfmtConfigTimeVB2 : public TfmFrame {
  Q_OBJECT
public:
  explicit TfmtConfigTimeVB2(QWidget* parent = nullptr);

  // Shows the model as loaded (`shown` is what its Load returned); nothing is touched afterwards.
  void SetModel(TTimeVBModel* model, const TTimeVBControls& shown);
  // The controls as they stand, with what the user touched.
  TTimeVBControls Controls() const;
  // Collects into the model and shows the checks: a year edit turns red with the reason as its hint.
  TTimeVBModel::TCollected Collect(const QDate& today);

signals:
  void Changed();

private:
  struct TGroup {
    QGroupBox* Box = nullptr;
    QComboBox *Weekday = nullptr, *Day = nullptr, *Month = nullptr, *Hour = nullptr;
    QLineEdit* Year = nullptr;
  };
  TGroup MakeGroup(const char* suffix, const char* title);
  void Show(const TTimeVBControls& c);
  static void ShowGroup(const TGroup& g, const TTransitionControls& c);
  static TTransitionControls GroupControls(const TGroup& g);
  static void Mark(QLineEdit* year, const QString& error);
  void Touch(bool TTimeVBControls::*flag);
  void MethodClicked(int id);

  TTimeVBModel* FModel = nullptr;
  TTimeVBControls FTouched;  // only the touched flags are kept here
  int FState = 0;            // change events ignored while above 0

  QGroupBox* gbUTC = nullptr;
  QComboBox* cbTimeZones = nullptr;
  QLabel* laUTC = nullptr;
  QSpinBox* edDeviation = nullptr;
  QLabel* laDeviation = nullptr;
  QGroupBox* rgMethod = nullptr;
  QButtonGroup* FMethod = nullptr;
  TGroup FSummer, FWinter;
};

} // namespace qorv
