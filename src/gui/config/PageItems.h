#pragma once
// A page of the description shown through the generic value editors: every item of the page as a row with
// its selection, its caption, its editor (with the reason when what was typed is refused), the value as read
// and whether it is changed. The configuration window puts one in each tab whose page has no window of its
// own.
//
// The frame never changes an element while the user types: it hands back the values the user changed
// (PendingValues) and stores them only when asked (ApplyPending). Pages that show the same attribute are kept
// in step through the shared value registry.

#include <QDomElement>
#include <QPointer>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "description/Registry.h"
#include "description/Values.h"
#include "gui/shell/Form.h"

class QCheckBox;
class QGridLayout;
class QLabel;

namespace qorv {

class TVxoObject;

struct TPendingValue {
  QDomElement Item;
  QString Path;   // below the page, dotted ("Alarms.AlarmFilter1")
  QString Value;  // the value to store as NewVal
};

class TfrPageItems : public TfmFrame, public IxObjectUpdate {
  Q_OBJECT
public:
  // Shows the items of `page`; their values come from the elements (NewVal, else Val). `context` decides
  // which items may be written.
  explicit TfrPageItems(QDomElement page, TWriteContext context = {}, QWidget* parent = nullptr);
  ~TfrPageItems() override;

  QDomElement Page() const { return FPage; }
  // The paths of the items shown, in order.
  QStringList ItemPaths() const;
  TVxoObject* Editor(const QString& path) const;
  QCheckBox* Selector(const QString& path) const;
  // The value as read, as shown in the row ("" when unknown; masked for secret items).
  QString ReadText(const QString& path) const;
  // True while the item has a pending change, stored or typed.
  bool IsRowChanged(const QString& path) const;

  // The accepted values of the editors the user changed, in row order. Refused input gives none.
  std::vector<TPendingValue> PendingValues() const;
  // No editor holds refused input.
  bool Valid() const;
  // Stores the pending values into the elements (a value equal to Val cancels the change), tells other
  // pages that show the same attributes, and shows the stored values. Returns how many were stored.
  int ApplyPending();
  // Shows the elements' values again, dropping what was typed and not applied.
  void Refresh();
  // Takes new values as read (path -> value; nullopt for unknown) into the elements, then Refresh().
  void Refresh(const std::map<QString, std::optional<QString>>& values);

  // From the value registry: another page applied a value of this element.
  void UpdateFrom(const QDomElement& node) override;

signals:
  // An editor or a selection changed.
  void Changed();

private:
  struct TRow {
    QString Path;
    QDomElement Node;
    TVxoObject* Editor = nullptr;
    QCheckBox* Select = nullptr;
    QLabel* Read = nullptr;
    QLabel* State = nullptr;
    QLabel* Caption = nullptr;
  };
  void Build();
  void Collect(const QDomElement& e, int depth, int level);
  void ShowRow(TRow& row);
  const TRow* Row(const QString& path) const;

  QDomElement FPage;
  TWriteContext FContext;
  QGridLayout* FGrid = nullptr;
  std::vector<TRow> FRows;
  struct TEntry {
    QDomElement Node;
    bool Heading = false;  // a group of items: shown as a title above them
    int Level = 0;
  };
  std::vector<TEntry> FEntries;
};

} // namespace qorv
