// Meters, channels and sessions over a real embedded database: the session states, the numbers derived
// from a serial number, the duplicate check, the hexadecimal address, and carrying meters and channels
// to another database through their exchange files.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DbFixture.h"
#include "base/Errors.h"
#include "storage/DeviceExchange.h"
#include "storage/Devices.h"
#include "storage/DmCDS.h"

namespace qorv::test {
namespace {

TEST(Devices, ActualNumFromSerial) {
  struct {
    const char* serial;
    const char* actual;
  } cases[] = {{"0004123456789012", "0412345678"}, {"1234567890123", "5678901"}, {"1234567890123456", "56789012"},
               {"0004", "04"},                     {"12345", "5"},             {"", ""}};
  for (auto& c : cases) EXPECT_EQ(ActualNumFromSerial(c.serial), QString::fromLatin1(c.actual)) << c.serial;
}

TEST(Devices, HexAddressShowsAndSplits) {
  EXPECT_EQ(AddressToHex(1, 0x4000), "00014000");
  EXPECT_EQ(AddressToHex(QVariant(), 0xABCD), "0000ABCD");
  EXPECT_FALSE(AddressFromHex("1A2B").has_value()) << "four characters change nothing";
  auto a = AddressFromHex("00014000");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->high, 1);
  EXPECT_EQ(a->low, 16384);
  auto b = AddressFromHex("2A0010");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->high, 0x2A);
  EXPECT_EQ(b->low, 0x10);
  for (const char* bad : {"0001400G", "123456789", "12 34567"}) EXPECT_THROW(AddressFromHex(bad), TLocalException) << bad;
}

TEST(Devices, ChannelTypesPagesAndBaudRates) {
  struct {
    int type;
    TChannelSettingsPage page;
  } pages[] = {{1, TChannelSettingsPage::Serial}, {6, TChannelSettingsPage::Serial}, {9, TChannelSettingsPage::Serial},
               {2, TChannelSettingsPage::DialUp}, {4, TChannelSettingsPage::DialUp}, {3, TChannelSettingsPage::Tcp},
               {5, TChannelSettingsPage::CallBack}, {0, TChannelSettingsPage::None}};
  for (auto& p : pages) EXPECT_EQ(ChannelPageOf(p.type), p.page) << p.type;
  EXPECT_EQ(BaudRateForType(1), 9600);
  EXPECT_EQ(BaudRateForType(6), 115200);
  EXPECT_FALSE(BaudRateForType(7).has_value());
  EXPECT_EQ(OfferedChannelTypes(), (QList<int>{1, 7, 6, 3, 2}));
  EXPECT_EQ(DeviceName("X", "123"), QString::fromUtf8("X №123"));
}

TEST(Devices, EditingNeedsAdminsOrOperators) {
  EXPECT_TRUE(CanEditDevices({"Users", "Operators"}));
  EXPECT_TRUE(CanEditDevices({"Admins"}));
  EXPECT_FALSE(CanEditDevices({"Users", "Admin", "operators"}));
  EXPECT_FALSE(CanEditDevices({}));
}

class DevicesDb : public DbTest {
public:
  void SetUp() override {
    DbTest::SetUp();
    Open();
    FCds = std::make_unique<TdmCDS>(*FParam, [this](const QString& t) { FErrors << t; });
    FCds->SetConfirm([this](const QString& text) {
      FAsked << text;
      return FAnswer;
    });
  }
  ISqlExec& Db() { return FParam->Db(); }
  int AddChannel(const QString& name, int type = 3) {
    const int id = int(FParam->GenID(TGenerator::C_CHANNEL));
    Db().Exec(QStringLiteral("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID, GPRS_PORT, "
                             "TOTALTIMEOUTCONSTANT) values (:id, :n, :t, 100, '10.0.0.5', 6, 4059, 3000)"),
              {{"id", id}, {"n", name}, {"t", type}});
    return id;
  }
  int AddDevice(const QString& actual, const QString& serial, const QVariant& channel, int type = 4000) {
    const int id = int(FParam->GenID(TGenerator::D_DEVICE));
    Db().Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, CHANNEL_ID, H_ADR, "
                             "LO_ADR, USER_ID, PASS, PING, PING_PERIOD, DLMS, MODEE) values (:id, :t, :n, :a, :s, :c, 1, "
                             "16384, 32, 'secret', 1, 30, 1, 0)"),
              {{"id", id}, {"t", type}, {"n", "Meter " + serial}, {"a", actual}, {"s", serial}, {"c", channel}});
    return id;
  }
  int SessionRows(int state) {
    return Db().Query(QStringLiteral("select count(*) from S_SESSION where STATE=:s"), {{"s", state}}).rows.front()[0].toInt();
  }
  void SetSessionState(int state) {
    CachedDataset& s = FCds->cdsSession();
    s.SetField("STATE", state);
    s.Post();
    ASSERT_EQ(s.ApplyUpdates(), 0);
    s.Edit();
  }

  std::unique_ptr<TdmCDS> FCds;
  QStringList FErrors, FAsked;
  bool FAnswer = false;
};

