/*
 * Runs a tree walk behind a modal progress window. RunProgress first walks the tree only to count
 * its nodes. It then starts a second walk on a worker thread and runs a local event loop until
 * Finished or StopClicked quits it through FQuit. Each node routine is passed back to the UI
 * thread and reports through FCore, whose OnProgress callback lands in Shown to refresh the bar,
 * counters and times. Once the walk ends, the stop button becomes Close, and the auto-close box
 * state is loaded from and saved to the property store.
 */
#include "gui/shell/jProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <exception>

#include "base/Errors.h"
#include "base/UiThread.h"
#include "gui/shell/Containers.h"
#include "gui/shell/WindowTexts.h"
#include "shell/PropertyStore.h"
#include "transport/SignOnPort.h"

namespace qorv {

namespace {

// Process-wide hook for showing walk errors; while it is empty, Finished falls back to a critical
// message box.
std::function<void(QWidget*, const QString&)>& ErrorBox() {
  static std::function<void(QWidget*, const QString&)> box;
  return box;
}

// Formats a duration as hours, minutes and seconds, each padded to at least two digits, with
// negatives clamped to zero. For 3,725,000 ms, s = 3725, which gives 01:02:05.
QString Hms(qint64 ms) {
  const qint64 s = std::max<qint64>(0, ms / 1000);
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QChar('0'))
      .arg(s / 60 % 60, 2, 10, QChar('0'))
      .arg(s % 60, 2, 10, QChar('0'));
}

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Property-store section holding the auto-close box state, saved as "1" or "0" under the key
// Checked.
const QString kAutoCloseSection = QStringLiteral("fmjProgress\\cbAutomaticalyClose");

} // namespace

// Passing an empty function brings back the message-box default.
void TfmjProgress::SetErrorBox(std::function<void(QWidget*, const QString&)> box) { ErrorBox() = std::move(box); }

