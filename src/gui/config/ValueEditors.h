#pragma once
// Value editor objects: one editor per description element, of a kind chosen by the element (config/
// ValueEditors.h decides the kind, shows stored values and checks what was typed; these classes only show).
//
// An editor puts the element's current value into its control. Only a change the user made (typing,
// choosing, clicking) makes it touched; a touched editor whose text is refused shows the reason beside the
// control, colours it, and has no pending value. Secret items are shown masked.

#include <QDomElement>
#include <QLabel>  // ReasonObj() converts its pointer inline
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "config/ValueEditors.h"

class QGroupBox;
class QLineEdit;
class QWidget;

namespace qorv {

class TVxoObject : public QObject {
  Q_OBJECT
public:
  explicit TVxoObject(TVxoItem item, QObject* parent = nullptr);

  const TVxoItem& Item() const { return FItem; }
  QDomElement Node() const { return FItem.Node; }
  // "vxo" + the element's name.
  QString Name() const;
  QWidget* ValueObj() const { return FValueObj; }
  QWidget* CaptionObj() const { return FCaptionObj; }
  QLabel* ReasonObj() const { return FReasonObj; }

  // Creates the controls under `parent`: a group box named "c…" with the caption, holding the value control
  // "v…" and the reason label "r…". Returns the group box.
  virtual QWidget* CreateControls(QWidget* parent);
  // Only the value control ("v…") and the reason label, for callers that lay out captions themselves.
  QWidget* CreateValueControl(QWidget* parent);
  // Binds controls a page made itself (value control of the right type; caption control may be null).
  void BindControls(QWidget* value, QWidget* caption);
  // A label of the page's that shows why a typed value is refused.
  void BindReason(QLabel* reason);
  // The page changed the control for the user (a hidden editor fed by the page's own controls): handled as
  // the user's change.
  void ControlChanged() { UserChanged(); }

  // Shows a stored value and forgets any edit.
  void Load(const std::optional<QString>& stored);
  // Shows the element's current value (NewVal, else Val).
  void Load();

  // The user changed the control since the last Load.
  bool Touched() const { return FTouched; }
  // What the control holds, checked.
  virtual TVxoInput Input() const;
  // An untouched editor is valid; a touched one when its input is accepted.
  bool Valid() const;
  // The value to store: only for a touched editor with accepted input.
  std::optional<QString> Pending() const;
  // Stores the pending value into the element (NewVal, cleared when equal to Val). With refused input the
  // element's NewVal goes back to what it was when the value was loaded, and the result is false.
  bool Store();

signals:
  // The user changed the control (after its check).
  void Modified();

protected:
  virtual QWidget* NewValueControl(QWidget* parent) = 0;
  virtual void Show(const std::optional<QString>& stored) = 0;
  virtual QString ControlText() const = 0;
  // Connects the control's user signals to UserChanged.
  virtual void Connect() = 0;
  // Called for every change the user makes; the outermost one checks and raises Modified.
  void UserChanged();
  void ShowCheck();

  TVxoItem FItem;
  QPointer<QWidget> FValueObj;
  QPointer<QWidget> FCaptionObj;
  QPointer<QLabel> FReasonObj;
  bool FTouched = false;
  int FMode = 0;
  bool FLoading = false;
  std::optional<QString> FLoadedNewVal;
};

// The plain edit every text-like editor derives from.
class TVxoBase : public TVxoObject {
  Q_OBJECT
public:
  using TVxoObject::TVxoObject;
  QLineEdit* Edit() const;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
  void Show(const std::optional<QString>& stored) override;
  QString ControlText() const override;
  void Connect() override;
};

class TVxoString : public TVxoBase { Q_OBJECT public: using TVxoBase::TVxoBase; };
class TVxoHex : public TVxoBase { Q_OBJECT public: using TVxoBase::TVxoBase; };
class TVxoVers : public TVxoBase { Q_OBJECT public: using TVxoBase::TVxoBase; };
class TVxoOctetString : public TVxoBase { Q_OBJECT public: using TVxoBase::TVxoBase; };
class TVxoIP : public TVxoBase { Q_OBJECT public: using TVxoBase::TVxoBase; };
class TVxoNumeric : public TVxoBase {
  Q_OBJECT
public:
  using TVxoBase::TVxoBase;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
};

// A drop-down list without free text; each item carries its number.
class TVxoEnum : public TVxoObject {
  Q_OBJECT
public:
  using TVxoObject::TVxoObject;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
  void Show(const std::optional<QString>& stored) override;
  QString ControlText() const override;
  void Connect() override;
};

class TVxoBoolean : public TVxoObject {
  Q_OBJECT
public:
  using TVxoObject::TVxoObject;
  QWidget* CreateControls(QWidget* parent) override;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
  void Show(const std::optional<QString>& stored) override;
  QString ControlText() const override;
  void Connect() override;
};

// A read-only line for items no editor kind fits: the value is shown, never edited.
class TVxoReadOnly : public TVxoBase {
  Q_OBJECT
public:
  using TVxoBase::TVxoBase;

protected:
  QWidget* NewValueControl(QWidget* parent) override;
};

// A factory for kinds a page adds itself (the kind name is TVxoItem::KindName); null for none.
using TGetVxo = std::function<TVxoObject*(const TVxoItem& item, QObject* parent)>;

// The editor for an item: by its kind, else from `factory`; a read-only editor when `readOnlyFallback`
// and nothing fits, else null.
TVxoObject* NewVxoObject(const TVxoItem& item, QObject* parent, const TGetVxo& factory = {},
                         bool readOnlyFallback = false);

// The component a page holds: builds editors for a subtree of the description into its container control,
// binding controls the page already has by name.
class TVxo : public QObject {
  Q_OBJECT
public:
  explicit TVxo(QObject* parent = nullptr);

  // The container the editors are created in (a group for "vxoGroup" elements is nested in it).
  QWidget* VxoControl() const { return FVxoControl; }
  void SetVxoControl(QWidget* w) { FVxoControl = w; }
  TGetVxo GetVxo;

  // Builds (or re-binds) editors for every descendant of `node`.
  void NewObject(const QDomElement& node);
  // Every editor is valid.
  bool Valid() const;
  // The editor of that name ("vxo" + element name), null when none.
  TVxoObject* Editor(const QString& name) const;
  const std::map<QString, TVxoObject*>& Editors() const { return FChildren; }
  // Shows every element's current value again, forgetting edits.
  void Reload();

signals:
  // Raised when any editor changes; a valid change is already stored in its element.
  void Modified();

private:
  void Add(const QDomElement& node, QWidget* container, int depth);

  QPointer<QWidget> FVxoControl;
  std::map<QString, TVxoObject*> FChildren;
};

} // namespace qorv
