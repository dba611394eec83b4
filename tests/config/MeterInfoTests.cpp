// The information pages' content: identification texts as read (protocol version, checksum, decoded
// strings, hidden parts), the state tree's lines by item kind and their nesting, the commands a meter
// offers, and the computer's memory from /proc/meminfo.

#include <gtest/gtest.h>

#include <QDomDocument>

#include "base/Xml.h"
#include "config/MeterInfo.h"

using namespace qorv;

namespace {

// EXPECT rather than ASSERT reports the text that failed to parse and still returns the document.
QDomDocument Doc(const char* xml) {
  QDomDocument d;
  EXPECT_TRUE(d.setContent(QByteArray(xml))) << xml;
  return d;
}

// A MeterState as a read leaves it: addressed items with their values.
const char* const kState = R"(<MeterState en="Meter state">
  <Temperature OBIS="0,0,96,9,0,255:3:2" en="Temperature" Val="23.1" ValUnit="°C"/>
  <BaterVolt OBIS="0,0,96,6,3,255:3:2" en="Battery" ValUnit="V"/>
  <AlarmRegister1 OBIS="0-0:97.98.0*255" A="2" en="Alarm register 1" Val="8193" access="3">
    <A1 A="1" en="Logical name"/>
    <collection en="Alarm bits">
      <B0 bit="0" en="Clock invalid"/>
      <B1 bit="1" en="Replace battery"/>
      <B13 bit="13" en="Fraud attempt"/>
      <Bx en="Without a bit"/>
      <B70 bit="70" en="Beyond the value"/>
    </collection>
    <Clear en="Clear"/>
    <ClearConfirm en="Clear the alarm register?"/>
  </AlarmRegister1>
  <AlarmRegister2 OBIS="0-0:97.98.1*255" A="2" en="Alarm register 2" Val="4294967296">
    <collection><Bx en="Bit 32"/><B0 bit="0" en="Bit 0"/></collection>
  </AlarmRegister2>
  <Mode OBIS="0,0,96,1,1,255:1:2" TYPE="LIST" en="Mode" Val="2"><M0 en="Off"/><M1 en="Auto"/><M2 en="Manual"/></Mode>
  <Address OBIS="0,0,25,1,0,255:42:3" TYPE="IP" en="IP address" Val="167772161"/>
  <Name OBIS="0,0,96,1,2,255:1:2" TYPE="string" en="Name" Val="41424300"/>
  <Cell OBIS="0,0,25,6,0,255:47:6" TYPE="custom" en="Cell" Val="020312000A1200141100">
    <Id id="0" en="Cell id"/><Code id="1" en="Area code"/><Hidden id="-1" en="Hidden"/>
  </Cell>
  <Setup OBIS="0,0,25,9,0,255:40:2" cdt="push" en="Push setup"><Dest en="Destination" Val="10"/><Way en="Method" Val="1"/></Setup>
  <Modem TYPE="GR" en="Modem">
    <Signal OBIS="0,0,25,6,0,255:47:4" en="Signal" Val="17"/>
    <Link TYPE="GR" en="Link"><State OBIS="0,0,25,6,0,255:47:2" en="State" Val="1"/></Link>
  </Modem>
  <Ignored en="No address and no group"/>
  <cMagnet OBIS="0,0,128,0,1,255:1:2:unsigned" en="Magnetic field sensor" Val="0"/>
</MeterState>)";

} // namespace

