/*
 * Builds the class-specific frames of the DLMS test window and the tree dialog that picks targets
 * for them. NewObjFrame picks a frame by the object's class id. The profile generic, script table
 * and association frames each build on the generic attribute frame: they move its attribute table
 * onto a tab beside their own pages. Every meter operation goes through Ready and RunJob, which
 * check the login and connection again and run the job under the session's progress window. Each
 * frame's ShowData then redraws from the object's cached attribute data. Script actions are edited
 * in an XML document that mirrors the script table, and targets are chosen from an XML tree built
 * from the association's objects. The file ends by registering screenshot builders that show each
 * frame on sample objects.
 */
#include "gui/tools/ObjFrames.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "cosem/ObjectList.h"
#include "cosem/Profile.h"
#include "cosem/TimeOfUse.h"
#include "cosem/TimeZone.h"
#include "cosem/ValueText.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/Screenshot.h"
#include "gui/shell/WindowTexts.h"
#include "gui/session/SessionWindows.h"
#include "session/DlmsSession.h"
#include "session/ObjectFrames.h"

namespace qorv {

namespace {

// Looks up the translatable text of one component of a window, falling back to def. The window and
// component names are Latin-1; the default is UTF-8.
QString Text(const char* window, const char* component, const char* def) {
  return WindowText(QString::fromLatin1(window), QString::fromLatin1(component), QString::fromUtf8(def));
}

// Sets the Qt object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Gives an empty string when there is no error, so the result can go straight into a cell or the
// result line.
QString ErrorText(const std::optional<TExceptionMess>& e) { return e ? QString::fromStdString(e->Mess()) : QString(); }

// Builds a read-only table: whole rows are selected, there is no row header, long text does not
// wrap, and the last column stretches to the table's width.
QTableWidget* NewGrid(QWidget* parent, const char* name, const QString& accessible) {
  auto* grid = Named(new QTableWidget(parent), name);
  grid->setAccessibleName(accessible);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->verticalHeader()->setVisible(false);
  grid->setWordWrap(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

QTableWidgetItem* Cell(const QString& text) { return new QTableWidgetItem(text); }

// The generic attribute list of the frame moves onto a page of `tabs`, which takes its place in the frame.
void PutAttributesOnPage(QWidget* frame, QTableWidget* attributes, QTabWidget* tabs, const QString& title) {
  // Expects the frame's layout to be a QVBoxLayout that holds the attribute table directly. The
  // tabs go in at the table's old index with stretch 1, so they take the space the table had.
  // Adding the table as a tab then moves it into the tab widget.
  auto* layout = static_cast<QVBoxLayout*>(frame->layout());
  const int at = layout->indexOf(attributes);
  layout->removeWidget(attributes);
  layout->insertWidget(at, tabs, 1);
  tabs->addTab(attributes, title);
}

// Date-times of a buffer as the table shows them.
constexpr const char* kDateTimeFormat = "dd.MM.yyyy HH:mm:ss";

// The description of an object named in a capture object or action: the meter list's, else the catalogue's.
QString Describe(TfmDlmsManager* manager, int classId, const TObis& ln) {
  // The session's association objects are keyed by logical name as text, so the lookup uses
  // ToString. A meter entry that exists but has an empty description still falls back to the
  // catalogue lookup by name and class.
  const std::string text = ln.ToString();
  if (manager) {
    const auto& objects = manager->Session().AssociationObjects();
    if (const auto it = objects.find(text); it != objects.end() && it->second && !it->second->Description().isEmpty())
      return it->second->Description();
  }
  return TDlmsObjectList::GetDescription(text, classId);
}

// The 28 data-type identifiers in tag order: the index is the tag.
const char* const kDataTypes[] = {"null_data", "array", "structure", "boolean", "bit_string", "double_long",
                                  "double_long_unsigned", "r07", "r08", "octet_string", "visible_string", "r0B",
                                  "utf8_string", "r0D", "r0E", "integer", "long", "unsigned", "long_unsigned",
                                  "compact_array", "long64", "long64_unsigned", "enum", "float32", "float64",
                                  "date_time", "date", "time"};

// A function-local static holds the hook, so it exists on first use. Once set, Choose returns the
// hook's answer and never opens the modal dialog.
std::function<bool(TfmTreeDialog&)>& AnswerHook() {
  static std::function<bool(TfmTreeDialog&)> hook;
  return hook;
}

} // namespace

// ---- Shared by the frames ----------------------------------------------------------------------------------

bool TfrObjData::Ready() {
  // The login is checked before the connection, so a refused user sees the login reason even when
  // there is no connection.
  if (!FAllowed) {
    ShowResult(Text("TfmDlmsTest", "msFactoryOnly", "Only the manufacturer may use the DLMS test"), true);
    return false;
  }
  if (!FManager || !FManager->Connected()) {
    ShowResult(Text("TfmDlmsTest", "msNoConnection", "No connection"), true);
    return false;
  }
  return true;
}

// Ready runs again here, so every job started through this method checks the login and the
// connection at the moment it runs, not only when the frame was built.
bool TfrObjData::RunJob(const char* title, const char* def, const std::function<void()>& job) {
  if (!Ready()) return false;
  QString why;
  // className() gives the namespaced name, e.g. "qorv::TfrObjProfileGeneric". Adding 6 skips
  // "qorv::", so the title is looked up under "TfrObjProfileGeneric", the same window name the
  // constructors use for their texts. Run puts its failure reason into why.
  if (!FManager->Run(Text(metaObject()->className() + 6, title, def), job, &why)) {
    ShowResult(why, true);
    return false;
  }
  return true;
}

// Ownership of the object moves into the new frame. Class 15 gets the association frame, and any
// class without a special frame gets the generic attribute frame.
TfrObjData* NewObjFrame(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent) {
  switch (object->ClassID()) {
  case TobjProfileGeneric::kClassId: return new TfrObjProfileGeneric(manager, std::move(object), allowed, parent);
  case TobjScriptTable::kClassId: return new TfrObjScriptTable(manager, std::move(object), allowed, parent);
  case 15: return new TfrObjAssociationLN(manager, std::move(object), allowed, parent);
  default: return new TfrObjData(manager, std::move(object), allowed, parent);
  }
}

// ---- The tree dialog ---------------------------------------------------------------------------------------

TfmTreeDialog::TfmTreeDialog(const QDomElement& node, const QString& captionAttribute, QWidget* parent)
    : TfmXMLDialog(Text("TfmTreeDialog", "", "Choose an element"), node,
                   [captionAttribute](const QDomElement& e) {
                     // An element's caption is the attribute named by captionAttribute (the
                     // callers here pass "Obis"). An element without that attribute is shown by
                     // its tag name.
                     const QString text = e.attribute(captionAttribute);
                     return text.isEmpty() ? e.tagName() : text;
                   },
                   true, parent) {
  setObjectName(QStringLiteral("TfmTreeDialog"));
  Tree()->setObjectName(QStringLiteral("jvsDialog"));
}

bool TfmTreeDialog::Select(const QDomElement& e) {
  // A null or unknown element has no item, and the call then changes nothing and returns false.
  QTreeWidgetItem* item = ItemOf(e);
  if (!item) return false;
  // Every ancestor is expanded so the selected item is visible when the dialog opens.
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
  Tree()->setCurrentItem(item);
  return true;
}

bool TfmTreeDialog::Choose() {
  // When a hook is set, the dialog is never executed. Otherwise the answer is true only when the
  // user pressed OK with an element selected.
  if (AnswerHook()) return AnswerHook()(*this);
  return exec() == QDialog::Accepted && !Selected().isNull();
}

void TfmTreeDialog::SetAnswerHook(std::function<bool(TfmTreeDialog&)> hook) { AnswerHook() = std::move(hook); }

// ---- Profile generic ---------------------------------------------------------------------------------------

TfrObjProfileGeneric::TfrObjProfileGeneric(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed,
                                           QWidget* parent)
    : TfrObjData(manager, std::move(object), allowed, parent) {
  // The logical name in hex is added to the object name, so frames of different objects get
  // different names.
  setObjectName(QStringLiteral("TfrObjProfileGeneric") + QString::fromStdString(FObject->Obis().ToHex()));
  pcData = Named(new QTabWidget(this), "pcData");

  auto* tsData = Named(new QWidget(pcData), "tsData");
  auto* page = new QVBoxLayout(tsData);
  auto* paSelectiveAccess = Named(new QGroupBox(Text("TfrObjProfileGeneric", "paSelectiveAccess", "Rows to read"), tsData),
                                  "paSelectiveAccess");
  auto* sel = new QFormLayout(paSelectiveAccess);
  auto* group = new QButtonGroup(this);
  rbAll = Named(new QRadioButton(Text("TfrObjProfileGeneric", "rbAll", "All"), paSelectiveAccess), "rbAll");
  rbFrom = Named(new QRadioButton(Text("TfrObjProfileGeneric", "rbFrom", "From"), paSelectiveAccess), "rbFrom");
  rbEntries = Named(new QRadioButton(Text("TfrObjProfileGeneric", "rbEntries", "Entries"), paSelectiveAccess), "rbEntries");
  for (QRadioButton* b : {rbAll, rbFrom, rbEntries}) group->addButton(b);
  // "From" is checked at start, with the period from yesterday 00:00 to today 00:00. For example,
  // at 14:30 on the 10th the pickers show the 9th 00:00 to the 10th 00:00.
  rbFrom->setChecked(true);
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime today(now.date(), QTime(0, 0));
  dtFrom = Named(new QDateTimeEdit(today.addDays(-1), paSelectiveAccess), "dtFrom");
  dtTo = Named(new QDateTimeEdit(today, paSelectiveAccess), "dtTo");
  for (QDateTimeEdit* e : {dtFrom, dtTo}) {
    e->setDisplayFormat(QString::fromLatin1(kDateTimeFormat));
    e->setCalendarPopup(true);
  }
  dtFrom->setAccessibleName(QStringLiteral("From"));
  dtTo->setAccessibleName(QStringLiteral("To"));
  auto* range = new QHBoxLayout;
  range->addWidget(dtFrom);
  range->addWidget(Named(new QLabel(Text("TfrObjProfileGeneric", "laTo", "to"), paSelectiveAccess), "laTo"));
  range->addWidget(dtTo);
  range->addStretch();
  sel->addRow(rbFrom, range);
  edFromEntry = Named(new QSpinBox(paSelectiveAccess), "edFromEntry");
  // Entries count from 1. The last-entry box allows 0, which its special value text shows as
  // "last". ReadBuffer passes 0 on unchanged and skips its order check for it.
  edFromEntry->setRange(1, 0x7FFFFFFF);
  edFromEntry->setAccessibleName(QStringLiteral("First entry"));
  edToEntry = Named(new QSpinBox(paSelectiveAccess), "edToEntry");
  edToEntry->setRange(0, 0x7FFFFFFF);
  edToEntry->setAccessibleName(QStringLiteral("Last entry"));
  edToEntry->setSpecialValueText(Text("TfrObjProfileGeneric", "msLastEntry", "last"));
  auto* entries = new QHBoxLayout;
  entries->addWidget(edFromEntry);
  entries->addWidget(Named(new QLabel(Text("TfrObjProfileGeneric", "laToEntry", "to"), paSelectiveAccess), "laToEntry"));
  entries->addWidget(edToEntry);
  entries->addStretch();
  sel->addRow(rbEntries, entries);
  auto* rows = new QHBoxLayout;
  edMaxRows = Named(new QSpinBox(paSelectiveAccess), "edMaxRows");
  // What the table shows at once; the buffer read is bounded by the profile limits whatever this says.
  edMaxRows->setRange(1, profile::kMaxProfileRows);
  edMaxRows->setValue(1000);
  auto* laMaxRows = Named(new QLabel(Text("TfrObjProfileGeneric", "laMaxRows", "Rows shown at most"), paSelectiveAccess), "laMaxRows");
  laMaxRows->setBuddy(edMaxRows);
  buReadBuffer = Named(new QPushButton(Text("TfrObjProfileGeneric", "buReadBuffer", "Read buffer"), paSelectiveAccess), "buReadBuffer");
  rows->addWidget(laMaxRows);
  rows->addWidget(edMaxRows);
  rows->addStretch();
  rows->addWidget(buReadBuffer);
  // The "All" row carries no fields of its own, so the row limit and the read button share its
  // line.
  sel->addRow(rbAll, rows);
  page->addWidget(paSelectiveAccess);
  dgData = NewGrid(tsData, "dgData", QStringLiteral("Buffer"));
  page->addWidget(dgData, 1);
  laRows = Named(new QLabel(tsData), "laRows");
  page->addWidget(laRows);
  pcData->addTab(tsData, Text("TfrObjProfileGeneric", "msTabBuffer", "Buffer"));

  auto* tsCaptureObjects = Named(new QWidget(pcData), "tsCaptureObjects");
  auto* capPage = new QVBoxLayout(tsCaptureObjects);
  dgCaptureObject = NewGrid(tsCaptureObjects, "dgCaptureObject", QStringLiteral("Capture objects"));
  dgCaptureObject->setColumnCount(5);
  dgCaptureObject->setHorizontalHeaderLabels({QStringLiteral("class_id"), QStringLiteral("logical_name"),
                                              QStringLiteral("attribute_index"), QStringLiteral("data_index"),
                                              Text("TfrObjProfileGeneric", "colDescription", "Object")});
  capPage->addWidget(dgCaptureObject, 1);
  auto* capButtons = new QHBoxLayout;
  Button1 = Named(new QPushButton(Text("TfrObjProfileGeneric", "Button1", "Read capture objects"), tsCaptureObjects), "Button1");
  Button2 = Named(new QPushButton(Text("TfrObjProfileGeneric", "Button2", "Write capture objects"), tsCaptureObjects), "Button2");
  buReset = Named(new QPushButton(Text("TfrObjProfileGeneric", "buReset", "Reset"), tsCaptureObjects), "buReset");
  capButtons->addWidget(Button1);
  capButtons->addWidget(Button2);
  capButtons->addStretch();
  capButtons->addWidget(buReset);
  capPage->addLayout(capButtons);
  pcData->addTab(tsCaptureObjects, Text("TfrObjProfileGeneric", "msTabCaptureObjects", "Capture objects"));
  PutAttributesOnPage(this, twAttributes, pcData, Text("TfrObjProfileGeneric", "msTabAttributes", "Attributes"));

  // Each button handler ignores the bool result of its action; the outcome is shown in the result
  // line.
  connect(buReadBuffer, &QPushButton::clicked, this, [this] { ReadBuffer(); });
  connect(Button1, &QPushButton::clicked, this, [this] { ReadCaptureObjects(); });
  connect(Button2, &QPushButton::clicked, this, [this] { WriteCaptureObjects(); });
  connect(buReset, &QPushButton::clicked, this, [this] { ResetBuffer(); });
  // Changing the limit only redraws from the cached attributes; nothing is read from the meter.
  connect(edMaxRows, &QSpinBox::valueChanged, this, [this] { ShowData(); });
  // A read on the attributes page refreshes the tables too (after the read itself, connected first).
  for (QPushButton* b : {buRead, buReadAll}) connect(b, &QPushButton::clicked, this, [this] { ShowData(); });
  // Only the buttons that reach the meter depend on the login; the tables and tabs stay usable for
  // viewing.
  for (QWidget* w : std::initializer_list<QWidget*>{buReadBuffer, Button1, Button2, buReset}) w->setEnabled(FAllowed);
  // What the cache or an earlier read left is shown at once; nothing is read before the user asks.
  ShowData();
}

// Sets the selective-access fields without reading anything. A date-time that is not valid leaves
// its picker as it was.
void TfrObjProfileGeneric::SetSelective(TSelective s, const QDateTime& from, const QDateTime& to, int fromEntry, int toEntry) {
  (s == TSelective::All ? rbAll : s == TSelective::From ? rbFrom : rbEntries)->setChecked(true);
  // The value is rebuilt from its date and time, so the picker gets the same wall-clock reading
  // whatever time spec the argument had.
  if (from.isValid()) dtFrom->setDateTime(QDateTime(from.date(), from.time()));
  if (to.isValid()) dtTo->setDateTime(QDateTime(to.date(), to.time()));
  edFromEntry->setValue(fromEntry);
  edToEntry->setValue(toEntry);
}

bool TfrObjProfileGeneric::ReadCaptureObjects() {
  // Attribute 3 holds the capture objects. Both tables are redrawn only after a read that
  // succeeded.
  if (!ReadAttribute(3)) return false;
  ShowData();
  return true;
}

bool TfrObjProfileGeneric::ReadBuffer() {
  if (!Ready()) return false;
  // Stays as constructed when "All" is checked, so the buffer is read without selective access.
  PAccessSelection selection;
  if (rbFrom->isChecked()) {
    // A period whose start equals its end is accepted; only a start after the end is refused.
    if (dtFrom->dateTime() > dtTo->dateTime()) {
      ShowResult(Text("TfrObjProfileGeneric", "msBadRange", "The start of the period is after its end"), true);
      return false;
    }
    // Restricted by the profile's clock column (0.0.1.0.0.255 when the capture objects name none).
    TObis clock(0, 0, 1, 0, 0, 255);
    try {
      auto* pg = dynamic_cast<TobjProfileGeneric*>(FObject.get());
      if (pg)
        for (const auto& c : pg->CaptureObjects())
          if (c->ClassId == 8 && c->AttributeIndex == 2) {
            clock = c->LogicalName;
            break;
          }
    } catch (const std::exception&) {
      // Capture objects that do not decode leave the usual clock.
    }
    // The pickers hold wall-clock times, as the meter's clock counts them.
    const QDateTime from = MakeLocal(dtFrom->date(), dtFrom->time());
    const QDateTime to = MakeLocal(dtTo->date(), dtTo->time());
    selection = profile::RangeSelection(profile::CaptureDate(from, to, clock));
  } else if (rbEntries->isChecked()) {
    // A last entry of 0 means no upper bound, so order is not checked for it. For example, 5 to 3
    // is refused, but 5 to 0 is read.
    if (edToEntry->value() != 0 && edToEntry->value() < edFromEntry->value()) {
      ShowResult(Text("TfrObjProfileGeneric", "msBadEntries", "The first entry is after the last"), true);
      return false;
    }
    // The spin box ranges keep both values non-negative, so the casts to uint32_t keep their
    // values.
    selection = profile::EntrySelection(uint32_t(edFromEntry->value()), uint32_t(edToEntry->value()));
  }
  PAttribute buffer = FObject->GetAttributes(2);
  PAttribute captures = FObject->GetAttributes(3);
  // The buffer can only be split into columns once the capture objects are known. When attribute 3
  // has no data yet, it is read first, inside the same job.
  const bool needCaptures = !captures->Data;
  const bool done = RunJob("msReadingBuffer", "Reading the buffer", [&] {
    if (needCaptures) FObject->getRequest(nullptr, false, 3, {});
    // The selection is set on attribute 2 only while this get runs. It is cleared on both the
    // normal and the exception path, so a later plain read of attribute 2, such as Read on the
    // attributes page, asks for the whole buffer.
    buffer->AccessSelection = selection;
    try {
      FObject->getRequest(nullptr, false, 2, {});
    } catch (...) {
      buffer->AccessSelection = nullptr;
      throw;
    }
    buffer->AccessSelection = nullptr;
  });
  // Attribute 3 may have been read by the job, so its row on the attributes page is redrawn.
  if (const int row = RowOf(3); row >= 0) ShowAttribute(row);
  // ShowData runs even after a failed job, so the tables show whatever the attributes now hold.
  const bool shown = ShowData();
  // The buffer itself is in the table; its row of the attributes page only counts it (a long buffer as one
  // text would cost more than the table).
  if (const int row = RowOf(2); row >= 0) {
    twAttributes->item(row, 2)->setText(buffer->getError ? ErrorText(buffer->getError) : RowsText());
    twAttributes->item(row, 3)->setText({});
  }
  // A job can succeed while the meter refused an attribute; that refusal is kept in getError. The
  // capture objects are checked before the buffer, so their error is the one reported.
  if (!done || !shown) return false;
  for (PAttribute a : {captures, buffer})
    if (a->getError) {
      ShowResult(ErrorText(a->getError), true);
      return false;
    }
  ShowResult(RowsText(), false);
  return true;
}

// Writes back the capture objects exactly as last read, then reads them again to show what the
// meter keeps.
bool TfrObjProfileGeneric::WriteCaptureObjects() {
  PAttribute captures = FObject->GetAttributes(3);
  if (!captures->Data) {
    ShowResult(Text("TfrObjProfileGeneric", "msNoCaptureObjects", "Read the capture objects first"), true);
    return false;
  }
  // Ready comes after the local check, so "read the capture objects first" is shown before any
  // login or connection reason.
  if (!Ready()) return false;
  if (!FManager->Dialogs().Confirm(this, Text("TfrObjProfileGeneric", "msWriteCaptures",
                                              "Writing the capture objects empties the buffer on the meter. Write them?")))
    return false;
  captures->NewData = captures->Data;
  const bool done = RunJob("msWriting", "Writing", [&] { FObject->setRequest(nullptr, false, 3, {}); });
  if (!done) return false;
  if (captures->setError) {
    ShowResult(ErrorText(captures->setError), true);
    return false;
  }
  return ReadCaptureObjects();
}

bool TfrObjProfileGeneric::ResetBuffer() {
  auto* pg = dynamic_cast<TobjProfileGeneric*>(FObject.get());
  if (!pg || !Ready()) return false;
  if (!FManager->Dialogs().Confirm(this, Text("TfrObjProfileGeneric", "msReset",
                                              "Every entry of the buffer on the meter will be deleted. Reset the profile?")))
    return false;
  // The reset method takes the integer 0.
  if (!RunJob("msResetting", "Resetting", [&] { pg->Reset(); })) return false;
  // Method 1 is the one invoked by Reset, and its result is checked after the job as with
  // attribute reads.
  if (pg->GetMethods(1)->getError) {
    ShowResult(ErrorText(pg->GetMethods(1)->getError), true);
    return false;
  }
  // The cached buffer is dropped, so the table shows "not read" instead of rows that were deleted
  // on the meter.
  FObject->GetAttributes(2)->Data.reset();
  ShowData();
  ShowResult(Text("TfrObjProfileGeneric", "msResetDone", "The buffer was reset"), false);
  return true;
}

// The text is the row status that ShowData last set: a count, a truncation notice or a decode
// error.
QString TfrObjProfileGeneric::RowsText() const { return laRows->text(); }

bool TfrObjProfileGeneric::ShowData() {
  // Updates stay off while the grid is emptied and refilled, so it is drawn once at the end.
  dgData->setUpdatesEnabled(false);
  dgData->clear();
  dgData->setRowCount(0);
  dgData->setColumnCount(0);
  dgCaptureObject->setRowCount(0);
  laRows->clear();
  const PVuxData captures = FObject->GetAttributes(3)->Data;
  const PVuxData buffer = FObject->GetAttributes(2)->Data;
  profile::TProfileTable table;
  QString problem;
  try {
    // The buffer is passed only when capture objects are known, because the columns come from
    // them. Without capture objects, both tables stay empty.
    table = profile::interpretBuffer(captures, captures ? buffer : nullptr);
  } catch (const std::exception& e) {
    problem = QString::fromStdString(e.what());
    // The columns alone, when only the buffer was at fault.
    try {
      table = profile::interpretBuffer(captures, nullptr);
    } catch (const std::exception&) {
      // When even the capture objects fail to decode, both tables are left empty and only the
      // error is shown.
      table = {};
    }
  }
  dgCaptureObject->setRowCount(int(table.Columns.size()));
  QStringList titles;
  for (int i = 0; i < int(table.Columns.size()); ++i) {
    profile::TProfileColumn& c = table.Columns[size_t(i)];
    const QString description = Describe(FManager, c.Capture.ClassId, c.Capture.LogicalName);
    const QString ln = QString::fromStdString(c.Capture.LogicalName.ToString());
    dgCaptureObject->setItem(i, 0, Cell(QString::number(c.Capture.ClassId)));
    dgCaptureObject->setItem(i, 1, Cell(ln));
    dgCaptureObject->setItem(i, 2, Cell(QString::number(c.Capture.AttributeIndex)));
    dgCaptureObject->setItem(i, 3, Cell(QString::number(c.Capture.DataIndex)));
    dgCaptureObject->setItem(i, 4, Cell(description));
    // A column header uses the object's description, or its logical name when no description is
    // known.
    titles << (description.isEmpty() ? ln : description);
  }
  dgCaptureObject->resizeColumnsToContents();
  dgData->setColumnCount(int(table.Columns.size()));
  dgData->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < int(table.Columns.size()); ++i)
    if (QTableWidgetItem* h = dgData->horizontalHeaderItem(i)) {
      // The column's Name goes into the header's UserRole and its tooltip, beside the shorter
      // visible title.
      h->setData(Qt::UserRole, table.Columns[size_t(i)].Name);
      h->setToolTip(table.Columns[size_t(i)].Name);
    }
  const int total = int(table.Rows.size());
  // With 5000 decoded rows and a limit of 1000, only 1000 rows are filled, and the label reads
  // "1000 of 5000 rows shown".
  const int shown = std::min(total, edMaxRows->value());
  dgData->setRowCount(shown);
  for (int r = 0; r < shown; ++r) {
    const auto& row = table.Rows[size_t(r)];
    // Each row is filled up to its own cell count, so a short row leaves its last cells without
    // items.
    for (int j = 0; j < int(row.size()); ++j) {
      const profile::TProfileCell& cell = row[size_t(j)];
      auto* item = new QTableWidgetItem;
      switch (cell.kind) {
      case profile::TProfileCell::Kind::Empty: break;
      case profile::TProfileCell::Kind::DateTime:
        item->setText(cell.DateTime.toString(QString::fromLatin1(kDateTimeFormat)));
        // The QDateTime itself is kept in UserRole beside its formatted text.
        item->setData(Qt::UserRole, cell.DateTime);
        break;
      case profile::TProfileCell::Kind::Text:
      case profile::TProfileCell::Kind::Value: item->setText(cell.Text); break;
      }
      dgData->setItem(r, j, item);
    }
  }
  dgData->resizeColumnsToContents();
  dgData->setUpdatesEnabled(true);
  // A decode problem wins over the row count in the label, and it makes ShowData return false
  // after the table is filled.
  if (!problem.isEmpty()) {
    laRows->setText(problem);
    ShowResult(problem, true);
    return false;
  }
  if (!buffer) {
    laRows->setText(Text("TfrObjProfileGeneric", "msNotRead", "The buffer was not read"));
  } else if (shown < total) {
    laRows->setText(Text("TfrObjProfileGeneric", "msRowsCut", "%1 of %2 rows shown: raise the limit to see more").arg(shown).arg(total));
  } else {
    laRows->setText(Text("TfrObjProfileGeneric", "msRows", "%1 rows").arg(total));
  }
  return true;
}

// ---- Script table ------------------------------------------------------------------------------------------

TfrObjScriptTable::TfrObjScriptTable(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent)
    : TfrObjData(manager, std::move(object), allowed, parent) {
  setObjectName(QStringLiteral("TfrObjScriptTable") + QString::fromStdString(FObject->Obis().ToHex()));
  // FDoc holds a single "main" element. Its children are the scripts, each with its actions as
  // children, as ScriptsToDocument writes them.
  FNode = FDoc.appendChild(FDoc.createElement(QStringLiteral("main"))).toElement();
  auto* tabs = Named(new QTabWidget(this), "pcScripts");
  auto* tsScripts = Named(new QWidget(tabs), "tsScripts");
  auto* page = new QHBoxLayout(tsScripts);
  auto* left = new QVBoxLayout;
  jVirtualStringTree1 = Named(new QTreeWidget(tsScripts), "jVirtualStringTree1");
  jVirtualStringTree1->setHeaderLabels({Text("TfrObjScriptTable", "colScript", "Script / action")});
  jVirtualStringTree1->setAccessibleName(QStringLiteral("Scripts"));
  left->addWidget(jVirtualStringTree1, 1);
  auto* rowButtons = new QHBoxLayout;
  buReadScripts = Named(new QPushButton(Text("TfrObjScriptTable", "buReadScripts", "Read"), tsScripts), "buReadScripts");
  buWriteScripts = Named(new QPushButton(Text("TfrObjScriptTable", "buWriteScripts", "Write"), tsScripts), "buWriteScripts");
  buExecute = Named(new QPushButton(Text("TfrObjScriptTable", "buExecute", "Execute"), tsScripts), "buExecute");
  rowButtons->addWidget(buReadScripts);
  rowButtons->addWidget(buWriteScripts);
  rowButtons->addStretch();
  rowButtons->addWidget(buExecute);
  left->addLayout(rowButtons);
  page->addLayout(left, 3);

  auto* paScriptEdit = Named(new QGroupBox(Text("TfrObjScriptTable", "paScriptEdit", "Action"), tsScripts), "paScriptEdit");
  auto* form = new QFormLayout(paScriptEdit);
  edIdentifier = Named(new QSpinBox(paScriptEdit), "edIdentifier");
  // Script identifiers are limited to the 16-bit unsigned range.
  edIdentifier->setRange(0, 0xFFFF);
  cbType = Named(new QComboBox(paScriptEdit), "cbType");
  // Combo index 0 is Write and 1 is Execute. ApplyAction stores index + 1 as the service id, so
  // Execute is service 2, which is what LoadTree tests for.
  cbType->addItems({Text("TfrObjScriptTable", "msWrite", "Write"), Text("TfrObjScriptTable", "msExecute", "Execute")});
  beTarget = Named(new QLineEdit(paScriptEdit), "beTarget");
  beTarget->setReadOnly(true);
  buTarget = Named(new QToolButton(paScriptEdit), "buTarget");
  buTarget->setText(QStringLiteral("..."));
  buTarget->setAccessibleName(QStringLiteral("Choose the target"));
  auto* target = new QHBoxLayout;
  target->addWidget(beTarget, 1);
  target->addWidget(buTarget);
  edIndex = Named(new QSpinBox(paScriptEdit), "edIndex");
  // The index is limited to the signed 8-bit range. It starts at 2 for a new action.
  edIndex->setRange(-128, 127);
  edIndex->setValue(2);
  cbDataType = Named(new QComboBox(paScriptEdit), "cbDataType");
  // Combo positions follow kDataTypes, so the current index is used directly as the parameter's
  // type tag.
  for (const char* t : kDataTypes) cbDataType->addItem(QString::fromLatin1(t));
  edData = Named(new QLineEdit(paScriptEdit), "edData");
  auto label = [&](const char* name, const char* def, QWidget* buddy) {
    auto* l = Named(new QLabel(Text("TfrObjScriptTable", name, def), paScriptEdit), name);
    l->setBuddy(buddy);
    return l;
  };
  form->addRow(label("laIdentifier", "Identifier:", edIdentifier), edIdentifier);
  form->addRow(label("laType", "Type:", cbType), cbType);
  form->addRow(label("laTarget", "Target:", beTarget), target);
  form->addRow(label("laIndex", "Index:", edIndex), edIndex);
  form->addRow(label("laDataType", "Data type:", cbDataType), cbDataType);
  form->addRow(label("laData", "Data:", edData), edData);
  auto* editButtons = new QHBoxLayout;
  buAdd = Named(new QPushButton(Text("TfrObjScriptTable", "buAdd", "Add"), paScriptEdit), "buAdd");
  buApply = Named(new QPushButton(Text("TfrObjScriptTable", "buApply", "Apply"), paScriptEdit), "buApply");
  buDelete = Named(new QPushButton(Text("TfrObjScriptTable", "buDelete", "Delete"), paScriptEdit), "buDelete");
  editButtons->addWidget(buAdd);
  editButtons->addWidget(buApply);
  editButtons->addWidget(buDelete);
  form->addRow(editButtons);
  page->addWidget(paScriptEdit, 2);
  tabs->addTab(tsScripts, Text("TfrObjScriptTable", "msTabScripts", "Scripts"));
  PutAttributesOnPage(this, twAttributes, tabs, Text("TfrObjScriptTable", "msTabAttributes", "Attributes"));

  connect(jVirtualStringTree1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { Selected(item); });
  connect(buReadScripts, &QPushButton::clicked, this, [this] { ReadScripts(); });
  connect(buWriteScripts, &QPushButton::clicked, this, [this] { WriteScripts(); });
  connect(buExecute, &QPushButton::clicked, this, [this] {
    // When an action is selected, its parent script runs. Without a selection, nothing happens.
    if (const int id = SelectedScript(); id >= 0) ExecuteScript(id);
  });
  connect(buAdd, &QPushButton::clicked, this, [this] { AddAction(); });
  connect(buApply, &QPushButton::clicked, this, [this] { ApplyAction(); });
  connect(buDelete, &QPushButton::clicked, this, [this] { DeleteAction(); });
  connect(buTarget, &QToolButton::clicked, this, [this] { ChooseTarget(); });
  for (QPushButton* b : {buRead, buReadAll}) connect(b, &QPushButton::clicked, this, [this] { ShowData(); });
  // Add, Apply, Delete and the target button are enabled later by Selected, which also checks the
  // login.
  for (QWidget* w : std::initializer_list<QWidget*>{buReadScripts, buWriteScripts, buExecute}) w->setEnabled(FAllowed);
  ShowData();
}

int TfrObjScriptTable::SelectedScript() const {
  // Script items are top-level and hold their identifier in UserRole. For an action, its parent's
  // identifier is used. The result is -1 when nothing is selected or the data is not a number.
  QTreeWidgetItem* item = jVirtualStringTree1->currentItem();
  if (!item) return -1;
  if (item->parent()) item = item->parent();
  bool ok = false;
  const int id = item->data(0, Qt::UserRole).toInt(&ok);
  return ok ? id : -1;
}

void TfrObjScriptTable::ShowData() {
  std::vector<TScript> scripts;
  QString problem;
  if (auto* table = dynamic_cast<TobjScriptTable*>(FObject.get())) {
    try {
      const int count = table->ScriptCount();
      // At most kMaxScripts scripts are decoded, whatever count the meter reports.
      for (int i = 0; i < count && i < kMaxScripts; ++i) scripts.push_back(table->GetScript(i));
    } catch (const std::exception& e) {
      // A script that fails to decode stops the loop. The scripts decoded before it are still
      // shown, together with the error.
      problem = QString::fromStdString(e.what());
    }
  }
  try {
    // The document is rebuilt even from a partial list, so the tree never keeps scripts from an
    // earlier read.
    ScriptsToDocument(FNode, scripts, [this](int cls, const TObis& ln) { return Describe(FManager, cls, ln); });
  } catch (const std::exception& e) {
    problem = QString::fromStdString(e.what());
  }
  // The current action's element no longer exists after the rebuild, so it is cleared before the
  // tree is loaded.
  FCurrentData = {};
  LoadTree();
  if (!problem.isEmpty()) ShowResult(problem, true);
}

void TfrObjScriptTable::LoadTree() {
  // Blocking signals keeps clear() and the new items from calling Selected for every change.
  // Selected is called once, with no item, at the end.
  const QSignalBlocker block(jVirtualStringTree1);
  jVirtualStringTree1->clear();
  for (const QDomElement& script : xml::Children(FNode)) {
    auto* s = new QTreeWidgetItem(jVirtualStringTree1, {script.attribute(QStringLiteral("Caption"))});
    // The script's Caption is used as its identifier; ElementOf finds the script element again as
    // "s" followed by that number.
    s->setData(0, Qt::UserRole, script.attribute(QStringLiteral("Caption")).toInt());
    for (const QDomElement& action : xml::Children(script)) {
      const int service = action.attribute(QStringLiteral("ServiceId")).toInt();
      const QString what = service == 2 ? Text("TfrObjScriptTable", "msExecute", "Execute") : Text("TfrObjScriptTable", "msWrite", "Write");
      auto* a = new QTreeWidgetItem(s, {QStringLiteral("%1 %2 [%3] %4").arg(what, action.attribute(QStringLiteral("Caption")),
                                                                          action.attribute(QStringLiteral("Index")),
                                                                          action.attribute(QStringLiteral("Parameter")))});
      // An action item stores its position among its script's children, not its caption.
      a->setData(0, Qt::UserRole, xml::IndexOf(action));
    }
    s->setExpanded(true);
  }
  Selected(nullptr);
}

// The element of a tree item: a script, or an action under its script.
static QDomElement ElementOf(const QDomElement& main, QTreeWidgetItem* item) {
  if (!item) return {};
  if (!item->parent()) return main.firstChildElement(QStringLiteral("s%1").arg(item->data(0, Qt::UserRole).toInt()));
  return xml::ChildAt(ElementOf(main, item->parent()), item->data(0, Qt::UserRole).toInt());
}

void TfrObjScriptTable::Selected(QTreeWidgetItem* item) {
  const QDomElement e = ElementOf(FNode, item);
  // Only an action can be applied, deleted or given a target. Choosing a script only fills the
  // identifier, so the next Add puts its action under that script.
  FCurrentData = IsScriptAction(e) ? e : QDomElement();
  buApply->setEnabled(FAllowed && !FCurrentData.isNull());
  buDelete->setEnabled(FAllowed && !FCurrentData.isNull());
  buTarget->setEnabled(FAllowed && !FCurrentData.isNull());
  buAdd->setEnabled(FAllowed);
  if (!FCurrentData.isNull()) FillEditor();
  else if (!e.isNull()) edIdentifier->setValue(e.attribute(QStringLiteral("Caption")).toInt());
}

void TfrObjScriptTable::FillEditor() {
  try {
    // A malformed action element throws and leaves the editor partly filled, with the error shown.
    const TActionSpecification a = ActionOf(FCurrentData);
    const int id = ScriptIdOf(FCurrentData);
    if (id >= 0) edIdentifier->setValue(id);
    cbType->setCurrentIndex(a.ServiceId == 2 ? 1 : 0);
    // The target field is read-only display text, so the class and logical name used by Apply are
    // kept in these fields.
    FTargetClass = a.ClassId;
    FTargetLn = a.LogicalName;
    const QString ln = QString::fromStdString(a.LogicalName.ToString());
    const QString description = Describe(FManager, a.ClassId, a.LogicalName);
    beTarget->setText(description.isEmpty() ? ln : ln + QLatin1Char(' ') + description);
    edIndex->setValue(a.Index);
    cbDataType->setCurrentIndex(a.ParameterType);
    edData->setText(a.Parameter);
  } catch (const std::exception& e) {
    ShowResult(QString::fromStdString(e.what()), true);
  }
}

bool TfrObjScriptTable::SelectAction(int identifier, int position) {
  for (int i = 0; i < jVirtualStringTree1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* s = jVirtualStringTree1->topLevelItem(i);
    if (s->data(0, Qt::UserRole).toInt() != identifier) continue;
    // A negative position selects the script itself. The result is false when no script has this
    // identifier or the position is beyond its actions.
    if (position < 0) {
      jVirtualStringTree1->setCurrentItem(s);
      return true;
    }
    if (position < s->childCount()) {
      jVirtualStringTree1->setCurrentItem(s->child(position));
      return true;
    }
  }
  return false;
}

bool TfrObjScriptTable::AddAction() {
  try {
    // The new action goes under the script whose identifier is in the editor, and is then filled
    // by ApplyAction. If Apply refuses, for example because no target was chosen, the action is
    // removed again, so no empty action is left in the document.
    const QDomElement action = AddScriptAction(FNode, edIdentifier->value());
    FCurrentData = action;
    if (!ApplyAction()) {
      DeleteScriptAction(action);
      LoadTree();
      return false;
    }
    const int id = edIdentifier->value();
    LoadTree();
    // The action element outlives LoadTree, so its position still finds the new tree item that
    // shows it.
    return SelectAction(id, xml::IndexOf(action));
  } catch (const std::exception& e) {
    ShowResult(QString::fromStdString(e.what()), true);
    return false;
  }
}

bool TfrObjScriptTable::ApplyAction() {
  if (FCurrentData.isNull()) return false;
  // A class id that is not positive counts as no target chosen.
  if (FTargetClass <= 0) {
    ShowResult(Text("TfrObjScriptTable", "msNoTarget", "Choose the target object first"), true);
    return false;
  }
  try {
    // The identifier field is applied to the action's script before the action's own fields are
    // set.
    RenameScript(FCurrentData, edIdentifier->value());
    TActionSpecification a;
    a.ServiceId = cbType->currentIndex() + 1;
    a.ClassId = FTargetClass;
    a.LogicalName = FTargetLn;
    a.Index = edIndex->value();
    a.ParameterType = cbDataType->currentIndex();
    a.Parameter = edData->text().trimmed();
    // The parameter is checked now, not when the table is written.
    if (a.ParameterType != 0 || !a.Parameter.isEmpty()) ScriptData(TScript{0, {a}});
    const QString ln = QString::fromStdString(a.LogicalName.ToString());
    const QString description = Describe(FManager, a.ClassId, a.LogicalName);
    SetAction(FCurrentData, a, description.isEmpty() ? ln : ln + QLatin1Char(' ') + description);
  } catch (const std::exception& e) {
    ShowResult(QString::fromStdString(e.what()), true);
    return false;
  }
  // LoadTree rebuilds every item, so the element is kept to select the action again afterwards.
  const QDomElement applied = FCurrentData;
  const int id = ScriptIdOf(applied);
  LoadTree();
  SelectAction(id, xml::IndexOf(applied));
  ShowResult({}, false);
  return true;
}

bool TfrObjScriptTable::DeleteAction() {
  if (FCurrentData.isNull()) return false;
  const int id = ScriptIdOf(FCurrentData);
  // Removing the last action of a script removes the script too. Then nothing is selected;
  // otherwise the script stays selected.
  const bool scriptGone = DeleteScriptAction(FCurrentData);
  FCurrentData = {};
  LoadTree();
  if (!scriptGone) SelectAction(id, -1);
  return true;
}

QDomElement TfrObjScriptTable::AssociationRoot() {
  // The tree is built once per frame and cached. Later changes to the session's object list do not
  // show in it.
  if (!FAssociationNode.isNull()) return FAssociationNode;
  // The session's objects in the order of their logical names.
  std::vector<PDlmsObject> objects;
  if (FManager)
    for (const auto& [ln, o] : FManager->Session().AssociationObjects()) objects.push_back(o);
  // A new document is used, so earlier elements are not reused.
  FAssociationDoc = QDomDocument();
  QDomElement root = FAssociationDoc.appendChild(FAssociationDoc.createElement(QStringLiteral("AssociationObjects"))).toElement();
  BuildAssociationTree(root, objects);
  FAssociationNode = root;
  return root;
}

bool TfrObjScriptTable::ChooseTarget() {
  if (FCurrentData.isNull()) return false;
  TfmTreeDialog dialog(AssociationRoot(), QStringLiteral("Obis"), this);
  // The current target is preselected by logical name, service and index, so the dialog opens on
  // the action's present choice.
  if (FTargetClass > 0) dialog.Select(FindTarget(AssociationRoot(), FTargetLn, cbType->currentIndex() + 1, edIndex->value()));
  // The dialog opens just below the target field.
  dialog.move(mapToGlobal(beTarget->geometry().bottomLeft()));
  if (!dialog.Choose()) return false;
  const std::optional<TTargetChoice> c = TargetOf(dialog.Selected());
  if (!c) return false;
  // A choice that carries a service also sets the type and the index. Choosing a bare object keeps
  // both as they were.
  if (c->ServiceId) {
    cbType->setCurrentIndex(c->ServiceId - 1);
    edIndex->setValue(c->Index);
  }
  FTargetClass = c->ClassId;
  FTargetLn = c->LogicalName;
  const QString ln = QString::fromStdString(c->LogicalName.ToString());
  const QString description = Describe(FManager, c->ClassId, c->LogicalName);
  beTarget->setText(description.isEmpty() ? ln : ln + QLatin1Char(' ') + description);
  return true;
}

bool TfrObjScriptTable::ReadScripts() {
  if (!ReadAttribute(2)) return false;
  ShowData();
  return true;
}

bool TfrObjScriptTable::WriteScripts() {
  auto* table = dynamic_cast<TobjScriptTable*>(FObject.get());
  if (!table || !Ready()) return false;
  std::vector<TScript> scripts;
  try {
    scripts = ScriptsFromDocument(FNode);
    if (scripts.empty()) {
      ShowResult(Text("TfrObjScriptTable", "msNoScripts", "There are no scripts to write"), true);
      return false;
    }
    // SetScript fills the pending value of attribute 2. On an error or a declined confirmation,
    // that pending value is cleared to monostate.
    for (size_t i = 0; i < scripts.size(); ++i) table->SetScript(int(i), scripts[i]);
  } catch (const std::exception& e) {
    table->GetAttributes(2)->NewData = std::monostate{};
    ShowResult(QString::fromStdString(e.what()), true);
    return false;
  }
  if (!FManager->Dialogs().Confirm(this, Text("TfrObjScriptTable", "msWriteScripts", "Write %1 scripts to the meter?").arg(scripts.size()))) {
    table->GetAttributes(2)->NewData = std::monostate{};
    return false;
  }
  PAttribute a = table->GetAttributes(2);
  if (!RunJob("msWriting", "Writing", [&] { table->setRequest(nullptr, false, 2, {}); })) return false;
  if (a->setError) {
    ShowResult(ErrorText(a->setError), true);
    return false;
  }
  // The table is read back after writing, so the tree shows what the meter stored.
  return ReadScripts();
}

bool TfrObjScriptTable::ExecuteScript(int identifier) {
  auto* table = dynamic_cast<TobjScriptTable*>(FObject.get());
  if (!table || !Ready()) return false;
  if (!FManager->Dialogs().Confirm(this, Text("TfrObjScriptTable", "msExecuteScript", "Run script %1 of %2 on the meter now?")
                                             .arg(identifier)
                                             .arg(QString::fromStdString(FObject->Obis().ToString()))))
    return false;
  if (!RunJob("msExecuting", "Running the script", [&] { table->Execute(identifier); })) return false;
  // Execute invokes method 1, whose error is checked after the job as for attribute reads.
  if (table->GetMethods(1)->getError) {
    ShowResult(ErrorText(table->GetMethods(1)->getError), true);
    return false;
  }
  ShowResult(Text("TfrObjScriptTable", "msExecuted", "Script %1 was run").arg(identifier), false);
  return true;
}

// ---- Association LN ----------------------------------------------------------------------------------------

namespace {

// Builds one entry per attribute as index:rights. For example, an attribute that is readable and
// writable with an access value of at least 4 gives "2:RW+". One with neither right gives "2:-".
QString Rights(IDlmsObject& o) {
  QStringList parts;
  for (int i : o.AttributeList()) {
    const int access = o.GetAttributes(i)->Access;
    QString r = IsReadable(access) ? QStringLiteral("R") : QString();
    if (IsWritable(access)) r += QStringLiteral("W");
    if (access >= 4) r += QStringLiteral("+");
    parts << QStringLiteral("%1:%2").arg(i).arg(r.isEmpty() ? QStringLiteral("-") : r);
  }
  return parts.join(QLatin1Char(' '));
}

// Access 0 gives "-", access 2 gives "X+", and any other value gives "X".
QString MethodRights(IDlmsObject& o) {
  QStringList parts;
  for (int i : o.MethodList()) {
    const int access = o.GetMethods(i)->Access;
    parts << QStringLiteral("%1:%2").arg(i).arg(access == 0 ? QStringLiteral("-") : access == 2 ? QStringLiteral("X+") : QStringLiteral("X"));
  }
  return parts.join(QLatin1Char(' '));
}

} // namespace

TfrObjAssociationLN::TfrObjAssociationLN(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent)
    : TfrObjData(manager, std::move(object), allowed, parent) {
  setObjectName(QStringLiteral("TfrObjAssociationLN") + QString::fromStdString(FObject->Obis().ToHex()));
  auto* tabs = Named(new QTabWidget(this), "pcAssociation");
  auto* tsObjects = Named(new QWidget(tabs), "tsObjects");
  auto* page = new QVBoxLayout(tsObjects);
  dgObjects = NewGrid(tsObjects, "dgObjects", QStringLiteral("Object list"));
  dgObjects->setColumnCount(5);
  dgObjects->setHorizontalHeaderLabels({Text("TfrObjAssociationLN", "colClass", "Class"),
                                        Text("TfrObjAssociationLN", "colLogicalName", "Logical name"),
                                        Text("TfrObjAssociationLN", "colDescription", "Object"),
                                        Text("TfrObjAssociationLN", "colAttributes", "Attributes"),
                                        Text("TfrObjAssociationLN", "colMethods", "Methods")});
  dgObjects->setToolTip(Text("TfrObjAssociationLN", "msRightsHint",
                             "R read, W write, X execute, + with authentication only, - no access"));
  page->addWidget(dgObjects, 1);
  auto* row = new QHBoxLayout;
  laCount = Named(new QLabel(tsObjects), "laCount");
  buReadList = Named(new QPushButton(Text("TfrObjAssociationLN", "buReadList", "Read object list"), tsObjects), "buReadList");
  row->addWidget(laCount, 1);
  row->addWidget(buReadList);
  page->addLayout(row);
  tabs->addTab(tsObjects, Text("TfrObjAssociationLN", "msTabObjects", "Object list"));
  PutAttributesOnPage(this, twAttributes, tabs, Text("TfrObjAssociationLN", "msTabAttributes", "Attributes"));
  connect(buReadList, &QPushButton::clicked, this, [this] { ReadObjectList(); });
  for (QPushButton* b : {buRead, buReadAll}) connect(b, &QPushButton::clicked, this, [this] { ShowData(); });
  // Only reading the list needs the meter; the grid stays available to any login.
  buReadList->setEnabled(FAllowed);
  ShowData();
}

bool TfrObjAssociationLN::ReadObjectList() {
  if (!ReadAttribute(2)) return false;
  ShowData();
  return true;
}

void TfrObjAssociationLN::ShowData() {
  dgObjects->setRowCount(0);
  auto* association = dynamic_cast<IobjAssociationLNClass*>(FObject.get());
  // A non-association object or an unread attribute 2 leaves the grid empty with a "not read"
  // note.
  if (!association || !FObject->GetAttributes(2)->Data) {
    laCount->setText(Text("TfrObjAssociationLN", "msNotRead", "The object list was not read"));
    return;
  }
  const TDlmsObjectList& list = association->ObjectList();
  dgObjects->setUpdatesEnabled(false);
  dgObjects->setRowCount(int(list.Count()));
  for (int r = 0; r < int(list.Count()); ++r) {
    IDlmsObject& o = *list[size_t(r)];
    const QString cls = CosemClassName(o.ClassID());
    // The class is shown as its name followed by the id in brackets, or as the bare id when no
    // name is known.
    dgObjects->setItem(r, 0, Cell(cls.isEmpty() ? QString::number(o.ClassID()) : QStringLiteral("%1 (%2)").arg(cls).arg(o.ClassID())));
    dgObjects->setItem(r, 1, Cell(QString::fromStdString(o.Obis().ToString())));
    dgObjects->setItem(r, 2, Cell(o.Description()));
    dgObjects->setItem(r, 3, Cell(Rights(o)));
    dgObjects->setItem(r, 4, Cell(MethodRights(o)));
  }
  dgObjects->resizeColumnsToContents();
  dgObjects->setUpdatesEnabled(true);
  laCount->setText(Text("TfrObjAssociationLN", "msCount", "%1 objects").arg(list.Count()));
}


// ---- Pictures of the frames --------------------------------------------------------------------------------

namespace {

// Builds an object with no manager. Each listed attribute gets access 1 and its data decoded from
// the given hex, so frames can be shown without a meter.
std::shared_ptr<TDlmsObject> Sample(int classId, const char* ln, const QString& description,
                                    std::initializer_list<std::pair<int, const char*>> values) {
  auto o = NewDlmsObject(nullptr, classId, ln);
  o->SetDescription(description);
  for (const auto& [index, hex] : values) {
    PAttribute a = o->GetAttributes(index);
    a->Access = 1;
    a->Data = TDlmsComplex::NewVuxDataFromHex(QString::fromLatin1(hex));
  }
  return o;
}

// A few objects of a meter, with the rights a manufacturer gets.
std::vector<PDlmsObject> SampleObjects() {
  auto clock = Sample(8, "0.0.1.0.0.255", QStringLiteral("Clock"), {});
  // Attributes 1 and 4 get access 1, and the other seven get 3.
  for (int i = 1; i <= 9; ++i) clock->GetAttributes(i)->Access = i == 1 || i == 4 ? 1 : 3;
  auto energy = Sample(3, "1.0.1.8.0.255", QStringLiteral("Active energy import (+A)"), {});
  for (int i = 1; i <= 3; ++i) energy->GetAttributes(i)->Access = 1;
  energy->GetMethods(1)->Access = 1;
  auto relay = Sample(70, "0.0.96.3.10.255", QStringLiteral("Disconnect control"), {});
  for (int i = 1; i <= 4; ++i) relay->GetAttributes(i)->Access = i == 4 ? 3 : 1;
  relay->GetMethods(1)->Access = 1;
  relay->GetMethods(2)->Access = 1;
  auto profile = Sample(7, "1.0.99.1.0.255", QStringLiteral("Load profile"), {});
  for (int i = 1; i <= 8; ++i) profile->GetAttributes(i)->Access = 1;
  profile->GetMethods(1)->Access = 1;
  return {clock, energy, relay, profile};
}

// Shows the frame in a preview window of a fixed 820 by 520 size.
template <class F>
std::unique_ptr<QWidget> Preview(std::unique_ptr<F> frame) {
  auto preview = std::make_unique<TFramePreview<TfmcTools>>(std::move(frame));
  preview->resize(820, 520);
  return preview;
}

} // namespace

void RegisterObjFrameScreenshots() {
  // The static flag makes repeated calls register the builders only once.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterScreenshot(QStringLiteral("TfrObjProfileGeneric"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    // The simulator's load profile: time and active energy every quarter-hour.
    auto profile = Sample(7, "1.0.99.1.0.255", QStringLiteral("Load profile"),
                          {{3, "0102020412000809060000010000FF0F02120000020412000309060100010800FF0F02120000"},
                           {2, "01040202090C07E80305020A000000FF8800060001D4C00202090C07E80305020A0F0000FF8800060001D4E50202"
                               "090C07E80305020A1E0000FF8800060001D50A0202090C07E80305020A2D0000FF8800060001D52F"}});
    auto frame = std::make_unique<TfrObjProfileGeneric>(SessionManager(main), profile, true);
    // Presets the entry range 1 to 4 in the pickers. Nothing is read, since the frame has no
    // meter.
    frame->SetSelective(TfrObjProfileGeneric::TSelective::Entries, {}, {}, 1, 4);
    return Preview(std::move(frame));
  });
  RegisterScreenshot(QStringLiteral("TfrObjScriptTable"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    auto table = Sample(9, "0.0.10.0.103.255", QStringLiteral("Disconnect control scripts"),
                        {{2, "010202021200010101020516021200460906000060030AFF0F010F0002021200020101020516021200460906000060030AFF0F020F00"}});
    auto frame = std::make_unique<TfrObjScriptTable>(SessionManager(main), table, true);
    // Selects the first action of script 2, so its fields fill the editor in the picture.
    frame->SelectAction(2, 0);
    return Preview(std::move(frame));
  });
  RegisterScreenshot(QStringLiteral("TfrObjAssociationLN"), [](AppContext&, TfmMain& main) -> std::unique_ptr<QWidget> {
    auto association = Sample(15, "0.0.40.0.0.255", QStringLiteral("Current association"), {{2, "0100"}});
    // The sample objects are added to the association's list before the frame is built. ShowData
    // is then called again explicitly.
    if (auto* list = dynamic_cast<IobjAssociationLNClass*>(association.get()))
      for (const PDlmsObject& o : SampleObjects()) list->ObjectList().Add(o);
    auto frame = std::make_unique<TfrObjAssociationLN>(SessionManager(main), association, true);
    frame->ShowData();
    return Preview(std::move(frame));
  });
  RegisterScreenshot(QStringLiteral("TfmTreeDialog"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    // The document is static, so the elements handed to the dialog stay alive after the lambda
    // returns. It is emptied on each call.
    static QDomDocument doc;
    doc = QDomDocument();
    QDomElement root = doc.appendChild(doc.createElement(QStringLiteral("AssociationObjects"))).toElement();
    const std::vector<PDlmsObject> objects = SampleObjects();
    BuildAssociationTree(root, objects);
    auto dialog = std::make_unique<TfmTreeDialog>(root, QStringLiteral("Obis"));
    // Preselects attribute-or-method 1 with service 2 of the sample disconnect-control object, so
    // the tree opens expanded to it.
    dialog->Select(FindTarget(root, TObis(0, 0, 96, 3, 10, 255), 2, 1));
    return dialog;
  });
}

} // namespace qorv
