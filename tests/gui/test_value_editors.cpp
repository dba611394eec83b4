// The value editors, the node binder and the generic page editor, driven as a user would.

#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "GuiFixture.h"
#include "base/Xml.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/Registry.h"
#include "description/Values.h"
#include "gui/config/Binders.h"
#include "gui/config/PageItems.h"
#include "gui/config/ValueEditors.h"
#include "gui/config/XmlDialog.h"

namespace qorv::test {
namespace {

// Each parsed document is kept in a static vector for the rest of the run, so the returned
// element's document never goes away while a test still uses it. A parse failure fails the current
// test through EXPECT_TRUE, and the element returned is then null.
QDomElement Element(const QString& text) {
  static std::vector<QDomDocument> keep;
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(text));
  keep.push_back(doc);
  return doc.documentElement();
}

// Replaces the edit's text by typing, as a user does.
void Type(QLineEdit* edit, const QString& text) {
  // Focus is set so the key clicks reach the edit, and Ctrl+A followed by Delete empties it before
  // the first character is typed.
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  for (const QChar c : text) {
    // Only ASCII characters can be sent as key clicks through toLatin1; the "丁" of the
    // octet-string case is not one of them.
    if (c.unicode() < 128)
      QTest::keyClick(edit, c.toLatin1());
    else  // characters without a key of their own arrive as text, as from an input method
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

class ValueEditors : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The description singleton is created up front, and the language is fixed to "en", so
    // captions and reason texts can be compared with English strings.
    TDescription::Instance();
    SetCurrentLanguage(QStringLiteral("en"));
    FParent = std::make_unique<QWidget>();
  }
  void TearDown() override {
    // The parent, and with it every control the editors put under it, is deleted before the base
    // fixture tears down, the reverse of the order in SetUp.
    FParent.reset();
    GuiTest::TearDown();
  }
  // An editor for the element with its controls under FParent.
  TVxoObject* Editor(const QDomElement& e) {
    TVxoObject* o = NewVxoObject(VxoItemOf(e, 0), FParent.get(), {}, true);
    // Controls are created at once so that ValueObj and ReasonObj are set when a test reads them.
    o->CreateControls(FParent.get());
    return o;
  }
  std::unique_ptr<QWidget> FParent;
};

TEST_F(ValueEditors, TypedTextIsRefusedWithItsReasonOrGivesTheExactPendingValue) {
  // Each case holds the element, text the editor must refuse, a fragment of the reason it must
  // show, text it must accept, and the exact value that then becomes pending and is stored as
  // NewVal.
  struct Case {
    const char* xml;
    const char* bad;
    const char* reason;
    const char* good;
    const char* stored;
  };
  const Case cases[] = {
      {R"x(<a TYPE="uint16" Val="5" valid='{"min":1,"max":10}'/>)x", "11", "from 1 to 10", "7", "7"},
      {R"x(<a OBIS="1,0,12,7,0,255:1:2:double_long_unsigned" scale="0.001" Val="230000"/>)x", "-1", "from 0 to", "231.5", "231500"},
      {R"x(<a vxo="vxoHex" TYPE="uint8" Val="10"/>)x", "1FF", "from 0 to 255", "7F", "127"},
      {R"x(<a vxo="vxoVers" Val="0102"/>)x", "030", "even number", "0304", "0403"},
      {R"x(<a vxo="vxoString" OBIS="0,0,96,1,0,255:1:2:octet_string" Val="4142"/>)x", "丁", "cannot store", "CD", "4344"},
      {R"x(<a OBIS="0,0,20,0,0,255:19:6:octet-string" Val="00"/>)x", "0G", "hexadecimal", "1234", "1234"},
      {R"x(<a vxo="IP" TYPE="uint32" Val="3232235777"/>)x", "10.0.0.300", "0 to 255", "10.0.0.1", "167772161"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    QDomElement e = Element(QString::fromUtf8(c.xml));
    TVxoObject* o = Editor(e);
    auto* edit = qobject_cast<QLineEdit*>(o->ValueObj());
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(o->Pending());  // shown, not changed: nothing to store

    Type(edit, QString::fromUtf8(c.bad));
    EXPECT_FALSE(o->Valid());
    // While the text is invalid there is no pending value, Store fails, and the element gets no
    // NewVal attribute.
    EXPECT_FALSE(o->Pending());
    ASSERT_NE(o->ReasonObj(), nullptr);
    EXPECT_FALSE(o->ReasonObj()->isHidden());
    EXPECT_TRUE(o->ReasonObj()->text().contains(QString::fromUtf8(c.reason))) << o->ReasonObj()->text().toStdString();
    EXPECT_FALSE(o->Store());
    EXPECT_FALSE(e.hasAttribute(QStringLiteral("NewVal")));

    Type(edit, QString::fromUtf8(c.good));
    EXPECT_TRUE(o->Valid());
    EXPECT_TRUE(o->ReasonObj()->isHidden());
    EXPECT_EQ(o->Pending().value_or(QStringLiteral("<none>")), QString::fromUtf8(c.stored));
    EXPECT_TRUE(o->Store());
    EXPECT_EQ(e.attribute(QStringLiteral("NewVal")), QString::fromUtf8(c.stored));
  }
}

TEST_F(ValueEditors, ListsAndCheckBoxesChangeOnlyWhenTheUserChangesThem) {
  // The choices are the child elements, keyed by their TYPE attribute. Val 5 selects "9600", and
  // one Down key moves to the next child, so the pending value is that child's TYPE, "6", and not
  // its text.
  QDomElement list = Element(R"x(<a OBIS="0,0,20,0,0,255:19:3:enum" Val="5"><b TYPE="0" en="300"/><c TYPE="5" en="9600"/><d TYPE="6" en="19200"/></a>)x");
  TVxoObject* combo = Editor(list);
  auto* box = qobject_cast<QComboBox*>(combo->ValueObj());
  ASSERT_NE(box, nullptr);
  // The list is not editable, so only its choices can become values.
  EXPECT_FALSE(box->isEditable());
  EXPECT_EQ(box->currentText(), QStringLiteral("9600"));
  EXPECT_FALSE(combo->Pending());
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(combo->Pending().value_or(QString()), QStringLiteral("6"));

  // A boolean is shown as a check box captioned by its en text, and a click turns the stored
  // "False" into a pending "True".
  QDomElement flag = Element(R"x(<a OBIS="0,0,96,52,0,255:1:2:boolean" Val="False" en="Locked"/>)x");
  TVxoObject* check = Editor(flag);
  auto* cb = qobject_cast<QCheckBox*>(check->ValueObj());
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->text(), QStringLiteral("Locked"));
  EXPECT_FALSE(check->Pending());
  QTest::mouseClick(cb, Qt::LeftButton);
  EXPECT_EQ(check->Pending().value_or(QString()), QStringLiteral("True"));
  // Loading again forgets the edit.
  check->Load();
  EXPECT_FALSE(check->Pending());
}

TEST_F(ValueEditors, SecretsAreMaskedAndReadOnlyAccessDisables) {
  TVxoObject* secret = Editor(Element(R"x(<a OBIS="0,0,40,0,2,255:15:7:octet-string(16)" secret="1" Val="31323334"/>)x"));
  auto* edit = qobject_cast<QLineEdit*>(secret->ValueObj());
  ASSERT_NE(edit, nullptr);
  // secret="1" masks the text with password echo, and access="1" gives a disabled control.
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  TVxoObject* readOnly = Editor(Element(R"x(<a TYPE="uint8" access="1" Val="3"/>)x"));
  EXPECT_FALSE(readOnly->ValueObj()->isEnabled());
}

TEST_F(ValueEditors, ComponentBuildsGroupsBindsPageControlsAndStoresValidChanges) {
  // The page has a group with two values, and an element with only an OBIS address. The container
  // already holds a line edit named "vxoPort", which must be reused for Port instead of a new
  // control.
  QDomElement page = Element(R"x(<p>
      <Net vxo="vxoGroup" en="Network">
        <Port TYPE="uint16" Val="4059" en="Port"/>
        <Ip vxo="IP" TYPE="uint32" Val="3232235777" en="Address"/>
      </Net>
      <Hidden OBIS="0,0,1,0,0,255:8:3:long"/>
    </p>)x");
  QWidget container;
  auto* own = new QLineEdit(&container);
  own->setObjectName(QStringLiteral("vxoPort"));
  TVxo vxo;
  vxo.SetVxoControl(&container);
  int modified = 0;
  QObject::connect(&vxo, &TVxo::Modified, [&] { ++modified; });
  // NewObject builds the editors for the whole page under the container. The group becomes a
  // QGroupBox named "cxo" plus its tag, and each editor is looked up by "vxo" plus its tag.
  vxo.NewObject(page);
  EXPECT_NE(container.findChild<QGroupBox*>(QStringLiteral("cxoNet")), nullptr);
  ASSERT_NE(vxo.Editor(QStringLiteral("vxoPort")), nullptr);
  EXPECT_EQ(vxo.Editor(QStringLiteral("vxoPort"))->ValueObj(), own);  // the page's own control is bound
  EXPECT_EQ(own->text(), QStringLiteral("4059"));
  EXPECT_EQ(vxo.Editor(QStringLiteral("vxoHidden")), nullptr);    // an address without access: no editor

  auto* ip = qobject_cast<QLineEdit*>(vxo.Editor(QStringLiteral("vxoIp"))->ValueObj());
  ASSERT_NE(ip, nullptr);
  // The stored 3232235777 is shown in dotted form as 192.168.1.1.
  EXPECT_EQ(ip->text(), QStringLiteral("192.168.1.1"));
  Type(ip, QStringLiteral("192.168.1.999"));
  EXPECT_FALSE(vxo.Valid());
  QDomElement ipNode = xml::Find(page, QStringLiteral("Net.Ip"));
  EXPECT_FALSE(ipNode.hasAttribute(QStringLiteral("NewVal")));
  Type(ip, QStringLiteral("192.168.1.2"));
  EXPECT_TRUE(vxo.Valid());
  EXPECT_EQ(ipNode.attribute(QStringLiteral("NewVal")), QStringLiteral("3232235778"));
  EXPECT_GT(modified, 0);
}

TEST_F(ValueEditors, BinderPutsValuesIntoControls) {
  // The combo gets one item per child. x at index 0 does not match Val 2, and y carries ID 2, so
  // row 1 is current.
  QDomElement e = Element(R"x(<a Val="2" en="Speed"><x en="Slow"/><y en="Fast" ID="2"/><z en="Other"/></a>)x");
  QComboBox combo;
  QLabel caption;
  TxObject(e).InitControl(&combo, &caption);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentIndex(), 1);  // the first child whose ID (or index) is 2
  EXPECT_EQ(caption.text(), QStringLiteral("Speed"));
  // InitControl shows the value set by SetNewValue. "9" matches no child, so the combo has no
  // current item, and a null caption label is accepted.
  SetNewValue(e, QStringLiteral("9"));
  TxObject(e).InitControl(&combo, nullptr);
  EXPECT_EQ(combo.currentIndex(), -1);