TEST(MeterInfo, IdentificationTextsAsThePageShowsThem) {
  const struct {
    const char* value;
    const char* shown;
  } protocols[] = {{"769", "3.01"}, {"768", "3.00"}, {"1", "0.01"}, {"65535", "257.55"}, {"65536", ""}, {"x", ""}, {"", ""}};
  // The value is read as a 16-bit number, shown as high byte plus low byte over 100: 769 = 3·256 +
  // 1 gives 3.01, and 65535 gives 255 + 2.55 = 257.55. 65536 no longer fits, so nothing is shown.
  for (const auto& c : protocols) EXPECT_EQ(ProtocolVersionText(c.value), QString::fromUtf8(c.shown)) << c.value;

  const struct {
    const char* value;
    const char* shown;
  } sums[] = {{"3735928559", "DEADBEEF"}, {"12345678", "12345678"}, {"5A3C", "5A3C"},
              {"4294967296", "42949672"}, {"ABCDEF0123", "ABCDEF01"}};
  // 3735928559 fits in 32 bits and is shown as hex DEADBEEF. 4294967296 = 2^32 does not fit, so it
  // is cut to its first eight characters, as is the ten-character hex text.
  for (const auto& c : sums) EXPECT_EQ(SoftChecksumText(c.value), QString::fromUtf8(c.shown)) << c.value;

  EXPECT_EQ(HexToChars("454D20352E312E32"), "EM 5.1.2");
  EXPECT_EQ(HexToChars("4142000043"), "AB") << "cut at the first zero byte";
  EXPECT_EQ(HexToChars("CFF0E8E1EEF0"), QString::fromUtf8("Прибор")) << "Windows-1251 characters";
  EXPECT_EQ(HexToChars("VuX 1"), "VuX 1") << "text that is not hex stays";

  const QDomDocument full = Doc(R"(<MeterInfo en="Meter's info">
    <Protocol OBIS="0,0,96,1,129,1:1:2:U32" Val="769"/>
    <SoftInfo OBIS="1,0,0,2,0,255:1:2:octet-string" Val="454D20352E312E32"/>
    <SoftCS OBIS="1,0,0,2,8,255:1:2:octet-string" Val="3735928559"/>
    <ActualNum OBIS="0,0,96,1,4,255:1:2:octet-string" />
    <MeterType OBIS="0,0,96,1,3,255:1:2:octet-string" Val="56755820323330330000"/>
    <ActiveFirmwareVersion OBIS="1-0:0.2.1*255" A="2" Val="312E3130"/>
  </MeterInfo>)");
  // A visible string padded with zero bytes, as a meter sends its number.
  full.documentElement().firstChildElement("ActualNum").setAttribute("Val", QString("12345678") + QChar(0) + QChar(0));
  TMeterInfoTexts t = MeterInfoTexts(full.documentElement());
  EXPECT_EQ(t.Caption, "Meter's info");
  EXPECT_EQ(t.Soft, "EM 5.1.2");
  EXPECT_EQ(t.Protocol.value_or("hidden"), "3.01");
  EXPECT_EQ(t.Checksum.value_or("hidden"), "DEADBEEF");
  // The zero bytes padding the visible string are dropped.
  EXPECT_EQ(t.Number, "12345678");
  // The type is read as an octet-string and shown as its characters, with the zero bytes at its
  // end cut off.
  EXPECT_EQ(t.Type, "VuX 2303");
  EXPECT_EQ(t.Firmware.value_or("hidden"), "1.10");
  EXPECT_TRUE(t.ShowProtocolGroup());

  // Without protocol, checksum and firmware values those parts are hidden; a type read as text stays text.
  const QDomDocument bare = Doc(R"(<MeterInfo en="Info">
    <Protocol OBIS="0,0,96,1,129,1:1:2:U32"/><SoftCS OBIS="1,0,0,2,8,255:1:2:octet-string" Val=""/>
    <MeterType OBIS="0,0,96,1,3,255:1:2:visible-string" Val="VuX 2303"/></MeterInfo>)");
  // An empty Val hides the part just as a missing Val does.
  t = MeterInfoTexts(bare.documentElement());
  EXPECT_FALSE(t.Protocol.has_value());
  EXPECT_FALSE(t.Checksum.has_value());
  EXPECT_FALSE(t.Firmware.has_value());
  EXPECT_FALSE(t.ShowProtocolGroup());
  EXPECT_EQ(t.Type, "VuX 2303");
}

TEST(MeterInfo, StateLinesByItemKind) {
  const QDomDocument d = Doc(kState);
  // 8193 = 8192 + 1 sets bits 0 and 13. Bit 1 is clear, B70 lies beyond the value, and Bx without
  // a bit tests bit 32, which is why only AlarmRegister2 (2^32) shows it. The IP value 167772161
  // is 0x0A000001. The items with no OBIS that are not a group, and the alarm register's A1 and
  // Clear children, give no line.
  const QStringList expected{
      QString::fromUtf8("Temperature: 23.1 °C"),
      "Battery: 0 V",                          // no value: "0" before the unit
      "Alarm register 1&Clock invalid",        // bits 0 and 13 of 8193
      "Alarm register 1&Fraud attempt",
      "Alarm register 2&Bit 32",               // a child without a bit tests bit 32
      "Mode: Manual",                          // the child at the value's position
      "IP address: 10.0.0.1",                  // most significant octet first
      "Name: ABC",
      "Cell id: 10",                           // the decoded structure's elements by id
      "Area code: 20",
      "Push setup",
      "Push setup&Destination: 10",
      "Push setup&Method: 1",
      "Modem&Signal: 17",                      // a group one level deeper, and its groups deeper still
      "Modem&Link&State: 1",
      "Magnetic field sensor: 0",
  };
  EXPECT_EQ(StateLines(d.documentElement()), expected);

  // After the alarm register was cleared its bits are gone from the tree.
  d.documentElement().firstChildElement("AlarmRegister1").setAttribute("Val", "0");
  EXPECT_FALSE(StateLines(d.documentElement()).join("|").contains("Alarm register 1"));
  // A value that is not a number sets no bit.
  d.documentElement().firstChildElement("AlarmRegister1").setAttribute("Val", "abc");
  EXPECT_FALSE(StateLines(d.documentElement()).join("|").contains("Alarm register 1"));
}

