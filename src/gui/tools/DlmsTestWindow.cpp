/*
 * Implements the DLMS test window and the frame it shows for a single object. TfmDlmsTest lists
 * the session's association objects in a tree grouped by class, with a "Test" branch added at the
 * end, and shows the frame of the selected entry in a stacked area: a TfrObjData per object, or an
 * element frame made by class name. Below the tree, a request panel builds a raw GET, SET or
 * ACTION from class, logical name, index and a hex parameter, then shows the answer bytes.
 * TfrObjData lists an object's attributes with their access, decoded value and raw bytes; it reads
 * one attribute or all readable ones, and writes typed hex bytes and then reads them back. Every
 * action needs the manufacturer login (FAllowed), and meter traffic also needs a connection; meter
 * work goes through FManager->Run, and its failure text lands in the result label.
 */
#include "gui/tools/DlmsTestWindow.h"

#include <QAction>
#include <QColor>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedLayout>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "base/LoginLevel.h"
#include "cosem/DlmsObject.h"
#include "cosem/ValueText.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"
#include "gui/tools/TimeMachine.h"
#include "gui/tools/ObjFrames.h"
#include "session/DlmsSession.h"
#include "session/ObjectFrames.h"
#include "session/RawRequest.h"

namespace qorv {

namespace {

// Text of a component from the TfmDlmsTest window texts, or the given default.
QString Caption(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmDlmsTest"), QString::fromLatin1(component), QString::fromUtf8(def));
}

// Names a widget and returns it, so creating and naming fit in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The access number followed by its meaning, for example "3 R W" when IsReadable and IsWritable
// both hold for it.
QString AccessText(int access) {
  QString s = QString::number(access);
  if (IsReadable(access)) s += QStringLiteral(" R");
  if (IsWritable(access)) s += QStringLiteral(" W");
  return s;
}

// The bytes of a hexadecimal dump, two digits each, blank between.
QString Spaced(const Bytes& b) { return QString::fromStdString(ToHex(b, ' ')).trimmed(); }

// An empty string when there is no error, so callers can fall back to another text.
QString ErrorText(const std::optional<TExceptionMess>& e) { return e ? QString::fromStdString(e->Mess()) : QString(); }

// Why hexadecimal text was refused, in the window's language.
QString HexProblemText(const TRawBody& r) {
  // Each known problem gets a translated text with its details; None falls through to the parser's
  // own error text.
  switch (r.Problem) {
  case TRawHexProblem::NotHex:
    return Caption("msNotHex", "Not a hexadecimal digit: \"%1\" at position %2").arg(r.Bad).arg(r.Position);
  case TRawHexProblem::OddDigits:
    return Caption("msOddDigits", "An odd number of hexadecimal digits: the last byte is incomplete");
  case TRawHexProblem::TooLong:
    return Caption("msTooLong", "More than %1 bytes").arg(kMaxRawBody);
  case TRawHexProblem::None: break;
  }
  return r.Error;
}

// Failures are drawn in red; a success clears the style so an earlier red does not remain.
void MarkResult(QLabel* label, const QString& text, bool failed) {
  label->setText(text);
  label->setStyleSheet(failed ? QStringLiteral("color: #b00020;") : QString());
}

} // namespace

// ---- The generic object frame ------------------------------------------------------------------------------

TfrObjData::TfrObjData(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent)
    : TfmFrame(parent), FManager(manager), FObject(std::move(object)), FAllowed(allowed) {
  // The object name carries the logical name in hex, so each object's frame has its own name.
  setObjectName(QStringLiteral("TfrObjData") + QString::fromStdString(FObject->Obis().ToHex()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  laObject = Named(new QLabel(this), "laObject");
  laObject->setTextFormat(Qt::PlainText);
  laObject->setWordWrap(true);
  // Without a known class name the label reads like "(class 8)".
  const QString cls = CosemClassName(FObject->ClassID());
  laObject->setText(QStringLiteral("%1  %2  (%3 %4)")
                        .arg(QString::fromStdString(FObject->Obis().ToString()), FObject->Description(),
                             cls.isEmpty() ? QStringLiteral("class") : cls)
                        .arg(FObject->ClassID()));
  layout->addWidget(laObject);

  twAttributes = Named(new QTableWidget(this), "twAttributes");
  twAttributes->setColumnCount(4);
  twAttributes->setHorizontalHeaderLabels({Caption("colIndex", "Attribute"), Caption("colAccess", "Access"),
                                           Caption("colValue", "Value"), Caption("colRaw", "Raw")});
  twAttributes->setAccessibleName(QStringLiteral("Attributes"));
  twAttributes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  twAttributes->setSelectionBehavior(QAbstractItemView::SelectRows);
  twAttributes->setSelectionMode(QAbstractItemView::SingleSelection);
  twAttributes->verticalHeader()->setVisible(false);
  twAttributes->setWordWrap(false);
  QHeaderView* header = twAttributes->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  header->setSectionResizeMode(3, QHeaderView::Stretch);
  // One row per attribute in AttributeList order; column 0 keeps the attribute index under
  // Qt::UserRole, which SelectedIndex, RowOf and ShowAttribute read back.
  const std::vector<int> list = FObject->AttributeList();
  twAttributes->setRowCount(int(list.size()));
  for (int row = 0; row < int(list.size()); ++row) {
    const int index = list[size_t(row)];
    auto* item = new QTableWidgetItem(QString::number(index));
    item->setData(Qt::UserRole, index);
    twAttributes->setItem(row, 0, item);
    twAttributes->setItem(row, 1, new QTableWidgetItem(AccessText(FObject->GetAttributes(index)->Access)));
    twAttributes->setItem(row, 2, new QTableWidgetItem);
    twAttributes->setItem(row, 3, new QTableWidgetItem);
    // Filled from what the object already holds, so values read earlier show at once.
    ShowAttribute(row);
  }
  layout->addWidget(twAttributes, 1);

  auto* buttons = new QHBoxLayout;
  buRead = Named(new QPushButton(Caption("buRead", "Read"), this), "buRead");
  buReadAll = Named(new QPushButton(Caption("buReadAll", "Read all"), this), "buReadAll");
  edWrite = Named(new QLineEdit(this), "edWrite");
  edWrite->setAccessibleName(QStringLiteral("Value in hexadecimal"));
  edWrite->setPlaceholderText(QStringLiteral("06 00 00 00 01"));
  buWrite = Named(new QPushButton(Caption("buWrite", "Write"), this), "buWrite");
  buttons->addWidget(buRead);
  buttons->addWidget(buReadAll);
  buttons->addWidget(edWrite, 1);
  buttons->addWidget(buWrite);
  layout->addLayout(buttons);
  laResult = Named(new QLabel(this), "laResult");
  laResult->setTextFormat(Qt::PlainText);
  laResult->setWordWrap(true);
  layout->addWidget(laResult);

  connect(buRead, &QPushButton::clicked, this, [this] {
    // SelectedIndex gives 0 when no row is current, and 0 means read all in ReadAttribute, so the
    // check stops Read with no selection from reading everything.
    if (const int i = SelectedIndex(); i > 0) ReadAttribute(i);
  });
  connect(buReadAll, &QPushButton::clicked, this, [this] { ReadAttribute(0); });
  connect(buWrite, &QPushButton::clicked, this, [this] {
    if (const int i = SelectedIndex(); i > 0) WriteAttribute(i, edWrite->text());
  });
  // The value of the selected attribute is offered for editing as the bytes it was read as.
  connect(twAttributes, &QTableWidget::currentCellChanged, this, [this](int row) {
    // row is negative when the table has no current cell.
    if (row >= 0) edWrite->setText(twAttributes->item(row, 3)->text());
  });
  // The buttons are disabled without the manufacturer login, and ReadAttribute and WriteAttribute
  // check again for calls made in code.
  buRead->setEnabled(FAllowed);
  buReadAll->setEnabled(FAllowed);
  buWrite->setEnabled(FAllowed);
}

// 0 when no row is current; attribute indexes in the table are compared against this.
int TfrObjData::SelectedIndex() const {
  const int row = twAttributes->currentRow();
  return row < 0 ? 0 : twAttributes->item(row, 0)->data(Qt::UserRole).toInt();
}

// -1 when the index is not in the table.
int TfrObjData::RowOf(int index) const {
  for (int row = 0; row < twAttributes->rowCount(); ++row)
    if (twAttributes->item(row, 0)->data(Qt::UserRole).toInt() == index) return row;
  return -1;
}

QString TfrObjData::ResultText() const { return laResult->text(); }

void TfrObjData::ShowResult(const QString& text, bool failed) { MarkResult(laResult, text, failed); }

// A get error wins over data and is drawn red; an attribute with neither shows empty.
void TfrObjData::ShowAttribute(int row) {
  const int index = twAttributes->item(row, 0)->data(Qt::UserRole).toInt();
  PAttribute a = FObject->GetAttributes(index);
  QString value;
  bool failed = false;
  if (a->getError) {
    value = ErrorText(a->getError);
    failed = true;
  } else if (a->Data) {
    value = ValueText(a->Data);
  }
  auto* v = twAttributes->item(row, 2);
  v->setText(value);
  v->setForeground(failed ? QColor(0xb0, 0x00, 0x20) : palette().color(QPalette::Text));
  const auto raw = FRaw.find(index);
  // Raw bytes come from FRaw, which keeps the last bytes read for each index across reads.
  twAttributes->item(row, 3)->setText(raw == FRaw.end() ? QString() : raw->second);
}

// An index of 0 reads every readable attribute; any other reads only that one, readable or not.
bool TfrObjData::ReadAttribute(int index) {
  if (!FAllowed) {
    ShowResult(Caption("msFactoryOnly", "Only the manufacturer may use the DLMS test"), true);
    return false;
  }
  if (!FManager || !FManager->Connected()) {
    ShowResult(Caption("msNoConnection", "No connection"), true);
    return false;
  }
  std::vector<int> indexes;
  if (index > 0) {
    indexes.push_back(index);
  } else {
    for (int i : FObject->AttributeList())
      if (IsReadable(FObject->GetAttributes(i)->Access)) indexes.push_back(i);
  }
  std::map<int, QString> raw;
  QString why;
  const bool done = FManager->Run(Caption("msReading", "Reading"), [&] {
    for (int i : indexes) {
      // Cleared before each request so that bytes from the previous attribute are not recorded for
      // this one.
      FObject->SetRaw(nullptr);
      FObject->getRequest(nullptr, false, i, {});
      // The bytes the meter sent for this attribute; nothing when it refused.
      if (PData r = FObject->Raw(); r && !FObject->GetAttributes(i)->getError) raw[i] = Spaced(r->ToBytes());
      else raw[i].clear();
    }
  }, &why);
  // Merged after Run even when it failed, so attributes read before the failure keep their bytes.
  for (const auto& [i, hex] : raw) FRaw[i] = hex;
  // Rows are redrawn for every requested index, including ones not reached, which then show
  // whatever the object still holds.
  for (int i : indexes)
    if (const int row = RowOf(i); row >= 0) ShowAttribute(row);
  if (!done) {
    ShowResult(why, true);
    return false;
  }
  // A single attribute the meter refused is a failure of this read; a read of all shows each in its row.
  if (index > 0 && FObject->GetAttributes(index)->getError) {
    ShowResult(ErrorText(FObject->GetAttributes(index)->getError), true);
    return false;
  }
  ShowResult(Caption("msRead", "Read"), false);
  return true;
}

bool TfrObjData::WriteAttribute(int index, const QString& hex) {
  if (!FAllowed) {
    ShowResult(Caption("msFactoryOnly", "Only the manufacturer may use the DLMS test"), true);
    return false;
  }
  // No body means the text was refused, and the reason is shown; an empty body means nothing was
  // typed.
  const TRawBody value = ParseRawHex(hex);
  if (!value.Body || value.Body->empty()) {
    ShowResult(value.Body ? Caption("msNoValue", "No value to write") : HexProblemText(value), true);
    return false;
  }
  // The connection is checked after parsing, so a typing error is reported even when offline.
  if (!FManager || !FManager->Connected()) {
    ShowResult(Caption("msNoConnection", "No connection"), true);
    return false;
  }
  PAttribute a = FObject->GetAttributes(index);
  QString why;
  const bool done = FManager->Run(Caption("msWriting", "Writing"), [&] {
    // The bytes go as typed: tag and body of the value.
    a->NewData = *value.Body;
    FObject->setRequest(nullptr, false, index, {});
  }, &why);
  // The attribute's own set error is shown first, then Run's reason, then a general text.
  if (!done || a->setError) {
    QString text = ErrorText(a->setError);
    if (text.isEmpty()) text = why;
    if (text.isEmpty()) text = Caption("msNotWritten", "The meter did not take the value");
    ShowResult(text, true);
    return false;
  }
  // On success the result shown is that of reading the attribute back.
  return ReadAttribute(index);
}

// ---- The test window ---------------------------------------------------------------------------------------

TfmDlmsTest::TfmDlmsTest(TfmDlmsManager* manager, TLoginID login, QWidget* parent)
    : TfmFrame(parent), FManager(manager), FAllowed(login == TLoginID::liManufacturer) {
  setObjectName(QStringLiteral("fmDlmsTest"));
  setWindowTitle(QStringLiteral("DLMS test"));
  auto* layout = new QVBoxLayout(this);

  // The object list to and from a file, and read again from the meter.
  auto* tbDlms = Named(new QToolBar(this), "tbDlms");
  // The object list can be opened from, and saved to, an XML file, or read again from the meter.
  QAction* foConfig = tbDlms->addAction(Caption("foConfig", "&Open..."));
  QAction* fsConfig = tbDlms->addAction(Caption("fsConfig", "Save &As..."));
  QAction* acGetAssocciationLN = tbDlms->addAction(Caption("acGetAssocciationLN", "Read the object list again"));
  foConfig->setObjectName(QStringLiteral("foConfig"));
  fsConfig->setObjectName(QStringLiteral("fsConfig"));
  acGetAssocciationLN->setObjectName(QStringLiteral("acGetAssocciationLN"));
  const QString filter = QStringLiteral("XML (*.xml);;* (*)");
  connect(foConfig, &QAction::triggered, this, [this, filter] {
    // The last file opened or saved is where both dialogs start.
    const QString path = QFileDialog::getOpenFileName(this, QString(), FListFile, filter);
    if (!path.isEmpty()) OpenObjectList(path);
  });
  connect(fsConfig, &QAction::triggered, this, [this, filter] {
    const QString path = QFileDialog::getSaveFileName(this, QString(), FListFile, filter);
    if (!path.isEmpty()) SaveObjectList(path);
  });
  connect(acGetAssocciationLN, &QAction::triggered, this, [this] { ReadObjectList(); });
  // Without the manufacturer login the toolbar stays inert.
  for (QAction* a : {foConfig, fsConfig, acGetAssocciationLN}) a->setEnabled(FAllowed);
  layout->addWidget(tbDlms);

  auto* split = new QSplitter(Qt::Horizontal, this);
  jVirtualStringTree1 = Named(new QTreeWidget(split), "jVirtualStringTree1");
  jVirtualStringTree1->setHeaderLabels({Caption("colObject", "Object")});
  jVirtualStringTree1->setAccessibleName(QStringLiteral("Objects"));
  // The stacked area starts with laNoObject; frames are added to it as they are first shown.
  FFrameArea = new QWidget(split);
  auto* area = new QStackedLayout(FFrameArea);
  laNoObject = Named(new QLabel(QStringLiteral("Select an object"), FFrameArea), "laNoObject");
  laNoObject->setAlignment(Qt::AlignCenter);
  area->addWidget(laNoObject);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  auto* panel = Named(new QGroupBox(QStringLiteral("Request"), this), "gbRequest");
  auto* form = new QFormLayout(panel);
  edClassId = Named(new QSpinBox(panel), "edClassId");
  // Class ids are 16-bit; the panel starts with class 8, logical name 0.0.1.0.0.255 and index 2.
  edClassId->setRange(0, 65535);
  edClassId->setValue(8);
  edClassId->setAccessibleName(QStringLiteral("Class id"));
  edLogicalName = Named(new QLineEdit(QStringLiteral("0.0.1.0.0.255"), panel), "edLogicalName");
  edLogicalName->setAccessibleName(QStringLiteral("Logical name"));
  // Wide enough for six three-digit groups, plus a margin of 16 pixels.
  edLogicalName->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000.000.000")) + 16);
  edIndex = Named(new QSpinBox(panel), "edIndex");
  // The attribute or method index is one byte.
  edIndex->setRange(0, 255);
  edIndex->setValue(2);
  edIndex->setAccessibleName(QStringLiteral("Attribute or method"));
  Edit1 = Named(new QLineEdit(panel), "Edit1");
  Edit1->setAccessibleName(QStringLiteral("Parameter in hexadecimal"));
  Edit1->setPlaceholderText(QStringLiteral("09 0C 07 EA 0C 0E 01 0A 00 00 FF 80 00 00"));
  auto* laClassId = Named(new QLabel(QStringLiteral("Class"), panel), "laClassId");
  auto* laLogicalName = Named(new QLabel(QStringLiteral("Logical name"), panel), "laLogicalName");
  auto* laIndex = Named(new QLabel(QStringLiteral("Attribute / method"), panel), "laIndex");
  auto* laParameter = Named(new QLabel(QStringLiteral("Parameter"), panel), "laParameter");
  auto* target = new QHBoxLayout;
  target->addWidget(edClassId);
  target->addWidget(laLogicalName);
  target->addWidget(edLogicalName);
  target->addWidget(laIndex);
  target->addWidget(edIndex);
  target->addStretch();
  laClassId->setBuddy(edClassId);
  laLogicalName->setBuddy(edLogicalName);
  laIndex->setBuddy(edIndex);
  form->addRow(laClassId, target);
  auto* send = new QHBoxLayout;
  Button2 = Named(new QPushButton(QStringLiteral("Get"), panel), "Button2");
  Button1 = Named(new QPushButton(QStringLiteral("Set"), panel), "Button1");
  Button3 = Named(new QPushButton(QStringLiteral("Action"), panel), "Button3");
  send->addWidget(Edit1, 1);
  send->addWidget(Button2);
  send->addWidget(Button1);
  send->addWidget(Button3);
  form->addRow(laParameter, send);
  meAnswer = Named(new QPlainTextEdit(panel), "meAnswer");
  meAnswer->setReadOnly(true);
  meAnswer->setAccessibleName(QStringLiteral("Answer"));
  meAnswer->setMaximumHeight(80);
  auto* laAnswer = Named(new QLabel(QStringLiteral("Answer"), panel), "laAnswer");
  laAnswer->setBuddy(meAnswer);
  form->addRow(laAnswer, meAnswer);
  laResult = Named(new QLabel(panel), "laResult");
  laResult->setTextFormat(Qt::PlainText);
  laResult->setWordWrap(true);
  form->addRow(laResult);
  layout->addWidget(panel);

  // Button2 is Get, Button1 is Set and Button3 is Action.
  connect(Button2, &QPushButton::clicked, this, [this] { SendRequest(TRawService::Get); });
  connect(Button1, &QPushButton::clicked, this, [this] { SendRequest(TRawService::Set); });
  connect(Button3, &QPushButton::clicked, this, [this] { SendRequest(TRawService::Action); });
  connect(jVirtualStringTree1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowFrame(item); });
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button3, jVirtualStringTree1}) w->setEnabled(FAllowed);
  resize(900, 600);
  // The tree is filled from whatever list the session already holds.
  Rebuild();
}

