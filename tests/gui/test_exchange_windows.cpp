// Meters carried between two databases through the export and import windows of the main window,
// offscreen: what the user ticks is what arrives (with its stored data and its channel found by name), a
// meter the target already has cannot be ticked, a broken file lists nothing and stores nothing, and a
// record the database refuses stops the import with its reason while what went in stays in once.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "GuiFixture.h"
#include "gui/Windows.h"
#include "gui/shell/Containers.h"
#include "gui/shell/DbGrid.h"
#include "gui/storage/ExchangeWindows.h"
#include "storage/DemoChannel.h"
#include "storage/DmParam.h"

namespace qorv::test {
namespace {

// Runs `work` on the next modal window that opens (the caller then triggers what opens it).
void OnNextModal(std::function<void(QDialog&)> work) {
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [work, tries, poll] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d && d->isVisible()) {
      work(*d);
      if (d->isVisible()) d->done(QDialog::Rejected); // never leave a test waiting
      return;
    }
    if (++*tries < 200) QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// Lets the import window ask for its file and read it.
void WaitLoaded(TExchangeImporter& importer) {
  for (int i = 0; i < 200 && !importer.Loaded(); ++i) QTest::qWait(5);
  ASSERT_TRUE(importer.Loaded());
}

// The list row (as shown) whose column `field` reads `text`; -1 when none.
int RowOf(TfmView& v, const QString& field, const QString& text) {
  const int c = v.Grid()->Model()->ColumnOf(field);
  for (int r = 0; r < v.Grid()->Proxy()->rowCount(); ++r)
    if (v.Grid()->Proxy()->index(r, c).data().toString() == text) return r;
  return -1;
}

QModelIndex Cell(TfmView& v, int row, const QString& field) {
  return v.Grid()->Proxy()->index(row, v.Grid()->Model()->ColumnOf(field));
}

bool Ticked(TfmView& v, int row) { return Cell(v, row, "CHECK").data(Qt::CheckStateRole).toInt() == Qt::Checked; }
bool Grey(TfmView& v, int row) { return Cell(v, row, "NAME").data(Qt::BackgroundRole).isValid(); }

void ClickCell(TfmView& v, const QModelIndex& i, bool twice = false) {
  QTableView* t = v.Grid()->View();
  t->scrollTo(i);
  const QPoint at = t->visualRect(i).center();
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
  // The second press of a double click arrives as the double click.
  if (twice) QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
}

class ExchangeWindowsTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    QorvApplication::SetErrorShow([this](const QString& t) { FShown << t; });
    SetExchangeFileDialog([this](QWidget*, TExchangeKind kind, bool save) {
      FAskedKinds << int(kind);
      return save ? FSaveAs : FOpen;
    });
    Start(QStringLiteral("data"));
  }
  void TearDown() override {
    FMain.reset();
    FCtx.reset();
    SetExchangeFileDialog({});
    TfmMain::SetLoginHook(nullptr);
    QorvApplication::SetErrorShow({});
    GuiTest::TearDown();
  }
  // The program on the database of this data folder (created when new).
  void Start(const QString& folder) {
    FMain.reset();
    FCtx = Context();
    FCtx->DataFolder = FDir.filePath(folder);
    SetDataFolder(FCtx->DataFolder.toStdString());
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterWindows(*FMain);
    TfmMain::SetLoginHook([](AppContext& ctx, QWidget*) {
      ctx.LoginName = "tester";
      ctx.LoginID = TLoginID::liAdmin;
      ctx.UserGroups = {"Admins"};
      return true;
    });
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
    FMain->show();
    QApplication::processEvents();
  }
  ISqlExec& Db() { return FCtx->Param->Db(); }
  qint64 AddMeter(const QString& serial, const QString& actual, const QVariant& channel) {
    const qint64 id = FCtx->Param->GenID(TGenerator::D_DEVICE);
    Db().Exec("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, CHANNEL_ID, H_ADR, LO_ADR, USER_ID, "
              "PASS) values (:id, 4000, :name, :actual, :serial, :chan, 1, 16384, 16, 'secret')",
              {{"id", id}, {"name", "VUX4 " + serial}, {"actual", actual}, {"serial", serial}, {"chan", channel}});
    return id;
  }
  void AddData(qint64 device, const QString& code, int type, const QString& data) {
    Db().Exec("insert into D_DATA (ID, DEVICE_ID, CODE, NAME, DATA_TYPE, DATA) values (:id, :dev, :code, :name, "
              ":type, :data)",
              {{"id", FCtx->Param->GenID(TGenerator::D_DATA)}, {"dev", device}, {"code", code}, {"name", code + " name"},
               {"type", type}, {"data", data.toUtf8()}});
  }
  QString WriteFile(const QString& name, const QByteArray& text) {
    const QString path = FDir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }

  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
  QStringList FShown;
  QList<int> FAskedKinds;
  QString FSaveAs, FOpen;
};

