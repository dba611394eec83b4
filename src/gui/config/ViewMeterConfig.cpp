/*
 * Builds a read-only browser of stored configurations on top of TfmxtMeterConfig_v3. The
 * constructor hides the source box and sets it to all meters without signalling, then loads
 * everything and adds two commands of its own. UpdateState lets the base class set its commands
 * first, then hides every read, write and OK command. Saving to a file works on the element
 * PrintElement returns, copied under a root named like the engine's root. Search uses one modeless
 * dialog held in FFind, whose Find next button calls FindNext over the whole tree.
 */
#include "gui/config/ViewMeterConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "config/StoredConfig.h"
#include "gui/shell/WindowTexts.h"
#include "report/ReportData.h"

namespace qorv {

namespace {

// Looks up this window class's localized text for the component and falls back to def; the window
// title uses an empty component.
QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmxtViewMeterConfig"), QLatin1String(component), QString::fromUtf8(def));
}

// The tree's items top to bottom, as they are shown.
void Flatten(QTreeWidgetItem* item, QList<QTreeWidgetItem*>& out) {
  out << item;
  // Collapsed branches are walked too, so a search can match an item the user cannot currently
  // see.
  for (int i = 0; i < item->childCount(); ++i) Flatten(item->child(i), out);
}

} // namespace

TfmxtViewMeterConfig::TfmxtViewMeterConfig(AppContext& ctx, QWidget* parent) : TfmxtMeterConfig_v3(ctx, nullptr, parent) {
  setObjectName(QStringLiteral("TfmxtViewMeterConfig"));
  FWordMask = rmRussian;
  // The box is hidden because its index is fixed to all meters just below.
  SourceBox()->hide();
  acSaveXMLToFile = new QAction(Text("acSaveXMLToFile", "Save to file"), this);
  acSaveXMLToFile->setObjectName(QStringLiteral("acSaveXMLToFile"));
  connect(acSaveXMLToFile, &QAction::triggered, this, [this] { SaveXMLToFile(); });
  acSearch = new QAction(Text("acSearch", "Search"), this);
  acSearch->setObjectName(QStringLiteral("acSearch"));
  // The standard Find key sequence; addAction below makes it work while this window is active, not
  // only from a toolbar.
  acSearch->setShortcut(QKeySequence::Find);
  connect(acSearch, &QAction::triggered, this, [this] { ShowFind(); });
  addAction(acSearch);
  {
    // The blocker stops the index change from reaching the box's handlers, so only the explicit
    // LoadAll below loads the list.
    const QSignalBlocker block(SourceBox());
    SourceBox()->setCurrentIndex(int(TConfigSource::AllMeters));
  }
  LoadAll();
  setWindowTitle(Text("", "List of meter configuration"));
  RequestUpdateState();
}

QList<QAction*> TfmxtViewMeterConfig::ToolActions() const {
  // The read and write commands of the base window are left out; only output and search remain.
  return {acPrint, acPDF, acSaveXMLToFile, acSearch, acToWord};
}

void TfmxtViewMeterConfig::UpdateState() {
  // The base runs first so the hiding below overrides whatever it enabled.
  TfmxtMeterConfig_v3::UpdateState();
  // Nothing here reads or writes a meter: those commands are hidden and disabled alike.
  for (QAction* a : {acRead, acReadFromMeter, acWriteConfig, acLoadFromXML, acSaveToXML, acOk}) {
    a->setVisible(false);
    a->setEnabled(false);
  }
  // Both actions stay null until this constructor creates them, hence the guards. Saving needs an
  // element from PrintElement, and searching needs at least one top-level item.
  if (acSaveXMLToFile) acSaveXMLToFile->setEnabled(!PrintElement().isNull());
  if (acSearch) acSearch->setEnabled(Tree()->topLevelItemCount() > 0);
}

