#pragma once
// TjMVC: the controller placed on a window that keeps its event queue ("Events", idle after 1000 ms), makes
// sure the window takes its texts, and keeps the window's chosen properties: its geometry and the values of
// its named edits, check boxes and combo boxes, restored when it opens and stored when it closes (with
// IsStoredProps), or saved to and loaded from an XML file. Nothing secret is kept: a masked edit is skipped.

#include <QDomDocument>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "shell/EventQueue.h"

namespace qorv {

class PropertyStore;

class TjMVC : public QObject {
  Q_OBJECT
public:
  // `store`: where the properties are kept (nullptr: the containers' store of the program).
  explicit TjMVC(QWidget* owner, PropertyStore* store = nullptr);
  ~TjMVC() override;

  tiEvents& Events() { return FEvents; }
  bool IsStoredProps = false;
  // The schema of the kept properties: an element named after the owner with attribute "Class", a "TForm"
  // element of type "Form" with Left, Top, Height and Width, and one element per kept component with its
  // class and property. "Checked" marks of an earlier schema carry over.
  QString StoredProps() const;
  void SetStoredProps(const QString& schema);
  // The owner's properties from the store (Restore) or into it (Store).
  void Restore();
  void Store();
  // The owner's properties to or from an XML file (without a file name: the store).
  void SaveTo(QWidget* obj, const QString& fileName);
  void LoadFrom(const QString& fileName);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QDomDocument Schema(QWidget* obj) const;
  void Apply(const QDomElement& root, QWidget* obj);

  QPointer<QWidget> FOwner;
  PropertyStore* FStore = nullptr;
  tiEvents FEvents;
  bool FRestored = false;
  QDomDocument FSchema; // an earlier schema whose "Checked" marks carry over
};

} // namespace qorv
