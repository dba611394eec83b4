/*
 * Registers the main window's configuration commands, the page forms by the Form name of their
 * element, and the screenshot builders that show those pages on sample data. Each command opens a
 * TfmxtMeterConfig_v3 on one configuration source, or the stored-configuration browser, in a tools
 * container. For screenshots, SampleConfiguration assembles a configuration from every object the
 * description addresses, and SampleValues gives its items access rights and values. ConfigShot
 * then merges that sample into a configuration window as a read and selects a page and tab.
 * RegisterScreenshots registers its builders at most once per process, guarded by a static flag;
 * the modem shots have their own one-time guard.
 */
#include "gui/config/ConfigWindows.h"

#include <functional>
#include <vector>
#include <memory>

#include "base/Xml.h"
#include "config/ConfigEngine.h"
#include "config/Tariffs.h"
#include "cosem/Clock.h"
#include "description/Address.h"
#include "description/Description.h"
#include "description/MeterDescription.h"
#include "description/PageTree.h"
#include "gui/config/CommPages.h"
#include "gui/config/InfoPages.h"
#include "gui/config/CreditSystemPage.h"
#include "gui/config/ProfileSettingPage.h"
#include "gui/config/Gsm4gPages.h"
#include "gui/config/LimiterPage.h"
#include "gui/config/MenuPages.h"
#include "gui/config/MeterConfig.h"
#include "gui/config/SeasonsPage.h"
#include "gui/config/SecuritySetupPage.h"
#include "gui/config/ViewMeterConfig.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/Containers.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"
#include "shell/ActionRules.h"

