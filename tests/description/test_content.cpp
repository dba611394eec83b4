// The content of the embedded device description, checked against the tables the generator was given
// (tools/description/given, extracted from the system document) and against the rules the program relies
// on: references resolve, addresses parse, every shown element has its four texts, secrets carry no value.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <map>
#include <set>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Flags.h"

using namespace qorv;

namespace {

std::vector<QStringList> Table(const char* name) {
  QFile f(QStringLiteral(QORV_DESCRIPTION_TABLES "/") + QString::fromLatin1(name));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing table ") + name);
  std::vector<QStringList> rows;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QChar('\n'), Qt::SkipEmptyParts);
  for (qsizetype i = 1; i < lines.size(); ++i) rows.push_back(lines[i].split(QChar('\t')));
  return rows;
}

// The corrections of the given tables' English (authored/english_fixes.tsv): given text -> text shown.
QHash<QString, QString> EnglishFixes() {
  QFile f(QStringLiteral(QORV_DESCRIPTION_TABLES "/../authored/english_fixes.tsv"));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing table english_fixes.tsv");
  QHash<QString, QString> fixes;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QChar('\n'), Qt::SkipEmptyParts)) {
    const QStringList cols = line.split(QChar('\t'));
    if (!line.startsWith(QChar('#')) && cols.size() == 2) fixes.insert(cols[0], cols[1]);
  }
  return fixes;
}

// The corrected item addresses (authored/address_fixes.tsv): path -> {given address, address used}.
QHash<QString, QStringList> AddressFixes() {
  QFile f(QStringLiteral(QORV_DESCRIPTION_TABLES "/../authored/address_fixes.tsv"));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing table address_fixes.tsv");
  QHash<QString, QStringList> fixes;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QChar('\n'), Qt::SkipEmptyParts)) {
    const QStringList cols = line.split(QChar('\t'));
    if (!line.startsWith(QChar('#')) && cols.size() == 3) fixes.insert(cols[0], {cols[1], cols[2]});
  }
  return fixes;
}

// The embedded document as written, before the library is resolved.
QDomElement RawRoot() {
  static QDomDocument doc = xml::ParseOrThrow(TDescription::EmbeddedXml());
  return doc.documentElement();
}

QDomElement Part(const QString& name, const QString& version = QStringLiteral("0300"),
                 const QString& vers = QStringLiteral("ALL;")) {
  static std::map<QString, QDomDocument> cache;
  const QString key = name + version + vers;
  if (!cache.count(key)) cache[key] = TDescription::Instance().GetConfig("Dlms", "ALL;VuX;", version, vers, name);
  return xml::Child(cache[key].documentElement(), name);
}

QStringList ChildNames(const QDomElement& e) {
  QStringList names;
  for (const QDomElement& c : xml::Children(e)) names << c.tagName();
  return names;
}

template <class F> void Walk(const QDomElement& e, const QString& path, F&& f) {
  for (const QDomElement& c : xml::Children(e)) {
    const QString p = path.isEmpty() ? c.tagName() : path + '.' + c.tagName();
    if (f(c, p)) Walk(c, p, f);
  }
}

class Content : public ::testing::Test {
protected:
  void SetUp() override { SetCurrentLanguage("en"); }
  void TearDown() override { SetCurrentLanguage("en"); }
  TDescription& d = TDescription::Instance();
};

TEST_F(Content, LibraryGroupsAndObjectsEqualTheGivenTable) {
  QDomElement protocol = xml::Find(xml::Child(RawRoot(), "units"), QStringLiteral("Protocol"));
  const auto groups = Table("groups.tsv");
  ASSERT_EQ(groups.size(), 48u);
  QStringList expectedGroups;
  for (const auto& g : groups) expectedGroups << g[0];
  EXPECT_EQ(ChildNames(protocol), expectedGroups);

  QStringList expected, actual;
  for (const auto& r : Table("library.tsv")) expected << (r[0] + '|' + r[2] + '|' + r[3] + '|' + r[4]);
  std::map<QString, int> byClass;
  for (const QDomElement& g : xml::Children(protocol))
    for (const QDomElement& o : xml::Children(g)) {
      if (!o.hasAttribute("Cl")) continue;
      actual << (g.tagName() + '|' + o.tagName() + '|' + o.attribute("OBIS") + '|' + o.attribute("Cl"));
      ++byClass[o.attribute("Cl")];
    }
  EXPECT_EQ(actual.size(), 581);
  EXPECT_EQ(actual, expected);
  // Counts by class, pinned independently of the table.
  const std::pair<const char*, int> counts[] = {{"3", 271}, {"1", 143}, {"5", 46}, {"4", 30}, {"7", 16}, {"9005", 10}};
  for (const auto& [cls, n] : counts) EXPECT_EQ(byClass[cls], n) << "class " << cls;
  // Mixed scripts survive: the A of the energy registers is Cyrillic, a Latin path finds nothing.
  EXPECT_FALSE(xml::Find(d.Units(), QString::fromUtf8("Protocol.erTotal.\u0410p")).isNull());
  EXPECT_TRUE(xml::Find(d.Units(), QStringLiteral("Protocol.erTotal.Ap")).isNull());
}

