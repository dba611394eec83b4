#include "gui/config/ConfigWindows.h"

#include <functional>
#include <memory>

#include "base/Xml.h"
#include "description/Address.h"
#include "description/Description.h"
#include "description/MeterDescription.h"
#include "description/PageTree.h"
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
      // Library objects carry their address in dash notation with their class in "Cl".
      if (c.hasAttribute(QStringLiteral("Cl"))) try {
          const TItemAddress a = ElementAddress(c);
          if (a.Class_id && !all.Contains(a.Class_id, a.Ln())) all.Add({a.Class_id, a.Ln(), {}, {}});
        } catch (...) {
        }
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

// Values as a read from a meter with every right leaves them, for the pages that show values in their own
// controls: every addressed item readable and writable, lists on their first entry, and the structures the
// GSM page decodes.
void SampleValues(QDomElement e) {
  static const QHash<QString, QString> structures{
      {QStringLiteral("LcpOptions"), QStringLiteral("01020203110111021205DC0203110511040600BC614E")},
      {QStringLiteral("IpcpOptions"), QStringLiteral("01010203110311040600000000")},
      {QStringLiteral("IpOptions"), QStringLiteral("0100")},
      {QStringLiteral("PppAuthentication"), QStringLiteral("02020907767578757365720904") + QStringLiteral("00000000")},
      {QStringLiteral("QualityOfSevice"), QStringLiteral("0202020511011104110311091112020511011104110311091112")},
      {QStringLiteral("CellInfo"), QStringLiteral("020706000004D2120451111511001200FA11FF12000A")},
      {QStringLiteral("Alarm_Push_Event_Filter_2"), QStringLiteral("9")},
      {QStringLiteral("AlarmFilter1"), QStringLiteral("4294967295")},
      {QStringLiteral("AlarmFilter2"), QStringLiteral("4294967295")},
  };
  // Values whose type a read takes from the meter's answer.
  static const QHash<QString, QString> raw{
      {QStringLiteral("Alarm_Push_Event_Filter_2"), QStringLiteral("0600000009")},
      {QStringLiteral("AlarmFilter1"), QStringLiteral("06FFFFFFFF")},
      {QStringLiteral("AlarmFilter2"), QStringLiteral("06FFFFFFFF")},
  };
  for (QDomElement c : xml::Children(e)) {
    if (c.hasAttribute(QStringLiteral("OBIS"))) {
      if (!c.hasAttribute(QStringLiteral("access"))) c.setAttribute(QStringLiteral("access"), 3);
      if (!c.hasAttribute(QStringLiteral("Val"))) {
        if (auto it = structures.constFind(c.tagName()); it != structures.constEnd()) c.setAttribute(QStringLiteral("Val"), *it);
        if (auto it = raw.constFind(c.tagName()); it != raw.constEnd()) c.setAttribute(QStringLiteral("raw"), *it);
        else if (const auto choices = ItemChoices(c); !choices.empty())
          c.setAttribute(QStringLiteral("Val"), choices.front().attribute(QStringLiteral("TYPE")));
      }
    }
    SampleValues(c);
  }
}

// The configuration window on the sample configuration, the page of `path` selected (and, for a page of tabs,
// the tab of the element `tab`).
std::unique_ptr<QWidget> ConfigShot(AppContext& ctx, const QString& path, const QString& tab = {}) {
  auto frame = std::make_unique<TfmxtMeterConfig_v3>(ctx, nullptr);
  const QDomDocument sample = SampleConfiguration();
  if (!sample.documentElement().isNull()) {
    QDomElement conf = sample.documentElement();
    // A read's caption, in every language (the node shows the element's name without one).
    for (const char* lang : {"en", "ru", "ua", "pl"})
      conf.setAttribute(QLatin1String(lang), QStringLiteral("14/12/26 09:30:00"));
    SampleValues(conf);
    frame->Engine().MergeRead(conf, false);
    frame->RefreshTree();
  }
  frame->SelectPath(path);
  if (!tab.isEmpty())
    if (auto* tabs = qobject_cast<TfmctXML*>(frame->CurrentPage()))
      for (int i = 0; i < tabs->Tabs()->count(); ++i)
        if (auto* page = qobject_cast<TfmtMeter*>(tabs->Tabs()->widget(i)); page && page->Node().tagName() == tab)
          tabs->Tabs()->setCurrentIndex(i);
  // A sample is nothing the user would lose: closing the preview asks nothing.
  frame->Engine().Modified = false;
  auto preview = std::make_unique<TFramePreview<TfmcTools>>(std::move(frame));
  preview->resize(1120, 640);
  return preview;
}

void RegisterScreenshots() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfmxtMeterConfig_v3"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    return ConfigShot(ctx, QStringLiteral("Config.Interface"));
  });
  RegisterScreenshot(QStringLiteral("TfmtConfigOpto"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    return ConfigShot(ctx, QStringLiteral("Config.Interface"), QStringLiteral("OpticalPort"));
  });
  RegisterScreenshot(QStringLiteral("TfmtConfigGsm"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    return ConfigShot(ctx, QStringLiteral("Config.Interface"), QStringLiteral("GSM"));
  });
  RegisterScreenshot(QStringLiteral("TfmtConfigVXO"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    return ConfigShot(ctx, QStringLiteral("Config.Identification"));
  });
  RegisterScreenshot(QStringLiteral("TfmtConfigOtherSettings"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    return ConfigShot(ctx, QStringLiteral("Config.Settings"));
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
