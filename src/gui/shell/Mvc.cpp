#include "gui/shell/Mvc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <algorithm>
#include <stdexcept>

#include "base/DataFolder.h"
#include "base/Xml.h"
#include "gui/shell/Containers.h"
#include "gui/shell/Form.h"
#include "shell/PropertyStore.h"

namespace qorv {

namespace {

// The kept property of a component, or empty when the component is not kept.
QString PropertyOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->echoMode() == QLineEdit::Normal ? QStringLiteral("Text") : QString();
  if (qobject_cast<QCheckBox*>(w)) return QStringLiteral("Checked");
  if (qobject_cast<QComboBox*>(w)) return QStringLiteral("ItemIndex");
  return {};
}

QString ValueOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  if (auto* c = qobject_cast<QComboBox*>(w)) return QString::number(c->currentIndex());
  return {};
}

void SetValue(QWidget* w, const QString& v) {
  constexpr int kMaxText = 4096; // a stored text is bounded like anything read from a file
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(v.left(std::min(kMaxText, e->maxLength())));
  } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
    c->setChecked(v == QLatin1String("1"));
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    bool ok = false;
    const int i = v.toInt(&ok);
    if (ok && i >= -1 && i < c->count()) c->setCurrentIndex(i);
  }
}

bool ValidName(const QString& name) { return xml::IsValidName(name); }

} // namespace

TjMVC::TjMVC(QWidget* owner, PropertyStore* store)
    : QObject(owner), FOwner(owner), FStore(store ? store : FormPlacement().Store) {
  setObjectName(QStringLiteral("jMVC"));
  FEvents.IdleTime = 1000;
  if (owner) owner->installEventFilter(this);
}

TjMVC::~TjMVC() { FEvents.FreeForce(); }

QDomDocument TjMVC::Schema(QWidget* obj) const {
  QDomDocument doc;
  if (!obj) return doc;
  const QString ownerName = ValidName(obj->objectName()) ? obj->objectName() : QStringLiteral("Window");
  QDomElement root = doc.createElement(ownerName);
  root.setAttribute(QStringLiteral("Class"), QString::fromLatin1(obj->metaObject()->className()).section(QStringLiteral("::"), -1));
  doc.appendChild(root);
  QDomElement form = doc.createElement(QStringLiteral("TForm"));
  form.setAttribute(QStringLiteral("Type"), QStringLiteral("Form"));
  form.setAttribute(QStringLiteral("Left"), obj->x());
  form.setAttribute(QStringLiteral("Top"), obj->y());
  form.setAttribute(QStringLiteral("Height"), obj->height());
  form.setAttribute(QStringLiteral("Width"), obj->width());
  root.appendChild(form);
  const QDomElement earlier = FSchema.documentElement();
  for (QWidget* w : obj->findChildren<QWidget*>()) {
    const QString prop = PropertyOf(w);
    if (prop.isEmpty() || !ValidName(w->objectName())) continue;
    QDomElement e = doc.createElement(w->objectName());
    e.setAttribute(QStringLiteral("Class"), QString::fromLatin1(w->metaObject()->className()));
    e.setAttribute(prop, ValueOf(w));
    const QDomElement before = earlier.firstChildElement(w->objectName());
    if (before.hasAttribute(QStringLiteral("Checked")) && prop != QLatin1String("Checked"))
      e.setAttribute(QStringLiteral("Checked"), before.attribute(QStringLiteral("Checked")));
    root.appendChild(e);
  }
  return doc;
}

QString TjMVC::StoredProps() const { return QString::fromUtf8(xml::Write(Schema(FOwner))); }

void TjMVC::SetStoredProps(const QString& schema) {
  QDomDocument doc;
  if (xml::Parse(schema.toUtf8(), doc)) FSchema = doc;
}

void TjMVC::Apply(const QDomElement& root, QWidget* obj) {
  if (!obj || root.isNull()) return;
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (e.tagName() == QLatin1String("TForm")) continue;
    auto* w = obj->findChild<QWidget*>(e.tagName());
    const QString prop = w ? PropertyOf(w) : QString();
    if (!prop.isEmpty() && e.hasAttribute(prop)) SetValue(w, e.attribute(prop));
  }
}

void TjMVC::Restore() {
  if (!FOwner || !FStore) return;
  const QDomDocument doc = Schema(FOwner);
  const QString section = FOwner->objectName();
  for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (e.tagName() == QLatin1String("TForm")) continue;
    auto* w = FOwner->findChild<QWidget*>(e.tagName());
    const QString prop = w ? PropertyOf(w) : QString();
    if (prop.isEmpty()) continue;
    const QString v = FStore->load(section + QLatin1Char('\\') + e.tagName(), prop, ValueOf(w));
    SetValue(w, v);
  }
  LoadFormPosition(section, FOwner);
}

void TjMVC::Store() {
  if (!FOwner || !FStore) return;
  const QString section = FOwner->objectName();
  for (QWidget* w : FOwner->findChildren<QWidget*>()) {
    const QString prop = PropertyOf(w);
    if (prop.isEmpty() || !ValidName(w->objectName())) continue;
    FStore->store(section + QLatin1Char('\\') + w->objectName(), prop, ValueOf(w));
  }
  StoreFormPosition(section, FOwner);
}

void TjMVC::SaveTo(QWidget* obj, const QString& fileName) {
  if (fileName.isEmpty()) {
    Store();
    return;
  }
  QString error;
  if (!WritePrivateFile(fileName, xml::Write(Schema(obj ? obj : FOwner.data())), &error))
    throw std::runtime_error(error.toStdString());
}

void TjMVC::LoadFrom(const QString& fileName) {
  if (fileName.isEmpty()) {
    Restore();
    return;
  }
  QByteArray text;
  QString error;
  QDomDocument doc;
  if (!xml::ReadFile(fileName, text, &error) || !xml::Parse(text, doc, &error)) throw std::runtime_error(error.toStdString());
  Apply(doc.documentElement(), FOwner);
}

bool TjMVC::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FOwner) {
    if (event->type() == QEvent::Show) {
      // The window takes its texts before it is first seen.
      if (auto* f = qobject_cast<Tfm0*>(FOwner.data()); f && !f->IsLocalized()) f->LoadResource();
      if (IsStoredProps && !FRestored) {
        FRestored = true;
        Restore();
      }
    } else if (event->type() == QEvent::Close && IsStoredProps) {
      Store();
    }
  }
  return QObject::eventFilter(watched, event);
}

} // namespace qorv