bool TfmxtViewMeterConfig::SaveXMLToFile(const QString& given) {
  const QDomElement element = PrintElement();
  // Returns false with nothing written when there is no element, when the dialog is cancelled, or
  // when saving throws.
  if (element.isNull()) return false;
  QString path = given;
  if (path.isEmpty()) {
    path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("VuX (*.vux);;*.* (*)"));
    if (path.isEmpty()) return false;
  }
  // An added suffix only when none was typed: "cfg" becomes "cfg.vux", while "cfg.xml" is kept as
  // it is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".vux");
  // A file of its own: a root holding a copy of the one configuration, as the configuration window saves.
  QDomDocument doc;
  // Without a loaded engine root, the new root is named VuX.
  QDomElement root = doc.createElement(Engine().Root().isNull() ? QStringLiteral("VuX") : Engine().Root().tagName());
  doc.appendChild(root);
  // The element belongs to another document, so it is cloned into doc before it can be appended.
  root.appendChild(xml::CloneInto(doc, element, true));
  try {
    SaveConfigFile(path, root);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TfmxtViewMeterConfig::FindNext(const TTreeSearch& search) {
  QList<QTreeWidgetItem*> items;
  // Only the first column's text is searched. With no current item, indexOf gives -1, and that is
  // the start passed to TTreeSearch.
  for (int i = 0; i < Tree()->topLevelItemCount(); ++i) Flatten(Tree()->topLevelItem(i), items);
  QStringList texts;
  for (QTreeWidgetItem* it : items) texts << it->text(0);
  const int found = search.FindNext(texts, int(items.indexOf(Tree()->currentItem())));
  if (found < 0) return false;
  // Selecting the match is the only change; on no match the selection stays where it was.
  Tree()->setCurrentItem(items[found]);
  return true;
}

void TfmxtViewMeterConfig::ShowFind() {
  // FFind is a QPointer and becomes null once the dialog closes and deletes itself, so a second
  // Search only brings an open dialog forward.
  if (FFind) {
    FFind->raise();
    FFind->activateWindow();
    return;
  }
  auto* d = new QDialog(this);
  d->setObjectName(QStringLiteral("dlgFind"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(Text("acSearch", "Search"));
  auto* text = new QLineEdit(d);
  text->setObjectName(QStringLiteral("edFind"));
  auto* matchCase = new QCheckBox(Text("cbMatchCase", "Match case"), d);
  auto* wholeWord = new QCheckBox(Text("cbWholeWord", "Whole word"), d);
  auto* down = new QRadioButton(Text("rbDown", "Down"), d);
  auto* up = new QRadioButton(Text("rbUp", "Up"), d);
  // Searching goes downward unless the user picks Up.
  down->setChecked(true);
  auto* form = new QFormLayout;
  form->addRow(Text("laFind", "Find what:"), text);
  auto* layout = new QVBoxLayout(d);
  layout->addLayout(form);
  for (QWidget* w : {static_cast<QWidget*>(matchCase), static_cast<QWidget*>(wholeWord), static_cast<QWidget*>(down),
                     static_cast<QWidget*>(up)})
    layout->addWidget(w);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, d);
  auto* next = buttons->addButton(Text("btFindNext", "Find next"), QDialogButtonBox::ActionRole);
  // As the default button, Find next runs on Enter pressed in the text field.
  next->setDefault(true);
  layout->addWidget(buttons);
  // Closing deletes the dialog because of WA_DeleteOnClose, and that clears FFind.
  connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::close);
  // Each click builds a fresh TTreeSearch from the current text, direction and check boxes, so
  // changes take effect without reopening the dialog.
  connect(next, &QPushButton::clicked, this, [=, this] {
    FindNext(TTreeSearch{text->text(), down->isChecked(), matchCase->isChecked(), wholeWord->isChecked()});
  });
  FFind = d;
  // Shown modeless, so the tree stays usable while the dialog is open.
  d->show();
}

} // namespace qorv