TEST_F(DevicesDb, NewSessionFromNothingThenReusedWhileActive) {
  EXPECT_EQ(FCds->SessionState(), 0);
  ASSERT_TRUE(FCds->NewSession());
  CachedDataset& s = FCds->cdsSession();
  EXPECT_EQ(s.Field("STATE").toInt(), 1);
  EXPECT_EQ(s.Field("USER_ID").toInt(), 16);
  EXPECT_EQ(s.Field("PING_PERIOD").toInt(), 20);
  EXPECT_EQ(s.State(), TdbaState::dbaEdit);
  const QVariant first = s.Field("ID");
  EXPECT_EQ(SessionRows(1), 1) << "the new row is in the database";
  ASSERT_TRUE(FCds->NewSession());
  EXPECT_EQ(s.Field("ID"), first);
  EXPECT_EQ(SessionRows(1), 1);
  EXPECT_TRUE(FAsked.isEmpty());
}

// A connected session asks before another meter can be selected.
TEST_F(DevicesDb, ConnectedSessionIsClosedOnlyWhenTheUserSaysYes) {
  const int chan = AddChannel("Port A");
  const int dev = AddDevice("1", "11", chan);
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, chan));
  const QVariant first = FCds->cdsSession().Field("ID");
  SetSessionState(10);

  FAnswer = false;
  EXPECT_FALSE(FCds->SelectSessionDevice(dev, chan));
  EXPECT_EQ(FCds->SessionState(), 10);
  EXPECT_EQ(FCds->cdsSession().Field("ID"), first);
  ASSERT_EQ(FAsked.size(), 1);
  EXPECT_EQ(FAsked.front(), "The previous session has not been closed, should it be closed?");

  FAnswer = true;
  EXPECT_TRUE(FCds->SelectSessionDevice(dev, chan));
  EXPECT_EQ(FCds->SessionState(), 1);
  EXPECT_NE(FCds->cdsSession().Field("ID"), first);
  EXPECT_EQ(Db().Query("select STATE from S_SESSION where ID=:id", {{"id", first}}).rows.front()[0].toInt(), 100);
  EXPECT_EQ(FCds->SessionDeviceName(), "Meter 11");
}

TEST_F(DevicesDb, EndedSessionPassesItsMeterToTheNext) {
  const int chan = AddChannel("Port A");
  const int dev = AddDevice("1", "11", chan);
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, chan));
  CachedDataset& s = FCds->cdsSession();
  s.SetField("DEVICE_IDENT_ID", 7);
  for (int ended : {90, 100}) {
    const QVariant before = s.Field("ID");
    SetSessionState(ended);
    ASSERT_TRUE(FCds->NewSession()) << ended;
    EXPECT_NE(s.Field("ID"), before);
    EXPECT_EQ(s.Field("STATE").toInt(), 1);
    EXPECT_EQ(s.Field("DEVICE_ID").toInt(), dev);
    EXPECT_EQ(s.Field("CHANNEL_ID").toInt(), chan);
    EXPECT_EQ(s.Field("DEVICE_IDENT_ID").toInt(), 7);
  }
  EXPECT_TRUE(FAsked.isEmpty());
  FCds->CloseSession();
  EXPECT_EQ(FCds->SessionState(), 0);
  EXPECT_EQ(SessionRows(1), 0);
}

TEST_F(DevicesDb, AfterARestartTheFirstSelectionMakesAFreshSession) {
  const int dev = AddDevice("1", "11", QVariant());
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, QVariant()));
  FCds.reset();
  FParam.reset();
  Open();
  EXPECT_EQ(SessionRows(2), 1) << "the session left active is interrupted";
  FCds = std::make_unique<TdmCDS>(*FParam);
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, QVariant()));
  EXPECT_EQ(SessionRows(1), 1);
  EXPECT_EQ(FCds->cdsSession().Field("USER_ID").toInt(), 16);
  EXPECT_EQ(FCds->cdsSession().Field("PING_PERIOD").toInt(), 20);
}

