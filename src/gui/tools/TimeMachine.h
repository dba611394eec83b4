#pragma once
// The time machine: it sets the connected meter's clock to a start moment and then, every iteration time,
// to just before the next step boundary, so that tariff, season and day-profile switches can be watched
// within seconds. Two forms share one run: the window (opened from the main window, localized) steps a
// given number of times; the frame (shown by the DLMS test window, service texts) steps from a start to an
// end.
//
// Every read and write of the clock goes through the session manager's job path (its progress window, its
// Cancel, its error dialogs). A run never leaves the meter in the past or the future: its end, Stop, a
// pause, a cancelled or failed exchange and closing the window set the clock back to the computer's time.
// Timer ticks that fall into an exchange wait for it (a step) or are skipped (a plain read).

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>

#include "gui/shell/Form.h"
#include "session/TimeMachine.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolButton;

namespace qorv {

class TfmDlmsManager;
class IobjClock;

// What a read of the meter's clock gave.
struct TTimeMachineReading {
  QDateTime Time;
  bool Summer = false;
  uint8_t Status = 0;
  int DOW = 0;
  QString Tariff;  // the active energy tariff, when the meter has that register
  QString Xml;     // the clock object's XML form (the frame shows it)
};

class TfmTimeMachineBase : public TfmFrame {
  Q_OBJECT
public:
  enum class TState { Idle, Running, Paused };

  ~TfmTimeMachineBase() override;

  // Checks the input (nothing is sent when it is refused, the reason shown), sets the clock to the start
  // moment and starts stepping. A run that is going on starts again from the start.
  bool Run();
  // Ends the run and sets the meter's clock back to the computer's time.
  void Stop();
  // Stops stepping and sets the clock back to the computer's time, keeping the steps left.
  void Pause();
  // Sets the clock to the last setting again and steps on.
  bool Continue();
  // Reads the meter's clock and shows it; false when it could not be read (or an exchange is going on).
  bool ReadClock(bool quiet = true);

  TState State() const { return FState; }
  int Left() const { return FLeft; }
  const TTimeMachinePlan& Plan() const { return FPlan; }
  QString ResultText() const;
  QString CurrentTimeText() const;
  QString TariffText() const;
  // The clock was set back to the computer's time after the last run.
  bool Restored() const { return FRestored; }

  // Closing the window ends a run (the clock goes back to the computer's time).
  bool CanClose() override;

signals:
  // The meter's clock as read for a step or a display; the setting of each step.
  void ClockRead(const TTimeMachineReading& reading);
  void ClockSet(const QDateTime& time);
  // The run went idle (its end, Stop, a failure of the window's run) or the frame paused after a failure.
  void RunEnded();

protected:
  TfmTimeMachineBase(TfmDlmsManager* manager, bool frame, QWidget* parent);

  // The plan of the form's input.
  virtual TTimeMachineProblem MakePlan(TTimeMachinePlan& plan) const = 0;
  // A text of the form in the current language (the frame keeps the given one).
  virtual QString Text(const char* component, const char* def) const = 0;
  // Shows a reading in the form's own way.
  virtual void ShowReading(const TTimeMachineReading& r) = 0;
  // The steps left and the progress.
  virtual void ShowLeft() {}
  // A run started, paused, continued or ended.
  virtual void RunStateChanged() {}

  void UpdateState() override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // A timer's read of the clock: skipped while an exchange goes on or without a connection; a failure ends
  // the run when `failRun`, else it is only shown.
  void ReadTick(bool failRun);
  void ShowResult(const QString& text, bool failed);
  QString ProblemText(TTimeMachineProblem p) const;
  bool IsConnected() const;
  // The start as the controls give it (invalid for a bad time of day).
  QDateTime StartMoment() const;

  TfmDlmsManager* FManager;
  const bool FFrame;
  TTimeMachinePlan FPlan;
  TState FState = TState::Idle;
  int FLeft = 0;

