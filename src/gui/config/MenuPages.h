#pragma once
// The display menu pages: the menu lists (one tab per menu list object, each a frame in which objects the
// meter can display are picked from a filterable tree and arranged into the menu), the display formats grid,
// and the menu manager's list of menus. The object tree and its filter frame serve the profile settings too.
//
// Every edit writes the changed attribute of the menu list as a pending value of the page's copy; Apply hands
// it to the configuration. Entries keep the logical name they were read with. A time-out or name that cannot
// be written is marked at its editor and keeps Apply disabled.

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QSet>
#include <functional>

#include "config/MenuConfig.h"
#include "gui/config/MeterConfig.h"

class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace qorv {

class PropertyStore;

// A tree of elements: every child element whose name passes the filter, with its text as caption.
class TfrTree : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrTree(QWidget* parent = nullptr);
  void Build(const QDomElement& xNode, const TxFilters* filter);
  // The position of the selected top-level node, -1 when none.
  int SelectedIndex() const;
  QDomElement SelectedNode() const;
  // Selects the node at index modulo the node count; nothing when the tree is empty.
  void SetSelectedIndex(int index);
  // Drag and drop inside the tree moves a top-level node: from, to.
  void SetOnMove(std::function<void(int, int)> f);
  QTreeWidget* tvXML = nullptr;

private:
  void Add(QTreeWidgetItem* parent, const QDomElement& e, const TxFilters* filter);
  QHash<QTreeWidgetItem*, QDomElement> FNodes;
};

// One group box per filter group of an element, with one check box per choice.
class TfrFilters : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrFilters(QWidget* parent = nullptr);
  void Build(const QDomElement& xNode);
  TxFilters GetFilter() const;
  // Checks or unchecks a choice by its element name (as a click does).
  bool SetChecked(const QString& choice, bool checked);
  void SetOnChange(std::function<void()> f) { FOnChange = std::move(f); }

private:
  void Walk(const QDomElement& e);
  struct TxFilter {
    QGroupBox* Box = nullptr;
    QString Name;
    QList<std::pair<QCheckBox*, QDomElement>> Choices;
  };
  QList<TxFilter> FFilters;
  QVBoxLayout* FStack = nullptr;
  std::function<void()> FOnChange;
};

// One menu list: its name, time-outs and type, the available objects and the menu's entries.
class TfrMenuTab2 : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrMenuTab2(QWidget* parent = nullptr);
  // Saves the widths of the filter and available-object panes.
  ~TfrMenuTab2() override;
  // The store the pane widths are kept in (section "TfrMenuTab2\<pane>", key "Width"); restores them now.
  void SetProperties(PropertyStore* store);

  void BuildTV(const QDomElement& xList, const QDomElement& xEnergyList);
  void BuildFormats(const QDomElement& formats, const QDomElement& units);
  void Build(const QDomElement& node, const QDomElement& types);
  void BuildScript(const QDomElement& scripts, const QStringList& menuNames);
  void SetOnUpdateMenu(std::function<void()> f) { FOnUpdate = std::move(f); }

  // The menu name as typed.
  QString MenuName() const;
  const TMenuEntries& Entries() const { return FObjectParams; }
  // The first refused edit's reason (marking the refused editors), or empty.
  QString Check();

  // The commands, as the buttons, the pop-up menu and drag and drop run them.
  void AddSelected();
  void DeleteSelected();
  void DeleteAll();
  void MoveEntry(int from, int to);
  // What a right click on entry `index` does before the pop-up shows: the entry becomes current and the items
  // show its lock, script and format.
  void PreparePopup(int index);
  QList<QAction*> ScriptItems() const;
  QList<QAction*> FormatItems() const;

  QGroupBox* gbMenu = nullptr;
  QLineEdit* edName = nullptr;
  QLineEdit* leInteractivityTimeout = nullptr;
  QLineEdit* leScrollTimeout = nullptr;
  QComboBox* cbMenuListType = nullptr;
  TfrFilters* frFilters = nullptr;
  TfrTree* frTreeList = nullptr;
  TfrTree* frTreeRight = nullptr;
  QMenu* pmMenu = nullptr;
  QMenu* miScript = nullptr;
  QMenu* miFormat = nullptr;
  QAction *acAdd = nullptr, *acDel = nullptr, *acDelAll = nullptr, *acLock = nullptr;

private:
  enum TPart { pEntries = 1, pName = 2, pInactivity = 4, pScroll = 8, pType = 16 };
  void Rebuild();
  void WriteBack(int parts);
  void Paint();
  void ShowEntries(int select);

  QDomElement FNode, FxType;
  QDomDocument FDoc;  // the shown menu (EnergyProfile)
  QDomElement FxEnergyList, FxEnergyProfile;
  TMenuEntries FObjectParams;
  int FCurrentObj = -1;
  QList<QDomElement> FxNodes;  // each entry's element in the shown menu
  int FUpdateId = 0;
  std::function<void()> FOnUpdate;
  QActionGroup* FScripts = nullptr;
  QActionGroup* FFormats = nullptr;
  int FMenuCount = 0;
  QLabel *laName = nullptr, *laInteractivityTimeout = nullptr, *laScrollTimeout = nullptr, *laMenuListType = nullptr;
  QSplitter* FSplit = nullptr;
  PropertyStore* FProperties = nullptr;
};

class TfmtMenuManagerTab2 : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtMenuManagerTab2(QWidget* parent = nullptr);
  // The frame of a menu list element ("ml0000800000FF"), or nullptr.
  TfrMenuTab2* Frame(const QString& name) const { return FfrList.value(name); }
  QTabWidget* Tabs() const { return FTabs; }

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  QList<TMenuObject> MeterObjects() const;
  void ShowTabCaptions();

  QTabWidget* FTabs = nullptr;
  QHash<QString, TfrMenuTab2*> FfrList;
  QDomDocument xdEnergy;
  QDomElement FEnergyList;
  QSet<QString> FObises;
  QStringList FMenuNames;
  int FState = 0;
};

// The display formats: one row per format with its alignment, digits, scaler and unit.
class TfmtFormats : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtFormats(QWidget* parent = nullptr);
  QTableWidget* Grid() const { return frFormats; }
  // Sets a row's alignment or unit by the position in its list (as a pick in the grid does).
  void Pick(int row, int column, int index);
  QAction *acAppend = nullptr, *acDelete = nullptr;
  enum TColumn { cId, cAlign, cFormat1, cFormat2, cScaler, cUnit, cCount };

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  void AddRow(const TDisplayFormat& f);
  QString CheckCells();
  QTableWidget* frFormats = nullptr;
  QList<int> FAlignKeys;
  QStringList FAlignTexts, FUnitTexts;
  bool FTouched = false;
  int FState = 0;
};

// The menu manager's list of menus (the logical names of its menu lists), shown with their names.
class TfmtMenuManager : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtMenuManager(QWidget* parent = nullptr);

protected:
  void Rebuild() override;

private:
  QTreeWidget* FList = nullptr;
};

// Registers the pages by their Form names, and their screenshots on the configuration `sample` makes.
void RegisterMenuPages(std::function<QDomDocument()> sample);

} // namespace qorv