TEST_F(DevicesDb, ChannelAndMeterSettingsAreCopiedIntoTheSession) {
  const int chan = AddChannel("Port A");
  const int dev = AddDevice("1", "11", chan);
  Db().Exec("update D_DEVICE set PASS=:p where ID=:id", {{"p", QString(20, 'x')}, {"id", dev}});
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, chan));
  FCds->ChannelToSession();
  FCds->DeviceToSession();
  CachedDataset& s = FCds->cdsSession();
  EXPECT_EQ(s.Field("CHANNEL_TYPE_ID").toInt(), 3);
  EXPECT_EQ(s.Field("PORT").toString(), "10.0.0.5");
  EXPECT_EQ(s.Field("GPRS_PORT").toInt(), 4059);
  EXPECT_EQ(s.Field("BAUDRATE").toInt(), 9600);
  EXPECT_EQ(s.Field("TOTALTIMEOUTCONSTANT").toInt(), 3000);
  EXPECT_EQ(s.Field("H_ADR").toInt(), 1);
  EXPECT_EQ(s.Field("LO_ADR").toInt(), 16384);
  EXPECT_EQ(s.Field("USER_ID").toInt(), 32);
  EXPECT_EQ(s.Field("PASS").toString(), QString(16, 'x')) << "the session keeps 16 characters";
  EXPECT_EQ(s.Field("PING_PERIOD").toInt(), 30);
  EXPECT_EQ(s.Field("DLMS").toInt(), 1);
  s.Post();
  EXPECT_EQ(s.ApplyUpdates(), 0);
  EXPECT_EQ(FCds->GetUserID(), "32");
}

TEST_F(DevicesDb, DlmsMeterIsFoundBySerialOrRegisteredAsType4000) {
  const int chan = AddChannel("Port A");
  const int other = AddDevice("5678901", "1234567890123", chan, 2);
  const int known = AddDevice("x", "777", chan, 4000);
  ASSERT_TRUE(FCds->SelectSessionDevice(QVariant(), chan));
  CachedDataset& s = FCds->cdsSession();
  s.SetField("PASS", "abc");
  s.SetField("USER_ID", 32);

  EXPECT_TRUE(FCds->DeviceConnectedDlms("X", "777"));
  EXPECT_EQ(FCds->cdsDevice().Field("ID").toInt(), known);
  EXPECT_TRUE(FCds->DeviceConnectedDlms("X", "1234567890123"));
  const QVariant added = FCds->cdsDevice().Field("ID");
  EXPECT_NE(added.toInt(), other) << "the same serial with another type is another meter";
  TSqlRows r = Db().Query("select TYPE_ID, NAME, ACTUAL_NUM, CHANNEL_ID, PASS, USER_ID, PING_PERIOD from D_DEVICE where ID=:id",
                          {{"id", added}});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].toInt(), 4000);
  EXPECT_EQ(r.rows[0][1].toString(), QString::fromUtf8("X №1234567890123"));
  EXPECT_EQ(r.rows[0][2].toString(), "5678901");
  EXPECT_EQ(r.rows[0][3].toInt(), chan);
  EXPECT_EQ(r.rows[0][4].toString(), "abc");
  EXPECT_EQ(r.rows[0][5].toInt(), 32);
  EXPECT_EQ(r.rows[0][6].toInt(), 20);
}

TEST_F(DevicesDb, DataOfTheSessionsMeter) {
  const int dev = AddDevice("1", "11", QVariant());
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, QVariant()));
  EXPECT_EQ(FCds->LoadData(3), "");
  FCds->SaveData(1, "first", "<a/>");
  ASSERT_TRUE(FErrors.isEmpty()) << FErrors.join("; ").toStdString();
  FCds->SaveData(2, "second", "<b/>");
  FCds->SaveData(100, "reading", "<r/>");
  EXPECT_EQ(FCds->LoadData(3), "<b/>");
  TSqlRows r = Db().Query("select CODE, SESSION_ID from D_DATA where NAME='first'");
  EXPECT_FALSE(r.rows[0][0].isNull()) << "unconnected, CODE is the empty text";
  EXPECT_EQ(r.rows[0][1], FCds->cdsSession().Field("ID"));
}

