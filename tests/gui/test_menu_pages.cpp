// The display menu pages against the simulator: a menu rearranged, extended, locked, given a format and a new
// name is written and read back with exactly those changes (an entry whose object the tree does not offer keeps
// its own address); a display format changed on the formats grid likewise; a time-out or scaler that cannot be
// written is refused at its editor and nothing is sent.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "base/Xml.h"
#include "config/MenuConfig.h"
#include "description/Values.h"
#include "e2e/SimProcess.h"
#include "gui/config/ConfigWindows.h"
#include "gui/config/MenuPages.h"
#include "gui/config/MeterConfig.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "session/ConnectionSettings.h"
#include "shell/PropertyStore.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class MenuPagesTest : public GuiTest {
protected:
  // Hooks and silent dialogs are installed before the main window is built and started, so they
  // are in place for whatever start-up and connecting ask; an ASSERT failing here stops the
  // set-up, and the test body does not run.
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
    // Each text the config window prompts with is recorded in FShown and answered true, so every
    // prompt is accepted without a dialog.
    TfmxtMeterConfig_v3::SetPrompt([this](QWidget*, const QString& text, bool) {
      FShown << text;
      return true;
    });
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterSessionWindows(*FMain);
    RegisterConfigWindows(*FMain);
    // On failure, the errors gathered by the fixture's prompt are joined into the message.
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
    TConnectionSettings s;
    s.Host = "127.0.0.1";
    s.TcpPort = uint16_t(FSim.Port());
    s.ClientAddress = 1;  // the simulator's writing client
    s.Security = TConnectionSettings::TSecurity::Low;
    // Low security with this password is the login the connection uses.
    s.Password = "ABC";
    QString error;
    ASSERT_TRUE(SessionManager(*FMain)->Connect(s, &error)) << error.toStdString();
  }
  // The prompt hook is cleared before the main window goes; the silent dialogs stay set until
  // after it is destroyed, so anything its destruction reports still reaches them.
  void TearDown() override {
    TfmxtMeterConfig_v3::SetPrompt(nullptr);
    FMain.reset();
    TfmDlmsManager::SetDialogs(nullptr);
    GuiTest::TearDown();
  }
  // Each call builds a fresh config window on the connected session and shows it before reading;
  // EXPECT rather than ASSERT returns the window even when the read fails, with its message in the
  // failure.
  std::unique_ptr<TfmxtMeterConfig_v3> Read(const QStringList& paths) {
    auto w = std::make_unique<TfmxtMeterConfig_v3>(*FCtx, SessionManager(*FMain));
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->ReadFromMeter(paths)) << w->Message().toStdString();
    return w;
  }
  template <class Page>
  static Page* Open(TfmxtMeterConfig_v3& w, const QString& path) {
    if (!w.SelectPath(path)) return nullptr;
    QApplication::processEvents();
    return qobject_cast<Page*>(w.CurrentPage());
  }
  // Every value below a path (element path -> Val), and the elements holding a pending value.
  static QMap<QString, QString> Values(TfmxtMeterConfig_v3& w, const QString& path) {
    QMap<QString, QString> out;
    // Keys join tag names with "." below the path, e.g. kMenu0 + ".A2"; the std::function lets the
    // lambda call itself. QMap::insert replaces, so of two same-named siblings only the later
    // value is kept.
    std::function<void(const QDomElement&, const QString&)> walk = [&](const QDomElement& e, const QString& at) {
      for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString p = at + "." + c.tagName();
        if (c.hasAttribute("Val")) out.insert(p, c.attribute("Val"));
        walk(c, p);
      }
    };
    const QDomElement root = xml::Find(w.Engine().Configuration(), path, ".");
    // The element at the path itself can hold the value, as "Config.Formats" does for the whole
    // format list.
    if (root.hasAttribute("Val")) out.insert(path, root.attribute("Val"));
    walk(root, path);
    return out;
  }
  // Only elements that carry Val are checked for NewVal; the list comes out in QMap key order,
  // which is why the expected pending keys are sorted (A2, A3, A6).
  static QStringList Pending(TfmxtMeterConfig_v3& w, const QString& path) {
    QStringList out;
    const QMap<QString, QString> all = Values(w, path);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
      if (xml::Find(w.Engine().Configuration(), it.key(), ".").hasAttribute("NewVal")) out << it.key();
    return out;
  }
  // Clearing and then typing key by key lets the editor handle the text as it does a user's input;
  // processing events lets handlers reacting to the change run before the caller checks.
  static void Type(QLineEdit* e, const QString& text) {
    e->clear();
    QTest::keyClicks(e, text);
    QApplication::processEvents();
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  // Prompt texts seen through the hook.
  QStringList FShown;
  // Declared before FMain, so it is destroyed after it; FMain holds a reference to this context.
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

const QString kMenus = "Config.MenuManager.MenuList";
// The first menu, "Config.MenuManager.MenuList.ml0000800000FF".
const QString kMenu0 = kMenus + ".ml0000800000FF";

} // namespace

