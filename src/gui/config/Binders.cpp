#include "gui/config/Binders.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include "base/Xml.h"
#include "config/StoredConfig.h"
#include "config/ValueEditors.h"
#include "description/Description.h"

namespace qorv {

QString TxObject::getCaption(const QDomElement& node) { return ElementText(node, true); }

std::optional<QString> TxObject::getXValue() const {
  if (!FNode.hasAttribute(QStringLiteral("Val"))) return std::nullopt;
  return FNode.attribute(QStringLiteral("Val"));
}

void TxObject::InitCaption(QWidget* control, const QString& caption, const char* propName) const {
  if (!control) return;
  if (propName) {
    control->setProperty(propName, caption);
    return;
  }
  if (auto* g = qobject_cast<QGroupBox*>(control)) g->setTitle(caption);
  else if (auto* b = qobject_cast<QAbstractButton*>(control)) b->setText(caption);
  else if (auto* l = qobject_cast<QLabel*>(control)) l->setText(caption);
  control->setToolTip(caption);
}

void TxObject::InitControl(QCheckBox* box) const {
  if (!box) return;
  TVxoItem item;
  item.Kind = TVxoKind::Boolean;
  box->setChecked(VxoShow(item, getXNewValue()) == QLatin1String("true"));
  box->setEnabled(IsWrite());
  InitCaption(box, Caption());
}

void TxObject::InitControl(QLineEdit* edit, QWidget* caption) const {
  if (!edit) return;
  const int size = xml::AttrInt(FNode, QStringLiteral("TextSize"), 0);
  // No size means no bound of the item's own; a QLineEdit with 0 would accept nothing.
  edit->setMaxLength(size > 0 ? std::min(size, kVxoMaxText) : 32767);
  edit->setEchoMode(IsSecretElement(FNode) ? QLineEdit::Password : QLineEdit::Normal);
  edit->setText(ToString());
  edit->setToolTip(Caption());
  edit->setAccessibleName(Caption());
  edit->setEnabled(IsWrite());
  if (caption) InitCaption(caption, Caption());
}

void TxObject::InitControl(QLabel* label, QWidget* caption) const {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setText(IsSecretElement(FNode) ? QString() : ToString());
  label->setToolTip(Caption());
  label->setEnabled(IsWrite());
  if (caption) InitCaption(caption, Caption());
}

void TxObject::InitControl(QComboBox* combo, QWidget* caption) const {
  if (!combo) return;
  combo->clear();
  int i = 0;
  for (const QDomElement& c : xml::Children(FNode)) {
    combo->addItem(getCaption(c), c.hasAttribute(QStringLiteral("ID")) ? c.attribute(QStringLiteral("ID")) : QString::number(i));
    ++i;
  }
  const std::optional<QString> v = getXNewValue();
  combo->setCurrentIndex(v ? FindChildOfID(*v) : -1);
  combo->setToolTip(Caption());
  combo->setAccessibleName(Caption());
  combo->setEnabled(IsWrite());
  if (caption) InitCaption(caption, Caption());
}

} // namespace qorv