// The duplicate test of the device editor: the same actual number on the same channel, or both without one.
TEST_F(DevicesDb, DuplicateActualNumberOnTheSameChannel) {
  const int a = AddChannel("A"), b = AddChannel("B");
  const int onA = AddDevice("0412", "s1", a);
  const int free = AddDevice("0413", "s2", QVariant());
  struct {
    const char* actual;
    QVariant id, channel;
    int count;
  } cases[] = {{"0412", QVariant(), a, 1},  {"0412", onA, a, 0},   {"0412", QVariant(), b, 0},
               {"0413", QVariant(), QVariant(), 1}, {"0413", free, QVariant(), 0}, {"0412' or '1'='1", QVariant(), a, 0}};
  for (auto& c : cases) EXPECT_EQ(CountDuplicateActualNum(Db(), c.actual, c.id, c.channel), c.count) << c.actual;
}

// Exchange files ---------------------------------------------------------------------------------------------

class ExchangeDb : public DevicesDb {
public:
  void AddData(int dev, int id, int type, const QString& data) {
    Db().Exec("insert into D_DATA (ID, DEVICE_ID, CODE, NAME, DATA_TYPE, DATA) values (:i, :d, 'VUX4', :n, :t, :data)",
              {{"i", id}, {"d", dev}, {"n", "cfg" + QString::number(id)}, {"t", type}, {"data", data.toUtf8()}});
  }
  // A second, empty database to import into.
  std::unique_ptr<TdmParam> Target() {
    TDbSettings s = FSettings;
    s.path = FTarget.filePath("DB/Params3.fdb");
    return OpenParamsDatabase(s);
  }
  QTemporaryDir FTarget;
};

TEST_F(ExchangeDb, MetersRoundTripWithTheirDataNewestFirst) {
  const int chan = AddChannel("Port A");
  const int dev = AddDevice("0412345678", "0004123456789012", chan);
  const int loose = AddDevice("99", "9999", QVariant());
  const QString tricky = QString::fromUtf8("<конфигурация a=\"1\">]]> żółw</конфигурация>");
  AddData(dev, 7, 1, "seven");
  AddData(dev, 9, 2, tricky);
  AddData(dev, 12, 100, "twelve");
  AddData(dev, 13, 256, "not exported");

  const QString path = Path("meters.exd");
  WriteExchangeFile(path, TExchangeKind::Devices, CollectExchange(Db(), TExchangeKind::Devices, {dev, loose}));
  struct stat st{};
  ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds meter passwords";

  TExchangeRead read = ReadExchangeFile(TExchangeKind::Devices, path);
  ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].attrs.size(), 12);
  EXPECT_EQ(read.records[0].Attr("CHANNEL_NAME"), "Port A");
  EXPECT_EQ(read.records[0].Attr("PASS"), "secret");
  EXPECT_EQ(read.records[0].Attr("TYPE_NAME"), Db().Query("select NAME from D_DEVICE_TYPE where ID=4000").rows[0][0].toString());
  EXPECT_EQ(read.records[1].Attr("CHANNEL_NAME"), "");
  std::vector<QString> ids;
  for (auto& d : read.records[0].data) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<QString>{"12", "9", "7"}));
  EXPECT_EQ(read.records[0].data[1].data, tricky);

  auto target = Target();
  const int targetChan = [&] {
    target->Db().Exec("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID) values (50, 'Port A', 3, 100)");
    return 50;
  }();
  EXPECT_EQ(ImportStates(target->Db(), TExchangeKind::Devices, read.records), (std::vector<int>{0, 0}));
  TImportResult res = ImportExchange(*target, TExchangeKind::Devices, read.records, {0, 1});
  ASSERT_TRUE(res.error.isEmpty()) << res.error.toStdString();
  EXPECT_EQ(res.imported, 2);
  TSqlRows m = target->Db().Query("select ID, CHANNEL_ID, PASS, H_ADR, LO_ADR from D_DEVICE where SERIAL_NUM='0004123456789012'");
  ASSERT_EQ(m.rows.size(), 1u);
  EXPECT_EQ(m.rows[0][1].toInt(), targetChan) << "re-linked by channel name";
  EXPECT_EQ(m.rows[0][2].toString(), "secret");
  EXPECT_EQ(m.rows[0][4].toInt(), 16384);
  TSqlRows d = target->Db().Query("select ID, NAME, DATA, SESSION_ID from D_DATA where DEVICE_ID=:d order by ID",
                                  {{"d", m.rows[0][0]}});
  ASSERT_EQ(d.rows.size(), 3u);
  EXPECT_EQ(d.rows[0][1].toString(), "cfg12") << "inserted in file order with new ids";
  EXPECT_EQ(d.rows[2][1].toString(), "cfg7");
  EXPECT_EQ(QString::fromUtf8(d.rows[1][2].toByteArray()), tricky);
  EXPECT_TRUE(d.rows[0][3].isNull());
  EXPECT_TRUE(target->Db().Query("select CHANNEL_ID from D_DEVICE where SERIAL_NUM='9999'").rows[0][0].isNull());
  EXPECT_EQ(ImportStates(target->Db(), TExchangeKind::Devices, read.records), (std::vector<int>{3, 3}));
}

