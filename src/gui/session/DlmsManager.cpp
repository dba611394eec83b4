#include "gui/session/DlmsManager.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/WindowTexts.h"
#include "session/ConnectionSettings.h"
#include "storage/DmCDS.h"

namespace qorv {

namespace {

class MessageBoxDialogs : public IManagerDialogs {
public:
  void ShowError(QWidget* parent, const QString& text) override { QMessageBox::critical(parent, QString(), text); }
  bool AskAbort(QWidget* parent, const QString& text) override {
    return QMessageBox::critical(parent, QString(), text, QMessageBox::Abort | QMessageBox::Ignore,
                                 QMessageBox::Ignore) == QMessageBox::Abort;
  }
  bool Confirm(QWidget* parent, const QString& text) override {
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  }
};

std::shared_ptr<IManagerDialogs>& DialogsSlot() {
  static std::shared_ptr<IManagerDialogs> dialogs;
  return dialogs;
}

QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmDlmsManager"), QString::fromLatin1(component), QString::fromUtf8(def));
}

constexpr int kProgressRange = 2000;

} // namespace

TDlmsProgress::TDlmsProgress(QWidget* parent) : Tfm0(parent) {
  setObjectName(QStringLiteral("DlmsProgress"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(QStringLiteral("Please wait"));
  auto* layout = new QVBoxLayout(this);
  FText = new QLabel(this);
  FText->setObjectName(QStringLiteral("laText"));
  FText->setTextFormat(Qt::PlainText);
  FText->setWordWrap(true);
  FText->setMinimumWidth(320);
  FBar = new QProgressBar(this);
  FBar->setObjectName(QStringLiteral("pbProgress"));
  FBar->setRange(0, kProgressRange);
  FBar->setTextVisible(false);
  FBar->setAccessibleName(QStringLiteral("progress"));
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FCancel->setObjectName(QStringLiteral("buCancel"));
  layout->addWidget(FText);
  layout->addWidget(FBar);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(FCancel);
  layout->addLayout(row);
  FTick = new QTimer(this);
  FTick->setInterval(200);
  // How long a job takes is not known: the bar only shows that it is still going.
  connect(FTick, &QTimer::timeout, this, [this] { FBar->setValue((FBar->value() + 20) % (kProgressRange + 1)); });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FCancelled = true;
    FCancel->setEnabled(false);
  });
}

void TDlmsProgress::SetText(const QString& text) { FText->setText(text); }
QString TDlmsProgress::Text() const { return FText->text(); }

void TDlmsProgress::Start() {
  FCancelled = false;
  FCancel->setEnabled(true);
  FBar->setValue(0);
  FTick->start();
  show();
}

void TDlmsProgress::Finish() {
  FTick->stop();
  hide();
}

