// The interface and settings pages over small configuration elements: what the GSM page's own editors show and
// store, and the alarm filter's check list.

#include <QDomDocument>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include "GuiFixture.h"
#include "base/Xml.h"
#include "config/CommPages.h"
#include "description/Values.h"
#include "gui/config/CommPages.h"
#include "gui/config/GsmEditors.h"

namespace qorv::test {
namespace {

QDomElement Element(const QString& text) {
  static std::vector<QDomDocument> keep;
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(text));
  keep.push_back(doc);
  return doc.documentElement();
}

class CommPages : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    FCtx = Context();
  }
  std::unique_ptr<AppContext> FCtx;
};

// The GSM element as a read leaves it: the PPP setup's values and a diagnostic without cell information.
const char* const kGsm = R"x(<GSM Form="Gsm" en="GSM">
  <GSM_Module_PPP_Setup vxo="vxoGroup" en="PPP setup">
    <LcpOptions OBIS="0,0,25,3,0,255:44:3:array" obis="Protocol.x.A3" A="3" TYPE="array" vxo="custom" access="3" en="LCP options"
        Val="01020203110111021205DC020311091101090100">
      <Types en="Option types">
        <MaximumReceiveUnit ID="1" en="MaximumReceiveUnit"/>
        <MagicNumber ID="5" en="MagicNumber"/>
      </Types>
    </LcpOptions>
    <PppAuthentication OBIS="0,0,25,3,0,255:44:5:structure" obis="Protocol.x.A5" A="5" TYPE="structure" vxo="custom" secret="1"
        access="3" en="PPP authentication" Val="0202090475736572090270770A">
      <UserName en="User name"/>
      <Password en="Password"/>
    </PppAuthentication>
  </GSM_Module_PPP_Setup>
  <GSMModule_GSMDiagnostic vxo="vxoGroup" en="GSM diagnostic">
    <CellInfo OBIS="0,0,25,6,0,255:47:6:structure" obis="Protocol.x.A6" A="6" TYPE="structure" vxo="custom" access="1" en="Cell information">
      <CellId id="0" en="Cell ID"/>
    </CellInfo>
  </GSMModule_GSMDiagnostic>
</GSM>)x";