TEST_F(ExchangeDb, ChannelsRoundTripAndExistingNamesAreMarked) {
  const int a = AddChannel("Port A"), b = AddChannel(QString::fromUtf8("Порт Б"), 1);
  const QString path = Path("channels.exc");
  WriteExchangeFile(path, TExchangeKind::Channels, CollectExchange(Db(), TExchangeKind::Channels, {a, b}));
  TExchangeRead read = ReadExchangeFile(TExchangeKind::Channels, path);
  ASSERT_TRUE(read.error.isEmpty());
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].attrs.size(), 14);
  auto target = Target();
  target->Db().Exec("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID) values (50, 'Port A', 3, 100)");
  const auto states = ImportStates(target->Db(), TExchangeKind::Channels, read.records);
  EXPECT_EQ(states, (std::vector<int>{1, 0}));
  TImportResult res = ImportExchange(*target, TExchangeKind::Channels, read.records, {1});
  EXPECT_EQ(res.imported, 1);
  TSqlRows r = target->Db().Query("select TYPE_ID, PORT, GPRS_PORT, BAUDRATE_ID, STATE_ID from C_CHANNEL where NAME=:n",
                                  {{"n", QString::fromUtf8("Порт Б")}});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].toInt(), 1);
  EXPECT_EQ(r.rows[0][1].toString(), "10.0.0.5");
  EXPECT_EQ(r.rows[0][2].toInt(), 4059);
  // Importing the same name again is refused by the database and stops with its text.
  res = ImportExchange(*target, TExchangeKind::Channels, read.records, {0, 1});
  EXPECT_EQ(res.imported, 0);
  EXPECT_FALSE(res.error.isEmpty());
}

TEST_F(ExchangeDb, BadFilesAreRefusedAndNothingIsStored) {
  struct {
    const char* xml;
    size_t kept;
  } cases[] = {
      {"<Devices><Record ID=\"1\" NAME=\"a\"></Devices>", 0},                                   // not well-formed
      {"<?xml version=\"1.0\"?><!DOCTYPE Devices [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Devices/>", 0},
      {"<Devices><Record ID=\"1\" NAME=\"a\"/><Record ID=\"x\" NAME=\"b\"/><Record ID=\"3\"/></Devices>", 1},
      {"<Devices><Record ID=\"1\" NAME=\"a\"/><Record ID=\"2\" PORT_INIT=\"\" NAME=\"", 0},
  };
  std::string longName = "<Devices><Record ID=\"1\" NAME=\"" + std::string(51, 'n') + "\"/></Devices>";
  for (auto& c : cases) {
    TExchangeRead r = ReadExchange(TExchangeKind::Channels, QByteArray(c.xml));
    EXPECT_FALSE(r.error.isEmpty()) << c.xml;
    EXPECT_EQ(r.records.size(), c.kept) << c.xml;
  }
  TExchangeRead r = ReadExchange(TExchangeKind::Channels, QByteArray::fromStdString(longName));
  EXPECT_FALSE(r.error.isEmpty());
  EXPECT_TRUE(r.records.empty());
  // A record the database refuses (no channel type) stores nothing, not even half.
  TExchangeRead bad = ReadExchange(TExchangeKind::Devices,
                                   "<Devices><Record ID=\"1\" NAME=\"m\" ACTUAL_NUM=\"1\" SERIAL_NUM=\"1\" TYPE_ID=\"999\">"
                                   "<Data ID=\"4\" CODE=\"c\" NAME=\"n\" DATA_TYPE=\"1\"><![CDATA[x]]></Data></Record></Devices>");
  ASSERT_TRUE(bad.error.isEmpty()) << bad.error.toStdString();
  TImportResult res = ImportExchange(*FParam, TExchangeKind::Devices, bad.records, {0});
  EXPECT_EQ(res.imported, 0);
  EXPECT_FALSE(res.error.isEmpty());
  EXPECT_EQ(Db().Query("select count(*) from D_DATA").rows[0][0].toInt(), 0);
  EXPECT_EQ(Db().Query("select count(*) from D_DEVICE where NAME='m'").rows[0][0].toInt(), 0);
}

} // namespace
} // namespace qorv::test

