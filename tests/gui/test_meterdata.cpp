// The meter-data windows against the simulated meter and a real temporary database: what is read is
// stored under the session, shows in each view, exports to a workbook and can be deleted; a cancelled read
// stores nothing.
#include <QComboBox>
#include <QDomDocument>
#include <QHeaderView>
#include <QTableView>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "config/ConfigDb.h"
#include "e2e/SimProcess.h"
#include "gui/meterdata/MeterViews.h"
#include "gui/meterdata/Period.h"
#include "gui/meterdata/ProfileChart.h"
#include "gui/meterdata/ReadMeterData.h"
#include "gui/meterdata/ViewMeterData.h"
#include "gui/session/Connect.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/Containers.h"
#include "gui/shell/RowProgress.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"

using namespace qorv;
using namespace qorv::test;

namespace {

const char* kProfile = "Read.Profiles.LoadProfileWithRecordingPeriodDay";

class MeterDataTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    FDialogs = std::make_shared<SilentDialogs>();
    TfmDlmsManager::SetDialogs(FDialogs);
    ASSERT_TRUE(FSim.Start()) << FSim.Error();
    TfmMain::SetLoginHook([](AppContext& ctx, QWidget*) {
      ctx.LoginName = "tester";
      ctx.LoginID = TLoginID::liAdmin;
      return true;
    });
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterSessionWindows(*FMain);
    ASSERT_TRUE(FMain->startUp());
    // Connected as the connection dialog connects: the session row follows.
    auto container = std::make_unique<TfmcDialog>(FMain.get());
    auto frame = std::make_unique<TfmerConnect>(*FCtx, SessionManager(*FMain), container.get());
    container->AddFrame(frame.get());
    container->show();
    auto* type = frame->findChild<QComboBox*>("cbChannelType");
    type->setCurrentIndex(type->findData(channel::Tcp));
    frame->findChild<QLineEdit*>("edHost")->setText("127.0.0.1");
    frame->findChild<QLineEdit*>("edTcpPort")->setText(QString::number(FSim.Port()));
    QApplication::processEvents();
    QTest::mouseClick(container->findChild<QPushButton*>("btOk"), Qt::LeftButton);
    ASSERT_TRUE(SessionManager(*FMain)->Connected()) << frame->LastError().toStdString();
    container->DeleteFrame(frame.get());
  }
  void TearDown() override {
    TfmxtViewMeterData::SetConfirm(nullptr);
    FMain.reset();
    TfmDlmsManager::SetDialogs(nullptr);
    TfmMain::SetLoginHook(nullptr);
    GuiTest::TearDown();
  }
  TSqlRows Readings() {
    return FCtx->Param->Db().Query(QStringLiteral("select ID, DEVICE_ID, SESSION_ID, DATA_TYPE from D_DATA order by ID"));
  }
  // Registers and three days of the daily profile chosen in the window.
  void Choose(TfmxtReadMeterData& w) {
    ASSERT_TRUE(w.SetChecked("Read.MomentPhases", true));
    ASSERT_TRUE(w.SetChecked(kProfile, true));
    TfrPeriod* period = w.PeriodFrame("Read.Profiles");
    ASSERT_NE(period, nullptr) << "a partly checked Profiles gets its period frame";
    period->dpDat_E->setDate(QDate(2024, 4, 29));
    period->dpDat_S->setDate(QDate(2024, 4, 27));
    EXPECT_TRUE(w.acRead->isEnabled());
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

TEST_F(MeterDataTest, ReadStoreViewExportAndDelete) {
  TfmxtReadMeterData w(*FCtx, SessionManager(*FMain));
  EXPECT_FALSE(w.acRead->isEnabled()) << "nothing checked";
  Choose(w);
  QString why;
  ASSERT_TRUE(w.Read(&why)) << why.toStdString() << FDialogs->Errors.join("; ").toStdString();
  EXPECT_TRUE(w.acOk->isEnabled());

  // The profile as the read window shows it: a row per day with its time and numbers in their units.
  auto* profile = qobject_cast<TfmvMeterProfileDlms*>(w.Select(kProfile));
  ASSERT_NE(profile, nullptr);
  const int rows = profile->Table().RowCount();
  ASSERT_GE(rows, 3);
  EXPECT_EQ(profile->Table().Cell(0, 0).typeId(), QMetaType::QDateTime);
  EXPECT_TRUE(profile->Table().headerData(1, Qt::Horizontal).toString().endsWith("(kWh)"))
      << profile->Table().headerData(1, Qt::Horizontal).toString().toStdString();
  EXPECT_GT(profile->Chart()->Points(), 0);

  // Stored under the session it was read in.
  ASSERT_GE(w.Save(), 1);
  EXPECT_FALSE(w.acOk->isEnabled());
  TSqlRows stored = Readings();
  ASSERT_EQ(stored.rows.size(), 1u);
  EXPECT_EQ(stored.rows[0][3].toInt(), 100);
  EXPECT_FALSE(stored.rows[0][2].isNull()) << "SESSION_ID";
  EXPECT_EQ(stored.rows[0][2].toLongLong(), FCtx->CDS->CurrentSessionId().toLongLong());

  // The workbook: a sheet per view; the profile's sheet holds every row with its time stamp.
  QTemporaryDir dir;
  const QString xlsx = dir.filePath("data.xlsx");
  ASSERT_TRUE(w.ExportToExcel(xlsx, &why)) << why.toStdString();
  QProcess list;
  list.start("unzip", {"-Z1", xlsx});
  list.waitForFinished(20000);
  const QString entries = QString::fromUtf8(list.readAllStandardOutput());
  EXPECT_TRUE(entries.contains("xl/worksheets/sheet2.xml")) << entries.toStdString();
  QProcess sheet;
  sheet.start("unzip", {"-p", xlsx, "xl/worksheets/sheet2.xml"});
  sheet.waitForFinished(20000);
  const QString xml = QString::fromUtf8(sheet.readAllStandardOutput());
  const int xmlRows = int(xml.count("<row "));
  EXPECT_EQ(xmlRows, rows + 1) << "header and every row";
  // A date is a number cell (no t="s" of a text) in column A below the header.
  static const QRegularExpression stamp("<c r=\"A(\\d+)\"( s=\"\\d+\")?><v>(\\d+(\\.\\d+)?)</v>");
  int stamped = 0;
  for (auto m = stamp.globalMatch(xml); m.hasNext();)
    if (m.next().captured(1).toInt() >= 2) ++stamped;
  EXPECT_EQ(stamped, rows) << "each row has its time stamp as a date";

  // The stored reading in the viewing window, in each view.
  TfmxtViewMeterData v(*FCtx);
  ASSERT_TRUE(v.SelectDevice(stored.rows[0][1].toLongLong()));
  ASSERT_EQ(v.ReadingCount(), 1);
  EXPECT_EQ(v.ReadingId(0), stored.rows[0][0].toLongLong());
  auto* list1 = qobject_cast<TfmvMeterData*>(v.Select(0));
  ASSERT_NE(list1, nullptr);
  EXPECT_GT(list1->Table().RowCount(), 0);
  auto* pivot = qobject_cast<TfmvMeterMomentVB*>(v.Select(0, "MomentPhases"));
  ASSERT_NE(pivot, nullptr);
  EXPECT_GT(pivot->Table().RowCount(), 0);
  auto* stored1 = qobject_cast<TfmvMeterProfileDlms*>(v.Select(0, "Profiles.LoadProfileWithRecordingPeriodDay"));
  ASSERT_NE(stored1, nullptr);
  EXPECT_EQ(stored1->Table().RowCount(), rows);
  EXPECT_GT(stored1->Chart()->Points(), 0);
  QTemporaryDir pngDir;
  EXPECT_TRUE(stored1->SaveChart(pngDir.filePath("chart.png")));

  const qint64 device = stored.rows[0][1].toLongLong();
  const std::optional<TStoredRecord> kept = TConfigDb(*FCtx->Param).LoadData(device, kDataTypeReading);
  ASSERT_TRUE(kept);

  // Delete asks; No keeps it, Yes and Save remove exactly that row.
  v.Select(0);
  TfmxtViewMeterData::SetConfirm([](QWidget*, const QString&) { return false; });
  EXPECT_FALSE(v.DeleteSelected());
  EXPECT_EQ(v.ReadingCount(), 1);
  TfmxtViewMeterData::SetConfirm([](QWidget*, const QString&) { return true; });
  ASSERT_TRUE(v.acDelete->isEnabled());
  EXPECT_TRUE(v.DeleteSelected());
  EXPECT_EQ(v.ReadingCount(), 0);
  EXPECT_EQ(Readings().rows.size(), 1u) << "nothing goes before Save";
  EXPECT_EQ(v.Save(), 1);
  EXPECT_TRUE(Readings().rows.empty());

  // A stored reading past the general bounds of an XML text (a year's long profile is) opens all the same.
  QByteArray large = kept->Data;
  large += "<!--" + QByteArray(6 * 1024 * 1024, 'x') + "-->";
  TConfigDb(*FCtx->Param).SaveData(device, kept->DataType, kept->Code, kept->Name, large);
  EXPECT_EQ(v.LoadReadings(device), 1);
  auto* reopened = qobject_cast<TfmvMeterProfileDlms*>(v.Select(0, "Profiles.LoadProfileWithRecordingPeriodDay"));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->Table().RowCount(), rows);
}