TEST(MeterInfo, StateTreeNestsPathsAndReusesSiblings) {
  // Each line is split on & into a path. A node is reused when its text matches a sibling's, so
  // children keep the order in which they first appear.
  const TStateNode root = StateTree({"A&B", "A&C", "D", "A&B&E", "D"});
  ASSERT_EQ(root.Children.size(), 2u);
  const TStateNode& a = root.Children[0];
  EXPECT_EQ(a.Text, "A");
  ASSERT_EQ(a.Children.size(), 2u);
  EXPECT_EQ(a.Children[0].Text, "B");
  ASSERT_EQ(a.Children[0].Children.size(), 1u);
  EXPECT_EQ(a.Children[0].Children[0].Text, "E");
  EXPECT_EQ(a.Children[1].Text, "C");
  EXPECT_EQ(root.Children[1].Text, "D");
  EXPECT_TRUE(root.Children[1].Children.empty()) << "a repeated line adds nothing";

  // A text holding the separator stays one node.
  const QDomDocument d = Doc(R"(<S><I OBIS="0,0,1,0,0,255:1:2" en="R&amp;D" Val="1"/></S>)");
  EXPECT_EQ(StateTree(StateLines(d.documentElement())).Children.size(), 1u);
}

TEST(MeterInfo, CommandsFollowTheItemsAndTheAlarmRegistersAccess) {
  QDomDocument d = Doc(R"(<MeterInfo/>)");
  QDomElement state = d.createElement("MeterState");
  d.documentElement().appendChild(state);
  // Only the first alarm register is copied, with access 3 and its Clear and ClearConfirm
  // children; kState's cMagnet is not, so the magnet command is off.
  state.appendChild(Doc(kState).documentElement().firstChildElement("AlarmRegister1").cloneNode(true));
  TMeterInfoCommands c = MeterInfoCommands(d.documentElement());
  EXPECT_FALSE(c.ClearMagnet);
  EXPECT_FALSE(c.ClearRadio);
  EXPECT_TRUE(c.ClearAlarm);
  EXPECT_TRUE(c.AlarmWritable);
  EXPECT_EQ(c.ClearAlarmCaption, "Clear");
  EXPECT_EQ(c.ClearAlarmConfirm, "Clear the alarm register?");
  // Only access 3 makes the register writable; 1, 2, 0 and an empty value do not.
  for (const char* access : {"1", "2", "0", ""}) {
    state.firstChildElement("AlarmRegister1").setAttribute("access", access);
    EXPECT_FALSE(MeterInfoCommands(d.documentElement()).AlarmWritable) << access;
  }
  // Empty elements are enough: the commands follow from the presence of the names alone.
  state.appendChild(d.createElement("cMagnet"));
  state.appendChild(d.createElement("cRadio"));
  c = MeterInfoCommands(d.documentElement());
  EXPECT_TRUE(c.ClearMagnet);
  EXPECT_TRUE(c.ClearRadio);
}

TEST(MeterInfo, SystemInformation) {
  TSystemInfo info;
  // The free memory is taken from MemAvailable, not MemFree. Load = 100 − 2000000·100/8000000 =
  // 75.
  ASSERT_TRUE(MemoryFromMeminfo("MemTotal:        8000000 kB\nMemFree:  100 kB\nMemAvailable:    2000000 kB\n", info));
  EXPECT_EQ(info.TotalMemory, 8000000ull * 1024);
  EXPECT_EQ(info.FreeMemory, 2000000ull * 1024);
  EXPECT_EQ(info.MemoryLoad, 75);
  // 8000000 kB is 8192000000 bytes, or 7812.5 MiB, shown rounded as 7813.
  EXPECT_EQ(MegabytesText(info.TotalMemory), QString::fromUtf8("7813 Мбайт"));
  EXPECT_EQ(MegabytesText(0), QString::fromUtf8("0 Мбайт"));

  TSystemInfo none;
  EXPECT_FALSE(MemoryFromMeminfo("MemTotal: 100 kB\n", none)) << "without the available memory";
  // A zero total is refused, and MemoryLoad stays 0.
  EXPECT_FALSE(MemoryFromMeminfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n", none)) << "no division by zero";
  EXPECT_EQ(none.MemoryLoad, 0);
  // More available than total (a container's view) is not a negative load.
  ASSERT_TRUE(MemoryFromMeminfo("MemTotal: 100 kB\nMemAvailable: 200 kB\n", none));
  // Available memory above the total is clamped to a load of 0.
  EXPECT_EQ(none.MemoryLoad, 0);

  // The underscore is dropped and i386 is shown as x586; other names are unchanged.
  EXPECT_EQ(ProcessorText("x86_64"), "x8664");
  EXPECT_EQ(ProcessorText("i386"), "x586");
  EXPECT_EQ(ProcessorText("arm64"), "arm64");
  // This reads the running machine, so only a non-empty name and a positive total can be expected.
  const TSystemInfo here = ReadSystemInfo();
  EXPECT_FALSE(here.Computer.isEmpty());
  EXPECT_GT(here.TotalMemory, 0u);
}