TEST_F(MenuPagesTest, MenuEditIsWrittenAndReadBackWithEntriesKeepingTheirAddresses) {
  auto w = Read({"Config.MenuManager"});
  const QMap<QString, QString> before = Values(*w, kMenus);
  // Entries are parsed from the menu's A2 value; nullopt means it did not parse, and the raw value
  // is printed.
  const auto read = MenuEntriesOf(before.value(kMenu0 + ".A2"));
  ASSERT_TRUE(read.has_value()) << before.value(kMenu0 + ".A2").toStdString();
  ASSERT_EQ(read->size(), 5);
  ASSERT_EQ(read->back().Ln, "0000010000FF") << "the simulator's menu shows the clock last";

  auto* page = Open<TfmtMenuManagerTab2>(*w, "Config.MenuManager");
  ASSERT_NE(page, nullptr) << "the MenuManagerTab form selects the menu page";
  ASSERT_EQ(page->Tabs()->count(), 11);
  EXPECT_EQ(page->Tabs()->tabText(0), "AUTO") << "a tab shows its menu's name";
  TfrMenuTab2* frame = page->Frame("ml0000800000FF");
  ASSERT_NE(frame, nullptr);
  QTreeWidget* shown = frame->frTreeRight->tvXML;
  ASSERT_EQ(shown->topLevelItemCount(), 5);
  EXPECT_TRUE(shown->topLevelItem(0)->text(0).startsWith("(1.8.0) ")) << shown->topLevelItem(0)->text(0).toStdString();
  // The clock is no displayable value of the tree: shown by its address, and kept.
  EXPECT_EQ(shown->topLevelItem(4)->text(0).left(22), "(0-0:1.0.0*255)[2] Unk");
  EXPECT_EQ(frame->leScrollTimeout->text(), "10");

  // Refused at its editor: nothing becomes pending, nothing can be written.
  for (const char* bad : {"300", "-1", "x"}) {
    Type(frame->leScrollTimeout, bad);
    EXPECT_TRUE(frame->leScrollTimeout->property("refused").toBool()) << bad;
    EXPECT_FALSE(page->acApply->isEnabled()) << bad;
    EXPECT_FALSE(page->findChild<QLabel*>("laError")->text().isEmpty()) << bad;
    page->Apply();
    EXPECT_TRUE(Pending(*w, kMenus).isEmpty()) << bad;
    EXPECT_FALSE(w->acWriteConfig->isEnabled()) << bad;
  }
  Type(frame->edName, "ELEVENCHARS");  // the editor takes ten
  EXPECT_EQ(frame->edName->text(), "ELEVENCHAR");
  Type(frame->leScrollTimeout, "10");
  EXPECT_FALSE(frame->leScrollTimeout->property("refused").toBool());

  // What a user does: the clock goes first, a filtered register is added with format 2, the second entry is
  // locked, and the menu gets a new name.
  // The clock's entry goes first (what a drop on the first entry does).
  frame->MoveEntry(4, 0);
  ASSERT_EQ(frame->Entries().Items.front().Ln, "0000010000FF") << "the entry moved";
  EXPECT_EQ(shown->topLevelItem(0)->text(0).left(22), "(0-0:1.0.0*255)[2] Unk");
  ASSERT_TRUE(frame->frFilters->SetChecked("Register", true));
  ASSERT_TRUE(frame->frFilters->SetChecked("D8", true));
  QTreeWidget* available = frame->frTreeList->tvXML;
  ASSERT_GT(available->topLevelItemCount(), 0);
  int pick = -1;
  // The pick < 0 condition stops the search at the first matching entry.
  for (int i = 0; i < available->topLevelItemCount() && pick < 0; ++i)
    if (available->topLevelItem(i)->text(0).startsWith("(3.8.0)")) pick = i;
  ASSERT_GE(pick, 0) << "reactive energy import is offered under Register + Time integral 1";
  frame->frTreeList->SetSelectedIndex(pick);
  EXPECT_TRUE(frame->frTreeList->SelectedNode().tagName().contains("_Register_2_D8_"));
  frame->acAdd->trigger();
  ASSERT_EQ(shown->topLevelItemCount(), 6);
  // Index 5 is the entry just added; its third format action is expected to come back as FormatId
  // 2.
  frame->PreparePopup(5);
  ASSERT_GE(frame->FormatItems().size(), 3);
  frame->FormatItems()[2]->trigger();
  // Preparing the popup on entry 1 makes the lock act on it; the read-back expects A3 to be "2".
  frame->PreparePopup(1);
  frame->acLock->trigger();
  Type(frame->edName, "MAIN");
  QApplication::processEvents();
  EXPECT_EQ(page->Tabs()->tabText(0), "MAIN");

  ASSERT_TRUE(page->acApply->isEnabled()) << page->findChild<QLabel*>("laError")->text().toStdString();
  page->acApply->trigger();
  QApplication::processEvents();
  // Exactly the entries, the lock and the name are pending: reordering, adding and formatting all
  // land in A2.
  EXPECT_EQ(Pending(*w, kMenus), (QStringList{kMenu0 + ".A2", kMenu0 + ".A3", kMenu0 + ".A6"}));
  ASSERT_TRUE(w->acWriteConfig->isEnabled());
  w->acWriteConfig->trigger();
  ASSERT_TRUE(w->Message().startsWith("Written")) << w->Message().toStdString() << " / "
                                                  << FDialogs->Errors.join("; ").toStdString();

  auto back = Read({"Config.MenuManager"});
  const QMap<QString, QString> now = Values(*back, kMenus);
  // Expected list: the read entries with the clock moved from index 4 to 0 and the new register
  // appended; only Ln and FormatId are compared, so the added entry's other fields need no values.
  QList<TObjectParams> expected = *read;
  expected.move(4, 0);
  TObjectParams added;
  added.Ln = "0100030800FF";
  added.FormatId = 2;
  expected << added;
  const auto entries = MenuEntriesOf(now.value(kMenu0 + ".A2"));
  ASSERT_TRUE(entries.has_value());
  QStringList lns, wantLns;
  for (const auto& e : *entries) lns << e.Ln + "/" + QString::number(e.FormatId);
  for (const auto& e : expected) wantLns << e.Ln + "/" + QString::number(e.FormatId);
  EXPECT_EQ(lns, wantLns) << "the clock entry kept its own address";
  EXPECT_EQ(now.value(kMenu0 + ".A3"), "2") << "entry 1 locked";
  EXPECT_EQ(MenuNameOf(now.value(kMenu0 + ".A6")), "MAIN");
  // Replacing the three changed values in the earlier map and comparing whole maps shows that no
  // other value under the menu list changed.
  QMap<QString, QString> unchanged = before;
  for (const char* a : {".A2", ".A3", ".A6"}) unchanged[kMenu0 + a] = now.value(kMenu0 + a);
  EXPECT_EQ(now, unchanged) << "nothing else changed on the meter";

  // The panes' widths are kept for the next menu page.
  // (the write made the window's pages anew)
  auto* shownPage = Open<TfmtMenuManagerTab2>(*w, "Config.MenuManager");
  ASSERT_NE(shownPage, nullptr);
  // The first size of the frame's splitter is the filters pane's width.
  const int filters = shownPage->Frame("ml0000800000FF")->findChild<QSplitter*>("spMenu")->sizes().front();
  // Destroying the window is what stores the width; loadInt's -1 default makes a missing key fail
  // the comparison.
  w.reset();
  ASSERT_TRUE(FCtx->Properties);
  EXPECT_EQ(FCtx->Properties->loadInt("TfrMenuTab2\\frFilters", "Width", -1), filters);
}

