#include "description/Registry.h"

#include <vector>

#include "description/Values.h"

namespace qorv {

void TxObjectEntry::Changed(IxObjectUpdate* from) {
  auto src = FUpdateList.find(from);
  if (src == FUpdateList.end()) return;
  const QDomElement source = src->second;
  // Listeners may leave while refreshing: work on a snapshot.
  std::vector<std::pair<IxObjectUpdate*, QDomElement>> others;
  for (const auto& [listener, node] : FUpdateList)
    if (listener != from) others.emplace_back(listener, node);
  for (auto& [listener, node] : others) {
    if (node != source) TransferAttr(node, source, QStringLiteral("NewVal"), QStringLiteral("NewVal"), true);
    listener->UpdateFrom(node);
  }
}

TxObjectRegistry& TxObjectRegistry::Global() {
  static TxObjectRegistry registry;
  return registry;
}

QString TxObjectRegistry::Key(const QDomElement& node) {
  QString obis = node.attribute(QStringLiteral("OBIS"));
  if (obis.isEmpty()) return {};
  return obis + QChar('_') + node.attribute(QStringLiteral("TYPE"));
}

TxObjectEntry* TxObjectRegistry::UpdateObject(IxObjectUpdate* listener, const QDomElement& node) {
  QString key = Key(node);
  if (key.isEmpty() || !listener) return nullptr;
  auto& entry = FEntries[key];
  if (!entry) entry = std::make_unique<TxObjectEntry>();
  entry->Update(listener, node);
  return entry.get();
}

void TxObjectRegistry::LeaveObject(IxObjectUpdate* listener) {
  for (auto& [key, entry] : FEntries) entry->Leave(listener);
}

void TxObjectRegistry::ApplyObject(IxObjectUpdate* listener) {
  for (auto& [key, entry] : FEntries) entry->Changed(listener);
}

TxObjectEntry* TxObjectRegistry::Find(const QString& key) {
  auto it = FEntries.find(key);
  return it == FEntries.end() ? nullptr : it->second.get();
}

} // namespace qorv