TEST_F(ExchangeWindowsTest, TickedMetersArriveInAnotherDatabaseWithTheirDataAndChannel) {
  const qint64 demo = EnsureDemoChannel(*FCtx->Param, "127.0.0.1", 4059);
  const qint64 a = AddMeter("0004000000000001", "0400000001", demo);
  AddData(a, "CFG-1", 1, QString::fromUtf8("Первая запись"));
  AddData(a, "CFG-2", 2, QString::fromUtf8("<x>]]></x> ünïcode"));
  AddData(a, "PROT", 256, "not carried");
  AddMeter("0004000000000002", "0400000002", QVariant());
  AddMeter("0004000000000003", "0400000003", QVariant());
  AddMeter("0004000000000009", "0400000009", QVariant()); // stays behind

  // Export three of the four meters; the file name gets its extension.
  FSaveAs = FDir.filePath("meters");
  bool sawExport = false;
  OnNextModal([&](QDialog& d) {
    auto* view = d.findChild<TfmvDevicesExport*>();
    ASSERT_NE(view, nullptr);
    sawExport = true;
    QApplication::processEvents();
    EXPECT_FALSE(view->Exporter().acExport->isEnabled()) << "nothing ticked yet";
    EXPECT_FALSE(view->Exporter().Ticks->SelectAll()->isChecked());
    for (const char* serial : {"0004000000000001", "0004000000000002", "0004000000000003"}) {
      const int row = RowOf(*view, "SERIAL_NUM", serial);
      ASSERT_GE(row, 0) << serial;
      ClickCell(*view, Cell(*view, row, "CHECK"));
      EXPECT_TRUE(Ticked(*view, row)) << serial;
    }
    QApplication::processEvents();
    ASSERT_TRUE(view->Exporter().acExport->isEnabled());
    view->Exporter().acExport->trigger();
    EXPECT_TRUE(view->Exporter().lbResult->text().contains("3")) << view->Exporter().lbResult->text().toStdString();
  });
  FMain->Action("acExportMeter")->trigger();
  ASSERT_TRUE(sawExport);
  ASSERT_TRUE(QFile::exists(FDir.filePath("meters.exd")));
  EXPECT_TRUE(FShown.isEmpty()) << FShown.join("; ").toStdString();

  // Another installation: its channel of the same name has another id, and it already has meter 3.
  Start(QStringLiteral("other"));
  Db().Exec("insert into C_CHANNEL (ID, NAME, TYPE_ID, STATE_ID, PORT, BAUDRATE_ID) values (:id, 'Spare line', 7, "
            "100, '/dev/ttyUSB1', 6)",
            {{"id", FCtx->Param->GenID(TGenerator::C_CHANNEL)}});
  const qint64 otherDemo = EnsureDemoChannel(*FCtx->Param, "127.0.0.1", 4059);
  AddMeter("0004000000000003", "0400000077", QVariant());

  FOpen = FDir.filePath("meters.exd");
  bool sawImport = false;
  OnNextModal([&](QDialog& d) {
    auto* view = d.findChild<TfmvDevicesImport*>();
    ASSERT_NE(view, nullptr);
    sawImport = true;
    WaitLoaded(view->Importer());
    ASSERT_EQ(view->Grid()->Proxy()->rowCount(), 3) << FShown.join("; ").toStdString();
    const int r1 = RowOf(*view, "SERIAL_NUM", "0004000000000001");
    const int r2 = RowOf(*view, "SERIAL_NUM", "0004000000000002");
    const int r3 = RowOf(*view, "SERIAL_NUM", "0004000000000003");
    EXPECT_EQ(Cell(*view, r1, "CHANNEL_NAME").data().toString(), "Demo meter (simulated)");
    EXPECT_TRUE(Ticked(*view, r1));
    EXPECT_TRUE(Ticked(*view, r2));
    // The serial number is taken: grey, unticked, and neither a click nor select-all ticks it.
    EXPECT_FALSE(Ticked(*view, r3));
    EXPECT_TRUE(Grey(*view, r3));
    EXPECT_FALSE(Grey(*view, r1));
    ClickCell(*view, Cell(*view, r3, "CHECK"));
    EXPECT_FALSE(Ticked(*view, r3));
    QCheckBox* all = view->Importer().Ticks->SelectAll();
    EXPECT_TRUE(all->isChecked());
    const QPoint box(4, all->height() / 2);
    QTest::mouseClick(all, Qt::LeftButton, {}, box);
    EXPECT_FALSE(Ticked(*view, r1));
    QTest::mouseClick(all, Qt::LeftButton, {}, box);
    EXPECT_TRUE(Ticked(*view, r1));
    EXPECT_TRUE(Ticked(*view, r2));
    EXPECT_FALSE(Ticked(*view, r3));
    // A double click unticks a row; in this dialog it must not mean Ok.
    ClickCell(*view, Cell(*view, r2, "NAME"), true);
    ASSERT_TRUE(d.isVisible());
    EXPECT_FALSE(Ticked(*view, r2));
    auto* ok = d.findChild<QPushButton*>("btOk");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Import");
    // A person's next click comes after the double click is over; QTest's synthetic clicks come at once, and a
    // press that soon after a double click reaches the button as a double click of its own.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible()) << FShown.join("; ").toStdString();
  });
  FMain->Action("acImportMeter")->trigger();
  ASSERT_TRUE(sawImport);
  EXPECT_EQ(FAskedKinds, (QList<int>{int(TExchangeKind::Devices), int(TExchangeKind::Devices)}));

  TSqlRows meters = Db().Query("select SERIAL_NUM, ACTUAL_NUM, CHANNEL_ID, H_ADR, LO_ADR, USER_ID, PASS, ID from D_DEVICE "
                               "order by SERIAL_NUM");
  ASSERT_EQ(meters.rows.size(), 2u);
  EXPECT_EQ(meters.rows[0][0].toString(), "0004000000000001");
  EXPECT_EQ(meters.rows[0][1].toString(), "0400000001");
  EXPECT_EQ(meters.rows[0][2].toLongLong(), otherDemo) << "the channel is found by its name";
  EXPECT_EQ(meters.rows[0][3].toInt(), 1);
  EXPECT_EQ(meters.rows[0][4].toInt(), 16384);
  EXPECT_EQ(meters.rows[0][5].toInt(), 16);
  EXPECT_EQ(meters.rows[0][6].toString(), "secret");
  EXPECT_EQ(meters.rows[1][1].toString(), "0400000077") << "the meter already there is left alone";
  TSqlRows data = Db().Query("select CODE, DATA_TYPE, DATA from D_DATA where DEVICE_ID=:id order by ID",
                             {{"id", meters.rows[0][7]}});
  ASSERT_EQ(data.rows.size(), 2u) << "a record of type 256 is not carried";
  EXPECT_EQ(data.rows[0][0].toString(), "CFG-2") << "newest first, as written";
  EXPECT_EQ(QString::fromUtf8(data.rows[0][2].toByteArray()), QString::fromUtf8("<x>]]></x> ünïcode"));
  EXPECT_EQ(data.rows[1][0].toString(), "CFG-1");
  EXPECT_EQ(QString::fromUtf8(data.rows[1][2].toByteArray()), QString::fromUtf8("Первая запись"));
}

