#pragma once
// A modal dialog showing a description element's tree by captions; the user picks one element.

#include <QDialog>
#include <QDomElement>
#include <QHash>

class QTreeWidget;
class QTreeWidgetItem;

namespace qorv {

class TfmXMLDialog : public QDialog {
  Q_OBJECT
public:
  TfmXMLDialog(const QString& caption, const QDomElement& node, QWidget* parent = nullptr);

  // The element of the current tree item; null when none.
  QDomElement Selected() const;
  QTreeWidget* Tree() const { return FTree; }

  // Shows the dialog; the element picked with Ok (or a double click), null when cancelled.
  static QDomElement ShowXMLDialog(const QString& caption, const QDomElement& node, QWidget* parent = nullptr);

private:
  void Fill(QTreeWidgetItem* parentItem, const QDomElement& e, int depth);

  QTreeWidget* FTree;
  QHash<QTreeWidgetItem*, QDomElement> FNodes;
  int FCount = 0;
};

} // namespace qorv