  QLabel* laStart = nullptr;
  QDateEdit* dpStart = nullptr;
  QLineEdit* meStartTime = nullptr;
  QLabel* laStep = nullptr;
  QLineEdit* meStep = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* laTime = nullptr;
  QLineEdit* meTime = nullptr;
  QCheckBox* cbSummer = nullptr;
  QComboBox* cbMeterWeek = nullptr;
  QLabel* laCurTime = nullptr;
  QProgressBar* pbRun = nullptr;
  QLabel* laResult = nullptr;
  QAction* acRun = nullptr;
  QToolButton* Button1 = nullptr;
  QTimer* tiStep = nullptr;
  QTimer* tiGetTime = nullptr;

private:
  // One tick of the step timer: read the clock and set it to just before the next boundary.
  void StepTick();
  void DoStep();
  void SetStep(const QDateTime& target);
  // After a failure: shows why, sets the clock back, and ends the window's run or pauses the frame's.
  void Fail(const QString& why);
  // Ends or pauses stepping; the clock goes back to the computer's time.
  void Halt(TState next, const QString& why, bool failed);
  void Restore(QString& note);
  // One job of the session manager, with the tick guards around it.
  bool Exchange(const QString& title, const std::function<void()>& job, QString& why, bool quiet);
  bool Read(TTimeMachineReading& r, bool quiet, QString& why);
  bool Write(const QDateTime& t, const std::function<void(IobjClock&)>& adjust, QString& why);
  void AfterExchange();

  QDateTime FLastSet;      // the last setting of the run
  bool FLastSummer = false; // the summer flag sent with it
  bool FStepSummer = false; // the summer flag the step read
  bool FExchanging = false;
  bool FStepPending = false;
  bool FStopPending = false;
  bool FRestored = false;
  QDateTime FPendingTarget;
  QTimer* tiWrite = nullptr;  // the short pause between a step's read and its setting
  QPointer<QWidget> FWatched; // the window that holds the form
};

// The window, a working window of the tools container.
class TfmtTimeMachine : public TfmTimeMachineBase {
  Q_OBJECT
public:
  explicit TfmtTimeMachine(TfmDlmsManager* manager, QWidget* parent = nullptr);

  // Takes the meter's time as the start.
  bool Now();

protected:
  TTimeMachineProblem MakePlan(TTimeMachinePlan& plan) const override;
  QString Text(const char* component, const char* def) const override;
  void ShowReading(const TTimeMachineReading& r) override;
  void ShowLeft() override;
  void RunStateChanged() override;
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  QLabel* laIterCount = nullptr;
  QLineEdit* edIterCount = nullptr;
  QLabel* laIterCountLeft = nullptr;
  QLabel* laTarif = nullptr;
  QToolButton* buNow = nullptr;
  QAction* acStop = nullptr;
  QAction* acPause = nullptr;
  QToolButton* Button2 = nullptr;
  QToolButton* Button3 = nullptr;
  QTimer* tiTarif = nullptr;
  QString FTariff;
  QDate FMeterDate;
  QTime FMeterTime;
};

// The frame of the DLMS test window's element "TimeMachine": service texts, not localized.
class TfrTimeMachine : public TfmTimeMachineBase {
  Q_OBJECT
public:
  explicit TfrTimeMachine(TfmDlmsManager* manager, QWidget* parent = nullptr);

  void SetRange(const QDateTime& start, const QDateTime& end);
  QString XmlText() const;

protected:
  TTimeMachineProblem MakePlan(TTimeMachinePlan& plan) const override;
  QString Text(const char*, const char* def) const override { return QString::fromUtf8(def); }
  void ShowReading(const TTimeMachineReading& r) override;
  void ShowLeft() override;
  void RunStateChanged() override;
  void UpdateState() override;

private:
  QLabel* laEnd = nullptr;
  QDateEdit* dpEnd = nullptr;
  QLineEdit* meEnd = nullptr;
  QLabel* laCurrentTarif = nullptr;
  QAction* acContinue = nullptr;
  QAction* acStopFrame = nullptr;
  QToolButton* Button2 = nullptr;
  QToolButton* buContinue = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
};

// The frame of a description element's "Form" class for the DLMS test window; null for a class that has
// none (only TfrTimeMachine has one).
TfmFrame* CreateElementFrame(const QString& className, TfmDlmsManager* manager, QWidget* parent);

} // namespace qorv