TEST_F(ExchangeWindowsTest, BrokenFileShowsWhyAndStoresNothing) {
  FOpen = WriteFile("broken.exd", "<?xml version=\"1.0\"?>\n<Devices>\n"
                                  "<Record ID=\"5\" TYPE_ID=\"4000\" NAME=\"VUX4 1\" ACTUAL_NUM=\"1\" SERIAL_NUM=\"1\"/>\n"
                                  "<Record ID=\"6\" TYPE_ID=\"4000\" NAME=\"VUX4 2\"\n");
  bool saw = false;
  OnNextModal([&](QDialog& d) {
    auto* view = d.findChild<TfmvDevicesImport*>();
    ASSERT_NE(view, nullptr);
    saw = true;
    WaitLoaded(view->Importer());
    QApplication::processEvents();
    ASSERT_EQ(FShown.size(), 1);
    EXPECT_TRUE(FShown.front().contains("line")) << FShown.front().toStdString();
    EXPECT_EQ(view->Importer().lbResult->text(), FShown.front());
    EXPECT_EQ(view->Grid()->Proxy()->rowCount(), 0);
    auto* ok = d.findChild<QPushButton*>("btOk");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
  });
  FMain->Action("acImportMeter")->trigger();
  ASSERT_TRUE(saw);
  EXPECT_EQ(Db().Query("select count(*) from D_DEVICE").rows[0][0].toInt(), 0);

  // Cancelling the file dialog closes the import at once.
  FOpen.clear();
  bool closed = false;
  OnNextModal([&](QDialog& d) {
    for (int i = 0; i < 100 && d.isVisible(); ++i) QTest::qWait(5);
    closed = !d.isVisible();
  });
  FMain->Action("acImportChannels")->trigger();
  EXPECT_TRUE(closed);
}