TEST_F(MenuPagesTest, FormatChangeIsWrittenAndABadScalerIsRefused) {
  auto w = Read({"Config.Formats"});
  // The whole format list is one value held by the "Config.Formats" element itself.
  const QString stored = Values(*w, "Config.Formats").value("Config.Formats");
  const auto read = DisplayFormatsOf(stored);
  ASSERT_TRUE(read.has_value()) << stored.toStdString();
  ASSERT_EQ(read->size(), 4);
  auto* page = Open<TfmtFormats>(*w, "Config.Formats");
  ASSERT_NE(page, nullptr) << "the Formats form selects the formats page";
  QTableWidget* grid = page->Grid();
  ASSERT_EQ(grid->rowCount(), 4);
  // 0x0062 reads as 6 integer and 2 fraction digits.
  EXPECT_EQ(grid->item(1, TfmtFormats::cFormat1)->text(), "6");
  EXPECT_EQ(grid->item(1, TfmtFormats::cFormat2)->text(), "2");

  for (const char* bad : {"200", "-129", "1e3"}) {
    grid->item(2, TfmtFormats::cScaler)->setText(bad);
    QApplication::processEvents();
    // Qt::UserRole true on the cell marks it refused.
    EXPECT_TRUE(grid->item(2, TfmtFormats::cScaler)->data(Qt::UserRole).toBool()) << bad;
    EXPECT_FALSE(page->acApply->isEnabled()) << bad;
    page->Apply();
    // Apply on a refused grid leaves nothing pending.
    EXPECT_TRUE(Pending(*w, "Config.Formats").isEmpty()) << bad;
    EXPECT_FALSE(w->acWriteConfig->isEnabled()) << bad;
  }
  grid->item(2, TfmtFormats::cScaler)->setText("-2");
  grid->item(1, TfmtFormats::cFormat2)->setText("3");
  page->Pick(1, TfmtFormats::cAlign, 1);  // to right side with 0 in front
  QApplication::processEvents();
  ASSERT_TRUE(page->acApply->isEnabled()) << page->findChild<QLabel*>("laError")->text().toStdString();
  page->acApply->trigger();
  QApplication::processEvents();
  // The formats are one value, so a change to any row makes only "Config.Formats" pending.
  EXPECT_EQ(Pending(*w, "Config.Formats"), QStringList{"Config.Formats"});
  w->acWriteConfig->trigger();
  ASSERT_TRUE(w->Message().startsWith("Written")) << w->Message().toStdString();

  auto back = Read({"Config.Formats"});
  // Expected after read-back: row 1's fraction digits and alignment, and row 2's scaler, changed;
  // all other fields as first read.
  QList<TDisplayFormat> expected = *read;
  expected[1].Fraction = 3;
  expected[1].Align = 1;
  expected[2].Scaler = -2;
  EXPECT_EQ(DisplayFormatsOf(Values(*back, "Config.Formats").value("Config.Formats")), std::optional(expected));
}

