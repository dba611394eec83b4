/*
 * Builds the security-setup page: one frame per shown page item, each with a key type, a
 * hexadecimal key and KEK, and a Save As command that writes the key to a file wrapped under the
 * program's key-file KEK. Every edit goes through the frame's transfer object; when that reports a
 * real change, the frame calls FOnUpdate, which the page sets to RequestUpdateState. Rebuild
 * reuses frames by the object name "fr" plus the item's tag and hides frames whose items are no
 * longer shown. Collect then strips NewVal from result items whose locale M2 no longer carries it.
 */
#include "gui/config/SecuritySetupPage.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/PageTree.h"
#include "gui/shell/WindowTexts.h"
#include "session/ConnectForm.h"

namespace qorv {

namespace {

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// One function-local slot shared by all frames; while it is empty, SaveAs falls back to a
// QFileDialog, and SetFileAsk replaces it for every frame.
TfrSecuritySetup::TFileAsk& FileAsk() {
  static TfrSecuritySetup::TFileAsk ask;
  return ask;
}

// Looks the text up under this frame's class name, falling back to the given UTF-8 default.
QString FrameText(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfrSecuritySetup"), QString::fromLatin1(component), QString::fromUtf8(def));
}

// The attribute Collect removes from result M2 elements.
const QString kNewVal = QStringLiteral("NewVal");

// A key edit: hexadecimal digits and blanks only, bounded, masked but while it is being typed.
QLineEdit* KeyEdit(const QString& name, QWidget* parent) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setMaxLength(kKeyTextMax);
  // The validator checks characters only, not the digit count, and it accepts empty text, so
  // clearing a key is allowed.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f ]*")), e));
  e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);
  return e;
}

} // namespace

// The frame ------------------------------------------------------------------------------------------------