namespace qorv {

namespace {

// Shows a configuration window that holds something; a window whose source could not be loaded is dropped.
void ShowConfigWindow(TfmMain& main, TConfigSource source) {
  // The window is built in a unique_ptr so that each early return below destroys a window that has
  // nothing to show.
  std::unique_ptr<TfmxtMeterConfig_v3> w;
  if (source == TConfigSource::Meter) {
    w.reset(new TfmxtMeterConfig_v3(main.Context(), SessionManager(main)));
    // A meter source reads through a dialog first; a cancelled or failed read drops the window.
    if (!w->ReadFromMeterDialog()) return;
  } else {
    w.reset(TfmxtMeterConfig_v3::CreateBySource(main.Context(), SessionManager(main), source));
    // The engine may end on a different source than the one asked for. Such a window is dropped,
    // except that asking for all templates also accepts a window whose engine ended on all meters.
    if (w->Engine().Source != source &&
        !(source == TConfigSource::AllTemplates && w->Engine().Source == TConfigSource::AllMeters))
      return;
  }
  ShowInContainer<TfmcTools>(w.get(), &main);
  // Refreshes the main window's command state now that a configuration window is open.
  main.UpdateState();
}

// A configuration with every page of the description, for the screenshot: the Config part (or another part)
// assembled for a meter that has every object the part names, with sample values on its first items.
QDomDocument SampleConfiguration(const QString& part = QStringLiteral("Config")) {
  // Walks the whole description tree recursively and collects each class and logical-name pair it
  // finds into one object list. That list stands for a meter that has every object.
  const TDescription& d = TDescription::Instance();
  TObjectListView all;
  std::function<void(const QDomElement&)> collect = [&](const QDomElement& e) {
    // The Contains checks keep each class and logical-name pair once. An address that fails to
    // parse throws and is skipped by the empty catch, so one bad attribute never stops the walk.
    for (const QDomElement& c : xml::Children(e)) {
      // Library objects carry their address in dash notation with their class in "Cl".
      if (c.hasAttribute(QStringLiteral("Cl"))) try {
          const TItemAddress a = ElementAddress(c);
          if (a.Class_id && !all.Contains(a.Class_id, a.Ln())) all.Add({a.Class_id, a.Ln(), {}, {}});
        } catch (...) {
        }
      // Both OBIS and OBISw hold comma-notation addresses; an element can add up to two objects
      // this way besides its dash address.
      for (const char* attr : {"OBIS", "OBISw"})
        if (c.hasAttribute(QLatin1String(attr))) try {
            const TItemAddress a = ParseCommaAddress(c.attribute(QLatin1String(attr)));
            if (a.Class_id && !all.Contains(a.Class_id, a.Ln())) all.Add({a.Class_id, a.Ln(), {}, {}});
          } catch (...) {
          }
      // Library objects (dash notation) that pages reference whole, such as the security setups.
      if (c.hasAttribute(QLatin1String("Cl"))) try {
          const TItemAddress a = ElementAddress(c);
          if (a.Class_id && !all.Contains(a.Class_id, a.Ln())) all.Add({a.Class_id, a.Ln(), {}, {}});
        } catch (...) {
        }
      // Recursion reaches items nested at any depth, not only the direct children of the root.
      collect(c);
    }
  };
  collect(d.Root());
  // An empty meter identity is used, since the sample stands for no particular meter.
  QDomDocument doc = AssembleForMeter(d, part, TMeterIdentity{}, all, true);
  return doc;
}

// A future tariff model with two seasons, two week profiles, three day profiles and a holiday, for the
// screenshot of its page.
QDomDocument SampleTariffModel() {
  TTariffCalendar c;
  // Each pair is passed to CreateDateTime with its second value first: {1, 4} passes 4 and then 1
  // after the year argument.
  const int seasonStarts[][2] = {{1, 1}, {1, 4}};
  for (int i = 0; i < 2; ++i) {
    auto s = c.Seasons.Add();
    s->Name = QString::number(i + 1);
    s->Start = TClock::CreateDateTime(0xFFFF, seasonStarts[i][1], seasonStarts[i][0], 0, 0, 0, 0xFF);
    // Season i names week i + 1, and the weeks below are named "1" and "2", so the names match.
    s->WeekName = QString::number(i + 1);
  }
  *c.Weeks.Add() = TWeekProfile(QStringLiteral("1"), 1, 1, 1, 1, 1, 2, 3);
  *c.Weeks.Add() = TWeekProfile(QStringLiteral("2"), 1, 1, 1, 1, 1, 3, 3);
  // Each day profile is a list of (minute of day, script selector) switch points, starting at
  // minute 0.
  const std::vector<std::vector<std::pair<int, int>>> days = {
      {{0, 1}, {7 * 60, 2}, {10 * 60, 3}, {17 * 60, 2}, {21 * 60, 4}, {23 * 60, 1}},
      {{0, 1}, {8 * 60, 2}, {22 * 60, 1}},
      {{0, 1}, {9 * 60 + 30, 12}, {20 * 60, 1}}};
  for (const auto& points : days) {
    auto d = c.Days.Add();
    // Taking the count after Add numbers the days 1, 2 and 3 in the order of the list, which the
    // week profiles and the holiday refer to.
    d->Id = c.Days.Count();
    for (const auto& [minute, selector] : points) {
      auto a = d->Schedule.Add();
      // The minute splits into hour and minute: 9 * 60 + 30 = 570 gives 570 / 60 = 9 and 570 % 60
      // = 30.
      a->Start = TClock::CreateTime(minute / 60, minute % 60, 0, 0xFF);
      a->ScriptSelector = selector;
    }
  }
  // The single holiday, with index 1, runs day profile 3.
  auto h = c.SpecialDays.Add();
  h->Index = 1;
  h->Date = TClock::CreateDate(0xFFFF, 1, 1);
  h->DayId = 3;
  QDomDocument doc;
  QDomElement model = doc.createElement(QStringLiteral("TariffingModel"));
  doc.appendChild(model);
  // Two elements, A and P, both with Form SeasonsVB, carry the same calendar as hex values. Only P
  // gets an Activate item, and the screenshot shows P.
  for (const char* tag : {"A", "P"}) {
    QDomElement e = doc.createElement(QString::fromLatin1(tag));
    e.setAttribute(QStringLiteral("Form"), QStringLiteral("SeasonsVB"));
    const std::pair<const char*, QString> items[] = {
        {"CalendarName", QStringLiteral("5441524946")}, {"Seasons", c.SeasonsHex()}, {"WeekTable", c.WeeksHex()},
        {"DayTable", c.DaysHex()}, {"SpecialDays", c.SpecialDaysHex()}};
    for (const auto& [name, hex] : items) {
      QDomElement i = doc.createElement(QString::fromLatin1(name));
      i.setAttribute(QStringLiteral("Val"), hex);
      e.appendChild(i);
    }
    if (QLatin1String(tag) == QLatin1String("P")) {
      QDomElement i = doc.createElement(QStringLiteral("Activate"));
      // The activation time is built as a date-time value and stored in its hex form, like the
      // other items.
      i.setAttribute(QStringLiteral("Val"), QString::fromStdString(TClock::CreateDateTime(2027, 1, 1, 0, 0, 0, 0)->ToHex()));
      e.appendChild(i);
    }
    model.appendChild(e);
  }
  return doc;
}

// Values as a read from a meter with every right leaves them, for the pages that show values in their own
// controls: every addressed item readable and writable, lists on their first entry, and the structures the
// GSM page decodes.
void SampleValues(QDomElement e) {
  // Items found by tag name in this table get the hex text as their Val.
  static const QHash<QString, QString> structures{
      {QStringLiteral("LcpOptions"), QStringLiteral("01020203110111021205DC0203110511040600BC614E")},
      {QStringLiteral("IpcpOptions"), QStringLiteral("01010203110311040600000000")},
      {QStringLiteral("IpOptions"), QStringLiteral("0100")},
      {QStringLiteral("APN"), QStringLiteral("696E7465726E65742C7675782C7365637265740000")},
      {QStringLiteral("PLCautojoinsetting"), QStringLiteral("03E803050A")},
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
  // Each child with an OBIS attribute counts as an item. Its existing access and Val attributes
  // are kept; only missing ones are filled.
  for (QDomElement c : xml::Children(e)) {
    if (c.hasAttribute(QStringLiteral("OBIS"))) {
      // Access 3 makes the item readable and writable, which the pages test for bit 2 when they
      // enable a control.
      if (!c.hasAttribute(QStringLiteral("access"))) c.setAttribute(QStringLiteral("access"), 3);
      if (!c.hasAttribute(QStringLiteral("Val"))) {
        if (auto it = structures.constFind(c.tagName()); it != structures.constEnd()) c.setAttribute(QStringLiteral("Val"), *it);
        // The else pairs with the raw lookup. An item without a raw entry and with choices takes
        // the TYPE of its first choice as Val, whether or not the structure table gave it one.
        if (auto it = raw.constFind(c.tagName()); it != raw.constEnd()) c.setAttribute(QStringLiteral("raw"), *it);
        else if (const auto choices = ItemChoices(c); !choices.empty())
          c.setAttribute(QStringLiteral("Val"), choices.front().attribute(QStringLiteral("TYPE")));
      }
    }
    // Recursion fills items nested at any depth.
    SampleValues(c);
  }
}

// The configuration window on the sample configuration, the page of `path` selected (and, for a page of tabs,
// the tab of the element `tab`).
std::unique_ptr<QWidget> ConfigShot(AppContext& ctx, const QString& path, const QString& tab = {},
                                    const std::function<void(QDomElement)>& fill = {}) {
  // The frame gets no session manager; the screenshot only shows it and talks to no meter.
  auto frame = std::make_unique<TfmxtMeterConfig_v3>(ctx, nullptr);
  const QDomDocument sample = SampleConfiguration();
  if (!sample.documentElement().isNull()) {
    QDomElement conf = sample.documentElement();
    // A read's caption, in every language (the node shows the element's name without one).
    for (const char* lang : {"en", "ru", "ua", "pl"})
      conf.setAttribute(QLatin1String(lang), QStringLiteral("14/12/26 09:30:00"));
    // Sample values come before the caller's fill, so a fill can override them; the merged element
    // then acts as a read.
    SampleValues(conf);
    if (fill) fill(conf);
    frame->Engine().MergeRead(conf, false);
    // The tree is refreshed after the merge so that SelectPath can find the page nodes the read
    // brought in.
    frame->RefreshTree();
  }
  frame->SelectPath(path);
  // Inside a page of tabs, the tab whose page node has the tag name `tab` is selected. A missing
  // tag leaves the current tab.
  if (!tab.isEmpty())
    if (auto* tabs = qobject_cast<TfmctXML*>(frame->CurrentPage()))
      for (int i = 0; i < tabs->Tabs()->count(); ++i)
        if (auto* page = qobject_cast<TfmtMeter*>(tabs->Tabs()->widget(i)); page && page->Node().tagName() == tab)
          tabs->Tabs()->setCurrentIndex(i);
  // A sample is nothing the user would lose: closing the preview asks nothing.
  frame->Engine().Modified = false;
  // The preview takes ownership of the frame and fixes the shot's size.
  auto preview = std::make_unique<TFramePreview<TfmcTools>>(std::move(frame));
  preview->resize(1120, 640);
  return preview;
}

void RegisterScreenshots() {
  // The static flag makes every later call return at once, so each builder is registered only
  // once.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfmtConfigSeasonsVB"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    // The document is static so it outlives the builder. The page holds elements of it, and each
    // call replaces it with a fresh sample.
    static QDomDocument sample;
    sample = SampleTariffModel();
    auto page = std::make_unique<TfmtConfigSeasonsVB>();
    // The page is given the P element, the one with the Activate item, as both of its arguments.
    const QDomElement p = sample.documentElement().firstChildElement(QStringLiteral("P"));
    page->RefreshResults(p, p);
    page->resize(1000, 640);
    return page;
  });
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
  RegisterScreenshot(QStringLiteral("TfmtLimiter"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    return ConfigShot(ctx, QStringLiteral("Config.Limiter"));
  });
  RegisterScreenshot(QStringLiteral("TfmtSecuritySetup"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto page = std::make_unique<TfmtSecuritySetup>();
    // The page keeps the sample's document alive through its own copy of the element.
    const QDomDocument sample = SampleConfiguration();
    // The path uses "." between steps; a path missing from the sample leaves the page empty.
    const QDomElement e = xml::Find(sample.documentElement(), QStringLiteral("Config.SecuritySetup"), QStringLiteral("."));
    if (!e.isNull()) page->RefreshResults(e, e);
    page->resize(720, 560);
    return page;
  });
  // The information pages: the general page on the configuration part's node, the default grid on the optical
  // port's items, and the meter information page on a reading of a meter with alarms set.
  RegisterScreenshot(QStringLiteral("TfmtMeterGeneral"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    // The path is the part's own node, so the general page is shown.
    return ConfigShot(ctx, QStringLiteral("Config"));
  });
  RegisterScreenshot(QStringLiteral("TfmvMeterConfig"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    static QDomDocument sample;
    sample = SampleConfiguration();
    // Values are filled directly here because this page is shown alone, without a configuration
    // window.
    SampleValues(sample.documentElement());
    auto page = std::make_unique<TfmvMeterConfig>();
    const QDomElement e =
        xml::Find(sample.documentElement(), QStringLiteral("Config.Interface.OpticalPort"), QStringLiteral("."));
    if (!e.isNull()) page->RefreshResults(e, e);
    page->resize(1100, 560);
    return page;
  });
  RegisterScreenshot(QStringLiteral("TfmtMeterInfoVB"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    static QDomDocument sample;
    // What a reading offers: the items a read never takes are left out.
    sample = ReadOffer(SampleConfiguration(QStringLiteral("Read")).documentElement(), QStringLiteral("1"));
    const QDomElement info = xml::Find(sample.documentElement(), QStringLiteral("Read.MeterInfo"), QStringLiteral("."));
    static const QHash<QString, QString> values{
        {QStringLiteral("Protocol"), QStringLiteral("769")},
        {QStringLiteral("SoftInfo"), QStringLiteral("454D20352E312E32")},
        {QStringLiteral("SoftCS"), QStringLiteral("5A3C")},
        {QStringLiteral("ActualNum"), QStringLiteral("12345678")},
        {QStringLiteral("MeterType"), QStringLiteral("5675582032333033")},
        {QStringLiteral("ActiveFirmwareVersion"), QStringLiteral("454D20352E312E32")},
        {QStringLiteral("Temperature"), QStringLiteral("23.1")},
        {QStringLiteral("BaterVolt"), QStringLiteral("3.62")},
        {QStringLiteral("AlarmRegister1"), QStringLiteral("8193")},
        {QStringLiteral("AlarmRegister2"), QStringLiteral("0")},
        {QStringLiteral("Currentquadrant"), QStringLiteral("1")},
        {QStringLiteral("Currentlyactiveenergytariff"), QStringLiteral("2")},
        {QStringLiteral("GSM"), QStringLiteral("1")},
        {QStringLiteral("cMagnet"), QStringLiteral("0")},
        {QStringLiteral("cRadio"), QStringLiteral("0")}};
    // Recursively sets Val and full access on every item whose tag is in the table. The units are
    // set by tag alone, even on an item without a value.
    std::function<void(QDomElement)> fill = [&](QDomElement e) {
      for (QDomElement c : xml::Children(e)) {
        if (auto it = values.constFind(c.tagName()); it != values.constEnd()) {
          c.setAttribute(QStringLiteral("Val"), *it);
          c.setAttribute(QStringLiteral("access"), 3);
        }
        if (c.tagName() == QLatin1String("Temperature")) c.setAttribute(QStringLiteral("ValUnit"), QStringLiteral("°C"));
        if (c.tagName() == QLatin1String("BaterVolt")) c.setAttribute(QStringLiteral("ValUnit"), QStringLiteral("V"));
        fill(c);
      }
    };
    if (!info.isNull()) fill(info);
    auto page = std::make_unique<TfmtMeterInfoVB>();
    if (!info.isNull()) page->RefreshResults(info, info);
    page->resize(900, 600);
    return page;
  });
  RegisterScreenshot(QStringLiteral("TfmxtViewMeterConfig"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    auto preview = std::make_unique<TFramePreview<TfmcTools>>(std::make_unique<TfmxtViewMeterConfig>(ctx));
    preview->resize(1120, 640);
    return preview;
  });
}

} // namespace

