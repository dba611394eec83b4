#pragma once
// The working description of one connected meter: the "Config", "Read" and "Protocol" parts assembled for its
// protocol version and feature tags and pruned against its object list.

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "description/Address.h"

namespace qorv {

class TDescription;

// What pruning needs of a meter's object list: class id, logical name and the access of its attributes and
// methods.
struct TMeterObject {
  uint16_t ClassId = 0;
  TObis Ln;
  std::map<int, int> AttributeAccess;  // attribute index -> access mode
  std::map<int, int> MethodAccess;     // method index -> access mode
};

class TObjectListView {
public:
  TObjectListView() = default;
  explicit TObjectListView(std::vector<TMeterObject> objects);
  void Add(TMeterObject object);
  bool Contains(uint16_t classId, const TObis& ln) const;
  // The object of that class and logical name; null when the meter has none.
  const TMeterObject* Find(uint16_t classId, const TObis& ln) const;
  size_t Size() const { return FObjects.size(); }

private:
  std::vector<TMeterObject> FObjects;
  std::map<std::pair<uint16_t, TObis>, size_t> FIndex;
};

// Called for an element whose address does not parse; pruning leaves the element as it is and goes on.
using TPruneReport = std::function<void(const QDomElement& element, const std::string& message)>;

// Prunes the children of e, in order: an element whose address names a class that the object list does not
// hold at that logical name is removed; a class-less element whose Dependence path (from its parent) leads
// nowhere is removed; any other element is pruned recursively and removed when it had children and has none
// left.
void PruneDescription(QDomElement e, const TObjectListView& objects, const TPruneReport& report = {});

// The meter's identification as the session manager finds it.
struct TMeterIdentity {
  QString ProtocolVersion = QStringLiteral("0300");  // FMeterSoftVers
  QString Vers = QStringLiteral("ALL;");              // feature tags (FMeterVers)
  QString DevName = QStringLiteral("ALL;VuX;");
};

// Assembles part `partName` of the "Dlms" section for the meter and prunes it.
QDomDocument AssembleForMeter(const TDescription& description, const QString& partName, const TMeterIdentity& meter,
                              const TObjectListView& objects, bool ignoreProtocolVersion = false,
                              const TPruneReport& report = {});

// The three pruned parts of one connected meter, each built on first use and dropped when the meter changes.
class TMeterDescription {
public:
  TMeterDescription(const TDescription& description, TMeterIdentity meter, TObjectListView objects,
                    bool ignoreProtocolVersion = false);
  // The root `main` of each pruned part.
  QDomElement GetDlmsConfig();
  QDomElement GetDlmsRead();
  QDomElement GetDlmsProtocol();
  void SetReport(TPruneReport report) { FReport = std::move(report); }
  const TObjectListView& Objects() const { return FObjects; }
  const TMeterIdentity& Meter() const { return FMeter; }

private:
  QDomElement Part(std::optional<QDomDocument>& slot, const QString& name);

  const TDescription& FDescription;
  TMeterIdentity FMeter;
  TObjectListView FObjects;
  bool FIgnoreProtocolVersion;
  TPruneReport FReport;
  std::optional<QDomDocument> FDlmsConfig, FDlmsRead, FDlmsProtocol;
};

} // namespace qorv