// Without the login or a manager the tree stays empty, including the Test branch.
void TfmDlmsTest::Rebuild() {
  jVirtualStringTree1->clear();
  if (!FAllowed || !FManager) return;
  std::map<int, QTreeWidgetItem*> groups;
  // The session keeps its objects by logical name.
  for (const auto& [ln, object] : FManager->Session().AssociationObjects()) {
    if (!object) continue;
    const int cls = object->ClassID();
    // The first object of a class creates its group, named "Class N" when the class has no name.
    QTreeWidgetItem*& group = groups[cls];
    if (!group) {
      const QString name = CosemClassName(cls);
      group = new QTreeWidgetItem(jVirtualStringTree1,
                                  {name.isEmpty() ? QStringLiteral("Class %1").arg(cls) : name + QStringLiteral(" (%1)").arg(cls)});
    }
    const QString lnText = QString::fromStdString(object->Obis().ToString());
    const QString description = object->Description();
    auto* item = new QTreeWidgetItem(group, {description.isEmpty() ? lnText : lnText + QLatin1Char(' ') + description});
    // Only object items carry a logical name; groups and the Test branch do not, which is how
    // ShowFrame tells them apart.
    item->setData(0, Qt::UserRole, lnText);
  }
  // Sorted before the Test branch is added, so that branch stays last.
  jVirtualStringTree1->sortItems(0, Qt::AscendingOrder);
  // The test tools, shown by the frame class their element names.
  auto* test = new QTreeWidgetItem(jVirtualStringTree1, {QStringLiteral("Test")});
  auto* machine = new QTreeWidgetItem(test, {QStringLiteral("TimeMachine")});
  // UserRole + 1 holds a frame class name, which ShowFrame checks before looking for a logical
  // name.
  machine->setData(0, Qt::UserRole + 1, QStringLiteral("TfrTimeMachine"));
}