TEST_F(ExchangeWindowsTest, RefusedRecordStopsTheImportWithItsReasonAndNothingGoesInTwice) {
  // The second meter names a meter type this database does not have.
  FOpen = WriteFile("two.exd", "<?xml version=\"1.0\"?>\n<Devices>\n"
                               "<Record ID=\"5\" TYPE_ID=\"4000\" NAME=\"VUX4 1\" ACTUAL_NUM=\"0400000001\" "
                               "SERIAL_NUM=\"0004000000000001\" CHANNEL_NAME=\"\"/>\n"
                               "<Record ID=\"6\" TYPE_ID=\"987654\" NAME=\"VUX4 2\" ACTUAL_NUM=\"0400000002\" "
                               "SERIAL_NUM=\"0004000000000002\"/>\n"
                               "</Devices>\n");
  bool saw = false;
  OnNextModal([&](QDialog& d) {
    auto* view = d.findChild<TfmvDevicesImport*>();
    ASSERT_NE(view, nullptr);
    saw = true;
    WaitLoaded(view->Importer());
    QApplication::processEvents();
    auto* ok = d.findChild<QPushButton*>("btOk");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(d.isVisible()) << "the dialog stays open";
    ASSERT_EQ(FShown.size(), 1);
    const QString result = view->Importer().lbResult->text();
    EXPECT_TRUE(result.startsWith("Imported: 1 of 2. Not imported: 0004000000000002")) << result.toStdString();
    EXPECT_TRUE(result.endsWith(FShown.front())) << result.toStdString();
    const int r1 = RowOf(*view, "SERIAL_NUM", "0004000000000001");
    EXPECT_FALSE(Ticked(*view, r1));
    EXPECT_TRUE(Grey(*view, r1)) << "what went in is now present";
    EXPECT_TRUE(Ticked(*view, RowOf(*view, "SERIAL_NUM", "0004000000000002")));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
  });
  FMain->Action("acImportMeter")->trigger();
  ASSERT_TRUE(saw);
  TSqlRows r = Db().Query("select SERIAL_NUM, CHANNEL_ID from D_DEVICE");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].toString(), "0004000000000001");
  EXPECT_TRUE(r.rows[0][1].isNull());
}

} // namespace
} // namespace qorv::test
