#pragma once
// Hand-made GET, SET and ACTION requests of the DLMS test window: the engineer types the request's body in
// hexadecimal (the attribute or method descriptor, then the selection flag and value, or the optional
// parameter). The text is checked before anything is sent: a body that is not whole hexadecimal pairs, or
// longer than kMaxRawBody, is refused with its reason and no byte leaves the program.

#include <QString>
#include <cstdint>
#include <optional>

#include "base/Bytes.h"

namespace qorv {

class TDlmsSession;

enum class TRawService { Get, Set, Action };

// A hand-made body longer than this is refused: a few blocks of the largest frames, plenty for a test.
constexpr size_t kMaxRawBody = 4096;

enum class TRawHexProblem { None, NotHex, OddDigits, TooLong };

struct TRawBody {
  std::optional<Bytes> Body;  // the bytes to send; none when refused
  TRawHexProblem Problem = TRawHexProblem::None;
  QChar Bad;                  // NotHex: the character, at Position (from 1)
  qsizetype Position = 0;
  QString Error;              // why the text was refused, in English (for logs and the command line)
};

// Reads hexadecimal text ("|", blanks and line breaks ignored); empty text gives no bytes.
TRawBody ParseRawHex(const QString& text);

// The descriptor of an attribute or method: class id (2 bytes), logical name (6), index (1); false with
// *error set for a logical name that does not parse or numbers out of range.
bool RawDescriptor(int classId, const QString& logicalName, int index, Bytes& out, QString* error);

// Sends one hand-made request over the session's association and returns the meter's answer, whole. A body
// too long for one frame goes in blocks (SET and ACTION only; the answer is then not kept and the result is
// empty). Raises "No connection" without a connected meter, before anything is sent.
Bytes SendRaw(TDlmsSession& session, TRawService service, const Bytes& body);

} // namespace qorv
