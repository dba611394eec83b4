#pragma once
// TfmDlmsManager: the session manager's window, docked in the main window's message panel. It owns the one
// meter session of the program, shows its exchange trace (secrets are masked by the trace itself), files it
// when "Log to file" is checked, and runs every meter job on a worker thread while TDlmsProgress shows that
// something is going on and offers Cancel. The session's questions (an error with OK, Abort or Ignore) are
// asked on the UI thread while the worker waits. The main window learns of every connection change.

#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "config/Progress.h"
#include "gui/shell/Form.h"
#include "gui/shell/ProgressBar.h"
#include "session/DlmsSession.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qorv {

class TfmMain;
struct AppContext;
struct TConnectionSettings;

// How the session manager asks the user, so that tests can answer.
class IManagerDialogs {
public:
  virtual ~IManagerDialogs() = default;
  // A failure shown with OK (a connection that could not be made, a request that lost the meter).
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // An error during a request: true for Abort, false for Ignore.
  virtual bool AskAbort(QWidget* parent, const QString& text) = 0;
  // A question before something that changes the meter (switching the relay): true to go on.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
};

// The progress window of one meter job: a bar that keeps moving, the job's text and Cancel.
class TDlmsProgress : public Tfm0 {
  Q_OBJECT
public:
  explicit TDlmsProgress(QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString Text() const;
  bool Cancelled() const { return FCancelled; }
  // Shown until Finish; Cancel asks the job to stop at its next frame.
  void Start();
  void Finish();
  QPushButton* CancelButton() const { return FCancel; }

private:
  QLabel* FText = nullptr;
  QProgressBar* FBar = nullptr;
  QPushButton* FCancel = nullptr;
  QTimer* FTick = nullptr;
  std::atomic<bool> FCancelled{false};
};

class TfmDlmsManager : public Tfm0, private IUserPrompt {
  Q_OBJECT
public:
  TfmDlmsManager(AppContext& ctx, TfmMain& main, QWidget* parent = nullptr);
  ~TfmDlmsManager() override;

  TDlmsSession& Session();
  bool Connected() const { return FSession && FSession->Connected(); }

  // Runs `job` on a worker thread while the progress window shows `title`; the UI keeps working. Returns true
  // when the job completed; otherwise *error holds why (already shown to the user when the session showed it,
  // else shown here with OK unless `quiet`).
  bool Run(const QString& title, const std::function<void()>& job, QString* error = nullptr, bool quiet = false);
  // A job that reports its steps (a read item by item) in TfmProgressBar titled `title`: the item, the
  // percentage, and the number of each block while a long answer arrives in blocks. Cancel stops it at its
  // next step or frame. True when the job completed; otherwise as Run.
  bool RunSteps(const QString& title, const std::function<void(IProgressBar&)>& job, QString* error = nullptr);
  // The step window of the running RunSteps job (tests may press its Cancel), or nullptr.
  TfmProgressBar* StepWindow() const { return FStepWindow; }

  // Connects with the settings (reading the object list) and tells the main window what the meter has.
  bool Connect(const TConnectionSettings& settings, QString* error = nullptr);
  void Disconnect();
  // A named meter command; *result is what a reading command read.
  bool SendCommand(const QString& command, QString* result = nullptr, QString* error = nullptr);
  // A command built by its caller (a page's method item, MethodCommand); true only when the meter accepted it.
  bool RunCommand(const TMeterCommand& command, QString* error = nullptr);

  // The meter as the status bar names it ("" when not connected).
  QString MeterText() const;
  QPlainTextEdit* LogView() const { return FLog; }
  QCheckBox* LogToFile() const { return FLogToFile; }
  IManagerDialogs& Dialogs();
  // The progress window of the running job (tests may press its Cancel), or nullptr.
  TDlmsProgress* Progress() const { return FProgress; }

  static void SetDialogs(std::shared_ptr<IManagerDialogs> dialogs);

signals:
  // A meter was connected, or the link to it ended.
  void ConnectionChanged(bool connected);

protected:
  void AfterLoadResource() override;

private:
  // Runs `job` on a worker while the UI thread serves `wait` (which returns when the window is done) and then
  // its event queue until the worker has ended; false with *failure or *aborted set when it did not complete.
  void RunWorker(const std::function<void()>& job, const std::function<void()>& wait, bool& aborted,
                 std::string& failure);
  bool Ended(bool aborted, const std::string& failure, bool cancelled, QString* error, bool quiet);
  void ShowError(const std::string& message) override;
  bool AskAbort(const std::string& message) override;
  void StateChanged(int states);
  void AppendLog(const QString& line);

  AppContext& FCtx;
  TfmMain& FMain;
  std::unique_ptr<TDlmsSession> FSession;
  QPlainTextEdit* FLog = nullptr;
  QCheckBox* FLogToFile = nullptr;
  QLabel* FState = nullptr;
  QPointer<TDlmsProgress> FProgress;
  QPointer<TfmProgressBar> FStepWindow;
  bool FBusy = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace qorv