// The menu manager's page lists its menus by logical name, with the description's caption; a value that is no
// list of logical names shows nothing.
class MenuManagerPage : public GuiTest {};

TEST_F(MenuManagerPage, ListsTheMenusOfItsValue) {
  QDomDocument doc;
  doc.setContent(QStringLiteral("<Menu OBIS=\"0,0,129,0,0,255:9006:2:array\" access=\"3\" "
                                "Val=\"010209060000800000FF09060000800100FF\"/>"));
  TfmtMenuManager page;
  // The same element is passed as both arguments; the list is built from its Val.
  page.RefreshResults(doc.documentElement(), doc.documentElement());
  auto* list = page.findChild<QTreeWidget*>("tvMenus");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // Each item's text begins with the logical name in dotted form.
  EXPECT_TRUE(list->topLevelItem(0)->text(0).startsWith("0.0.128.0.0.255")) << list->topLevelItem(0)->text(0).toStdString();
  EXPECT_TRUE(list->topLevelItem(1)->text(0).startsWith("0.0.128.1.0.255"));
  doc.documentElement().setAttribute("Val", "0102090300000011");
  // Refreshing with a Val that holds no logical names empties the list rather than keeping the
  // earlier items.
  page.RefreshResults(doc.documentElement(), doc.documentElement());
  EXPECT_EQ(list->topLevelItemCount(), 0);
}