TfmDlmsManager::TfmDlmsManager(AppContext& ctx, TfmMain& main, QWidget* parent)
    : Tfm0(parent), FCtx(ctx), FMain(main) {
  setObjectName(QStringLiteral("fmDlmsManager"));
  setWindowTitle(QStringLiteral("Session manager"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;
  FState = new QLabel(this);
  FState->setObjectName(QStringLiteral("laState"));
  FState->setTextFormat(Qt::PlainText);
  FLogToFile = new QCheckBox(QStringLiteral("&Log to file"), this);
  FLogToFile->setObjectName(QStringLiteral("cbLogInFile"));
  FLogToFile->setChecked(true);
  top->addWidget(FState, 1);
  top->addWidget(FLogToFile);
  layout->addLayout(top);
  FLog = new QPlainTextEdit(this);
  FLog->setObjectName(QStringLiteral("meLog"));
  FLog->setReadOnly(true);
  FLog->setMaximumBlockCount(20000);
  FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  FLog->setAccessibleName(QStringLiteral("exchange log"));
  layout->addWidget(FLog, 1);
  connect(FLogToFile, &QCheckBox::toggled, this, [this](bool on) {
    if (FSession) FSession->Event().Sink().SetFileEnabled(on);
  });
}

TfmDlmsManager::~TfmDlmsManager() {
  *FAlive = false;
  if (FSession) {
    FSession->setPrompt(nullptr);
    FSession->Event().OnLogEvent = nullptr;
  }
}

void TfmDlmsManager::SetDialogs(std::shared_ptr<IManagerDialogs> dialogs) { DialogsSlot() = std::move(dialogs); }

IManagerDialogs& TfmDlmsManager::Dialogs() {
  static MessageBoxDialogs boxes;
  return DialogsSlot() ? *DialogsSlot() : boxes;
}

TDlmsSession& TfmDlmsManager::Session() {
  if (!FSession) {
    FSession = std::make_unique<TDlmsSession>(FCtx.DataFolder.toStdString());
    FSession->setPrompt(this);
    FSession->Event().Sink().SetFileEnabled(FLogToFile->isChecked());
    // Trace lines come from the worker; the memo is filled on the UI thread.
    FSession->Event().OnLogEvent = [this, alive = std::weak_ptr<bool>(FAlive)](const TjMsgID&, const std::string& line) {
      if (alive.expired()) return;
      QString text = QString::fromStdString(line);
      QMetaObject::invokeMethod(this, [this, text] { AppendLog(text); }, Qt::QueuedConnection);
    };
    connect(FSession.get(), &TDlmsSession::StateChanged, this, &TfmDlmsManager::StateChanged, Qt::QueuedConnection);
  }
  return *FSession;
}

void TfmDlmsManager::AppendLog(const QString& line) { FLog->appendPlainText(line); }

void TfmDlmsManager::AfterLoadResource() {
  FState->setText(Connected() ? MeterText() : Text("laNotConnected", "Not connected"));
}

void TfmDlmsManager::ShowError(const std::string& message) {
  Dialogs().ShowError(window(), QString::fromStdString(message));
}

bool TfmDlmsManager::AskAbort(const std::string& message) {
  return Dialogs().AskAbort(window(), QString::fromStdString(message));
}

void TfmDlmsManager::RunWorker(const std::function<void()>& job, const std::function<void()>& wait, bool& aborted,
                               std::string& failure) {
  QThread* worker = QThread::create([&] {
    try {
      job();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unexpected failure";
    }
  });
  QEventLoop loop;
  connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  wait();
  // The worker may still need the UI thread (an Abort/Ignore question) before it ends.
  if (!worker->isFinished()) loop.exec();
  worker->wait();
  delete worker;
}

bool TfmDlmsManager::Ended(bool aborted, const std::string& failure, bool cancelled, QString* error, bool quiet) {
  TDlmsSession& session = Session();
  session.IsCancelled = nullptr;
  session.OnProgressText = nullptr;
  FBusy = false;
  QString why;
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  if (aborted) {
    // The session has shown its failure already; a cancel is no failure to show.
    why = QString::fromStdString(session.TakeShownFailure());
    if (cancelled) why = Text("msCancelled", "Cancelled");
    if (why.isEmpty()) why = Text("msFailed", "The meter or the link failed (see the exchange log)");
    return fail(why);
  }
  if (!failure.empty()) {
    why = QString::fromStdString(failure);
    session.Log(failure);
    if (!quiet) Dialogs().ShowError(window(), why);
    return fail(why);
  }
  return true;
}

bool TfmDlmsManager::Run(const QString& title, const std::function<void()>& job, QString* error, bool quiet) {
  if (FBusy) {
    if (error) *error = Text("msBusy", "Another meter job is running");
    return false;
  }
  FBusy = true;
  TDlmsSession& session = Session();
  session.TakeShownFailure();

  if (!FProgress) FProgress = new TDlmsProgress(&FMain);
  FProgress->SetText(title);
  QPointer<TDlmsProgress> progress = FProgress;
  session.IsCancelled = [progress] { return progress && progress->Cancelled(); };

  bool aborted = false;
  std::string failure;
  FProgress->Start();
  RunWorker(job, [] {}, aborted, failure);
  const bool cancelled = FProgress && FProgress->Cancelled();
  if (FProgress) FProgress->Finish();
  return Ended(aborted, failure, cancelled, error, quiet);
}

bool TfmDlmsManager::RunSteps(const QString& title, const std::function<void(IProgressBar&)>& job, QString* error) {
  if (FBusy) {
    if (error) *error = Text("msBusy", "Another meter job is running");
    return false;
  }
  FBusy = true;
  TDlmsSession& session = Session();
  session.TakeShownFailure();
  TfmProgressBar window(title, {}, &FMain);
  FStepWindow = &window;
  // The bar outlives the window's end: the worker may still report after a cancel.
  std::shared_ptr<IProgressBar> bar = window.Shared();
  session.OnProgressText = [bar](const std::string& block) { bar->StepText(QStringLiteral(" ") + QString::fromStdString(block)); };
  session.IsCancelled = [bar] { return bar->State() == 2 || bar->State() == 8; };

  bool aborted = false;
  std::string failure;
  RunWorker(
      [&] {
        try {
          job(*bar);
        } catch (...) {
          bar->Close();
          throw;
        }
        bar->Ok();
      },
      [&] { window.Show(); }, aborted, failure);
  const bool cancelled = bar->State() == 2 && (aborted || !failure.empty());
  FStepWindow = nullptr;
  return Ended(aborted, failure, cancelled, error, cancelled);
}

bool TfmDlmsManager::Connect(const TConnectionSettings& settings, QString* error) {
  const QString where = settings.Port == TConnectionSettings::TPort::Tcp
                            ? QString::fromStdString(settings.Host) + ':' + QString::number(settings.TcpPort)
                            : QString::fromStdString(settings.SerialDevice);
  if (Connected()) Disconnect();
  if (!Run(Text("msConnecting", "Connecting to %s").replace(QLatin1String("%s"), where),
           [&] { Session().Open(settings, true); }, error)) {
    StateChanged(0);
    return false;
  }
  bool clock = false, disconnector = false;
  for (const auto& [ln, obj] : Session().AssociationObjects()) {
    if (!obj) continue;
    if (ln == "0.0.1.0.0.255" && obj->ClassID() == 8) clock = true;
    if (ln == "0.0.96.3.10.255" && obj->ClassID() == 70) disconnector = true;
  }
  // The session record: connected, with what the meter reported.
  if (FCtx.CDS) {
    try {
      FCtx.CDS->SessionConnected(Session().MeterType(), Session().MeterNum(), Session().MeterSoft());
    } catch (const std::exception& e) {
      Dialogs().ShowError(window(), QString::fromUtf8(e.what()));
    }
  }
  FMain.SetConnectionState(true, clock, disconnector);
  emit ConnectionChanged(true);
  FMain.SetStatusMeter(MeterText());
  FState->setText(MeterText());
  return true;
}

void TfmDlmsManager::Disconnect() {
  if (!FSession) return;
  Run(Text("msDisconnecting", "Disconnecting"), [this] { FSession->Disconnect(); }, nullptr, true);
  StateChanged(0);
}

bool TfmDlmsManager::SendCommand(const QString& command, QString* result, QString* error) {
  std::string value;
  const bool ok = Run(command, [&] { value = Session().SendCommand(command.toStdString()); }, error);
  if (ok && result) *result = QString::fromStdString(value);
  return ok;
}

bool TfmDlmsManager::RunCommand(const TMeterCommand& command, QString* error) {
  return Run(QString::fromStdString(command.Name), [&] { Session().RunCommand(command); }, error);
}

QString TfmDlmsManager::MeterText() const {
  if (!Connected()) return {};
  QString meter = FSession->MeterType();
  if (!FSession->MeterNum().isEmpty()) meter += QChar(' ') + FSession->MeterNum();
  return Text("laMeter", "Meter: %s").replace(QLatin1String("%s"), meter.left(120));
}

void TfmDlmsManager::StateChanged(int) {
  // Only the end of a connection is taken from here: Connect tells the main window once the meter is known.
  if (Connected()) return;
  // A connected session ends with its link, however the link went.
  if (FCtx.CDS) {
    try {
      FCtx.CDS->SessionLinkEnded();
    } catch (const std::exception& e) {
      Dialogs().ShowError(window(), QString::fromUtf8(e.what()));
    }
  }
  FMain.SetConnectionState(false, false, false);
  FMain.SetStatusMeter(QString());
  FState->setText(Text("laNotConnected", "Not connected"));
  emit ConnectionChanged(false);
}

} // namespace qorv
