#pragma once
// TfmjProgress: the process window of a walk over a description tree. The walk runs on its own thread and
// hands every node routine over to the UI thread (the walker waits), so a routine may use windows and the
// meter session freely; each node it handles is shown as its path, a percentage, the transfer counters and
// the times. Cancel stops the walk at its next check and the window waits for the walker before it returns.
// At completion the window closes itself when "Close automatically after completion" is checked (kept per
// user), else Cancel becomes Close; an error is shown once and leaves the window with Close.

#include <QDateTime>
#include <QDomElement>
#include <atomic>
#include <functional>

#include "config/Progress.h"
#include "gui/shell/Form.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qorv {

struct TjPortStat;

class TfmjProgress : public TfmAction {
  Q_OBJECT
public:
  // Modal results.
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

  explicit TfmjProgress(QWidget* parent = nullptr);
  ~TfmjProgress() override;

  // Counts the nodes the walk will handle, then walks with `handler` while the window is shown modally.
  // mrOk when the walk completed (closed automatically or with Close), mrCancel otherwise.
  int RunProgress(const QDomElement& xNode, int mask, THandleParams& hp, const TjNodeHandler& handler);
  // One handled node (from the routine, on the UI thread): false when the user cancelled.
  bool Progress(const QString& text, const TjPortStat* stat, int depth);
  void SetProgressText(const QDomElement& node, int typeCount, int depth) { FCore.SetProgressText(node, typeCount, depth); }
  // At 110 or more Cancel and the auto-close box are disabled while steps come in.
  void SetProgressMode(int mode) { FProgressMode = mode; }
  // -1 when no count is known (the bar is hidden).
  int GetProgressCount() const { return FCore.Count(); }
  bool Completed() const { return FCompletion; }
  bool Cancelled() const { return FCore.Cancelled(); }

  QPushButton* StopButton() const { return FStop; }
  QCheckBox* AutoClose() const { return FAutoClose; }
  // Sample values for the screenshot.
  void ShowSample();

  // How an error of the walk is shown (tests answer it); the default is an error box.
  static void SetErrorBox(std::function<void(QWidget*, const QString&)> box);

protected:
  void AfterLoadResource() override;
  void closeEvent(QCloseEvent* e) override;

private:
  void InitProgress(int count);
  void Finished(bool completed, const QString& error);
  void StopClicked();
  void FitHeight();
  // Shows a handled node (the core's report, on the UI thread).
  void Shown(const QString& path, const QString& percent);
  QString CloseText() const;

  TjProgress FCore;
  QLabel* FProgressText = nullptr;
  QWidget* FProgressPanel = nullptr;
  QLabel* FPosition = nullptr;
  QProgressBar* FBar = nullptr;
  QLabel *FSendCount = nullptr, *FReceiveCount = nullptr, *FTry2 = nullptr, *FTry3 = nullptr;
  QLabel *FExecutionTime = nullptr, *FEstimateTime = nullptr;
  QCheckBox* FAutoClose = nullptr;
  QPushButton* FStop = nullptr;
  QDateTime FStartTime;
  std::atomic<bool> FCompletion{false};
  bool FEnded = false;    // the walker has returned
  bool FCloseMode = false; // the stop button closes
  int FResult = mrCancel;
  int FProgressMode = 100;
  std::function<void()> FQuit;
};

} // namespace qorv
