// The object frames of the DLMS test window against qorv-meter-sim: the load profile's buffer as rows under its
// capture objects (all, by entries, by period, capped), a script table's scripts run with a question first and
// edited through the target chooser, the association's object list with the rights it grants, the generic
// frame for every other class, and the object list saved and opened again.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "e2e/SimProcess.h"

#include "base/LoginLevel.h"
#include "cosem/Disconnect.h"
#include "cosem/TimeZone.h"
#include "gui/Windows.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "gui/tools/DlmsTestWindow.h"
#include "gui/tools/ObjFrames.h"
#include "session/ConnectionSettings.h"
#include "session/DlmsSession.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class ObjFramesTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The computer's zone is the simulated meter's (UTC+2): the buffer's times show as the meter counts them.
    SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200)));
    FDialogs = std::make_shared<SilentDialogs>();
    TfmDlmsManager::SetDialogs(FDialogs);
    ASSERT_TRUE(FSim.Start()) << FSim.Error();
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterWindows(*FMain);
    TfmMain::SetLoginHook([](AppContext& ctx, QWidget*) {
      ctx.LoginName = "tester";
      ctx.LoginID = TLoginID::liManufacturer;
      return true;
    });
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
    TConnectionSettings s;
    s.Port = TConnectionSettings::TPort::Tcp;
    s.Host = "127.0.0.1";
    s.TcpPort = uint16_t(FSim.Port());
    s.ClientAddress = 1;
    s.Security = TConnectionSettings::TSecurity::Low;
    s.Password = "ABC";
    QString why;
    ASSERT_TRUE(Manager()->Connect(s, &why)) << why.toStdString();
    FWindow = std::make_unique<TfmDlmsTest>(Manager(), TLoginID::liManufacturer);
  }
  void TearDown() override {
    TfmTreeDialog::SetAnswerHook(nullptr);
    FWindow.reset();
    if (FMain && Manager()) Manager()->Disconnect();
    FMain.reset();
    TfmDlmsManager::SetDialogs(nullptr);
    SetTimeZoneInfo(nullptr);
    GuiTest::TearDown();
  }

  TfmDlmsManager* Manager() { return SessionManager(*FMain); }

  template <class F>
  F* Open(const char* ln) {
    TfrObjData* frame = FWindow->SelectObject(QString::fromLatin1(ln));
    EXPECT_TRUE(frame) << ln;
    return dynamic_cast<F*>(frame);
  }

  int SentFrames() {
    QCoreApplication::processEvents();
    return Manager()->LogView()->toPlainText().count(QStringLiteral("-->"));
  }

  static QString At(QTableWidget* t, int row, int col) {
    QTableWidgetItem* item = t->item(row, col);
    return item ? item->text() : QString();
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
  std::unique_ptr<TfmDlmsTest> FWindow;
};

// The simulator's load profile: twelve quarter-hours from 10:00 on 5 March 2024, the energy growing by 37.
QString Stamp(int quarter) {
  return MakeLocal(QDate(2024, 3, 5), QTime(10, 0)).addSecs(quarter * 900).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}
QString Energy(int quarter) { return QString::number(120000 + 37 * quarter); }

} // namespace

