#pragma once
// A profile's settings as the profile page reads and writes them: the capture objects, the capture period
// and depth, and the billing profile's end-of-billing schedule (the single action schedule's execution times)
// and lockout time.
//
// Stored texts come from meters and files: their length is bounded. A capture element that cannot be decoded
// is kept as it was read and written back unchanged, so a page never shortens a list it did not understand.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "cosem/Clock.h"

namespace qorv {

// The longest stored capture list or schedule decoded (hex characters).
inline constexpr int kProfileStoredMax = 16384;
// The most capture objects a list may hold.
inline constexpr int kCaptureMax = 128;

struct TCaptureObj {
  int ClassId = 0;
  QString Ln;          // dotted decimal
  int Attr = 0;        // attribute index; 0 = none
  int DataIndex = 0;   // as read (0 = the whole attribute)
  QString Raw;         // an element that did not decode: its hex, written back as it is
  bool Decoded() const { return Raw.isEmpty(); }
};

// The elements of a capture-object array (profile attribute 3); nullopt when the text is no array.
std::optional<QList<TCaptureObj>> CaptureObjectsOf(const QString& hex);
// The array text of capture objects: { long-unsigned class, octet-string(6) logical name, integer attribute,
// long-unsigned data index } each; undecoded elements as read.
QString CaptureObjectsText(const QList<TCaptureObj>& list);
// Appends a capture object unless one with the same logical name and attribute is listed already (an all-zero
// logical name is always appended) or the list is full; true when appended.
bool AddCapture(QList<TCaptureObj>& list, const TCaptureObj& c);

// The position of the period choice whose value is `seconds` among `values`, or -1.
int PeriodChoice(const QList<quint32>& values, quint32 seconds);
// An unsigned 32-bit number typed into an edit; nullopt with the reason otherwise.
std::optional<quint32> Uint32Of(const QString& text, QString* reason);
// The billing lockout time is valid: an integer above 1799 that fits 32 bits.
bool LockoutValid(const QString& text);

// One execution time of a single action schedule as the editor changes it: time (4 octets) and date (5 octets).
struct TScheduleTime {
  TClockRec Time;
  TClockRec Date;
};
// The execution times array (schedule attribute 4, decoded as the schedule's own structures); nullopt when it
// is no such array.
std::optional<QList<TScheduleTime>> ExecutionTimesOf(const QString& hex);
QString ExecutionTimesText(const QList<TScheduleTime>& list);
// "date time" of an execution time as shown ("*" for parts not specified).
QString ExecutionTimeText(const TScheduleTime& t);

// The wildcard editor's lists as codes: day list position 0 -> 0xFF, 1 -> 0xFD (second-last day), 2 -> 0xFE (last
// day), k >= 3 -> k - 2; and back (a code the list does not hold gives -1).
int DayCode(int position);
int DayPosition(int code);
// A minute, second or year part typed into the editor: its number within lo..hi, else `unspecified`.
int PartCode(const QString& text, int lo, int hi, int unspecified);

} // namespace qorv
