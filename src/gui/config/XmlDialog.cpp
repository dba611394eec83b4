/*
 * Lets the user pick one element from a tree of elements in a modal dialog. Both constructors
 * build the tree widget and the Ok and Cancel buttons. Fill then walks the child elements
 * recursively and creates one item for each, labelled by FText and recorded in FNodes. Selected
 * reads FNodes from item to element, and ItemOf reads it from element to item. ShowXMLDialog runs
 * a dialog on the stack and returns the selection only when the dialog was accepted.
 */
#include "gui/config/XmlDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "description/Description.h"
#include "gui/shell/WindowTexts.h"

namespace qorv {

namespace {
// A description tree is a few thousand elements; anything far larger is not one and is cut.
constexpr int kMaxItems = 20000;
// Nesting is filled to at most 64 levels below the starting element, which bounds the recursion
// alongside kMaxItems.
constexpr int kMaxDepth = 64;
} // namespace

TfmXMLDialog::TfmXMLDialog(const QString& caption, const QDomElement& node, QWidget* parent)
    : TfmXMLDialog(caption, node, [](const QDomElement& e) { return ElementText(e, true); }, false, parent) {}

TfmXMLDialog::TfmXMLDialog(const QString& caption, const QDomElement& node, const TText& text, bool childrenAsRoots,
                           QWidget* parent)
    : QDialog(parent), FTree(new QTreeWidget(this)), FText(text) {
  setObjectName(QStringLiteral("TfmXMLDialog"));
  // An empty caption falls back to the localized default title, although the accessible name below
  // still uses the empty caption.
  setWindowTitle(caption.isEmpty() ? WindowText(QStringLiteral("TfmXMLDialog"), {}, QStringLiteral("Choose an element")) : caption);
  auto* layout = new QVBoxLayout(this);
  FTree->setObjectName(QStringLiteral("tvXML"));
  FTree->setHeaderHidden(true);
  FTree->setAccessibleName(caption);
  layout->addWidget(FTree);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(WindowText(QStringLiteral("TfmControl"), QStringLiteral("acOk"), QStringLiteral("Ok")));
  buttons->button(QDialogButtonBox::Cancel)->setText(
      WindowText(QStringLiteral("TfmControl"), QStringLiteral("acCancel"), QStringLiteral("Cancel")));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click accepts just as Ok does; Selected then reads the current item.
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  if (!node.isNull() && childrenAsRoots) {
    // Here the node gets no item of its own and no item is made current, so Selected stays null
    // until the user clicks something.
    Fill(FTree->invisibleRootItem(), node, 0);
  } else if (!node.isNull()) {
    auto* root = new QTreeWidgetItem(FTree, {FText(node)});
    // The root is recorded like any child, so it can be chosen too.
    FNodes.insert(root, node);
    Fill(root, node, 0);
    root->setExpanded(true);
    FTree->setCurrentItem(root);
  }
  resize(420, 480);
}

void TfmXMLDialog::Fill(QTreeWidgetItem* parentItem, const QDomElement& e, int depth) {
  if (depth >= kMaxDepth) return;
  for (const QDomElement& c : xml::Children(e)) {
    // FCount counts across the whole dialog, not per call. Once item 20000 is made, the next
    // increment returns, and each enclosing loop returns at its next child too.
    if (++FCount > kMaxItems) return;
    auto* item = new QTreeWidgetItem(parentItem, {FText(c)});
    FNodes.insert(item, c);
    Fill(item, c, depth + 1);
  }
}

QTreeWidgetItem* TfmXMLDialog::ItemOf(const QDomElement& e) const {
  // A linear scan that returns the first item whose element is the same node; null when the
  // element has no item.
  for (auto it = FNodes.cbegin(); it != FNodes.cend(); ++it)
    if (it.value() == e) return it.key();
  return nullptr;
}

// With no current item, value(nullptr) finds nothing and returns a null element.
QDomElement TfmXMLDialog::Selected() const { return FNodes.value(FTree->currentItem()); }

QDomElement TfmXMLDialog::ShowXMLDialog(const QString& caption, const QDomElement& node, QWidget* parent) {
  TfmXMLDialog dialog(caption, node, parent);
  // The selection is read before the stack dialog is destroyed; a cancel or close returns a null
  // element.
  return dialog.exec() == QDialog::Accepted ? dialog.Selected() : QDomElement();
}

} // namespace qorv