TEST_F(MeterDataTest, ACancelledReadKeepsAndStoresNothing) {
  TfmxtReadMeterData w(*FCtx, SessionManager(*FMain));
  Choose(w);
  ASSERT_EQ(FSim.Control("fault delay always 150"), "OK");
  TfmDlmsManager* manager = SessionManager(*FMain);
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (manager->Progress() && manager->Progress()->isVisible()) {
      QTest::mouseClick(manager->Progress()->CancelButton(), Qt::LeftButton);
      press.stop();
    }
  });
  press.start(100);
  QString why;
  EXPECT_FALSE(w.Read(&why));
  EXPECT_TRUE(why.contains("ancel")) << why.toStdString();
  FSim.Control("fault clear");
  EXPECT_FALSE(w.HasResult());
  EXPECT_FALSE(w.acOk->isEnabled());
  EXPECT_EQ(w.Save(), 0);
  EXPECT_TRUE(Readings().rows.empty());
}

// A profile too long to build at once: the view stays usable while it is built, then shows every row, its
// chart and the sort chosen by a title; the workbook written on a worker holds every row.
TEST_F(GuiTest, ALongProfileIsBuiltInSlicesSortedAndExported) {
  const int rows = 6000;
  QDomDocument d;
  QDomElement p = d.createElement("LoadProfile");
  d.appendChild(p);
  QDomElement period = d.createElement("Period");
  period.setAttribute("Val", 900);
  p.appendChild(period);
  QDomElement data = d.createElement("ProfileData");
  data.setAttribute("OBIS", "1,0,99,1,0,255:7:2:array");
  p.appendChild(data);
  const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
  for (int i = 0; i < rows; ++i) {
    QDomElement r = d.createElement("Result");
    r.setAttribute("Val", start.addSecs(900 * i).toString("dd/MM/yyyy hh:mm:ss"));
    QDomElement c = d.createElement("F0102030405FF_1");
    c.setAttribute("en", "Register");
    c.setAttribute("Val", QString::number((i * 7919) % rows)); // every value once, shuffled
    r.appendChild(c);
    data.appendChild(r);
  }
  TfmvMeterProfileDlms view;
  view.LoadResource();
  view.resize(900, 500);
  view.show();
  view.ShowNode(p);
  EXPECT_TRUE(view.Loading());
  EXPECT_EQ(view.Table().rowCount(), 0) << "nothing half-built is shown";
  EXPECT_FALSE(view.acClear->isEnabled());
  int ticks = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Loading(); }, 60000));
  EXPECT_GT(ticks, 1) << "the event loop ran while the rows were built";
  ASSERT_EQ(view.Table().rowCount(), rows);
  EXPECT_EQ(view.Chart()->Points(), rows);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.Chart()->DrawnPoints() > 0; }, 10000));
  EXPECT_LT(view.Chart()->DrawnPoints(), rows) << "a long line is thinned for drawing";

  // A click on the register's title sorts the shared model, largest first on the second click.
  QHeaderView* header = view.Grid()->horizontalHeader();
  const QPoint title(header->sectionViewportPosition(1) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
  EXPECT_EQ(view.Table().Cell(0, 1).toDouble(), rows - 1);
  EXPECT_EQ(view.Table().Cell(rows - 1, 1).toDouble(), 0);
  EXPECT_EQ(view.Chart()->Points(), rows);

  // A new node keeps the chosen order.
  view.ShowNode(p);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Loading(); }, 60000));
  EXPECT_EQ(view.Table().Cell(0, 1).toDouble(), rows - 1);

  QTemporaryDir dir;
  const QString xlsx = dir.filePath("profile.xlsx");
  const TExportResult r = ExportWithProgress(&view, {{&view.Table(), "Profile"}}, xlsx);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  QProcess sheet;
  sheet.start("unzip", {"-p", xlsx, "xl/worksheets/sheet1.xml"});
  sheet.waitForFinished(20000);
  EXPECT_EQ(QString::fromUtf8(sheet.readAllStandardOutput()).count("<row "), rows + 1);
}
