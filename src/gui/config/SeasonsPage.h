#pragma once
// The tariff model page: the calendar name, seasons, week profiles, day profiles (as a timeline of tariff
// zones) and special days of one activity calendar, with the activation time of the future model. The page
// edits the calendar model of config/Tariffs and hands back, on Apply, only the items the user changed, and
// only when the calendar passes its checks.

#include <QDialog>
#include <memory>

#include "config/Tariffs.h"
#include "gui/config/MeterConfig.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

namespace qorv {

class TClock;

// The day-profile timeline: one row per day profile, each interval drawn in its tariff's colour with its
// tariff number; a press selects an interval, a double click raises its tariff.
class TjDaysView : public QWidget {
  Q_OBJECT
public:
  explicit TjDaysView(TjDays& days, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Selects an interval (by day row and interval index) as a press on it does.
  void Select(int day, int time);

signals:
  // The selection moved (the relay commands follow the selected interval's mark).
  void SelectionChanged();
  void DoubleClicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
  bool HitTest(const QPoint& p, int& day, int& time) const;
  QRect RowRect(int day) const;

  TjDays& FDays;
};

// The zone dialog: a tariff from 1 to the tariff count for the selected interval.
class TfmpTarifsTime : public QDialog {
  Q_OBJECT
public:
  TfmpTarifsTime(int tariffCount, int current, QWidget* parent = nullptr);
  int Tariff() const;
  QComboBox* TariffBox() const { return cbTariff; }

private:
  QComboBox* cbTariff = nullptr;
};

class TfmtConfigSeasonsVB : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtConfigSeasonsVB(QWidget* parent = nullptr);
  ~TfmtConfigSeasonsVB() override;

  void RefreshResults(QDomElement xNode, QDomElement xPublic) override;
  QList<QAction*> ToolActions() const override;

  TjDays& Days() { return FDays; }
  TjDaysView* Timeline() const { return jDays; }
  const TTariffCalendar& Calendar() const { return FCal; }
  // Whether the calendar as edited passes its checks.
  bool Valid() const { return FValidation; }
  // The page shows the current model (everything read-only).
  bool IsCurrentModel() const { return FCurrent; }

  QAction *acActivation = nullptr, *acCopyFromPrimary = nullptr, *acTimeForm = nullptr, *miIncTar = nullptr, *miDecTar = nullptr,
          *acWithoutRelay = nullptr, *acRelayOn = nullptr, *acRelayOff = nullptr;

  // The zone dialog the page asks (tests answer it): the chosen tariff, or 0 when cancelled.
  using TZoneAsk = std::function<int(QWidget* parent, int tariffCount, int current)>;
  static void SetZoneAsk(TZoneAsk ask);

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  QDomElement Item(const char* name) const;
  static QString Current(const QDomElement& e);
  static bool Writable(const QDomElement& e);
  void FillSeasons();
  void FillWeeks();
  void FillHolidays();
  void FillTimeline();
  void SeasonsPosted();
  void WeeksPosted();
  void HolidaysPosted();
  void TimelineChanged();
  void CountChanged(QSpinBox* box);
  void Validate();
  void ShowSelectedMark();
  void TimeForm();
  void CopyFromPrimary();
  QString ClockText(const std::shared_ptr<TClock>& c) const;

  QDomElement FxPrimary;
  TTariffCalendar FCal;
  std::shared_ptr<TClock> FActivateClock;
  TjDays FDays;
  int FState = 0;
  bool FValidation = true;
  bool FCurrent = false;
  QString FGridError;
  // What the user changed; only those items take a new value.
  bool FNameDirty = false, FSeasonsDirty = false, FWeeksDirty = false, FDaysDirty = false, FSpecialDirty = false,
       FActivateDirty = false;

  QSpinBox *edTariffs = nullptr, *edSeasons = nullptr, *edWeeks = nullptr, *edDays = nullptr, *edSpecialDays = nullptr;
  QLineEdit* edCalendarName = nullptr;
  QDateTimeEdit* edActivate = nullptr;
  QLabel* laActivate = nullptr;
  QTableWidget *dgSeasons = nullptr, *dgWeekProfile = nullptr, *dgHolidays = nullptr;
  TjDaysView* jDays = nullptr;
  QMenu* pmDays = nullptr;
  QLabel* laError = nullptr;
};

} // namespace qorv
