#pragma once
// The connected meter as the reading and writing passes see it: the session's object list (objects that go
// through its request cycle, with the access rights the association granted), its device's exception action,
// its exchange trace and its client address.

#include "config/DlmsPasses.h"
#include "session/DlmsSession.h"

namespace qorv {

class TSessionPassMeter : public IPassMeter {
public:
  explicit TSessionPassMeter(TDlmsSession& session) : FSession(session) {}
  PDlmsObject FindObject(uint16_t classId, const TObis& ln) override;
  TExceptionAction ExceptionAction() override { return FSession.Device().ExceptionAction(); }
  void SetExceptionAction(TExceptionAction a) override { FSession.Device().setExceptionAction(a); }
  void Log(const std::string& line) override { FSession.Log(line); }
  QString AccessLevel() override { return QString::number(FSession.UserId()); }
  // A request that found no answer drops the link; the pass then ends as failed.
  bool Alive() override { return FSession.LinkUp(); }
  bool ListsGranted() override { return FSession.Device().ListsGranted(); }
  int GetList(std::vector<TListEntry>& entries) override { return FSession.Device().getRequestList(entries); }
  int SetList(std::vector<TListEntry>& entries) override { return FSession.Device().setRequestList(entries); }

private:
  TDlmsSession& FSession;
};

} // namespace qorv
