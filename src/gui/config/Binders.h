#pragma once
// The node binder: puts a description element's value into a control and decides whether the control may
// change it (the element's writability). Values are read and written through the value rules of
// description/Values.h only.

#include <QDomElement>
#include <QString>
#include <optional>

#include "description/Values.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace qorv {

class TxObject : public TxNode {
public:
  explicit TxObject(QDomElement node, TWriteContext context = {}) : TxNode(std::move(node)), FContext(std::move(context)) {}

  // The element's text in the current language; its name when it has none.
  static QString getCaption(const QDomElement& node);
  QString Caption() const { return getCaption(FNode); }
  std::optional<QString> getXValue() const;
  // The current value: NewVal, else Val.
  std::optional<QString> getXNewValue() const { return CurrentValue(FNode); }
  void setXNewValue(const std::optional<QString>& v) { SetNewValue(FNode, v); }
  void setXValue(const std::optional<QString>& v) { SetValue(FNode, v); }
  // The current value as text ("" when absent).
  QString ToString() const { return getXNewValue().value_or(QString()); }
  bool IsWrite() const { return qorv::IsWrite(FNode, FContext); }

  // Writes the caption into the control's property `propName`, or, without one, into its caption (title,
  // text) and its tool tip.
  void InitCaption(QWidget* control, const QString& caption, const char* propName = nullptr) const;
  // Checked := current value is true; enabled := writable; caption as above.
  void InitControl(QCheckBox* box) const;
  // Max length := TextSize (no bound when absent); text := current value (masked for a secret item); tool
  // tip := caption; enabled := writable; the caption control receives the caption.
  void InitControl(QLineEdit* edit, QWidget* caption = nullptr) const;
  // A label shows the value as its text.
  void InitControl(QLabel* label, QWidget* caption = nullptr) const;
  // Items := captions of the element's children in order; index := the child whose ID (its index when it
  // has none) equals the current value, else none; tool tip, enabled and caption control as above.
  void InitControl(QComboBox* combo, QWidget* caption = nullptr) const;

private:
  TWriteContext FContext;
};

} // namespace qorv