TEST_F(ObjFramesTest, AProfileShowsItsBufferRowsUnderItsCaptureObjects) {
  auto* frame = Open<TfrObjProfileGeneric>("1.0.99.1.0.255");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->objectName(), "TfrObjProfileGeneric0100630100FF");
  EXPECT_EQ(frame->DataGrid()->rowCount(), 0) << "nothing is read before the user asks";

  frame->SetSelective(TfrObjProfileGeneric::TSelective::All);
  ASSERT_TRUE(frame->ReadBuffer()) << frame->ResultText().toStdString();
  QTableWidget* caps = frame->CaptureGrid();
  ASSERT_EQ(caps->rowCount(), 2);
  EXPECT_EQ(QStringList({At(caps, 0, 0), At(caps, 0, 1), At(caps, 0, 2)}), QStringList({"8", "0.0.1.0.0.255", "2"}));
  EXPECT_EQ(QStringList({At(caps, 1, 0), At(caps, 1, 1), At(caps, 1, 2)}), QStringList({"3", "1.0.1.8.0.255", "2"}));
  QTableWidget* data = frame->DataGrid();
  ASSERT_EQ(data->columnCount(), 2);
  EXPECT_EQ(data->horizontalHeaderItem(0)->data(Qt::UserRole).toString(), "F0000010000FF_0");
  EXPECT_EQ(data->horizontalHeaderItem(1)->data(Qt::UserRole).toString(), "F0100010800FF_1");
  ASSERT_EQ(data->rowCount(), 12);
  for (int r : {0, 1, 11}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(At(data, r, 0), Stamp(r));
    EXPECT_EQ(At(data, r, 1), Energy(r));
  }
  EXPECT_EQ(frame->RowsText(), "12 rows");

  // A cap the user sets shows the first rows and says so; raising it shows them all again.
  frame->MaxRows()->setValue(5);
  EXPECT_EQ(data->rowCount(), 5);
  EXPECT_TRUE(frame->RowsText().startsWith("5 of 12")) << frame->RowsText().toStdString();
  frame->MaxRows()->setValue(100);
  EXPECT_EQ(data->rowCount(), 12);

  // By entries: the third to the fifth.
  frame->SetSelective(TfrObjProfileGeneric::TSelective::Entries, {}, {}, 3, 5);
  ASSERT_TRUE(frame->ReadBuffer()) << frame->ResultText().toStdString();
  ASSERT_EQ(data->rowCount(), 3);
  EXPECT_EQ(At(data, 0, 0), Stamp(2));
  EXPECT_EQ(At(data, 2, 1), Energy(4));

  // By period: the quarter-hours from 10:10 to 10:40.
  frame->SetSelective(TfrObjProfileGeneric::TSelective::From, MakeLocal(QDate(2024, 3, 5), QTime(10, 10)),
                      MakeLocal(QDate(2024, 3, 5), QTime(10, 40)));
  ASSERT_TRUE(frame->ReadBuffer()) << frame->ResultText().toStdString();
  ASSERT_EQ(data->rowCount(), 2);
  EXPECT_EQ(At(data, 0, 0), Stamp(1));
  EXPECT_EQ(At(data, 1, 1), Energy(2));

  // A period that ends before it starts is refused before anything is sent.
  frame->SetSelective(TfrObjProfileGeneric::TSelective::From, MakeLocal(QDate(2024, 3, 6)), MakeLocal(QDate(2024, 3, 5)));
  const int before = SentFrames();
  EXPECT_FALSE(frame->ReadBuffer());
  EXPECT_EQ(SentFrames(), before);
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
}

TEST_F(ObjFramesTest, AProfileResetAsksFirstAndEmptiesTheBuffer) {
  auto* frame = Open<TfrObjProfileGeneric>("1.0.99.1.0.255");
  ASSERT_TRUE(frame);
  frame->SetSelective(TfrObjProfileGeneric::TSelective::All);
  ASSERT_TRUE(frame->ReadBuffer());
  ASSERT_EQ(frame->DataGrid()->rowCount(), 12);

  // Answered No: nothing goes to the meter.
  FDialogs->Yes = false;
  int before = SentFrames();
  EXPECT_FALSE(frame->ResetBuffer());
  EXPECT_EQ(FDialogs->Questions.size(), 1);
  EXPECT_EQ(SentFrames(), before);
  ASSERT_TRUE(frame->ReadBuffer());
  EXPECT_EQ(frame->DataGrid()->rowCount(), 12);

  FDialogs->Yes = true;
  ASSERT_TRUE(frame->ResetBuffer()) << frame->ResultText().toStdString();
  EXPECT_EQ(FDialogs->Questions.size(), 2);
  ASSERT_TRUE(frame->ReadBuffer());
  EXPECT_EQ(frame->DataGrid()->rowCount(), 0);
  EXPECT_EQ(frame->RowsText(), "0 rows");
}

