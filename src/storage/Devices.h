#pragma once
// Meters and communication channels: the rules the devices and channels windows follow, kept here so
// that they can be tested without a window.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "storage/SqlExec.h"

namespace qorv {

// Session states (S_SESSION.STATE).
enum TSessionState : int {
  ssNone = 0,         // no current session row
  ssActive = 1,       // created; a meter may be selected; not connected
  ssInterrupted = 2,  // the program ended while it was active
  ssConnected = 10,   // the meter answered and was registered
  ssEndedNoLink = 90, // ended without a connection
  ssClosed = 100,     // closed after a connection
};

// The meter type every DLMS meter is registered with.
constexpr int kDlmsDeviceType = 4000;
// New channels are created in this state.
constexpr int kNewChannelStateId = 100;
// A TCP/IP channel always carries this baud-rate row.
constexpr int kTcpBaudRateId = 6;
// The session keeps at most this many password characters (S_SESSION.PASS).
constexpr int kMaxDevicePassword = 16;

// The actual (short) number printed on a meter, derived from its serial number:
// "0004…" → 10 characters from the 3rd; 16 or more characters → 8 from the 5th; else 7 from the 5th.
QString ActualNumFromSerial(const QString& serial);

// The name a registered meter gets: "<type> №<serial>".
QString DeviceName(const QString& typeText, const QString& serial);

// The address as four hexadecimal digits per part, upper part first ("00014000").
QString AddressToHex(const QVariant& high, const QVariant& low);
// The address typed into the hexadecimal box. Four characters or fewer: nothing to change. Otherwise the
// last four digits are the lower part, the rest the upper part. Not hexadecimal, or more than eight
// digits: throws with a message that says so.
struct THexAddress {
  int high = 0;
  int low = 0;
};
std::optional<THexAddress> AddressFromHex(const QString& text);

// Which settings page a channel type has in the channel editor.
enum class TChannelSettingsPage { Serial, DialUp, Tcp, CallBack, None };
TChannelSettingsPage ChannelPageOf(int typeId);
// The channel types the channel editor offers, in its order.
QList<int> OfferedChannelTypes();
// The localization key of a channel type's caption (section "Chanels"): "C<type>".
QString ChannelTypeKey(int typeId);
// The baud rate (C_BAUDRATE.VAL) a channel takes when its type is changed to `typeId`; nothing: keep.
std::optional<int> BaudRateForType(int typeId);

// Whether these memberships may edit and delete meters and channels.
bool CanEditDevices(const QStringList& userGroups);

// Meters on the same channel (or both without one) with this actual number, other than `id`.
int CountDuplicateActualNum(ISqlExec& db, const QString& actualNum, const QVariant& id, const QVariant& channelId);

} // namespace qorv