// The handlers capture `main` by reference, so the main window must outlive them.
void RegisterConfigWindows(TfmMain& main) {
  main.SetActionHandler(QStringLiteral("acConfigLast"), [&main] { ShowConfigWindow(main, TConfigSource::DataBase); });
  main.SetActionHandler(QStringLiteral("acConfigDefault"), [&main] { ShowConfigWindow(main, TConfigSource::Default); });
  main.SetActionHandler(QStringLiteral("acConfigFromFile"), [&main] {
    // Reading a file is a right above the reader's, checked here as well as by the action rules.
    if (main.Context().LoginID <= TLoginID::liReader) return;
    ShowConfigWindow(main, TConfigSource::File);
  });
  main.SetActionHandler(QStringLiteral("acConfigFromMeter"), [&main] { ShowConfigWindow(main, TConfigSource::Meter); });
  // Every stored configuration: the browser, which reads and writes no meter.
  main.SetActionHandler(QStringLiteral("acConfigAllMeters"), [&main] {
    // The browser opens without a source and reads or writes no meter, so it is shown directly,
    // with none of the checks of ShowConfigWindow.
    auto w = std::make_unique<TfmxtViewMeterConfig>(main.Context());
    ShowInContainer<TfmcTools>(w.get(), &main);
    main.UpdateState();
  });
  RegisterPageForm(QStringLiteral("SeasonsVB"),
                   [](AppContext&, QWidget* parent) -> TfmtMeter* { return new TfmtConfigSeasonsVB(parent); });
  RegisterPageForm(QStringLiteral("Limiter"), [](AppContext&, QWidget* parent) { return new TfmtLimiter(parent); });
  RegisterPageForm(QStringLiteral("TimeVB"), [](AppContext&, QWidget* parent) { return new TfmtTimeVBConfig(parent); });
  RegisterPageForm(QStringLiteral("SecuritySetup"),
                   [](AppContext&, QWidget* parent) { return new TfmtSecuritySetup(parent); });
  RegisterPageForm(QStringLiteral("DlmsOpto"), [](AppContext&, QWidget* parent) { return new TfmtConfigOpto(parent); });
  RegisterPageForm(QStringLiteral("Gsm"), [](AppContext&, QWidget* parent) { return new TfmtConfigGsm(parent); });
  RegisterPageForm(QStringLiteral("ConfigVXO"), [](AppContext&, QWidget* parent) { return new TfmtConfigVXO(parent); });
  RegisterPageForm(QStringLiteral("OtherSettings"),
                   [](AppContext&, QWidget* parent) { return new TfmtConfigOtherSettings(parent); });
  // The pages that show rather than edit.
  RegisterPageForm(QStringLiteral("General"), [](AppContext&, QWidget* parent) { return new TfmtMeterGeneral(parent); });
  RegisterPageForm(QStringLiteral("MeterInfoVB"), [](AppContext&, QWidget* parent) { return new TfmtMeterInfoVB(parent); });
  // The credit system and the profile settings; their screenshots show values as a read leaves them.
  RegisterPageForm(QStringLiteral("CreditSystem"), [](AppContext&, QWidget* parent) { return new TfmtCreditSystem(parent); });
  RegisterPageForm(QStringLiteral("ProfileSettingDlms"),
                   [](AppContext&, QWidget* parent) { return new TfmtcProfileSettingDlms(parent); });
  // A static captureless lambda, so the screenshot lambdas below can use it without capturing
  // anything. Each dotted item path is walked from `base`, and missing children are created as it
  // goes: "Currency.currency_name" finds or makes Currency, then currency_name, and sets its Val.
  // If `base` is null, every step stays null and nothing is set.
  static const auto sampleValues = [](QDomElement conf, const QString& path, const QList<std::pair<const char*, const char*>>& values) {
    const QDomElement base = xml::Find(conf, path, QStringLiteral("."));
    for (const auto& [item, value] : values) {
      QDomElement e = base;
      for (const QString& step : QString::fromLatin1(item).split(QLatin1Char('.'))) {
        QDomElement next = xml::Child(e, step);
        if (next.isNull() && !e.isNull()) next = e.appendChild(e.ownerDocument().createElement(step)).toElement();
        e = next;
      }
      if (!e.isNull()) e.setAttribute(QStringLiteral("Val"), QString::fromLatin1(value));
    }
  };
  RegisterScreenshot(QStringLiteral("TfmtCreditSystem"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    auto shot = ConfigShot(ctx, QStringLiteral("Config.CreditSystem"), {}, [](QDomElement conf) {
      sampleValues(conf, QStringLiteral("Config.CreditSystem.Account"),
                   {{"ModeAndStatus.payment_mode", "2"}, {"ModeAndStatus.account_status", "1"}, {"CurrentCreditInUse", "0"},
                    {"CurrentCreditStatus", "10100000"}, {"AvailableCredit", "125000"}, {"AmountToClear", "0"},
                    {"ClearanceThreshold", "500"}, {"AggregatedDebt", "0"}, {"MaxProvision", "10000"},
                    {"MaxProvisionPeriod", "86400"}, {"AccountActivationTime", "07E8010F0109000000FF8800"},
                    {"Currency.currency_name", "UAH"}, {"Currency.currency_scale", "-2"}, {"Currency.currency_unit", "2"},
                    {"CreditReferenceList", "010209060000130A00FF09060000130A01FF"}});
      const char* credits[] = {"Credit_1_m_Token_credit", "Credit_2_m_Emergency_credit", "Credit_3_m_Time_based_credit",
                               "Credit_4_m_Reserved_credit"};
      // Four credits share the values, except that the first gets 120000 as its amount and status
      // 3, and the second gets type 2 and preset amount 5000.
      for (int i = 0; i < 4; ++i)
        sampleValues(conf, QStringLiteral("Config.CreditSystem.Credit.") + QLatin1String(credits[i]),
                     {{"CurrentCreditAmount", i == 0 ? "120000" : "5000"}, {"CreditType", i == 1 ? "2" : "0"},
                      {"CreditStatus", i == 0 ? "3" : "0"}, {"WarningThreshold", "2000"}, {"CreditAvailableThreshold", "0"},
                      {"PresetCreditAmount", i == 1 ? "5000" : "0"}, {"CreditConfiguration", "10010"},
                      {"Period", "07E805010300000000FF8800"}});
    });
    // Selects the credits tab, the second tab of the page, in the finished shot.
    if (auto* w = shot->findChild<TfmtCreditSystem*>()) w->pcCredit->setCurrentIndex(1);
    return shot;
  });
  RegisterScreenshot(QStringLiteral("TfmtcProfileSettingDlms"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
    // The element tag names the profile's tab, and the fill gives that same profile its values.
    return ConfigShot(ctx, QStringLiteral("Config.Profiles"), QStringLiteral("DataOfBillingPeriodScheme11"), [](QDomElement conf) {
      sampleValues(conf, QStringLiteral("Config.Profiles.DataOfBillingPeriodScheme11"),
                   {{"Profile", "0103020412000809060000010000FF0F02120000020412000309060100010800FF0F02120000"
                                "020412000309060100020800FF0F02120000"},
                    {"Period", "0"}, {"Depth", "12"}, {"MaxDepth", "24"}, {"EndOfBilling.A3", "1"},
                    {"EndOfBilling.A4", "010102020904000000000905FFFFFF01FF"}, {"Lockout_Time", "3600"},
                    {"LastBillingPeriodResetDate", "07E8050103"}, {"LastBillingPeriodResetTime", "000000FF"},
                    {"BillingPeriodResetCounter", "4"}});
    });
  });
  // The display menu pages and their screenshots.
  RegisterMenuPages([] { return SampleConfiguration(); });
  // The cellular and power-line modem pages.
  RegisterPageForm(QStringLiteral("GSM4G"), [](AppContext&, QWidget* parent) { return new TfmtConfigGSM4G(parent); });
  RegisterPageForm(QStringLiteral("G3PLC"), [](AppContext&, QWidget* parent) { return new TfmtG3PLC(parent); });
  // A function-local static initialised by an immediately invoked lambda, so these two screenshots
  // are registered only on the first call.
  static const bool modemShots = [] {
    RegisterScreenshot(QStringLiteral("TfmtConfigGSM4G"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
      return ConfigShot(ctx, QStringLiteral("Config.Interface"), QStringLiteral("GSM4G"));
    });
    RegisterScreenshot(QStringLiteral("TfmtG3PLC"), [](AppContext& ctx, TfmMain&) -> std::unique_ptr<QWidget> {
      return ConfigShot(ctx, QStringLiteral("Config.Interface"), QStringLiteral("G3PLC"));
    });
    return true;
  }();
  (void)modemShots;
  RegisterScreenshots();
}

} // namespace qorv