TEST_F(ObjFramesTest, AScriptTableListsItsScriptsAndRunsOneAfterTheQuestion) {
  auto* frame = Open<TfrObjScriptTable>("0.0.10.0.103.255");
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->ReadScripts()) << frame->ResultText().toStdString();
  QTreeWidget* tree = frame->ScriptTree();
  // Two scripts, each one execute of the disconnect control: method 1 (off) and method 2 (on).
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "1");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "2");
  ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
  EXPECT_TRUE(tree->topLevelItem(0)->child(0)->text(0).startsWith("Execute 0.0.96.3.10.255")) << tree->topLevelItem(0)->child(0)->text(0).toStdString();
  // Selecting the action fills the editor.
  ASSERT_TRUE(frame->SelectAction(2, 0));
  EXPECT_EQ(frame->findChild<QComboBox*>("cbType")->currentText(), "Execute");
  EXPECT_EQ(frame->findChild<QSpinBox*>("edIndex")->value(), 2);
  EXPECT_EQ(frame->findChild<QSpinBox*>("edIdentifier")->value(), 2);
  EXPECT_EQ(frame->SelectedScript(), 2);

  auto relay = std::dynamic_pointer_cast<TobjDisconnectControl>(Manager()->Session().MeterObject(70, "0.0.96.3.10.255"));
  ASSERT_TRUE(relay);
  // Answered No: the relay stays on and nothing is sent.
  FDialogs->Yes = false;
  int before = SentFrames();
  EXPECT_FALSE(frame->ExecuteScript(1));
  EXPECT_EQ(SentFrames(), before);
  ASSERT_TRUE(Manager()->Run(QStringLiteral("read"), [&] { relay->getRequest(nullptr, false, 2, {}); }));
  EXPECT_TRUE(relay->OutputState());

  FDialogs->Yes = true;
  ASSERT_TRUE(frame->ExecuteScript(1)) << frame->ResultText().toStdString();
  EXPECT_TRUE(FDialogs->Questions.last().contains("1")) << FDialogs->Questions.last().toStdString();
  ASSERT_TRUE(Manager()->Run(QStringLiteral("read"), [&] { relay->getRequest(nullptr, false, 2, {}); }));
  EXPECT_FALSE(relay->OutputState()) << "script 1 switched the relay off";
  ASSERT_TRUE(frame->ExecuteScript(2));
  ASSERT_TRUE(Manager()->Run(QStringLiteral("read"), [&] { relay->getRequest(nullptr, false, 2, {}); }));
  EXPECT_TRUE(relay->OutputState());
}

TEST_F(ObjFramesTest, AScriptActionIsEditedThroughTheTargetChooser) {
  auto* frame = Open<TfrObjScriptTable>("0.0.10.0.103.255");
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->ReadScripts());
  ASSERT_TRUE(frame->SelectAction(1, 0));
  // The chooser opens on the current target's method; the user picks the clock's attribute 2 instead.
  QString preselected;
  TfmTreeDialog::SetAnswerHook([&](TfmTreeDialog& d) {
    preselected = d.Tree()->currentItem() ? d.Tree()->currentItem()->text(0) : QString();
    const auto items = d.Tree()->findItems(QStringLiteral("0.0.1.0.0.255"), Qt::MatchStartsWith | Qt::MatchRecursive);
    if (items.isEmpty()) return false;
    QTreeWidgetItem* clock = items.first();
    for (int i = 0; i < clock->childCount(); ++i)
      if (clock->child(i)->text(0) == "Attributes")
        for (int j = 0; j < clock->child(i)->childCount(); ++j)
          if (clock->child(i)->child(j)->text(0).startsWith("2 = ")) d.Tree()->setCurrentItem(clock->child(i)->child(j));
    return true;
  });
  ASSERT_TRUE(frame->ChooseTarget());
  EXPECT_EQ(preselected, "1 = 1") << "the disconnect control's method 1";
  EXPECT_EQ(frame->findChild<QComboBox*>("cbType")->currentText(), "Write");
  EXPECT_EQ(frame->findChild<QSpinBox*>("edIndex")->value(), 2);
  EXPECT_TRUE(frame->findChild<QLineEdit*>("beTarget")->text().startsWith("0.0.1.0.0.255"));

  // Added under a new identifier: the script appears with the action selected; a bad parameter is refused.
  frame->findChild<QSpinBox*>("edIdentifier")->setValue(9);
  frame->findChild<QComboBox*>("cbDataType")->setCurrentText("long_unsigned");
  frame->findChild<QLineEdit*>("edData")->setText("x");
  EXPECT_FALSE(frame->AddAction());
  EXPECT_EQ(frame->ScriptTree()->topLevelItemCount(), 2);
  frame->findChild<QLineEdit*>("edData")->setText("7");
  ASSERT_TRUE(frame->AddAction()) << frame->ResultText().toStdString();
  ASSERT_EQ(frame->ScriptTree()->topLevelItemCount(), 3);
  EXPECT_EQ(frame->SelectedScript(), 9);
  const QDomElement added = frame->Document().firstChildElement("s9").firstChildElement();
  EXPECT_EQ(added.tagName(), "o0000010000FF");
  EXPECT_EQ(added.attribute("ServiceId"), "1");
  EXPECT_EQ(added.attribute("Parameter"), "7");

  // The meter's table is read-only for this client: the write is refused and says so.
  EXPECT_FALSE(frame->WriteScripts());
  EXPECT_FALSE(frame->ResultText().isEmpty());
  // Deleting the only action removes the script.
  ASSERT_TRUE(frame->SelectAction(9, 0));
  ASSERT_TRUE(frame->DeleteAction());
  EXPECT_EQ(frame->ScriptTree()->topLevelItemCount(), 2);
}