namespace qorv::test {
namespace {

// The connection dialog over the session record, without the dialog: what it opens on, what it writes,
// and the states a connection moves the session through.
class SessionRecordDb : public DevicesDb {
public:
  TSqlRows Row(const QVariant& id) {
    return Db().Query("select STATE, DEVICE_ID, CHANNEL_ID, D_TYPE, D_NUM, D_SOFT, DAT_E, PASS, PORT, GPRS_PORT, "
                      "DEVICE_IDENT_ID, H_ADR, LO_ADR, USER_ID, CHANNEL_TYPE_ID from S_SESSION where ID=:id",
                      {{"id", id}});
  }
  int Count(const char* sql) { return Db().Query(sql).rows.front()[0].toInt(); }
  // What the dialog writes for a meter at "Addr HEX" $10 over a TCP/IP address typed in.
  static TSessionSettings Typed() {
    TSessionSettings t;
    t.ChannelType = 3;
    t.Port = "127.0.0.1";
    t.TcpPort = 4061;
    t.TimeoutMs = 5000;
    t.AddressMode = 2;
    t.Upper = 1;
    t.Lower = 16;
    t.ClientAddress = 1;
    t.Password = "ABC"; // never written
    return t;
  }
};

TEST_F(SessionRecordDb, ConnectThenDisconnectRecordsTheMeterAndClosesAt100) {
  const int known = AddDevice("x", "777", QVariant());
  TSessionSettings s;
  ASSERT_TRUE(FCds->StartConnectSession(s));
  EXPECT_EQ(s.AddressMode, -1) << "a fresh session knows no address: the dialog keeps the last used";
  EXPECT_EQ(s.ChannelType, 0);
  const QVariant id = FCds->cdsSession().Field("ID");

  FCds->WriteConnectSettings(Typed());
  TSqlRows r = Row(id);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].toInt(), 1);
  EXPECT_TRUE(r.rows[0][7].isNull()) << "no password in the session";
  EXPECT_EQ(r.rows[0][8].toString(), "127.0.0.1");
  EXPECT_EQ(r.rows[0][9].toInt(), 4061);
  EXPECT_EQ(r.rows[0][10].toInt(), 2);
  EXPECT_EQ(r.rows[0][12].toInt(), 16);
  EXPECT_EQ(r.rows[0][13].toInt(), 1);

  FCds->SessionConnected("VUX-3", "777", QString(60, 'v'));
  r = Row(id);
  EXPECT_EQ(r.rows[0][0].toInt(), 10);
  EXPECT_EQ(r.rows[0][1].toInt(), known) << "a registered meter becomes the session's";
  EXPECT_EQ(r.rows[0][3].toString(), "VUX-3");
  EXPECT_EQ(r.rows[0][4].toString(), "777");
  EXPECT_EQ(r.rows[0][5].toString(), QString(50, 'v')) << "a long firmware text is cut to its column";
  EXPECT_EQ(FCds->SessionDeviceName(), "Meter 777");

  FCds->SessionLinkEnded();
  r = Row(id);
  EXPECT_EQ(r.rows[0][0].toInt(), 100);
  EXPECT_FALSE(r.rows[0][6].isNull()) << "DAT_E is set";
  EXPECT_EQ(FCds->SessionState(), 1) << "a new session follows";
  EXPECT_NE(FCds->cdsSession().Field("ID"), id);
  EXPECT_EQ(FCds->cdsSession().Field("DEVICE_ID").toInt(), known);
  EXPECT_EQ(Count("select count(*) from S_SESSION where STATE=10"), 0);
  FCds->SessionLinkEnded();
  EXPECT_EQ(SessionRows(100), 1) << "a second notice of the same end changes nothing";
}