// Searches only the children of top-level items; setting the current item runs ShowFrame through
// the signal, which sets FCurrentFrame.
TfrObjData* TfmDlmsTest::SelectObject(const QString& logicalName) {
  for (int g = 0; g < jVirtualStringTree1->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = jVirtualStringTree1->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->data(0, Qt::UserRole).toString() == logicalName) {
        jVirtualStringTree1->setCurrentItem(group->child(i));
        return FCurrentFrame;
      }
  }
  return nullptr;
}

void TfmDlmsTest::ShowFrame(QTreeWidgetItem* item) {
  // An element with a frame class is shown through its own frame, not through an object frame.
  if (const QString form = item ? item->data(0, Qt::UserRole + 1).toString() : QString(); !form.isEmpty()) {
    // An element's own frame, keyed by its class and the element's name.
    const QString key = form + item->text(0);
    auto* area = static_cast<QStackedLayout*>(FFrameArea->layout());
    // A failed creation removes its empty entry, so the next selection tries again.
    TfmFrame*& frame = FElementFrames[key];
    if (!frame) {
      frame = CreateElementFrame(form, FManager, FFrameArea);
      if (!frame) {
        FElementFrames.erase(key);
        ShowResult(QStringLiteral("Class %1 not found").arg(form), true);
        return;
      }
      frame->setObjectName(key);
      area->addWidget(frame);
    }
    area->setCurrentWidget(frame);
    // An element frame is not a TfrObjData, so no object frame counts as current.
    FCurrentFrame = nullptr;
    return;
  }
  const QString ln = item ? item->data(0, Qt::UserRole).toString() : QString();
  if (ln.isEmpty() || !FManager) return;  // a class group
  const auto& objects = FManager->Session().AssociationObjects();
  const auto found = objects.find(ln.toStdString());
  // A logical name no longer in the session shows nothing and leaves the area as it was.
  auto object = found == objects.end() ? nullptr : std::dynamic_pointer_cast<TDlmsObject>(found->second);
  if (!object) return;
  auto* area = static_cast<QStackedLayout*>(FFrameArea->layout());
  TfrObjData*& frame = FFrames[ln.toStdString()];
  // A frame, once made, keeps its values while other objects are looked at.
  if (!frame) {
    // NewObjFrame makes the frame with this window's login permission.
    frame = NewObjFrame(FManager, object, FAllowed, FFrameArea);
    area->addWidget(frame);
  }
  area->setCurrentWidget(frame);
  FCurrentFrame = frame;
}