TEST_F(CommPages, GsmOptionsListedAndPppUserNameStoredAsItsCharacters) {
  // The stored password decodes to "pw" followed by a line feed; the structure is taken whole.
  QDomElement gsm = Element(QString::fromUtf8(kGsm).replace(QStringLiteral("70770A"), QStringLiteral("7077")));
  TfmtConfigGsm page;
  page.RefreshResults(gsm, gsm);
  page.show();
  QApplication::processEvents();

  auto* memo = page.findChild<QPlainTextEdit*>(QStringLiteral("meLcpOptions"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->toPlainText().toStdString(), "MaximumReceiveUnit=long-unsigned(1500)\nType(9)=octet-string(00)\n")
      << "the type's name from Types, else its number; the data's type name and its text";
  EXPECT_EQ(page.findChild<QGroupBox*>(QStringLiteral("gbCellInfo")), nullptr) << "no value, no editor";
  auto* ppp = page.findChild<QGroupBox*>(QStringLiteral("gbPppAuthentication"));
  ASSERT_NE(ppp, nullptr);
  EXPECT_FALSE(ppp->isHidden());
  auto* user = page.findChild<QLineEdit*>(QStringLiteral("leUserName"));
  auto* password = page.findChild<QLineEdit*>(QStringLiteral("lePassword"));
  ASSERT_TRUE(user && password);
  EXPECT_EQ(user->text(), QStringLiteral("user"));
  EXPECT_EQ(password->text(), QStringLiteral("pw"));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "a secret is never shown";

  user->setFocus();
  user->selectAll();
  QTest::keyClicks(user, QStringLiteral("abc"));
  ASSERT_TRUE(page.acApply->isEnabled());
  page.acApply->trigger();
  const QDomElement item = xml::Find(gsm, QStringLiteral("GSM_Module_PPP_Setup.PppAuthentication"), QStringLiteral("."));
  EXPECT_EQ(item.attribute(QStringLiteral("NewVal")), QStringLiteral("0202" "0903616263" "09027077"))
      << "the user name as the octets of its three characters, the password kept";
  const std::optional<TPppAuthentication> back = PppAuthenticationOf(item.attribute(QStringLiteral("NewVal")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->UserName, QStringLiteral("abc"));

  // A character the meter cannot store is refused at the editor and Apply is disabled. (Apply made the page's
  // editors anew.)
  user = page.findChild<QLineEdit*>(QStringLiteral("leUserName"));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->text(), QStringLiteral("abc")) << "the page shows the pending value";
  user->setFocus();
  user->end(false);
  // A character without a key of its own arrives as text, as from an input method.
  QTest::sendKeyEvent(QTest::Click, user, Qt::Key_unknown, QString(QChar(0x65E5)), Qt::NoModifier);
  QApplication::processEvents();
  EXPECT_FALSE(page.acApply->isEnabled());
  auto* reason = page.findChild<QLabel*>(QStringLiteral("rxoPppAuthentication"));
  ASSERT_NE(reason, nullptr);
  EXPECT_FALSE(reason->isHidden());
  EXPECT_EQ(item.attribute(QStringLiteral("NewVal")), QStringLiteral("0202" "0903616263" "09027077"));
}

TEST_F(CommPages, OptionListsAndMembersOfBadOrForeignValuesShowNothing) {
  const QDomElement item = Element(R"x(<LcpOptions><Types><A ID="1" en="A"/></Types></LcpOptions>)x");
  for (const char* stored : {"", "zz", "0101", "0102020311011101", "1205DC", "010102031101"})
    EXPECT_FALSE(OptionListText(item, QString::fromLatin1(stored))) << stored;
  // The quality of service: two structures of five numbers, in order.
  const std::optional<QStringList> qos =
      StructureMemberTexts(QStringLiteral("0202020511011102110311041105020511061107110811091100"));
  ASSERT_TRUE(qos);
  EXPECT_EQ(qos->join(QLatin1Char(',')), QStringLiteral("1,2,3,4,5,6,7,8,9,0"));
  EXPECT_FALSE(StructureMemberTexts(QStringLiteral("0201020102011100"))) << "deeper than the page shows";
}

TEST_F(CommPages, AlarmFilterBitsAreTheCheckList) {
  QDomElement settings = Element(R"x(<Settings Form="OtherSettings" en="Other settings">
    <Alarm_Push_Event_Filter_2 OBIS="0-0:97.98.131*255" A="2" uses="Protocol.x" access="3" raw="0680000009"
        Val="2147483657" en="Alarm push event filter 2">
      <items en="Events">
        <B0 bit="0" en="Clock invalid"/><B1 bit="1" en="Replace battery"/><B2 bit="2" en="Power up"/>
        <B3 bit="3" en="Power down"/><B8 bit="8" en="Program memory error"/>
      </items>
    </Alarm_Push_Event_Filter_2>
  </Settings>)x");
  QDomElement filter = settings.firstChildElement();
  struct Case {
    const char* stored;
    const char* checked;  // the entries checked, in list order
    const char* afterUncheckingFirst;
  } cases[] = {
      {"9", "10010", "8"},
      // Bit 31 is no entry of the list: it stays as the meter holds it.
      {"2147483657", "10010", "2147483656"},
      {"256", "00001", "257"},  // the first entry unchecked: a click checks it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    filter.setAttribute(QStringLiteral("Val"), QString::fromLatin1(c.stored));
    filter.removeAttribute(QStringLiteral("NewVal"));
    TfmtConfigOtherSettings page;
    page.RefreshResults(settings, settings);
    page.show();
    QApplication::processEvents();
    QListWidget* list = page.AlarmList();
    ASSERT_EQ(list->count(), 5);
    QString checked;
    for (int i = 0; i < list->count(); ++i) checked += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    EXPECT_EQ(checked, QString::fromLatin1(c.checked));
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("Power down"));
    EXPECT_FALSE(page.findChild<QGroupBox*>(QStringLiteral("gbAlarm_Push_Event_Filter_2"))->isHidden());
    EXPECT_TRUE(page.findChild<QLineEdit*>(QStringLiteral("vxoAlarm_Push_Event_Filter_2"))->isHidden());

    // A click on the first entry's box toggles it.
    const QRect r = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
    QApplication::processEvents();
    ASSERT_EQ(list->item(0)->checkState() == Qt::Checked, c.checked[0] == '0') << "the box was clicked";
    page.acApply->trigger();
    EXPECT_EQ(filter.attribute(QStringLiteral("NewVal")), QString::fromLatin1(c.afterUncheckingFirst));
  }
}

} // namespace
} // namespace qorv::test