TfmjProgress::TfmjProgress(QWidget* parent) : TfmAction(parent) {
  setObjectName(QStringLiteral("fmjProgress"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(QStringLiteral("Progress"));
  auto* layout = new QVBoxLayout(this);
  FProgressText = Named(new QLabel(this), "laProgressText");
  FProgressText->setTextFormat(Qt::PlainText);
  FProgressText->setWordWrap(true);
  FProgressText->setMinimumWidth(360);
  layout->addWidget(FProgressText);

  FProgressPanel = Named(new QWidget(this), "paProgress");
  auto* bar = new QHBoxLayout(FProgressPanel);
  bar->setContentsMargins(0, 0, 0, 0);
  FBar = Named(new QProgressBar(FProgressPanel), "pbProgress");
  FBar->setTextVisible(false);
  FBar->setAccessibleName(QStringLiteral("progress"));
  FPosition = Named(new QLabel(QStringLiteral("0%"), FProgressPanel), "laProgressPosition");
  // Reserves room for the widest text, "100%", plus a small margin, so the layout does not shift
  // as the percentage grows.
  FPosition->setMinimumWidth(FPosition->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
  bar->addWidget(FBar, 1);
  bar->addWidget(FPosition);
  layout->addWidget(FProgressPanel);

  auto* info = Named(new QWidget(this), "paAddInfo");
  auto* grid = new QGridLayout(info);
  grid->setContentsMargins(0, 0, 0, 0);
  auto label = [&](const char* name, const QString& text, int row, int col) {
    auto* l = Named(new QLabel(text, info), name);
    grid->addWidget(l, row, col);
    return l;
  };
  label("laSendCountText", QStringLiteral("Sent (bytes)"), 0, 0);
  FSendCount = label("laSendCount", QStringLiteral("0"), 0, 1);
  FTry2 = label("laTry2", QStringLiteral("0"), 0, 2);
  label("laReciveCountText", QStringLiteral("Received (bytes)"), 1, 0);
  FReceiveCount = label("laReceiveCount", QStringLiteral("0"), 1, 1);
  FTry3 = label("laTry3", QStringLiteral("0"), 1, 2);
  label("laExecutionTimeText", QStringLiteral("Execution time"), 2, 0);
  FExecutionTime = label("laExecutionTime", QStringLiteral("00:00:00"), 2, 1);
  label("laEstimateTimeText", QStringLiteral("Estimated execution time"), 3, 0);
  FEstimateTime = label("laEstimateTime", QStringLiteral("00:00:00"), 3, 1);
  grid->setColumnStretch(3, 1);
  layout->addWidget(info);

  auto* row = new QHBoxLayout;
  FAutoClose = Named(new QCheckBox(QStringLiteral("Close automatically after completion"), this), "cbAutomaticalyClose");
  FStop = Named(new QPushButton(QStringLiteral("Cancel"), this), "bbCancel");
  row->addWidget(FAutoClose, 1);
  row->addWidget(FStop);
  layout->addLayout(row);
  connect(FStop, &QPushButton::clicked, this, &TfmjProgress::StopClicked);

  // The box starts checked only when the store holds exactly "1"; with no store it stays
  // unchecked.
  if (PropertyStore* store = FormPlacement().Store)
    FAutoClose->setChecked(store->load(kAutoCloseSection, QStringLiteral("Checked"), QStringLiteral("0")) ==
                           QLatin1String("1"));
  // Every report from the core is routed to Shown, which is where the window is actually updated.
  FCore.OnProgress = [this](const QString& path, const QString& percent) { Shown(path, percent); };
}

// Saves the auto-close choice so the next window starts with it.
TfmjProgress::~TfmjProgress() {
  if (PropertyStore* store = FormPlacement().Store)
    store->store(kAutoCloseSection, QStringLiteral("Checked"), FAutoClose->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfmjProgress::AfterLoadResource() {
  // Loading resources resets the button caption, so a window already in close mode puts the Close
  // text back.
  if (FCloseMode) FStop->setText(CloseText());
}

QString TfmjProgress::CloseText() const {
  return WindowText(QStringLiteral("TfmjProgress"), QStringLiteral("acClose"), QStringLiteral("Close"));
}

// Resets the window for a new run. A count of -1 means unknown: the bar panel is hidden. The range
// is kept at least 0..1, so a zero or unknown count never gives an empty range.
void TfmjProgress::InitProgress(int count) {
  FCore.InitProgress(count);
  FCompletion = false;
  FEnded = false;
  FCloseMode = false;
  FResult = mrCancel;
  FBar->setRange(0, std::max(count, 1));
  FBar->setValue(0);
  FPosition->setText(QStringLiteral("0%"));
  FProgressPanel->setVisible(count >= 0);
  FStop->setText(WindowText(QStringLiteral("TfmjProgress"), QStringLiteral("bbCancel"), QStringLiteral("Cancel")));
  FStop->setEnabled(true);
  FAutoClose->setEnabled(true);
  FStartTime = QDateTime::currentDateTime();
  // Showing or hiding the bar panel changes the height the layout wants.
  FitHeight();
}

void TfmjProgress::FitHeight() {
  if (layout()) resize(width(), layout()->sizeHint().height());
}

// Counters are copied only when a port statistic is given. The result is false when the core
// refuses the step or the user has cancelled, so the routine can stop.
bool TfmjProgress::Progress(const QString& text, const TjPortStat* stat, int depth) {
  if (stat) {
    FSendCount->setText(QString::number(stat->WriteCount));
    FReceiveCount->setText(QString::number(stat->ReadCount));
    FTry2->setText(QString::number(stat->Try2));
    FTry3->setText(QString::number(stat->Try3));
  }
  return FCore.Progress(text, stat, depth) && !FCore.Cancelled();
}

void TfmjProgress::Shown(const QString& path, const QString& percent) {
  FProgressText->setText(path);
  FPosition->setText(percent);
  const int pos = FCore.Position(), count = FCore.Count();
  // Clamped to the counted total so the bar never runs past its maximum.
  if (count > 0) FBar->setValue(std::min(pos, count));
  const qint64 elapsed = FStartTime.msecsTo(QDateTime::currentDateTime());
  FExecutionTime->setText(Hms(elapsed));
  // Estimates the total run time, not the time left. With count 40, pos 10 and 30,000 ms elapsed:
  // 40 × 30000 / 10 = 120,000 ms, shown as 00:02:00. The estimate waits until a node is done,
  // which also keeps pos out of the divisor while it is zero.
  if (pos > 0 && count > 0) FEstimateTime->setText(Hms(qint64(double(count) * double(elapsed) / pos)));
  // At mode 110 or more, the stop button and auto-close box are locked while steps arrive; after a
  // cancel the button stays disabled.
  FStop->setEnabled(FProgressMode < 110 && !FCore.Cancelled());
  FAutoClose->setEnabled(FProgressMode < 110);
  // At mode 100 or more, a hidden window shows itself on the first report.
  if (FProgressMode >= 100 && !isVisible()) show();
  // Lets Cancel be pressed during a long routine.
  QCoreApplication::processEvents();
}

// In close mode the button ends the window with mrOk. Otherwise it asks the core to cancel, and
// the result is mrOk only if the walk had already completed.
void TfmjProgress::StopClicked() {
  if (FCloseMode) {
    FResult = mrOk;
    if (FQuit) FQuit();
    return;
  }
  FCore.Cancel();
  FStop->setEnabled(false);
  FResult = FCompletion ? mrOk : mrCancel;
  // The walker stops at its next check; RunProgress returns once it has.
  if (FEnded && FQuit) FQuit();
}

void TfmjProgress::closeEvent(QCloseEvent* e) {
  // The close box is the stop button.
  e->ignore();
  StopClicked();
}

// Runs on the UI thread through the queued finished signal. A cancelled run only quits the loop,
// keeping the result StopClicked chose. A completed run with auto-close quits with mrOk. Every
// other case leaves the window open in close mode, where Close sets mrOk.
void TfmjProgress::Finished(bool completed, const QString& error) {
  FEnded = true;
  FStop->setEnabled(true);
  if (FCore.Cancelled()) {
    if (FQuit) FQuit();
    return;
  }
  if (completed) {
    FCompletion = true;
    if (FAutoClose->isChecked()) {
      FResult = mrOk;
      if (FQuit) FQuit();
      return;
    }
  }
  FCloseMode = true;
  FStop->setText(CloseText());
  // An aborted walk arrives here with an empty error, so only close mode is entered and no box is
  // shown.
  if (!error.isEmpty()) {
    if (ErrorBox()) ErrorBox()(this, error);
    else QMessageBox::critical(this, windowTitle(), error);
  }
}

int TfmjProgress::RunProgress(const QDomElement& xNode, int mask, THandleParams& hp, const TjNodeHandler& handler) {
  TNodeWalker counter;
  // The counting pass works on its own parameter object and has no handler, so no routine runs and
  // only the real walk uses hp.
  THandleParams countParams = hp;
  InitProgress(counter.HandleTree(xNode, mask, QString(), countParams, nullptr));

  TNodeWalker walker;
  // The walker polls this between nodes to stop after a cancel.
  walker.Terminated = [this] { return FCore.Cancelled(); };
  // The routine runs on the UI thread while the walker waits.
  TjNodeHandler onUi = [this, &handler](QDomElement node, TjProgress*, int m) {
    // An exception from the routine is caught on the UI thread and rethrown on the walker thread.
    // The walker's catch blocks then see it and the walk ends with its message.
    std::exception_ptr raised;
    RunOnUiThread([&] {
      try {
        if (handler) handler(node, &FCore, m);
      } catch (...) {
        raised = std::current_exception();
      }
    });
    if (raised) std::rethrow_exception(raised);
  };
  bool completed = false;
  QString error;
  // The lambda captures locals by reference, which holds because RunProgress waits for the thread
  // before those locals go out of scope.
  QThread* thread = QThread::create([&] {
    try {
      walker.HandleTree(xNode, mask, QString(), hp, onUi);
      completed = !FCore.Cancelled();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      // A standard exception's text becomes the error that Finished shows; completed stays false.
      error = QString::fromUtf8(e.what());
    } catch (...) {
      error = QStringLiteral("unexpected failure");
    }
  });
  QEventLoop loop;
  // Finished and StopClicked end the modal wait through this.
  FQuit = [&loop] { loop.quit(); };
  // Queued so that Finished runs on the window's thread only after the worker has finished, when
  // completed and error are final.
  connect(thread, &QThread::finished, this, [&] { Finished(completed, error); }, Qt::QueuedConnection);
  show();
  thread->start();
  loop.exec();
  // A window closed before the walker ended waits for it: nothing runs on after RunProgress returns.
  FCore.Cancel();
  thread->wait();
  delete thread;
  // Cleared so that a click after RunProgress returns cannot reach the ended loop.
  FQuit = nullptr;
  hide();
  return FResult;
}

// Fills fixed values without running a walk. InitProgress(40) gives the bar a 0..40 range, so a
// value of 13 shows a partly filled bar.
void TfmjProgress::ShowSample() {
  InitProgress(40);
  FCore.SetProgressText(QDomElement(), 0, 0);
  FProgressText->setText(QStringLiteral("Config Time Clock"));
  FBar->setValue(13);
  FPosition->setText(QStringLiteral("32%"));
  FSendCount->setText(QStringLiteral("1024"));
  FReceiveCount->setText(QStringLiteral("8192"));
  FExecutionTime->setText(QStringLiteral("00:00:12"));
  FEstimateTime->setText(QStringLiteral("00:00:37"));
}

} // namespace qorv