// Only object frames are dropped; element frames stay, since they do not belong to one object
// list.
void TfmDlmsTest::DropFrames() {
  // The frames show objects of the list that was replaced.
  auto* area = static_cast<QStackedLayout*>(FFrameArea->layout());
  area->setCurrentWidget(laNoObject);
  for (auto& [ln, frame] : FFrames) {
    area->removeWidget(frame);
    // Deleted later, so a frame whose signal led here is not destroyed while it is still running.
    frame->deleteLater();
  }
  FFrames.clear();
  FCurrentFrame = nullptr;
}

// Any exception from the session's save becomes the result text and leaves FListFile unchanged.
bool TfmDlmsTest::SaveObjectList(const QString& path) {
  if (!FAllowed || !FManager) return false;
  try {
    FManager->Session().SaveConfig(path.toStdString());
  } catch (const std::exception& e) {
    ShowResult(QString::fromStdString(e.what()), true);
    return false;
  }
  FListFile = path;
  ShowResult(Caption("msListSaved", "The object list was saved to %1").arg(path), false);
  return true;
}

bool TfmDlmsTest::OpenObjectList(const QString& path) {
  if (!FAllowed || !FManager) return false;
  try {
    FManager->Session().LoadConfig(path.toStdString());
  } catch (const std::exception& e) {
    ShowResult(QString::fromStdString(e.what()), true);
    return false;
  }
  FListFile = path;
  // Frames are dropped before the rebuild because they belong to objects of the list that was
  // replaced.
  DropFrames();
  Rebuild();
  ShowResult(Caption("msListOpened", "%1 objects from %2").arg(FManager->Session().AssociationObjects().size()).arg(path), false);
  return true;
}

