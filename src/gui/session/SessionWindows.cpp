#include "gui/session/SessionWindows.h"

#include <QDockWidget>
#include <QPlainTextEdit>

#include "gui/session/Connect.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/RelayControl.h"
#include "gui/shell/Containers.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/ProgressBar.h"
#include "gui/shell/RowProgress.h"
#include "gui/shell/Screenshot.h"
#include "gui/shell/jProgress.h"

namespace qorv {

namespace {


void RegisterScreenshots() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfmerConnect"), [](AppContext& ctx, TfmMain& main) -> std::unique_ptr<QWidget> {
    auto frame = std::make_unique<TfmerConnect>(ctx, SessionManager(main));
    TConnectForm f = frame->Form();
    f.ChannelType = channel::Tcp;
    f.Host = "127.0.0.1";
    f.TcpPort = "4059";
    frame->SetForm(f);
    return std::make_unique<TFramePreview<TfmcDialog>>(std::move(frame));
  });
  RegisterScreenshot(QStringLiteral("TfmDlmsManager"), [](AppContext& ctx, TfmMain& main) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TfmDlmsManager>(ctx, main);
    w->resize(720, 240);
    w->LogView()->setPlainText(QStringLiteral(
        "12:00:00.120 snd: 7E A0 07 03 21 93 0F 01 7E\n"
        "12:00:00.180 rcv: 7E A0 1E 21 03 73 ...\n"
        "12:00:00.200 snd: AARQ (password masked) ...\n"
        "12:00:00.310 rcv: AARE accepted"));
    return w;
  });
  RegisterScreenshot(QStringLiteral("TDlmsProgress"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TDlmsProgress>();
    w->setWindowModality(Qt::NonModal);
    w->SetText(QStringLiteral("Connecting to 127.0.0.1:4059"));
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfmjProgress"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TfmjProgress>();
    w->setWindowModality(Qt::NonModal);
    w->ShowSample();
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfmProgressBar"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TfmProgressBar>(QStringLiteral("Read configuration"));
    w->setWindowModality(Qt::NonModal);
    w->Progress().Step(12, 40, QStringLiteral("Config Time Clock"));
    w->Progress().StepText(QStringLiteral(" (3)"));
    w->Refresh();
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfmProgress"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto w = std::make_unique<TfmProgress>();
    w->Step(250, 1000);
    return w;
  });
  RegisterScreenshot(QStringLiteral("TfmtRelayControlDlms"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    return std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfmtRelayControlDlms>(SessionManager(main)));
  });
  RegisterScreenshot(QStringLiteral("TfmtRelayControlSmall"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    return std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfmtRelayControlSmall>(SessionManager(main)));
  });
}

} // namespace

TfmDlmsManager* SessionManager(TfmMain& main) {
  return main.MessagePanel() ? qobject_cast<TfmDlmsManager*>(main.MessagePanel()->widget()) : nullptr;
}

void RegisterSessionWindows(TfmMain& main) {
  auto* manager = new TfmDlmsManager(main.Context(), main);
  main.SetMessagePanelWidget(manager);
  main.SetActionHandler(QStringLiteral("acConnectDlms"), [&main, manager] {
    // Talking to a meter is a right of its own, checked here as well as by the action rules.
    if (main.Context().LoginID <= TLoginID::liReader) return;
    TfmerConnect frame(main.Context(), manager);
    ShowInContainer<TfmcDialog>(&frame, &main);
    main.UpdateState();
  });
  main.SetActionHandler(QStringLiteral("acDisconnect"), [&main, manager] {
    manager->Disconnect();
    main.UpdateState();
  });
  main.SetActionHandler(QStringLiteral("acRelayControl"), [&main, manager] {
    TfmtRelayControlDlms frame(manager);
    frame.ReadState();
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  main.SetActionHandler(QStringLiteral("acRelayControlSmall"), [&main, manager] {
    TfmtRelayControlSmall frame(manager);
    ShowInContainer<TfmcTools>(&frame, &main);
    main.UpdateState();
  });
  RegisterScreenshots();
}

} // namespace qorv
