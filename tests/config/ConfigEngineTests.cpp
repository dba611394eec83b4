// The configuration window's content without the window: the read dialog's offer and choice, loads from the
// database, files and all stored configurations, merging a partial read, and the commands' availability.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../storage/DbFixture.h"
#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/ConfigEngine.h"
#include "config/StoredConfig.h"

using namespace qorv;

namespace {

QDomDocument Doc(const char* text) { return xml::ParseOrThrow(QByteArray(text)); }

const char* kPart = R"(<Config TYPE="Dlms">
  <Identification Attr="[xaLast,xaPrivate,xaPublic]"><SerialNum Val="12345678"/></Identification>
  <Time Attr="[xaLast]"><Clock Val="07E8"/><TimeZone Val="120"/></Time>
  <Factory Attr="[xaManufacturer]"><Pass Val="x"/></Factory>
  <Hidden Attr="[xaDisable]"><A Val="1"/></Hidden>
  <Interface><Baud Val="5"/><Mode Val="1"/></Interface>
  <Public><Counter Val="7"/></Public>
</Config>)";

QStringList Names(const QDomElement& e) {
  QStringList out;
  for (const QDomElement& c : xml::Children(e)) out << c.tagName();
  return out;
}

void Choose(QDomElement offer, const QString& path) {
  SetStateDown(xml::Find(offer, path), 3);
  for (QDomElement p = xml::Find(offer, path).parentNode().toElement(); !p.isNull(); p = p.parentNode().toElement()) {
    p.setAttribute("StateIndex", AggregateChildStates(p));
    if (p == offer) break;
  }
}

} // namespace

TEST(ReadDialog, OfferChoiceAndPaths) {
  const QDomDocument part = Doc(kPart);
  EXPECT_EQ(Names(ReadOffer(part.documentElement(), "16").documentElement()),
            (QStringList{"Identification", "Time", "Interface", "Public"}))
      << "disabled and manufacturer pages are not offered";
  EXPECT_TRUE(Names(ReadOffer(part.documentElement(), "2").documentElement()).contains("Factory"))
      << "the manufacturer's client is offered its pages";

  QDomDocument offer = ReadOffer(part.documentElement(), "16");
  QDomElement root = offer.documentElement();
  EXPECT_FALSE(ReadChosen(root)) << "nothing chosen: Read stays disabled";
  Choose(root, "Interface/Mode");
  EXPECT_TRUE(ReadChosen(root));
  EXPECT_EQ(ChosenPaths(root), QStringList{"Interface.Mode"});
  EXPECT_EQ(xml::AttrInt(xml::Find(root, "Public"), "StateIndex", 1), 1) << "no public page chosen";

  Choose(root, "Identification");
  EXPECT_TRUE(ReadChosen(root));
  EXPECT_EQ(ChosenPaths(root), (QStringList{"Identification", "Interface.Mode", "Public"}))
      << "a chosen public page brings the Public part with it";

  for (const char* p : {"Time", "Interface"}) Choose(root, p);
  EXPECT_TRUE(ReadChosen(root));
  EXPECT_TRUE(ChosenPaths(root).isEmpty()) << "everything chosen reads the whole configuration";
}

class ConfigEngineTest : public qorv::test::DbTest {
protected:
  static QDomDocument Read(const char* pages) {
    // A configuration as a read gives it: the envelope on the configuration element.
    QDomDocument d = Doc(pages);
    QDomElement c = d.documentElement();
    c.setAttribute("en", "01/02/26 10:00:00");
    c.setAttribute("State", "100");
    c.setAttribute("MeterNUM", "0400000001");
    return d;
  }
  QTemporaryDir FTmp;
};

