#pragma once
// The GSM page's own editors for the values of the PPP, IPv4 and GPRS setups and of the GSM diagnostic that no
// plain editor shows: the PPP user name and password (edited), the option lists, the quality of service and
// the cell information (shown only). Each is made for an item that has a value.

#include "gui/config/ValueEditors.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;

namespace qorv {

// PPP authentication: the user name and the password as characters; stores the whole structure.
class TVxoPppAuthentication : public TVxoObject {
  Q_OBJECT
public:
  using TVxoObject::TVxoObject;
  QWidget* CreateControls(QWidget* parent) override;
  TVxoInput Input() const override;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
  void Show(const std::optional<QString>& stored) override;
  QString ControlText() const override { return {}; }
  void Connect() override;

private:
  QPointer<QLineEdit> leUserName, lePassword;
};

// An option list of {type, length, data} structures, one line per option.
class TVxoOptions : public TVxoObject {
  Q_OBJECT
public:
  using TVxoObject::TVxoObject;
  QWidget* CreateControls(QWidget* parent) override;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
  void Show(const std::optional<QString>& stored) override;
  QString ControlText() const override { return {}; }
  void Connect() override {}

private:
  QPointer<QPlainTextEdit> FMemo;
};
class TVxoLcpOptions : public TVxoOptions { Q_OBJECT public: using TVxoOptions::TVxoOptions; };
class TVxoIpcpOptions : public TVxoOptions { Q_OBJECT public: using TVxoOptions::TVxoOptions; };
class TVxoIpOptions : public TVxoOptions { Q_OBJECT public: using TVxoOptions::TVxoOptions; };

// Members of a structure shown in labelled read-only edits: the quality of service (two groups of five) and
// the cell information (seven).
class TVxoMembers : public TVxoObject {
  Q_OBJECT
public:
  using TVxoObject::TVxoObject;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
  void Show(const std::optional<QString>& stored) override;
  QString ControlText() const override { return {}; }
  void Connect() override {}
  // A group of labelled edits, one per child of `texts`, named by `names` (or "le" + the child's name).
  QGroupBox* MembersGroup(QWidget* parent, const QString& name, const QDomElement& texts, const QStringList& names);

  QList<QPointer<QLineEdit>> FEdits;
};

class TVxoQualityOfService : public TVxoMembers {
  Q_OBJECT
public:
  using TVxoMembers::TVxoMembers;
  QWidget* CreateControls(QWidget* parent) override;
};

class TVxoCellInfo : public TVxoMembers {
  Q_OBJECT
public:
  using TVxoMembers::TVxoMembers;
  QWidget* CreateControls(QWidget* parent) override;
};

// The GSM page's factory: the editor of a "custom" item by its name, for an item that has a value; else none.
TVxoObject* NewGsmEditor(const TVxoItem& item, QObject* parent);

} // namespace qorv