TEST_F(SessionRecordDb, AFailedConnectLeavesTheSessionActiveAndEndingItGives90) {
  TSessionSettings s;
  ASSERT_TRUE(FCds->StartConnectSession(s));
  const QVariant id = FCds->cdsSession().Field("ID");
  FCds->WriteConnectSettings(Typed());
  FCds->SessionLinkEnded(); // what the manager reports after a connection that failed
  TSqlRows r = Row(id);
  EXPECT_EQ(r.rows[0][0].toInt(), 1);
  EXPECT_TRUE(r.rows[0][3].isNull());

  // The next opening starts from what was written.
  ASSERT_TRUE(FCds->StartConnectSession(s));
  EXPECT_EQ(FCds->cdsSession().Field("ID"), id);
  EXPECT_EQ(s.ChannelType, 3);
  EXPECT_EQ(s.Port, "127.0.0.1");
  EXPECT_EQ(s.TcpPort, 4061);
  EXPECT_EQ(s.AddressMode, 2);
  EXPECT_EQ(s.AddressText, "16");
  EXPECT_EQ(s.ClientAddress, 1);
  EXPECT_TRUE(s.Password.isEmpty());

  FCds->EndSession();
  r = Row(id);
  EXPECT_EQ(r.rows[0][0].toInt(), 90);
  EXPECT_FALSE(r.rows[0][6].isNull());
  EXPECT_EQ(Count("select count(*) from S_SESSION where STATE in (10, 100)"), 0);
}

TEST_F(SessionRecordDb, AnUnregisteredMeterIsRecordedButNotRegistered) {
  const int chosen = AddDevice("1", "11", QVariant());
  ASSERT_TRUE(FCds->SelectSessionDevice(chosen, QVariant()));
  const int devices = Count("select count(*) from D_DEVICE");
  FCds->SessionConnected("VUX-3", "123456", "1.0");
  EXPECT_EQ(Count("select count(*) from D_DEVICE"), devices);
  TSqlRows r = Row(FCds->cdsSession().Field("ID"));
  EXPECT_EQ(r.rows[0][0].toInt(), 10);
  EXPECT_EQ(r.rows[0][1].toInt(), chosen) << "the session keeps the meter it had";
  EXPECT_EQ(r.rows[0][4].toString(), "123456");
}

TEST_F(SessionRecordDb, OpeningStartsFromTheChosenMeterAndChannelWithoutStoringThePassword) {
  const int chan = AddChannel("Port A");
  const int dev = AddDevice("1", "11", chan); // upper 1, lower 16384, access level 32, password "secret"
  ASSERT_TRUE(FCds->SelectSessionDevice(dev, chan));
  TSessionSettings s;
  ASSERT_TRUE(FCds->StartConnectSession(s));
  EXPECT_EQ(s.DeviceId.toInt(), dev);
  EXPECT_EQ(s.ChannelId.toInt(), chan);
  EXPECT_EQ(s.ChannelType, 3);
  EXPECT_EQ(s.Port, "10.0.0.5");
  EXPECT_EQ(s.TcpPort, 4059);
  EXPECT_EQ(s.TimeoutMs, 3000);
  EXPECT_EQ(s.AddressMode, 1);
  EXPECT_EQ(s.Upper, 1);
  EXPECT_EQ(s.Lower, 16384);
  EXPECT_EQ(s.ClientAddress, 32);
  EXPECT_EQ(s.PingPeriod, 30);
  EXPECT_EQ(s.Password, "secret") << "the dialog gets the meter's password";
  TSqlRows r = Row(FCds->cdsSession().Field("ID"));
  EXPECT_TRUE(r.rows[0][7].isNull()) << "the session row does not keep it";
  EXPECT_EQ(r.rows[0][13].toInt(), 32);

  // A meter without an upper address is addressed by its number.
  Db().Exec("update D_DEVICE set H_ADR=null, LO_ADR=null, ACTUAL_NUM='12345678' where ID=:id", {{"id", dev}});
  FCds->cdsDevice().Refresh();
  ASSERT_TRUE(FCds->StartConnectSession(s));
  EXPECT_EQ(s.AddressMode, 0);
  EXPECT_EQ(s.MeterNumber, "12345678");
}

} // namespace
} // namespace qorv::test