TfrSecuritySetup::TfrSecuritySetup(QWidget* parent) : TfmFrame(parent) {
  setWindowTitle(QStringLiteral("Security setup"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  gbAssciationName = Named(new QGroupBox(this), QStringLiteral("gbAssciationName"));
  auto* grid = new QGridLayout(gbAssciationName);
  laType = Named(new QLabel(QStringLiteral("Key type:"), gbAssciationName), QStringLiteral("laType"));
  cbType = Named(new QComboBox(gbAssciationName), QStringLiteral("cbType"));
  cbType->addItems({QStringLiteral("Unicast Encription"), QStringLiteral("Broadcast Encryption"),
                    QStringLiteral("Authentication")});
  // The combo's index goes to FTransfer.Change unchanged, so the item order is what is read as the
  // key type.
  cbType->setCurrentIndex(int(TKeyType::UnicastEncryption));
  laType->setBuddy(cbType);
  laKey = Named(new QLabel(QStringLiteral("Key (HEX):"), gbAssciationName), QStringLiteral("laKey"));
  edKey = KeyEdit(QStringLiteral("edKey"), gbAssciationName);
  laKey->setBuddy(edKey);
  laKEK = Named(new QLabel(QStringLiteral("KEK (HEX):"), gbAssciationName), QStringLiteral("laKEK"));
  edKEK = KeyEdit(QStringLiteral("edKEK"), gbAssciationName);
  laKEK->setBuddy(edKEK);
  acKeySaveAs = Named(new QAction(QStringLiteral("Save &As..."), this), QStringLiteral("acKeySaveAs"));
  acKeySaveAs->setIconText(acKeySaveAs->text());
  // Stays disabled until Init or Changed finds the transfer ready.
  acKeySaveAs->setEnabled(false);
  auto* saveAs = Named(new QToolButton(gbAssciationName), QStringLiteral("buKeySaveAs"));
  saveAs->setDefaultAction(acKeySaveAs);
  saveAs->setToolButtonStyle(Qt::ToolButtonTextOnly);
  grid->addWidget(laType, 0, 0);
  grid->addWidget(cbType, 0, 1, Qt::AlignLeft);
  grid->addWidget(laKey, 1, 0);
  grid->addWidget(edKey, 1, 1);
  grid->addWidget(laKEK, 2, 0);
  grid->addWidget(edKEK, 2, 1);
  grid->addWidget(saveAs, 2, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(gbAssciationName);

  // Every edit, including a change of key type, goes through Changed, so readiness and the page's
  // update stay in step.
  connect(cbType, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
  connect(edKey, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(edKEK, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(acKeySaveAs, &QAction::triggered, this, [this] { SaveAs(); });
}

void TfrSecuritySetup::SetFileAsk(TFileAsk ask) { FileAsk() = std::move(ask); }

// Called again on every Rebuild for a reused frame, which rebinds the frame to the new item
// element.
void TfrSecuritySetup::Init(QDomElement item) {
  FNode = item;
  FTransfer.Init(item);
  gbAssciationName->setTitle(ElementText(item));
  // What is typed stays: the item takes the transfer it describes (or none), without telling the page.
  FTransfer.Change(cbType->currentIndex(), edKey->text(), edKEK->text());
  acKeySaveAs->setEnabled(FTransfer.Ready());
}

void TfrSecuritySetup::AfterLoadResource() {
  // The group's caption is the item's, not a window text.
  if (!FNode.isNull()) gbAssciationName->setTitle(ElementText(FNode));
  cbType->setAccessibleName(laType->text().remove(QLatin1Char('&')));
  // The button shows the command's whole text, not the shortened icon text.
  acKeySaveAs->setIconText(acKeySaveAs->text());
}

void TfrSecuritySetup::Changed() {
  // The page is told only when Change reports a difference, so a repeated identical edit does not
  // trigger an update.
  const bool changed = FTransfer.Change(cbType->currentIndex(), edKey->text(), edKEK->text());
  acKeySaveAs->setEnabled(FTransfer.Ready());
  if (changed && FOnUpdate) FOnUpdate();
}

// Returns true only when the file was committed. It returns false when the transfer is not ready,
// the KEK is missing, the dialog is cancelled, wrapping throws, or writing fails.
bool TfrSecuritySetup::SaveAs() {
  if (!FTransfer.Ready()) return false;
  // The key file is wrapped under the key the connection dialog unwraps key files with; without it a key
  // would go to the file in the clear, so nothing is written.
  const Bytes fileKek = KeyFileKek();
  if (fileKek.empty()) {
    TfmxtMeterConfig_v3::ShowPrompt(
        this, FrameText("msNoFileKek", "The key-file key-encryption key is not set in the program's settings; the key was not saved."),
        false);
    return false;
  }
  // The proposed name comes from the group title, which Init and AfterLoadResource set to the
  // item's element text.
  const QString proposed = gbAssciationName->title() + QStringLiteral(".key");
  QString path;
  if (FileAsk()) {
    path = FileAsk()(this, proposed);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Key (*.key)"), QStringLiteral("All (*.*)")});
    dialog.setDefaultSuffix(QStringLiteral("key"));
    dialog.selectFile(proposed);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().front();
  }
  // An empty path means the dialog was cancelled or the ask returned nothing.
  if (path.isEmpty()) return false;
  // Adds a suffix only when there is none: "meter" becomes "meter.key", while "meter.txt" is kept
  // as is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".key");
  QString text;
  try {
    // Only the key edit's text is wrapped; the KEK typed on the frame does not go into the file.
    text = KeyFileText(edKey->text(), fileKek);
  } catch (const std::exception& e) {
    TfmxtMeterConfig_v3::ShowPrompt(this, QString::fromStdString(e.what()), false);
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any existing file untouched.
  QSaveFile f(path);
  bool written = f.open(QIODevice::WriteOnly);
  if (written) {
    // Restricts the file to owner read and write.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // toLatin1 yields one byte per character, so the byte count written can be compared with
    // text.size().
    written = f.write(text.toLatin1()) == text.size() && f.commit();
  }
  if (!written) {
    TfmxtMeterConfig_v3::ShowPrompt(this, FrameText("msNotSaved", "The key file could not be written: %s")
                                              .replace(QLatin1String("%s"), QDir::toNativeSeparators(path)),
                                    false);
    return false;
  }
  return true;
}

// The page -------------------------------------------------------------------------------------------------

TfmtSecuritySetup::TfmtSecuritySetup(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtSecuritySetup"));
  // The stretch added first stays last, so frames inserted before it stack from the top.
  FScroll = AddScrollArea(QStringLiteral("sbClient"));
  FClient = new QWidget(FScroll);
  auto* stack = new QVBoxLayout(FClient);
  stack->addStretch();
  FScroll->setWidget(FClient);
}

// Searches only FClient's direct children and returns null when no frame has that name.
TfrSecuritySetup* TfmtSecuritySetup::Frame(const QString& itemName) const {
  return FClient->findChild<TfrSecuritySetup*>(QStringLiteral("fr") + itemName, Qt::FindDirectChildrenOnly);
}

void TfmtSecuritySetup::Rebuild() {
  TakeResult();
  setWindowTitle(FCaption);
  auto* stack = static_cast<QVBoxLayout*>(FClient->layout());
  QList<TfrSecuritySetup*> shown;
  for (const QDomElement& item : xml::Children(FxLocale)) {
    // Hidden, ignored and non-page items get no frame; any frame they had is hidden by the loop at
    // the end.
    if (HasAttr(item, xaInVisible) || HasAttr(item, xaIgnore) || !IsPageItem(item)) continue;
    TfrSecuritySetup* frame = Frame(item.tagName());
    if (!frame) {
      frame = new TfrSecuritySetup(FClient);
      frame->setObjectName(QStringLiteral("fr") + item.tagName());
      // Set only when the frame is created; a reused frame keeps the callback it already has.
      frame->FOnUpdate = [this] { RequestUpdateState(); };
      // Stacked from the top, before the closing stretch.
      stack->insertWidget(stack->count() - 1, frame);
    }
    frame->Init(item);
    // Each shown frame follows the page's FEditable flag on every rebuild.
    frame->setEnabled(FEditable);
    frame->show();
    shown << frame;
  }
  // Frames are hidden, never deleted, so a frame whose item returns later is found again by name
  // and reused.
  for (TfrSecuritySetup* f : FClient->findChildren<TfrSecuritySetup*>(QString(), Qt::FindDirectChildrenOnly))
    if (!shown.contains(f)) f->hide();
}

// Always succeeds. For example, if a locale item's M2 has no NewVal but the matching result M2 has
// one, the result's NewVal is removed. Items lacking an M2 or a counterpart in the result are
// skipped.
bool TfmtSecuritySetup::Collect() {
  // A transfer withdrawn on the page (its key no longer valid) is withdrawn from the configuration too.
  for (const QDomElement& local : xml::Children(FxLocale)) {
    const QDomElement m2 = xml::Child(local, QStringLiteral("M2"));
    QDomElement result = xml::Child(FxResult, local.tagName());
    if (m2.isNull() || result.isNull() || m2.hasAttribute(kNewVal)) continue;
    QDomElement resultM2 = xml::Child(result, QStringLiteral("M2"));
    if (!resultM2.isNull()) resultM2.removeAttribute(kNewVal);
  }
  return true;
}

} // namespace qorv