  // TextSize sets the maximum length and secret sets the password echo. WriteIfChange disables the
  // edit while no change is pending.
  QDomElement text = Element(R"x(<a Val="abc" TextSize="16" secret="1" WriteIfChange="1"/>)x");
  QLineEdit edit;
  TxObject(text).InitControl(&edit);
  EXPECT_EQ(edit.maxLength(), 16);
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  EXPECT_FALSE(edit.isEnabled());  // writable only with a pending change
  QDomElement plain = Element(R"x(<a Val="x"/>)x");
  // The same edit is bound again, to an element without those attributes. InitControl resets the
  // maximum length to 32767, the QLineEdit default, and enables the edit again.
  TxObject(plain).InitControl(&edit);
  EXPECT_EQ(edit.maxLength(), 32767);
  EXPECT_TRUE(edit.isEnabled());

  QCheckBox box;
  // Val "True" checks the box, and en gives its text.
  TxObject(Element(R"x(<a Val="True" en="On"/>)x")).InitControl(&box);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(box.text(), QStringLiteral("On"));
}

TEST_F(ValueEditors, XmlDialogReturnsThePickedElement) {
  // The tree shows the root as its single top-level item, with each element's en text. Picking the
  // item for c makes Selected return that element.
  QDomElement root = Element(R"x(<r en="Root"><a en="First"/><b en="Second"><c en="Third"/></b></r>)x");
  TfmXMLDialog dialog(QStringLiteral("Pick"), root);
  QTreeWidget* tree = dialog.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* second = tree->topLevelItem(0)->child(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text(0), QStringLiteral("Second"));
  tree->setCurrentItem(second->child(0));
  EXPECT_EQ(dialog.Selected().tagName(), QStringLiteral("c"));
}

