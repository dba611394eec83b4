#include "gui/config/ConfigWindows.h"

#include <functional>
#include <memory>

#include "base/Xml.h"
#include "description/Address.h"
#include "description/Description.h"
#include "description/MeterDescription.h"
#include "gui/config/CommPages.h"
#include "gui/config/MeterConfig.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/Containers.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"
#include "shell/ActionRules.h"

namespace qorv {

namespace {

// Shows a configuration window that holds something; a window whose source could not be loaded is dropped.
void ShowConfigWindow(TfmMain& main, TConfigSource source) {
  std::unique_ptr<TfmxtMeterConfig_v3> w;
  if (source == TConfigSource::Meter) {
    w.reset(new TfmxtMeterConfig_v3(main.Context(), SessionManager(main)));
    if (!w->ReadFromMeterDialog()) return;
  } else {
    w.reset(TfmxtMeterConfig_v3::CreateBySource(main.Context(), SessionManager(main), source));
    if (w->Engine().Source != source &&
        !(source == TConfigSource::AllTemplates && w->Engine().Source == TConfigSource::AllMeters))
      return;
  }
  ShowInContainer<TfmcTools>(w.get(), &main);
  main.UpdateState();
}

// A configuration with every page of the description, for the screenshot: the Config part assembled for a
// meter that has every object the part names, with sample values on its first items.
QDomDocument SampleConfiguration() {
  const TDescription& d = TDescription::Instance();
  TObjectListView all;
  std::function<void(const QDomElement&)> collect = [&](const QDomElement& e) {
    for (const QDomElement& c : xml::Children(e)) {
      for (const char* attr : {"OBIS", "OBISw"})
        if (c.hasAttribute(QLatin1String(attr))) try {
            const TItemAddress a = ParseCommaAddress(c.attribute(QLatin1String(attr)));
            if (a.Class_id && !all.Contains(a.Class_id, a.Ln())) all.Add({a.Class_id, a.Ln(), {}, {}});
          } catch (...) {
          }
      collect(c);
    }
  };
  collect(d.Root());
  QDomDocument doc = AssembleForMeter(d, QStringLiteral("Config"), TMeterIdentity{}, all, true);
  return doc;
}

void RegisterScreenshots() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfmxtMeterConfig_v3"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    auto frame = std::make_unique<TfmxtMeterConfig_v3>(ctx, nullptr);
    const QDomDocument sample = SampleConfiguration();
    if (!sample.documentElement().isNull()) {
      QDomElement conf = sample.documentElement();
      // A read's caption, in every language (the node shows the element's name without one).
      for (const char* lang : {"en", "ru", "ua", "pl"})
        conf.setAttribute(QLatin1String(lang), QStringLiteral("14/12/26 09:30:00"));
      frame->Engine().MergeRead(conf, false);
      frame->RefreshTree();
    }
    frame->SelectPath(QStringLiteral("Config.Interface"));
    // A sample is nothing the user would lose: closing the preview asks nothing.
    frame->Engine().Modified = false;
    auto preview = std::make_unique<TFramePreview<TfmcTools>>(std::move(frame));
    preview->resize(1120, 640);
    return preview;
  });
}

} // namespace

void RegisterConfigWindows(TfmMain& main) {
  main.SetActionHandler(QStringLiteral("acConfigLast"), [&main] { ShowConfigWindow(main, TConfigSource::DataBase); });
  main.SetActionHandler(QStringLiteral("acConfigDefault"), [&main] { ShowConfigWindow(main, TConfigSource::Default); });
  main.SetActionHandler(QStringLiteral("acConfigFromFile"), [&main] {
    // Reading a file is a right above the reader's, checked here as well as by the action rules.
    if (main.Context().LoginID <= TLoginID::liReader) return;
    ShowConfigWindow(main, TConfigSource::File);
  });
  main.SetActionHandler(QStringLiteral("acConfigFromMeter"), [&main] { ShowConfigWindow(main, TConfigSource::Meter); });
  main.SetActionHandler(QStringLiteral("acConfigAllMeters"), [&main] { ShowConfigWindow(main, TConfigSource::AllMeters); });
  RegisterPageForm(QStringLiteral("TimeVB"), [](AppContext&, QWidget* parent) { return new TfmtTimeVBConfig(parent); });
  RegisterPageForm(QStringLiteral("DlmsOpto"), [](AppContext&, QWidget* parent) { return new TfmtConfigOpto(parent); });
  RegisterPageForm(QStringLiteral("Gsm"), [](AppContext&, QWidget* parent) { return new TfmtConfigGsm(parent); });
  RegisterPageForm(QStringLiteral("ConfigVXO"), [](AppContext&, QWidget* parent) { return new TfmtConfigVXO(parent); });
  RegisterPageForm(QStringLiteral("OtherSettings"),
                   [](AppContext&, QWidget* parent) { return new TfmtConfigOtherSettings(parent); });
  RegisterScreenshots();
}

} // namespace qorv