TEST_F(Content, GroupsBuiltByReferenceAndLookupByLogicalName) {
  QDomElement g1 = xml::Find(d.Units(), QStringLiteral("Protocol.aoAssociationSecurity1"));
  EXPECT_EQ(xml::ChildCount(g1), 7);  // Format and the six objects of group 0
  QDomElement counter = xml::Child(g1, "AMIAssociation_InvocationCounter");
  EXPECT_EQ(ElementAddress(counter).ToString(), "0.1.43.1.2.255");
  EXPECT_EQ(d.ObjectCaption(counter), "AMI Association. Invocation Counter (Interface 1)");
  EXPECT_EQ(ElementAddress(xml::Child(g1, "Manufacture_clients_frame_counter_Unicast_Rx")).ToString(), "0.0.43.1.4.255");
  EXPECT_EQ(ElementAddress(xml::Find(d.Units(), QString::fromUtf8("Protocol.erTarifs9.Rp-3"))).ToString(), "1.0.3.9.3.255");

  struct Case { const char* ln; const char* group; const char* name; };
  const Case cases[] = {
      {"1.0.0.3.3.255", "aoState_Status", "\u041f\u043e\u0441\u0442\u043e\u044f\u043d\u043d\u0430\u044f\u0441\u0447\u0435\u0442\u0447\u0438\u043a\u0430"},
      {"0.0.43.1.2.255", "aoAssociationSecurity0", "AMIAssociation_InvocationCounter"},
      {"1.0.1.8.0.255", "erTotal8", "\u0410p"},
      {"0.0.19.10.0.255", "CreditSystem", "Credit_1_m_Token_credit"},
      {"0.0.1.0.0.255", "aoTimeRelatedObjects", "Clock"},
  };
  for (const Case& c : cases) {
    QDomElement o = d.LibraryObject(TObis::Create(c.ln));
    ASSERT_FALSE(o.isNull()) << c.ln;
    EXPECT_EQ(o.parentNode().toElement().tagName(), QString::fromUtf8(c.group)) << c.ln;
    EXPECT_EQ(o.tagName(), QString::fromUtf8(c.name)) << c.ln;
  }
}

TEST_F(Content, ConfigurationItemsCarryTheGivenAddressesAndFlags) {
  QDomElement config = Part("Config");
  const auto items = Table("config_items.tsv");
  ASSERT_EQ(items.size(), 103u);
  // The 4G modem's address, mask and gateway are given on the TCP-UDP setup class; they are the IPv4 setup's.
  const QHash<QString, QStringList> fixes = AddressFixes();
  ASSERT_EQ(fixes.size(), 3);
  EXPECT_EQ(fixes.value("Interface.GSM4G.ip.IPv4").value(1), "0,1,25,1,0,255:42:3:U32");
  for (const auto& r : items) {
    SCOPED_TRACE(r[0].toStdString());
    QDomElement e = xml::Find(config, r[0]);
    ASSERT_FALSE(e.isNull());
    if (fixes.contains(r[0])) {
      EXPECT_EQ(fixes[r[0]][0], r[1]) << "a fix names the given address";
      EXPECT_EQ(e.attribute("OBIS"), fixes[r[0]][1]);
    } else {
      EXPECT_EQ(e.attribute("OBIS"), r[1]);
    }
    EXPECT_EQ(e.attribute("Attr"), r.size() > 2 ? r[2] : QString());
    EXPECT_NO_THROW(ElementAddress(e));
  }
  EXPECT_EQ(ElementAddress(xml::Find(config, QStringLiteral("Identification.Passwords.UserPass"))).Size, 16);
  EXPECT_EQ(ElementAddress(xml::Find(config, QStringLiteral("Interface.GSM4G.chan2.ServerIP"))).Method_id, -2);
  const char* credits[] = {"Credit_1_m_Token_credit", "Credit_2_m_Emergency_credit", "Credit_3_m_Time_based_credit",
                           "Credit_4_m_Reserved_credit"};
  for (int i = 0; i < 4; ++i) {
    TItemAddress a = ElementAddress(xml::Find(config, QStringLiteral("CreditSystem.Credit.") + credits[i]));
    EXPECT_EQ(a.ToString(), "0.0.19.10." + std::to_string(i) + ".255");
    EXPECT_EQ(a.Class_id, 112);
  }
}

