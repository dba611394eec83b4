#pragma once
// The clock window: the computer's time (or a time the user gives) beside the meter's, their difference, and
// the command that sets the meter's clock over the open session. A one-second timer keeps the computer's time
// and the estimate of the meter's time running; the meter is read once at the start and again after a set.

#include <QDateTime>

#include "gui/shell/Form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QTimer;

namespace qorv {

class TfmDlmsManager;
enum class TLoginID;

class TfmtClock : public TfmFrame {
  Q_OBJECT
public:
  TfmtClock(TfmDlmsManager* manager, TLoginID login, QWidget* parent = nullptr);

  // Reads the meter's clock (nothing without a connection); false when it could not be read.
  bool GetClock();
  // Sets the meter's clock to the chosen time plus the last read's duration; reads it back after two seconds.
  // False (with the reason shown) without a connection or when the meter refused.
  bool SetClock();
  // The time the user chose (date and time of the "Current settings" group).
  QDateTime ChosenTime() const;
  void SetChosenTime(const QDateTime& t);
  // The meter's time as last read, or estimated since.
  QDateTime MeterTime() const;
  qint64 DeltaTimeMs() const { return FDeltaTimeMs; }
  QString ResultText() const;
  QList<QAction*> ToolActions() const override;

protected:
  void UpdateState() override;

private:
  void NowTimer();
  void Refresh();
  void ShowWeekday();
  void ShowResult(const QString& text, bool failed);

  TfmDlmsManager* FManager;
  qint64 FDeltaTimeMs = 0;     // meter time minus the chosen time at the last read
  qint64 FDeltaChannelMs = 0;  // how long the last read took
  bool FReading = false;
  bool FMeterKnown = false;    // the meter's clock was read: its fields show an estimate, not nothing

  QGroupBox* gbNowClock = nullptr;
  QDateEdit* dtpNow = nullptr;
  QTimeEdit* meTime = nullptr;
  QCheckBox* cbSinhronize = nullptr;
  QCheckBox* cbSummer = nullptr;
  QComboBox* cbWeek = nullptr;
  QGroupBox* gbMeter = nullptr;
  QDateEdit* dtpMeter = nullptr;
  QTimeEdit* meMeterTime = nullptr;
  QLineEdit* meDiff = nullptr;
  QLabel* laDiff = nullptr;
  QLabel* laSign = nullptr;
  QLabel* laMeterSummer = nullptr;
  QLabel* laMeterWinter = nullptr;
  QComboBox* cbMeterWeek = nullptr;
  QCheckBox* cbMeterSinhronize = nullptr;
  QLabel* laResult = nullptr;
  QAction* acSetClock = nullptr;
  QAction* acGetClock = nullptr;
  QTimer* tiNow = nullptr;
};

} // namespace qorv