// The optical port page of the configuration as assembled from the description, with values as read.
QDomDocument OpticalPort(QDomElement& page) {
  // The document is returned so that the page element, passed back through the reference, keeps
  // its document alive. The five Val attributes set below stand for values read from the meter.
  QDomDocument doc = TDescription::Instance().GetConfig(QStringLiteral("Dlms"), QStringLiteral("ALL;VuX;"), QStringLiteral("0300"),
                                                        QStringLiteral("ALL;"), QStringLiteral("Config"));
  page = xml::Find(doc.documentElement(), QStringLiteral("Config.Interface.OpticalPort"));
  for (auto [name, value] : {std::pair{"DefaultBaud", "5"}, {"InactivityTimeOut", "120"}, {"LockingMark", "False"},
                             {"DeviceAddr", "3132"}, {"LockingTimeOut", "3600"}}) {
    QDomElement e = xml::Child(page, QString::fromLatin1(name));
    e.setAttribute(QStringLiteral("Val"), QString::fromLatin1(value));
  }
  return doc;
}

TEST_F(ValueEditors, PageEditorShowsEveryItemAndHandsBackWhatTheUserChanged) {
  QDomElement page;
  QDomDocument doc = OpticalPort(page);
  ASSERT_FALSE(page.isNull());
  TfrPageItems frame(page);
  int changes = 0;
  QObject::connect(&frame, &TfrPageItems::Changed, [&] { ++changes; });
  const QStringList paths = frame.ItemPaths();
  for (const char* p : {"DefaultBaud", "PropBaud", "DeviceAddr", "InactivityTimeOut", "LockingTimeOut", "LockingMark"})
    EXPECT_TRUE(paths.contains(QString::fromLatin1(p))) << p;
  EXPECT_FALSE(paths.contains(QStringLiteral("DefaultBaud.B300")));  // choices are not items
  // Worked example: DefaultBaud's Val 5 is shown as its choice text, "9600". A page just loaded
  // has no pending values.
  EXPECT_EQ(frame.ReadText(QStringLiteral("DefaultBaud")), QStringLiteral("9600"));
  EXPECT_TRUE(frame.PendingValues().empty());

  auto edit = [&](const char* path) { return qobject_cast<QLineEdit*>(frame.Editor(QString::fromLatin1(path))->ValueObj()); };
  // 70000 is above 65535, the largest long_unsigned, so the page turns invalid and nothing becomes
  // pending.
  Type(edit("InactivityTimeOut"), QStringLiteral("70000"));  // long_unsigned
  EXPECT_FALSE(frame.Valid());
  EXPECT_TRUE(frame.PendingValues().empty());
  Type(edit("InactivityTimeOut"), QStringLiteral("300"));
  Type(edit("LockingTimeOut"), QStringLiteral("3600"));  // the value as read: no change
  EXPECT_TRUE(frame.Valid());
  // Pending values are only collected from the editors: the tree gets no NewVal until
  // ApplyPending, which returns 2, the count collected here. IsRowChanged stays false for the row
  // typed back to its read value.
  const std::vector<TPendingValue> pending = frame.PendingValues();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].Path, QStringLiteral("InactivityTimeOut"));
  EXPECT_EQ(pending[0].Value, QStringLiteral("300"));
  EXPECT_TRUE(frame.IsRowChanged(QStringLiteral("InactivityTimeOut")));
  EXPECT_FALSE(frame.IsRowChanged(QStringLiteral("LockingTimeOut")));
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(xml::Child(page, QStringLiteral("InactivityTimeOut")).hasAttribute(QStringLiteral("NewVal")));

  // A second page showing the same attribute follows when the first applies.
  QDomElement other;
  QDomDocument otherDoc = OpticalPort(other);
  TfrPageItems second(other);
  // Once ApplyPending has written NewVal, the editor on the second page, built on a separate
  // document, also shows 300, and nothing stays pending.
  EXPECT_EQ(frame.ApplyPending(), 2);
  EXPECT_EQ(xml::Child(page, QStringLiteral("InactivityTimeOut")).attribute(QStringLiteral("NewVal")), QStringLiteral("300"));
  EXPECT_FALSE(xml::Child(page, QStringLiteral("LockingTimeOut")).hasAttribute(QStringLiteral("NewVal")));
  EXPECT_EQ(edit("InactivityTimeOut")->text(), QStringLiteral("300"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(second.Editor(QStringLiteral("InactivityTimeOut"))->ValueObj())->text(), QStringLiteral("300"));
  EXPECT_TRUE(frame.PendingValues().empty());

  // Selection goes into the tree; new values as read replace what was shown.
  frame.Selector(QStringLiteral("DefaultBaud"))->setChecked(false);
  // Clearing a row's selector is written into the tree as state index 1 of its element.
  EXPECT_EQ(StateIndex(xml::Child(page, QStringLiteral("DefaultBaud"))), 1);
  // Refresh takes path and value pairs as newly read, so 6 now reads as "19200".
  frame.Refresh({{QStringLiteral("DefaultBaud"), QStringLiteral("6")}});
  EXPECT_EQ(frame.ReadText(QStringLiteral("DefaultBaud")), QStringLiteral("19200"));
}

TEST_F(ValueEditors, PageEditorMasksSecretValues) {
  // In the page editor a secret value reads as asterisks, and its editor uses password echo.
  QDomElement page = Element(R"x(<Identification><UserPass OBIS="0,0,40,0,2,255:15:7:octet-string(16)" secret="1" Val="31323334" en="User password"/></Identification>)x");
  TfrPageItems frame(page);
  EXPECT_EQ(frame.ReadText(QStringLiteral("UserPass")), QStringLiteral("********"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(frame.Editor(QStringLiteral("UserPass"))->ValueObj())->echoMode(), QLineEdit::Password);
}

} // namespace
} // namespace qorv::test
