#include "session/RawRequest.h"

#include "base/Errors.h"
#include "protocols/Dlms.h"
#include "protocols/Obis.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

bool Ignored(QChar c) { return c == u'|' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The request's command byte; every hand-made request is of the normal type (1).
uint8_t Command(TRawService s) {
  switch (s) {
  case TRawService::Get: return 0xC0;
  case TRawService::Set: return 0xC1;
  case TRawService::Action: return 0xC3;
  }
  return 0xC0;
}

} // namespace

TRawBody ParseRawHex(const QString& text) {
  TRawBody r;
  Bytes out;
  int high = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (Ignored(c)) continue;
    const int v = HexDigit(c);
    if (v < 0) {
      r.Problem = TRawHexProblem::NotHex;
      r.Bad = c;
      r.Position = i + 1;
      r.Error = QStringLiteral("Not a hexadecimal digit: \"%1\" at position %2").arg(c).arg(i + 1);
      return r;
    }
    if (high < 0) {
      high = v;
      continue;
    }
    if (out.size() >= kMaxRawBody) {
      r.Problem = TRawHexProblem::TooLong;
      r.Error = QStringLiteral("More than %1 bytes").arg(kMaxRawBody);
      return r;
    }
    out.push_back(uint8_t(high << 4 | v));
    high = -1;
  }
  if (high >= 0) {
    r.Problem = TRawHexProblem::OddDigits;
    r.Error = QStringLiteral("An odd number of hexadecimal digits: the last byte is incomplete");
    return r;
  }
  r.Body = std::move(out);
  return r;
}

bool RawDescriptor(int classId, const QString& logicalName, int index, Bytes& out, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (classId < 0 || classId > 0xFFFF) return fail(QStringLiteral("The class id is not between 0 and 65535"));
  if (index < 0 || index > 0xFF) return fail(QStringLiteral("The index is not between 0 and 255"));
  TObis ln;
  std::string problem;
  if (!TObis::TryParseExact(logicalName.trimmed().toStdString(), ln, &problem))
    return fail(QStringLiteral("The logical name is not valid: %1").arg(QString::fromStdString(problem)));
  out = {uint8_t(classId >> 8), uint8_t(classId)};
  const Bytes lnBytes = ln.getBytes();
  out.insert(out.end(), lnBytes.begin(), lnBytes.end());
  out.push_back(uint8_t(index));
  return true;
}

Bytes SendRaw(TDlmsSession& session, TRawService service, const Bytes& body) {
  if (!session.Connected()) throw TLocalException("DlmsManager", {}, TExceptions::eNoConnection);
  if (body.empty() || body.size() > kMaxRawBody) throw TLocalException::Plain("The request's body is empty or too long");
  TDevice& device = session.Device();
  // The device's request cycle brings the link back when it was dropped and counts the request.
  device.StartRequest(TMethod::mSet, nullptr);
  Bytes answer;
  try {
    TDlms& dlms = session.Dlms();
    if (service == TRawService::Get || static_cast<int>(body.size()) <= dlms.RawRoom()) {
      answer = dlms.RawRequest(Command(service), 1, body)->ToBytes();
    } else if (service == TRawService::Set) {
      dlms.RawSet(body);
    } else {
      dlms.RawAction(body);
    }
  } catch (const std::exception& e) {
    device.EndRequest(TMethod::mSet, nullptr, &e);
    throw;
  }
  device.EndRequest(TMethod::mSet, nullptr, nullptr);
  return answer;
}

} // namespace qorv
