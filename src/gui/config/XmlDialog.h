#pragma once
// A modal dialog showing a description element's tree by captions; the user picks one element.

#include <QDialog>
#include <QDomElement>
#include <QHash>
#include <functional>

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

protected:
  // Element text of a tree item.
  using TText = std::function<QString(const QDomElement&)>;
  // A tree of `node` (its children as the roots when `childrenAsRoots`), items named by `text`.
  TfmXMLDialog(const QString& caption, const QDomElement& node, const TText& text, bool childrenAsRoots, QWidget* parent);
  QTreeWidgetItem* ItemOf(const QDomElement& e) const;

private:
  void Fill(QTreeWidgetItem* parentItem, const QDomElement& e, int depth);

  QTreeWidget* FTree;
  QHash<QTreeWidgetItem*, QDomElement> FNodes;
  int FCount = 0;
  TText FText;
};

} // namespace qorv
