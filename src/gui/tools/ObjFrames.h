#pragma once
// The object frames of the DLMS test window for the classes that need more than the generic frame's list of
// attributes: a profile's buffer as a table under its capture objects, a script table's scripts with their
// actions (edited, written, run), and an association's object list with the rights it grants. Each keeps the
// generic attribute list on a page of its own. The tree dialog picks an element of the association tree.

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <functional>
#include <memory>

#include "gui/config/XmlDialog.h"
#include "cosem/DlmsObject.h"
#include "gui/tools/DlmsTestWindow.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace qorv {

// Registers the pictures of the frames and the tree dialog.
void RegisterObjFrameScreenshots();

// The frame of an object: the one of its class (7, 9, 15), the generic frame for every other class.
TfrObjData* NewObjFrame(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent);

// A modal tree of an XML element's children, each shown by the text of one of its attributes; the element
// chosen with Ok or a double click is the result.
class TfmTreeDialog : public TfmXMLDialog {
  Q_OBJECT
public:
  TfmTreeDialog(const QDomElement& node, const QString& captionAttribute, QWidget* parent = nullptr);
  // Makes an element the current one (its branch opened); false when the tree does not show it.
  bool Select(const QDomElement& e);
  // Runs the dialog: the result (Selected) counts only when this returns true. Tests may answer instead.
  bool Choose();
  static void SetAnswerHook(std::function<bool(TfmTreeDialog&)> hook);
};

// Profile generic (class 7).
class TfrObjProfileGeneric : public TfrObjData {
  Q_OBJECT
public:
  enum class TSelective { All, From, Entries };
  TfrObjProfileGeneric(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent = nullptr);

  void SetSelective(TSelective s, const QDateTime& from = {}, const QDateTime& to = {}, int fromEntry = 1, int toEntry = 0);
  // Reads the buffer with the chosen selection (the capture objects first when they were not read) and shows it.
  bool ReadBuffer();
  bool ReadCaptureObjects();
  // Writes the capture objects back (the meter empties the buffer): asks first.
  bool WriteCaptureObjects();
  // Empties the buffer on the meter (method 1): asks first.
  bool ResetBuffer();
  // Rebuilds both tables from the object's values; false (the reason shown) when they do not decode.
  bool ShowData();

  QTableWidget* DataGrid() const { return dgData; }
  QTableWidget* CaptureGrid() const { return dgCaptureObject; }
  QSpinBox* MaxRows() const { return edMaxRows; }
  QString RowsText() const;

private:
  QTabWidget* pcData = nullptr;
  QRadioButton* rbAll = nullptr;
  QRadioButton* rbFrom = nullptr;
  QRadioButton* rbEntries = nullptr;
  QDateTimeEdit* dtFrom = nullptr;
  QDateTimeEdit* dtTo = nullptr;
  QSpinBox* edFromEntry = nullptr;
  QSpinBox* edToEntry = nullptr;
  QSpinBox* edMaxRows = nullptr;
  QPushButton* buReadBuffer = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* buReset = nullptr;
  QTableWidget* dgData = nullptr;
  QTableWidget* dgCaptureObject = nullptr;
  QLabel* laRows = nullptr;
};

// Script table (class 9).
class TfrObjScriptTable : public TfrObjData {
  Q_OBJECT
public:
  TfrObjScriptTable(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent = nullptr);

  // The association tree the target chooser walks; without one the frame builds it from the session's list.
  void SetAssociationNode(const QDomElement& node) { FAssociationNode = node; }
  bool ReadScripts();
  // Writes the working document's scripts as attribute 2, then reads them back.
  bool WriteScripts();
  // Runs a script on the meter (method 1 with its identifier): asks first.
  bool ExecuteScript(int identifier);
  // Rebuilds the working document and the tree from the object's value.
  void ShowData();

  // The editor's actions on the selected action element.
  bool AddAction();
  bool ApplyAction();
  bool DeleteAction();
  // Opens the tree dialog for the target; true when one was chosen.
  bool ChooseTarget();
  bool SelectAction(int identifier, int position);

  QTreeWidget* ScriptTree() const { return jVirtualStringTree1; }
  QDomElement Document() const { return FNode; }
  // The selected script's identifier (of an action: its script's), -1 for none.
  int SelectedScript() const;

private:
  void LoadTree();
  void Selected(QTreeWidgetItem* item);
  void FillEditor();
  QDomElement AssociationRoot();

  QDomDocument FDoc;
  QDomElement FNode;
  QDomElement FAssociationNode;
  QDomDocument FAssociationDoc;
  QDomElement FCurrentData;
  // The action's target as chosen (class id, logical name); the class is 0 before one is chosen.
  int FTargetClass = 0;
  TObis FTargetLn;
  QTreeWidget* jVirtualStringTree1 = nullptr;
  QComboBox* cbType = nullptr;
  QLineEdit* beTarget = nullptr;
  QToolButton* buTarget = nullptr;
  QSpinBox* edIndex = nullptr;
  QComboBox* cbDataType = nullptr;
  QLineEdit* edData = nullptr;
  QSpinBox* edIdentifier = nullptr;
  QPushButton* buAdd = nullptr;
  QPushButton* buApply = nullptr;
  QPushButton* buDelete = nullptr;
  QPushButton* buReadScripts = nullptr;
  QPushButton* buWriteScripts = nullptr;
  QPushButton* buExecute = nullptr;
};

// Association LN (class 15).
class TfrObjAssociationLN : public TfrObjData {
  Q_OBJECT
public:
  TfrObjAssociationLN(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent = nullptr);
  bool ReadObjectList();
  void ShowData();
  QTableWidget* ObjectGrid() const { return dgObjects; }

private:
  QTableWidget* dgObjects = nullptr;
  QPushButton* buReadList = nullptr;
  QLabel* laCount = nullptr;
};

} // namespace qorv