TEST_F(Content, PagesInOrderWithTheirWindowsAndFlags) {
  QDomElement config = Part("Config");
  const auto pages = Table("config_pages.tsv");
  QStringList names;
  for (const auto& p : pages) names << p[0];
  EXPECT_EQ(ChildNames(config), names);
  const QHash<QString, QString> fixes = EnglishFixes();
  for (const auto& p : pages) {
    QDomElement e = xml::Child(config, p[0]);
    SCOPED_TRACE(p[0].toStdString());
    if (!p[1].isEmpty()) { EXPECT_EQ(e.attribute("en"), fixes.value(p[1], p[1])); }
    if (!p[2].isEmpty()) { EXPECT_EQ(e.attribute("Form"), p[2]); }
    if (!p[3].isEmpty()) { EXPECT_EQ(e.attribute("Attr"), p[3]); }
  }
  EXPECT_EQ(xml::Child(config, "EventLogs").attribute("Form"), "TabsForm");
  EXPECT_EQ(xml::Child(config, "TariffingModel").attribute("en"), "Tariff model");
  EXPECT_EQ(ChildNames(xml::Find(config, QStringLiteral("Interface"))),
            (QStringList{"OpticalPort", "Interface1", "Interface2", "G3PLC", "GSM", "GSM4G"}));
  EXPECT_EQ(xml::Find(config, QStringLiteral("TariffingModel.A")).attribute("Attr"), "[xaLast,xaReadOnly]");

  QDomElement read = Part("Read");
  QStringList readNames;
  for (const auto& p : Table("read_pages.tsv")) readNames << p[0];
  EXPECT_EQ(ChildNames(read), readNames);
  EXPECT_EQ(xml::Child(read, "Logs").attribute("addon"), "TfrPeriod");
  EXPECT_EQ(xml::Child(read, "Profiles").attribute("Form"), "General");  // its own Form wins over the block's
  EXPECT_EQ(ChildNames(Part("Protocol")), (QStringList{"Interface", "Identification", "Time", "TariffingModel",
                                                       "Limiter", "Settings", "MomentTarifs"}));
  EXPECT_TRUE(xml::Find(Part("Protocol"), QStringLiteral("Interface.GSM4G")).isNull());
  EXPECT_EQ(xml::Find(Part("Protocol"), QStringLiteral("Interface.Interface2")).attribute("Attr"), "[xaDisable]");

  // Every log carries the profile items for its own logical name; the limiters of EventLog3 are class 71.
  QDomElement log3 = xml::Find(config, QStringLiteral("EventLogs.EventLog3"));
  EXPECT_EQ(xml::Child(log3, "Profile").attribute("OBIS"), "0,0,99,98,2,255:7:3:array");
  EXPECT_EQ(xml::Child(log3, "Period").attribute("Attr"), "[xaDisable]");
  EXPECT_EQ(ElementAddress(xml::Child(log3, "Limiter5")).Class_id, 71);
}