TEST_F(ObjFramesTest, TheAssociationListsItsObjectsWithTheirRights) {
  auto* frame = Open<TfrObjAssociationLN>("0.0.40.0.0.255");
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->ReadObjectList()) << frame->ResultText().toStdString();
  QTableWidget* grid = frame->ObjectGrid();
  EXPECT_EQ(size_t(grid->rowCount()), Manager()->Session().Device().ObjectList().Count());
  auto rowOf = [&](const char* ln) {
    for (int r = 0; r < grid->rowCount(); ++r)
      if (At(grid, r, 1) == ln) return r;
    return -1;
  };
  const int clock = rowOf("0.0.1.0.0.255");
  ASSERT_GE(clock, 0);
  EXPECT_EQ(At(grid, clock, 0), "Clock (8)");
  // The manufacturer may set the time; the logical name is read-only.
  EXPECT_TRUE(At(grid, clock, 3).startsWith("1:R 2:RW 3:RW 4:R ")) << At(grid, clock, 3).toStdString();
  const int relay = rowOf("0.0.96.3.10.255");
  ASSERT_GE(relay, 0);
  EXPECT_EQ(At(grid, relay, 4), "1:X 2:X");
}

TEST_F(ObjFramesTest, OtherClassesOpenInTheGenericFrame) {
  for (const char* ln : {"0.0.1.0.0.255", "0.0.96.3.10.255", "1.0.1.8.0.255"}) {
    SCOPED_TRACE(ln);
    TfrObjData* frame = FWindow->SelectObject(QString::fromLatin1(ln));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->metaObject(), &TfrObjData::staticMetaObject);
    ASSERT_TRUE(frame->ReadAttribute(1)) << frame->ResultText().toStdString();
    EXPECT_FALSE(frame->Table()->item(frame->RowOf(1), 3)->text().isEmpty()) << "the logical name's bytes";
  }
}

TEST_F(ObjFramesTest, TheObjectListIsSavedAndOpenedAgain) {
  QTemporaryDir dir;
  const QString path = dir.filePath("objects.xml");
  const size_t count = Manager()->Session().AssociationObjects().size();
  ASSERT_TRUE(FWindow->SaveObjectList(path)) << FWindow->ResultText().toStdString();
  ASSERT_TRUE(FWindow->SelectObject(QStringLiteral("1.0.99.1.0.255")));
  ASSERT_TRUE(FWindow->OpenObjectList(path)) << FWindow->ResultText().toStdString();
  EXPECT_EQ(Manager()->Session().AssociationObjects().size(), count);
  // The frames of the replaced list are gone; the profile opens anew from the list read from the file.
  auto* frame = Open<TfrObjProfileGeneric>("1.0.99.1.0.255");
  ASSERT_TRUE(frame);
  frame->SetSelective(TfrObjProfileGeneric::TSelective::Entries, {}, {}, 1, 2);
  ASSERT_TRUE(frame->ReadBuffer()) << frame->ResultText().toStdString();
  EXPECT_EQ(At(frame->DataGrid(), 1, 1), Energy(1));

  // A file that holds no object list changes nothing.
  QFile bad(dir.filePath("bad.xml"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("<Main><public/></Main>");
  bad.close();
  EXPECT_FALSE(FWindow->OpenObjectList(bad.fileName()));
  EXPECT_TRUE(FWindow->ResultText().contains("No object list")) << FWindow->ResultText().toStdString();
  EXPECT_EQ(Manager()->Session().AssociationObjects().size(), count);
}
