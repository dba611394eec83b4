#pragma once
// The shared value registry: pages that show the same COSEM attribute are kept in step. An element's key is
// its OBIS and TYPE joined by "_" ("0,0,1,0,0,255:8:3:Long_"), compared character for character; elements
// without OBIS take no part. Pages register the elements they show, and when a page applies its edits every
// other page that shows an element of the same key receives the pending value and refreshes.
// The registry belongs to the user-interface thread.

#include <QDomElement>
#include <QString>
#include <map>
#include <memory>

namespace qorv {

// Implemented by every page that shows description elements.
class IxObjectUpdate {
public:
  virtual ~IxObjectUpdate() = default;
  // Refresh the page from this element.
  virtual void UpdateFrom(const QDomElement& node) = 0;
};

class TxObjectEntry {
public:
  void Update(IxObjectUpdate* listener, const QDomElement& node) { FUpdateList[listener] = node; }
  void Leave(IxObjectUpdate* listener) { FUpdateList.erase(listener); }
  bool Has(IxObjectUpdate* listener) const { return FUpdateList.count(listener) != 0; }
  size_t Count() const { return FUpdateList.size(); }
  // When `from` is registered: every other listener's element receives `from`'s NewVal (present values
  // only), then that listener refreshes.
  void Changed(IxObjectUpdate* from);

private:
  std::map<IxObjectUpdate*, QDomElement> FUpdateList;
};

class TxObjectRegistry {
public:
  static TxObjectRegistry& Global();
  static QString Key(const QDomElement& node);

  // Registers listener with node under node's key (replacing the listener's previous element there); null
  // when node has no OBIS.
  TxObjectEntry* UpdateObject(IxObjectUpdate* listener, const QDomElement& node);
  // Removes the listener from every entry (when a page is destroyed).
  void LeaveObject(IxObjectUpdate* listener);
  // The change notification on every entry (when a page applies its edits).
  void ApplyObject(IxObjectUpdate* listener);
  TxObjectEntry* Find(const QString& key);

private:
  std::map<QString, std::unique_ptr<TxObjectEntry>> FEntries;
};

} // namespace qorv
