// qorv-cli export / import: meters with their data and channels carried from one database to an empty one
// arrive whole (same meters, channels, links and data, byte for byte), a second import adds nothing, and a
// file with a fault is refused whole with a message.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "SimProcess.h"
#include "storage/DbSettings.h"
#include "storage/DmParam.h"
#include "storage/SqlExec.h"

using qorv::test::CliRun;

namespace {

// Fixture for one test: a fresh temporary folder holds a "src" and a "dst" data folder, each with
// its own database, and the qorv-cli runs and direct database reads are both pointed at the same
// folder.
class ExchangeCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    // This program and the qorv-cli it starts share the engine's lock folder, so both open a database.
    static QTemporaryDir lock;
    // The static folder is created once per process, so every test and every qorv-cli child sees
    // the same lock path; the final 1 overwrites any value already set.
    setenv("FIREBIRD_LOCK", lock.path().toLocal8Bit().constData(), 1);
    // Asserting in SetUp stops the test before any folder path built from an invalid temporary
    // folder is used.
    ASSERT_TRUE(dir.isValid());
  }

  std::string Dir() const { return dir.path().toStdString(); }
  // Only the path differs from the defaults; it names the file under the folder that Cli passes as
  // --data-dir, so Snapshot and Count read what qorv-cli wrote.
  qorv::TDbSettings Db(const std::string& folder) const {
    qorv::TDbSettings s = qorv::TDbSettings::Defaults();
    s.path = QString::fromStdString(Dir() + "/" + folder + "/DB/Params3.fdb");
    return s;
  }
  CliRun Cli(const std::string& folder, const std::string& args) const {
    // "env -u FIREBIRD" removes that variable from the child's environment only, and the shell
    // splits args on spaces, so the paths used here must hold none.
    return qorv::test::RunShell("env -u FIREBIRD " + std::string(QORV_CLI_PATH) + " --data-dir " + Dir() + "/" +
                                    folder + " " + args,
                                Dir());
  }
  std::string File(const std::string& name) const { return Dir() + "/" + name; }

  // What a database holds of meters, channels and data, without the ids the database chose: one line per
  // row, sorted; a meter's channel by name, a record by its meter's serial number.
  QStringList Snapshot(const std::string& folder) const {
    // A connection lives only for this call, so no connection is held while a later qorv-cli run
    // opens the same database.
    qorv::TFbConnection db(Db(folder));
    QStringList out;
    auto add = [&](const char* prefix, const char* sql) {
      for (const auto& row : db.Query(QString::fromLatin1(sql)).rows) {
        QStringList cells;
        for (const QVariant& v : row)
          cells << (v.isNull() ? QStringLiteral("<null>")
                               : v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString());
        out << QString::fromLatin1(prefix) + cells.join(QLatin1Char('|'));
      }
    };
    add("channel ", "select NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID, TOTALTIMEOUTMULTIPLIER, TOTALTIMEOUTCONSTANT, "
                    "GPRS_PHONE, GPRS_PORT, GPRS_NC_NAME, GPRS_WAITING_TIME, PORT_INIT from C_CHANNEL");
    // The left join keeps meter S2, which has no channel, with "<null>" as its channel name; the
    // channel goes by name because its id may differ between databases.
    add("meter ", "select d.TYPE_ID, d.VERSION_ID, d.NAME, d.ACTUAL_NUM, d.SERIAL_NUM, c.NAME, d.H_ADR, d.LO_ADR, "
                  "d.USER_ID, d.PASS from D_DEVICE d left join C_CHANNEL c on c.ID = d.CHANNEL_ID");
    add("data ", "select d.SERIAL_NUM, r.CODE, r.NAME, r.DATA_TYPE, r.DATA from D_DATA r join D_DEVICE d on "
                 "d.ID = r.DEVICE_ID");
    // Sorting makes the list independent of row order and of the ids each database assigned.
    out.sort();
    return out;
  }

  int Count(const std::string& folder, const char* table) const {
    qorv::TFbConnection db(Db(folder));
    // count(*) always returns exactly one row, so at(0).at(0) is always present.
    return db.Query(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).rows.at(0).at(0).toInt();
  }

  // The source: two channels, three meters (one without a channel), data with Cyrillic text and "]]>", and a
  // record of a kind the export leaves out (DATA_TYPE 256).
  void FillSource() {
    // db is a reference into dm, so it is valid only while dm stays in scope.
    auto dm = qorv::OpenParamsDatabase(Db("src"));
    qorv::ISqlExec& db = dm->Db();
    // Fixed ids let the meters below name channels 1 and 2 and let the records name meters 10 and
    // 12.
    db.Exec(QStringLiteral("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID, TOTALTIMEOUTMULTIPLIER, "
                           "TOTALTIMEOUTCONSTANT, PORT_INIT) values (1, 'Optical', 1, 1, '/dev/ttyUSB0', 6, 2, 300, 'ATZ')"));
    db.Exec(QStringLiteral("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID, GPRS_PHONE, GPRS_PORT, "
                           "GPRS_NC_NAME, GPRS_WAITING_TIME) values (2, 'Шлюз Київ', 2, 1, '10.0.0.5', 6, '+380', 4059, "
                           "'nc', 30)"));
    db.Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, VERSION_ID, NAME, ACTUAL_NUM, SERIAL_NUM, CHANNEL_ID, H_ADR, "
                           "LO_ADR, USER_ID, PASS) values (10, 4000, 3, 'Лічильник 1', 'A1', 'S1', 2, 1, 16, 16, 'pw1')"));
    db.Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, USER_ID) values (11, 10100, "
                           "'Meter 2', 'A2', 'S2', 32)"));
    db.Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, CHANNEL_ID) values (12, 4000, "
                           "'Meter 3', 'A3', 'S3', 1)"));
    // Meter 10 owns records 7, 9, 12 and 13, and meter 12 owns record 14; meter 11 (S2) owns none.
    // Record 13 is the one with DATA_TYPE 256.
    const struct {
      int id, device, type;
      const char* data;
    } data[] = {{7, 10, 1, "<Config><I Val=\"Значення ]]> żółć\"/></Config>"},
                {9, 10, 100, "<Read><I Val=\"1.5\"/></Read>"},
                {12, 10, 100, "<Read><I Val=\"2\"/><![CDATA[x]]></Read>"},
                {13, 10, 256, "<Other/>"},
                {14, 12, 1, "<Config/>"}};
    // Values are bound as parameters and the data as a QByteArray, so quotes and "]]>" reach the
    // BLOB exactly as written.
    for (const auto& d : data)
      db.Exec(QStringLiteral("insert into D_DATA (ID, DEVICE_ID, CODE, NAME, DATA_TYPE, DATA) values (:id, :dev, 'VuX_Dlms', "
                             ":name, :type, :data)"),
              {{"id", d.id}, {"dev", d.device}, {"name", QStringLiteral("record %1").arg(d.id)}, {"type", d.type},
               {"data", QByteArray(d.data)}});
  }

  // Each test gets its own folder, which is removed with the fixture, so databases never carry
  // over between tests.
  QTemporaryDir dir;
};