TEST_F(ConfigEngineTest, LoadsFromTheDatabaseAFileAndAllStored) {
  TConfigDb db(Open());
  TConfigEngine engine;
  const qint64 dev = db.RegisterMeter("VUX4", "0004000000000001");
  EXPECT_FALSE(engine.LoadFromDatabase(db, dev)) << "nothing stored yet";
  EXPECT_EQ(engine.Source, TConfigSource::None);

  const QDomDocument stored = Read(kPart);
  db.SaveData(dev, kDataTypeConfig, "VUX4", "old", ConfigToText(stored.documentElement()));
  const int before = engine.UpdateIndex;
  ASSERT_TRUE(engine.LoadFromDatabase(db, dev));
  EXPECT_EQ(engine.Source, TConfigSource::DataBase);
  EXPECT_GT(engine.UpdateIndex, before);
  EXPECT_EQ(engine.Configuration().tagName(), "Config");
  EXPECT_EQ(xml::Find(engine.Configuration(), "Identification/SerialNum").attribute("Val"), "12345678")
      << "private values are kept in the database";
  EXPECT_EQ(engine.WriteMask(), 1);

  // A file round trip: private values cleared on loading, and everything is written from a file.
  const QString path = FTmp.filePath("c.vux");
  engine.SaveToFile(path);
  TConfigEngine fromFile;
  fromFile.LoadFromFile(path);
  EXPECT_EQ(fromFile.Source, TConfigSource::File);
  EXPECT_FALSE(xml::Find(fromFile.Configuration(), "Identification/SerialNum").hasAttribute("Val"));
  EXPECT_EQ(xml::Find(fromFile.Configuration(), "Time/TimeZone").attribute("Val"), "120");
  EXPECT_EQ(fromFile.WriteMask(), 0);
  EXPECT_ANY_THROW(fromFile.LoadFromFile(FTmp.filePath("missing.vux")));
  EXPECT_EQ(fromFile.Source, TConfigSource::File) << "a failed load keeps the content";
  EXPECT_FALSE(fromFile.Configuration().isNull());

  // All stored configurations: a node per type, a node per meter, the name split at its number sign.
  const QByteArray text = ConfigToText(stored.documentElement());
  TConfigEngine all;
  const int skipped = all.LoadAll({{"VUX4", 7, QString::fromUtf8("VUX4 №0400000001"), "0004000000000001", text},
                                   {"VUX4", 9, "Bench meter", "0004000000000009", text},
                                   {"VUX4", 9, "Bench meter", "0004000000000009", "<broken"}});
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(all.Source, TConfigSource::AllMeters);
  const QDomElement type = xml::Child(all.Root(), "VUX4");
  ASSERT_FALSE(type.isNull());
  EXPECT_EQ(Names(type), (QStringList{"N7", "N9"}));
  const QDomElement m7 = xml::Child(type, "N7"), m9 = xml::Child(type, "N9");
  EXPECT_EQ(m7.attribute("Type"), "VUX4");
  EXPECT_EQ(m7.attribute("Num"), "0400000001");
  EXPECT_EQ(m7.attribute("en"), QString::fromUtf8("VUX4 №0400000001 №0004000000000001"));
  EXPECT_FALSE(m9.hasAttribute("Type"));
  EXPECT_EQ(m9.attribute("ru"), QString::fromUtf8("Bench meter №0004000000000009"));
  EXPECT_EQ(Names(m9), QStringList{"Config"});
}

TEST_F(ConfigEngineTest, APartialReadReplacesOnlyItsPages) {
  TConfigEngine engine;
  const QDomDocument whole = Read(kPart);
  EXPECT_TRUE(engine.MergeRead(whole.documentElement(), true)) << "whole read into an empty window";
  EXPECT_EQ(engine.Source, TConfigSource::Meter);
  xml::Find(engine.Configuration(), "Interface/Baud").setAttribute("Val", "9");

  QDomDocument part = Read(R"(<Config TYPE="Dlms"><Time Attr="[xaLast]"><Clock Val="07E9"/><TimeZone Val="60"/></Time></Config>)");
  part.documentElement().setAttribute("en", "02/02/26 11:00:00");
  EXPECT_FALSE(engine.MergeRead(part.documentElement(), false));
  const QDomElement conf = engine.Configuration();
  EXPECT_EQ(Names(conf), (QStringList{"Identification", "Time", "Factory", "Hidden", "Interface", "Public"}))
      << "pages keep their places";
  EXPECT_EQ(xml::Find(conf, "Time/TimeZone").attribute("Val"), "60");
  EXPECT_EQ(xml::Find(conf, "Interface/Baud").attribute("Val"), "9") << "pages not read are kept as they were";
  EXPECT_EQ(conf.attribute("en"), "02/02/26 11:00:00") << "the caption is the last read's time";
  EXPECT_FALSE(engine.MergeRead(whole.documentElement(), true)) << "a window that held a configuration is no default";
}

TEST_F(ConfigEngineTest, CommandsFollowSourceConnectionAndChanges) {
  TConfigEngine engine;
  engine.MergeRead(Read(kPart).documentElement(), true);
  struct Case {
    const char* what;
    bool connected;
    const char* user;
    bool change;
    bool write, readMeter;
  } cases[] = {
      {"not connected", false, "16", true, false, false},
      {"read from the meter, nothing changed", true, "16", false, false, true},
      {"a change to write", true, "16", true, true, true},
      {"client 0 may not write", true, "0", true, false, true},
  };
  for (const Case& c : cases) {
    SetStateDown(engine.Root(), 1);
    QDomElement tz = xml::Find(engine.Configuration(), "Time/TimeZone");
    if (c.change)
      tz.setAttribute("NewVal", "180");
    else
      tz.removeAttribute("NewVal");
    const auto cmd = engine.Commands(c.connected, c.user, TConfigSource::Meter);
    EXPECT_EQ(cmd.Write, c.write) << c.what;
    EXPECT_EQ(cmd.ReadFromMeter, c.readMeter) << c.what;
    EXPECT_FALSE(cmd.Read) << c.what;
  }
  EXPECT_EQ(xml::AttrInt(xml::Find(engine.Configuration(), "Time"), "StateIndex", 1), 3) << "the changed page is marked";
  EXPECT_EQ(xml::AttrInt(xml::Find(engine.Configuration(), "Interface"), "StateIndex", 1), 1);
  EXPECT_TRUE(engine.Commands(true, "16", TConfigSource::DataBase).Read) << "another source chosen in the box";
  engine.Source = TConfigSource::AllMeters;
  EXPECT_FALSE(engine.Commands(true, "16", TConfigSource::AllMeters).Write);
}
