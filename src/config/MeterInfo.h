#pragma once
// What the information pages show, without widgets: the meter's identification as read (software, protocol
// version, checksum, number, type, firmware), the meter state tree built from the state items' values, the
// alarm register's clearing, and the computer's system information of the general page.

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace qorv {

class TDlmsSession;

// Characters of an octet string given as hex (Windows-1251, cut at the first zero byte); text that is not
// hex comes back unchanged.
QString HexToChars(const QString& hex);
// The protocol version n as "high + low / 100" with two decimals (0x0301 -> "3.01"); empty when the value is
// not a number of at most 16 bits.
QString ProtocolVersionText(const QString& value);
// A checksum: a decimal number of 32 bits longer than 8 characters as 8 hex digits, any other value longer
// than 8 characters cut to 8.
QString SoftChecksumText(const QString& value);

// The identification part of the meter information page, from the MeterInfo element as read.
struct TMeterInfoTexts {
  QString Caption;                 // the element's text (the group's title)
  QString Soft, Number, Type;
  std::optional<QString> Protocol;  // absent: hidden
  std::optional<QString> Checksum;  // absent: hidden
  std::optional<QString> Firmware;  // absent: hidden
  bool ShowProtocolGroup() const { return Protocol.has_value() || Checksum.has_value(); }
};
TMeterInfoTexts MeterInfoTexts(const QDomElement& meterInfo);

// One node of the state tree.
struct TStateNode {
  QString Text;
  std::vector<TStateNode> Children;
};

// The state tree's lines of a MeterState element, in order: each a path of texts separated by "&".
QStringList StateLines(const QDomElement& meterState);
// The lines as a tree (the root's text is empty): each part of a path is a node below the previous one, a part
// equal to an existing sibling's text reusing that sibling.
TStateNode StateTree(const QStringList& lines);

// The command items of the page that a meter offers (the page shows a command only for an item it has).
struct TMeterInfoCommands {
  bool ClearMagnet = false;   // item cMagnet
  bool ClearRadio = false;    // item cRadio
  bool ClearAlarm = false;    // AlarmRegister1 under MeterState
  QString ClearAlarmCaption;  // AlarmRegister1.Clear
  QString ClearAlarmConfirm;  // AlarmRegister1.ClearConfirm
  // The alarm register's value may be written (its access, as the read stored it, is 3).
  bool AlarmWritable = false;
};
TMeterInfoCommands MeterInfoCommands(const QDomElement& meterInfo);

// Clears the alarm register 1 (0.0.97.98.0.255 := 0, double-long-unsigned) and then, when the meter lists
// the alarm descriptor 0.0.97.98.20.255, sets that to 0xFFFFFFFF. Stops at the first write the meter
// refuses and raises its error.
void ClearAlarmRegister(TDlmsSession& session);

// The computer's system information.
struct TSystemInfo {
  QString Computer, User, Processor;
  int MemoryLoad = 0;           // percent of physical memory in use
  quint64 TotalMemory = 0;      // bytes
  quint64 FreeMemory = 0;       // bytes
};
// Physical memory from the text of /proc/meminfo (MemTotal, MemAvailable); false when either is missing.
bool MemoryFromMeminfo(const QByteArray& meminfo, TSystemInfo& info);
// "x" + 8664 on x86-64, "x" + 586 on 32-bit x86, else the architecture's name.
QString ProcessorText(const QString& architecture);
// Megabytes as the page shows them ("%0.0f Мбайт").
QString MegabytesText(quint64 bytes);
// The running computer's information.
TSystemInfo ReadSystemInfo();

} // namespace qorv