TEST_F(ExchangeCliTest, ExportThenImportIntoAnEmptyDatabaseGivesTheSameRowsAndASecondImportAddsNothing) {
  FillSource();
  CliRun r = Cli("src", "export channels " + File("ch.exc") + " --all");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported 2 channel(s) to " + File("ch.exc") + "\n");
  // --id 10 picks S1 and --serial S2 picks meter 11, giving 2 meters; their records are 7, 9 and
  // 12, which makes 3, because 13 has DATA_TYPE 256.
  r = Cli("src", "export meters " + File("m.exd") + " --id 10 --serial S2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported 2 meter(s) with 3 data record(s) to " + File("m.exd") + "\n");

  // The destination database must exist before anything can be imported into it.
  ASSERT_EQ(Cli("dst", "db init").status, 0);
  // Channels go in before meters, so meter S1 can be linked to "Шлюз Київ" by name.
  r = Cli("dst", "import channels " + File("ch.exc"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 channel(s); skipped 0 already present\n");
  r = Cli("dst", "import meters " + File("m.exd"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 meter(s) with 3 data record(s); skipped 0 already present\n");

  // The same as the source, less what was not chosen (meter S3 and its record) and the kind not exported.
  QStringList expected = Snapshot("src");
  // Removes the source lines that were not carried: meter S3, which starts "meter
  // 4000|<null>|Meter 3|" because its VERSION_ID is null, its record 14 ("data S3|"), and record
  // 13 ("|256|").
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const QString& l) {
                                  return l.startsWith("meter 4000|<null>|Meter 3|") || l.startsWith("data S3|") ||
                                         l.contains("|256|");
                                }),
                 expected.end());
  const QStringList imported = Snapshot("dst");
  EXPECT_EQ(imported, expected) << imported.join('\n').toStdString();
  // 2 channel lines + 2 meter lines + 3 data lines.
  EXPECT_EQ(imported.size(), 2 + 2 + 3);
  {
    // The records come in the file's order, newest first: the new ids run 12, 9, 7 of the source.
    qorv::TFbConnection db(Db("dst"));
    // Ordered by the destination's new ids, the first row is the file's first record and the last
    // row is its last.
    const auto rows = db.Query(QStringLiteral("select r.NAME from D_DATA r order by r.ID")).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].toString(), "record 12");
    EXPECT_EQ(rows[2][0].toString(), "record 7");
  }

  // Again: everything is there already.
  r = Cli("dst", "import channels " + File("ch.exc"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "skipped channel Optical: a channel of that name exists\n"
                   "skipped channel Шлюз Київ: a channel of that name exists\n"
                   "imported 0 channel(s); skipped 2 already present\n");
  r = Cli("dst", "import meters " + File("m.exd"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "skipped meter S1: a meter with that actual and serial number exists\n"
                   "skipped meter S2: a meter with that actual and serial number exists\n"
                   "imported 0 meter(s) with 0 data record(s); skipped 2 already present\n");
  // An unchanged snapshot shows the skipped imports added nothing at all.
  EXPECT_EQ(Snapshot("dst"), imported);

  // All meters: only the one missing goes in.
  r = Cli("src", "export meters " + File("all.exd") + " --all");
  ASSERT_EQ(r.status, 0) << r.err;
  // The file holds 3 meters and records 7, 9, 12 and 14; record 13 is left out again.
  EXPECT_EQ(r.out, "exported 3 meter(s) with 4 data record(s) to " + File("all.exd") + "\n");
  // S1 and S2 are skipped, so only S3 and its record 14 go in, and S3's channel Optical is already
  // present; that gives 3 meters and 4 records.
  r = Cli("dst", "import meters " + File("all.exd") + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"imported\":1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"dataRecords\":1"), std::string::npos) << r.out;
  EXPECT_EQ(Count("dst", "D_DEVICE"), 3);
  EXPECT_EQ(Count("dst", "D_DATA"), 4);
}

