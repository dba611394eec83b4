#include "gui/shell/WindowTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QWidget>

#include "description/Description.h"
#include "description/Localization.h"

namespace qorv {

namespace {

QString PlainName(const char* className) {
  QString n = QString::fromLatin1(className);
  int colon = n.lastIndexOf(QLatin1String("::"));
  return colon >= 0 ? n.mid(colon + 2) : n;
}

// "&File" -> "File": tool tips and accessible names carry no mnemonic marks.
QString WithoutMnemonic(QString text) {
  text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
  text.remove(QChar('&'));
  text.replace(QChar(0xE000), QChar('&'));
  return text;
}

// Applies one component's text by the component's kind.
bool Apply(QObject* o, const QString& text, const QStringList& items) {
  if (text.isEmpty() && items.isEmpty()) return false;
  o->setProperty("qorvText", text);
  if (auto* a = qobject_cast<QAction*>(o)) {
    if (text.isEmpty()) return false;
    a->setText(text);
    a->setToolTip(WithoutMnemonic(text));
    a->setStatusTip(WithoutMnemonic(text));
    return true;
  }
  if (auto* m = qobject_cast<QMenu*>(o)) {
    m->setTitle(text);
    return true;
  }
  if (auto* cb = qobject_cast<QComboBox*>(o)) {
    // Items are replaced one by one, never added; the selection stays.
    for (int i = 0; i < items.size() && i < cb->count(); ++i)
      if (!items[i].isEmpty()) cb->setItemText(i, items[i]);
    if (!text.isEmpty()) cb->setToolTip(text);
    return true;
  }
  if (auto* l = qobject_cast<QLabel*>(o)) {
    if (text.contains(QLatin1String("%s")) || text.contains(QLatin1String("%d"))) return true;  // filled by its window
    l->setText(text);
    if (QWidget* buddy = l->buddy()) buddy->setAccessibleName(WithoutMnemonic(text));
    return true;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(o)) {
    b->setText(text);
    b->setAccessibleName(WithoutMnemonic(text));
    return true;
  }
  if (auto* g = qobject_cast<QGroupBox*>(o)) {
    g->setTitle(text);
    return true;
  }
  if (auto* e = qobject_cast<QLineEdit*>(o)) {
    e->setToolTip(text);
    if (e->accessibleName().isEmpty()) e->setAccessibleName(WithoutMnemonic(text));
    return true;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(o)) {
    if (!items.isEmpty()) memo->setPlainText(items.join(QChar('\n')));
    return true;
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
    // Items are the column titles.
    for (int i = 0; i < items.size() && i < tree->columnCount(); ++i)
      if (!items[i].isEmpty()) tree->headerItem()->setText(i, items[i]);
    if (!text.isEmpty()) tree->setAccessibleName(WithoutMnemonic(text));
    return true;
  }
  if (auto* t = qobject_cast<QToolBar*>(o)) {
    t->setWindowTitle(text);
    t->setAccessibleName(WithoutMnemonic(text));
    return true;
  }
  if (auto* d = qobject_cast<QDockWidget*>(o)) {
    d->setWindowTitle(text);
    return true;
  }
  if (auto* w = qobject_cast<QWidget*>(o)) {
    // A page of a tab widget takes its tab's text.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
        int i = tabs->indexOf(w);
        if (i >= 0) tabs->setTabText(i, text);
        return true;
      }
    w->setToolTip(WithoutMnemonic(text));
    w->setAccessibleName(WithoutMnemonic(text));
    return true;
  }
  return false;
}

void Walk(QObject* o, QObject* window, const std::function<void(QObject*)>& visit) {
  for (QObject* child : o->children()) {
    if (child->property("qorvLocalizes").toBool() && child != window) continue;
    visit(child);
    Walk(child, window, visit);
  }
}

} // namespace

QStringList WindowClassChain(const QObject* window) {
  QStringList chain;
  for (const QMetaObject* mo = window->metaObject(); mo; mo = mo->superClass()) {
    QString name = PlainName(mo->className());
    if (!QString::fromLatin1(mo->className()).startsWith(QLatin1String("qorv::"))) break;
    chain.prepend(name);
  }
  return chain;
}

int ApplyWindowTexts(QObject* window, const QStringList& classChain, const QString& part) {
  auto index = TDescription::Instance().Texts();
  const int lang = CurrentLanguageIndex();
  int applied = 0;
  for (const QString& cls : classChain) {
    if (cls == classChain.last()) {
      QString caption = index->WindowText(part, cls, QString(), lang);
      if (auto* w = qobject_cast<QWidget*>(window); w && !caption.isEmpty() && !caption.contains(QLatin1String("%s")))
        w->setWindowTitle(caption);
    }
    const QStringList names = index->WindowComponents(part, cls);
    if (names.isEmpty()) continue;
    auto visit = [&](QObject* o) {
      const QString name = o->objectName();
      if (name.isEmpty() || !names.contains(name)) return;
      if (Apply(o, index->WindowText(part, cls, name, lang), index->WindowItems(part, cls, name, lang))) ++applied;
    };
    visit(window);
    Walk(window, window, visit);
  }
  return applied;
}

QString WindowText(const QString& windowClass, const QString& component, const QString& def, const QString& part) {
  QString t = TDescription::Instance().Texts()->WindowText(part, windowClass, component, CurrentLanguageIndex());
  return t.isEmpty() ? def : t;
}

void RelocalizeAllWindows() {
  for (QWidget* w : QApplication::allWidgets())
    if (w->property("qorvLocalizes").toBool()) QMetaObject::invokeMethod(w, "LoadResource", Qt::DirectConnection);
}

} // namespace qorv