bool TfmDlmsTest::ReadObjectList() {
  if (!FAllowed) {
    ShowResult(Caption("msFactoryOnly", "Only the manufacturer may use the DLMS test"), true);
    return false;
  }
  if (!FManager || !FManager->Connected()) {
    ShowResult(Caption("msNoConnection", "No connection"), true);
    return false;
  }
  QString why;
  // The object list is read again from the meter, with true passed to the session; on failure the
  // old frames and tree stay.
  if (!FManager->Run(Caption("msReading", "Reading"), [&] { FManager->Session().GetDlmsAssociationObjects(true); }, &why)) {
    ShowResult(why, true);
    return false;
  }
  DropFrames();
  Rebuild();
  ShowResult(Caption("msListRead", "%1 objects").arg(FManager->Session().AssociationObjects().size()), false);
  return true;
}

QString TfmDlmsTest::ResultText() const { return laResult->text(); }
QString TfmDlmsTest::AnswerText() const { return meAnswer->toPlainText(); }

void TfmDlmsTest::ShowResult(const QString& text, bool failed) { MarkResult(laResult, text, failed); }

// The answer is cleared first, so a refused request leaves no old answer on screen.
bool TfmDlmsTest::SendRequest(TRawService service) {
  meAnswer->clear();
  if (!FAllowed) {
    ShowResult(Caption("msFactoryOnly", "Only the manufacturer may use the DLMS test"), true);
    return false;
  }
  Bytes body;
  QString why;
  // RawDescriptor writes class, logical name and index into body, or gives the reason they were
  // refused.
  if (!RawDescriptor(edClassId->value(), edLogicalName->text(), edIndex->value(), body, &why)) {
    ShowResult(why, true);
    return false;
  }
  const TRawBody parameter = ParseRawHex(Edit1->text());
  if (!parameter.Body) {
    ShowResult(HexProblemText(parameter), true);
    return false;
  }
  const Bytes& p = *parameter.Body;
  // One byte after the descriptor: for GET and ACTION it is 1 when a parameter follows, else 0;
  // SET always has 0 and needs a value. For example, Set with "06 00 00 00 01" sends the
  // descriptor, then 00, then those five bytes.
  switch (service) {
  case TRawService::Get:
    // A parameter of a GET is its selective access: selector and its parameters.
    body.push_back(p.empty() ? 0 : 1);
    break;
  case TRawService::Set:
    if (p.empty()) {
      ShowResult(Caption("msNoValue", "No value to write"), true);
      return false;
    }
    body.push_back(0);
    break;
  case TRawService::Action:
    body.push_back(p.empty() ? 0 : 1);
    break;
  }
  body.insert(body.end(), p.begin(), p.end());
  // Input is checked before the connection, so typing errors are reported while offline.
  if (!FManager || !FManager->Connected()) {
    ShowResult(Caption("msNoConnection", "No connection"), true);
    return false;
  }
  Bytes answer;
  const bool done = FManager->Run(Caption("msRequest", "Request"), [&] { answer = SendRaw(FManager->Session(), service, body); }, &why);
  if (!done) {
    ShowResult(why, true);
    return false;
  }
  meAnswer->setPlainText(Spaced(answer));
  // The result gives the answer's length in bytes, for example "Answer: 5".
  ShowResult(QStringLiteral("%1: %2").arg(Caption("msAnswer", "Answer")).arg(answer.size()), false);
  return true;
}

} // namespace qorv