// Reading meter data reads the buffer of every log and profile; a configuration read never does.
TEST_F(Content, OnlyTheReadingPartOffersTheBuffersOfLogsAndProfiles) {
  for (const char* page : {"EventLogs", "Profiles"}) {
    QDomElement config = xml::Find(Part("Config"), QString::fromLatin1(page));
    QDomElement read = xml::Find(Part("Read"), page == QLatin1String("EventLogs") ? QStringLiteral("Logs")
                                                                                   : QStringLiteral("Profiles"));
    int buffers = 0;
    for (const QDomElement& log : xml::Children(config)) {
      QDomElement data = xml::Child(log, "ProfileData");
      if (data.isNull()) continue;
      SCOPED_TRACE(log.tagName().toStdString());
      ++buffers;
      EXPECT_TRUE(HasAttr(data, xaDisable));
      QDomElement offered = xml::Child(xml::Child(read, log.tagName()), "ProfileData");
      ASSERT_FALSE(offered.isNull());
      EXPECT_EQ(offered.attribute("OBIS"), data.attribute("OBIS"));
      EXPECT_EQ(ElementAddress(offered).Method_id, 2);
      EXPECT_FALSE(HasAttr(offered, xaDisable));
    }
    EXPECT_GE(buffers, 7) << page;
  }
  EXPECT_FALSE(d.Lexicon(QStringLiteral("Entry")).isNull()) << "the caption of rows read by entry";
}

// Every assembled part, for every protocol version and feature tag, resolves and every address parses.
TEST_F(Content, AssembledPartsResolveAndParse) {
  for (const char* part : {"Config", "Read", "Protocol"})
    for (const char* version : {"0000", "0201", "020C", "FFFF"})
      for (const char* vers : {"ALL;", "ALL;T;Credit;G3PLC;"}) {
        SCOPED_TRACE(std::string(part) + " " + version + " " + vers);
        QDomElement root;
        ASSERT_NO_THROW(root = Part(part, version, vers));
        QStringList bad;
        Walk(root, "", [&](const QDomElement& e, const QString& path) {
          try {
            if (e.hasAttribute("OBIS")) ElementAddress(e);
          } catch (const std::exception&) {
            bad << path + " OBIS";
          }
          if (e.hasAttribute("le") && d.Lexicon(e.attribute("le")).isNull()) bad << path + " le";
          if (e.hasAttribute("uses_") && xml::Find(d.Units(), e.attribute("uses_")).isNull()) bad << path + " uses_";
          if (e.hasAttribute("cdt")) {
            QDomElement o = e;
            while (!o.isNull() && !o.hasAttribute("Cl")) o = o.parentNode().toElement();
            if (o.isNull() || d.ComplexType("Cl" + o.attribute("Cl"), e.attribute("cdt")).isNull()) bad << path + " cdt";
          }
          if (e.hasAttribute("Attr")) {
            QString unknown;
            ParseAttrs(e.attribute("Attr"), &unknown);
            if (!unknown.isEmpty()) bad << path + " Attr";
          }
          // Filter definitions are read by list windows only: no value is decoded under them.
          return e.tagName() != "regexp" && e.attribute("_xt") != "filter";
        });
        EXPECT_TRUE(bad.isEmpty()) << bad.join(", ").toStdString();
      }
}

// What a user sees has a text in every language: pages, items, choices and library objects.
TEST_F(Content, ShownElementsHaveTextsInFourLanguages) {
  QStringList missing;
  for (const char* part : {"Config", "Read", "Protocol"}) {
    QDomElement root = Part(part);
    for (int lang = 0; lang < kLanguageCount; ++lang) {
      SetCurrentLanguage(LanguageCode(lang));
      Walk(root, part, [&](const QDomElement& e, const QString& path) {
        if (e.tagName() == "regexp" || e.tagName() == "Format") return false;
        if (!HasAttr(e, xaInVisible) && d.Text(e, false).trimmed().isEmpty()) missing << path + "@" + LanguageCode(lang);
        return true;
      });
    }
  }
  SetCurrentLanguage("en");
  for (const QDomElement& g : xml::Children(xml::Child(d.Units(), "Protocol")))
    for (const QDomElement& o : xml::Children(g))
      for (int lang = 0; lang < kLanguageCount; ++lang)
        if (o.attribute(LanguageCode(lang)).isEmpty() && !o.hasAttribute("le")) missing << g.tagName() + "." + o.tagName();
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << ": " << missing.mid(0, 40).join(", ").toStdString();
}