TEST_F(ExchangeCliTest, AFaultyFileOrChoiceIsRefusedWholeWithAMessage) {
  FillSource();
  ASSERT_EQ(Cli("src", "export meters " + File("m.exd") + " --all").status, 0);
  ASSERT_EQ(Cli("src", "export channels " + File("ch.exc") + " --all").status, 0);
  std::ifstream in(File("m.exd"));
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The inner find locates the first "<Record"; searching again from one past it gives the second.
  const size_t secondRecord = good.find("<Record", good.find("<Record") + 1);
  ASSERT_NE(secondRecord, std::string::npos);
  std::string badNumber = good;
  // Puts an "x" just after the opening quote of the first LO_ADR at or after the second record, so
  // the fault comes after a record that is valid and would otherwise be stored.
  badNumber.replace(badNumber.find("LO_ADR=\"", secondRecord) + 8, 0, "x");

  const struct {
    const char* name;
    std::string file;
    const char* kind;
    const char* message;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2), "meters", "Premature end of document"},
      {"a document type with an entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE Devices [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<Devices><Record "
       "ID=\"1\" TYPE_ID=\"4000\" NAME=\"&x;\" ACTUAL_NUM=\"1\" SERIAL_NUM=\"1\"/></Devices>\n",
       "meters", "A document type declaration is not accepted"},
      {"a number that is none (second record)", badNumber, "meters", "is not a valid integer value (LO_ADR)"},
      {"a channels file given as meters", "", "meters", "record 1 has no ACTUAL_NUM (is it a file of meters?)"},
  };
  ASSERT_EQ(Cli("dst", "db init").status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = File("ch.exc");
    if (!c.file.empty()) {
      path = File("bad.exd");
      // The temporary stream is flushed and closed at the end of this statement, before qorv-cli
      // reads the file.
      std::ofstream(path, std::ios::trunc) << c.file;
    }
    CliRun r = Cli("dst", std::string("import ") + c.kind + " " + path);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << r.err;
    // The entity names /etc/passwd, whose lines begin with "root:"; if that text is absent from
    // the message, the entity was not expanded.
    EXPECT_EQ(r.err.find("root:"), std::string::npos) << "no entity was read";
    // Both tables stay empty after every case, so a refused file keeps none of its earlier
    // records, and the cases do not add up.
    EXPECT_EQ(Count("dst", "D_DEVICE"), 0);
    EXPECT_EQ(Count("dst", "C_CHANNEL"), 0);
  }

  // A choice that names no meter writes no file.
  CliRun r = Cli("src", "export meters " + File("none.exd") + " --id 10 --serial NOPE");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no meter with serial number NOPE"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(File("none.exd")).good());
  r = Cli("src", "export meters " + File("none.exd"));
  // Giving no choice is a usage error with status 2, which is kept apart from status 1 for a
  // choice that matches nothing.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--all, --id N or --serial TEXT"), std::string::npos) << r.err;
}

} // namespace