TEST_F(Content, ChoiceListsAndResources) {
  QDomElement config = Part("Config");
  QDomElement zones = xml::Find(config, QStringLiteral("Time.TimeZones"));
  std::vector<int> utc;
  for (const QDomElement& z : xml::Children(zones)) utc.push_back(z.attribute("UTC").toInt());
  ASSERT_EQ(utc.size(), 33u);
  EXPECT_EQ(utc.front(), -720);
  EXPECT_EQ(utc.back(), 780);
  EXPECT_TRUE(std::is_sorted(utc.begin(), utc.end()));

  QDomElement scripts = xml::Find(config, QStringLiteral("MenuManager.Scripts"));
  ASSERT_EQ(xml::ChildCount(scripts), 14);
  EXPECT_EQ(xml::ChildAt(scripts, 1).attribute("ln"), "00000A006AFF");
  EXPECT_EQ(xml::ChildAt(scripts, 1).attribute("index"), "2");
  EXPECT_EQ(xml::ChildAt(scripts, 13).attribute("index"), "16");
  EXPECT_EQ(xml::ChildCount(xml::Find(config, QStringLiteral("MenuManager.Types"))), 6);
  EXPECT_EQ(xml::ChildCount(xml::Find(config, QStringLiteral("MenuManager.MenuList"))), 11);
  QStringList alignIds;
  for (const QDomElement& a : xml::Children(xml::Find(config, QStringLiteral("Formats.aligns")))) alignIds << a.attribute("ID");
  EXPECT_EQ(alignIds, (QStringList{"0", "1", "2", "255"}));
  EXPECT_EQ(xml::Find(config, QStringLiteral("Interface.OpticalPort.DefaultBaud.B9600")).attribute("TYPE"), "5");

  QDomElement units = d.ResourceText("Units");
  ASSERT_EQ(xml::ChildCount(units), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(xml::ChildAt(units, i).tagName(), "e" + QString::number(i));
  EXPECT_EQ(d.ResourceText("Units.e30").attribute("en"), "kWh");  // energy shown in kilo units
  QDomElement codes = xml::Find(d.Units(), QStringLiteral("Dlms.EventCodes"));
  std::set<QString> distinct;
  for (const QDomElement& c : xml::Children(codes)) distinct.insert(c.tagName());
  EXPECT_EQ(distinct.size(), 153u);
  QDomElement period = xml::Find(d.Units(), QStringLiteral("Dlms.ProfileSetting.Period"));
  ASSERT_EQ(xml::ChildCount(period), 10);
  EXPECT_EQ(xml::ChildAt(period, 9).attribute("Val"), "86400");
}

// Secret values (passwords, keys, PSK, PIN, APN and PPP credentials) are marked and carry no value.
TEST_F(Content, SecretItemsAreMarkedAndEmpty) {
  const std::set<std::pair<int, int>> secretAttrs = {{15, 7}, {44, 5}, {45, 3}, {91, -1}};
  QStringList unmarked, valued;
  int marked = 0;
  Walk(Part("Config"), "Config", [&](const QDomElement& e, const QString& path) {
    if (e.attribute("secret") == "1") {
      ++marked;
      for (const char* a : {"Val", "NewVal", "raw", "default"})
        if (e.hasAttribute(a)) valued << path;
    }
    if (e.hasAttribute("OBIS") && !e.hasAttribute("Cl")) {
      TItemAddress a = ElementAddress(e);
      if (!a.IsAction() && secretAttrs.count({a.Class_id, a.Method_id}) && e.attribute("secret") != "1") unmarked << path;
    }
    if (e.tagName() == "M2" && e.attribute("M") == "2" && e.parentNode().toElement().attribute("Cl") == "64" &&
        e.attribute("secret") != "1")
      unmarked << path;
    return true;
  });
  EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(", ").toStdString();
  EXPECT_TRUE(valued.isEmpty()) << valued.join(", ").toStdString();
  for (const char* p : {"Identification.Passwords.UserPass", "Interface.G3PLC.PSK", "Interface.GSM4G.ip.PIN",
                        "Interface.GSM4G.ip.APN", "SecuritySetup.AMI.M2"})
    EXPECT_EQ(xml::Find(Part("Config"), QString::fromLatin1(p)).attribute("secret"), "1") << p;
  EXPECT_GE(marked, 10);
  EXPECT_TRUE(xml::Find(Part("Config"), QStringLiteral("TariffingModel.ActivateD")).isNull());
}

} // namespace
