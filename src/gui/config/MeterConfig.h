#pragma once
// The configuration window: a meter's configuration from one of its sources (the last stored one, the meter,
// a file, every stored one) as a tree of the description's pages, each page shown in the window its Form
// names, edited there, and written to the meter.
//
// Pages are frames of class TfmtMeter; editable pages derive from TfmtConfig, which edits a copy of its
// element and hands the changes back as pending values on Apply. A page window class is registered by its
// Form name (RegisterPageForm); a Form nobody registered shows the default grid page.

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QPointer>
#include <functional>

#include "config/ConfigEngine.h"
#include "config/TimeSettings.h"
#include "description/Values.h"
#include "gui/shell/Form.h"

class QComboBox;
class QDate;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QToolBar;
class QVBoxLayout;

namespace qorv {

struct AppContext;
class TfmDlmsManager;
class TfmtConfigTimeVB2;
class TfrPageItems;
class TfmxtMeterConfig_v3;

// The base of every page window.
class TfmtMeter : public TfmFrame {
  Q_OBJECT
public:
  explicit TfmtMeter(QWidget* parent = nullptr);

  // The page's element and its public element (its own element when it has none). The page shows them.
  virtual void RefreshResults(QDomElement xNode, QDomElement xPublic);
  QDomElement Node() const { return FNode; }
  QString Caption() const { return FCaption; }
  // The host's update index the page last showed.
  int Tag = -1;

  // The hosting window (set when the host creates the page).
  TfmxtMeterConfig_v3* Host = nullptr;

protected:
  QDomElement FNode;
  QString FCaption;
};

// The base of editable pages: the page edits FxLocale, a copy of FxResult; Apply turns its changes into
// pending values of FxResult, Cancel drops them.
// Marks an edit refused with its reason (tinted, the reason as its tool tip, property "refused"), or clears the
// mark when the reason is empty.
void MarkRefused(QLineEdit* e, const QString& reason);

class TfmtConfig : public TfmtMeter {
  Q_OBJECT
public:
  explicit TfmtConfig(QWidget* parent = nullptr);

  void RefreshResults(QDomElement xNode, QDomElement xPublic) override;
  QList<QAction*> ToolActions() const override;
  // The page's layout: its Apply/Cancel bar on top; pages add their controls below.
  QVBoxLayout* PageLayout() const { return FPageLayout; }
  // Apply: in FxLocale Val := NewVal where present, then in FxResult NewVal := FxLocale's Val where present.
  void Apply();
  // Cancel: FxLocale takes FxResult's values and FxResult's pending values are dropped; the page is rebuilt.
  void Rollback();
  // The page may be changed by this user (not read-only, and the user is in its WriteGroup when it has one).
  bool Editable() const { return FEditable; }

  QAction* acApply = nullptr;
  QAction* acRollback = nullptr;

signals:
  // Pending values of the configuration changed (after Apply or Cancel).
  void Applied();

protected:
  // Shows FxLocale (the page's own copy).
  virtual void Rebuild() = 0;
  // Takes what the controls hold into FxLocale's NewVal; false (with the reason shown) when a value is refused.
  virtual bool Collect() { return true; }
  void UpdateState() override;
  // FxLocale takes FxResult's values and pending values, so the page shows what the configuration holds.
  void TakeResult();
  // The page's refusal line: shown with `text`, hidden when it is empty.
  void ShowRefusal(const QString& text);
  // An information box for a command the meter carried out (tests answer it through SetInform).
  void Inform(const QString& text);
public:
  using TInform = std::function<void(QWidget* parent, const QString& text)>;
  static void SetInform(TInform inform);
protected:
  // A frameless scroll area named `name` that fills the page between its tool bar and its refusal line.
  QScrollArea* AddScrollArea(const QString& name);

  QDomElement FxNode, FxResult;
  // Who writes: the session's client id as the access level while connected.
  TWriteContext FContext;
  QLabel* FError = nullptr;
  QVBoxLayout* FPageLayout = nullptr;
  QToolBar* FBar = nullptr;
  QDomDocument FLocalDoc;
  QDomElement FxLocale;
  bool FEditable = false;
};

// The default page: the element's items, each in the value editor its kind selects (lists for choices, ranges,
// masks, secrets masked), with the value as read. Only what the user changed is taken by Apply; refused input
// shows its reason at its editor and blocks Apply.
class TfmvMeterConfig : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmvMeterConfig(QWidget* parent = nullptr);
  // The items of the page as shown now (made anew by every rebuild).
  TfrPageItems* Items() const { return FItems; }
  // The line that names a refused value when Apply is blocked.
  QLabel* ErrorLine() const { return FError; }

protected:
  void Rebuild() override;
  bool Collect() override;

private:
  TfrPageItems* FItems = nullptr;
};

// The clock's page: the time zone, the deviation and the daylight-saving rule edited by the clock page's
// controls; Apply takes what the user touched as pending values of the page's items.
class TfmtTimeVBConfig : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtTimeVBConfig(QWidget* parent = nullptr);
  TfmtConfigTimeVB2* Editor() const { return FEditor; }

protected:
  void Rebuild() override;
  bool Collect() override;

private:
  TfmtConfigTimeVB2* FEditor = nullptr;
  TTimeVBModel FModel;
};

// A page of tabs: one tab per child element, each the page its child's Form selects.
class TfmctXML : public TfmtMeter {
  Q_OBJECT
public:
  explicit TfmctXML(QWidget* parent = nullptr);
  void RefreshResults(QDomElement xNode, QDomElement xPublic) override;
  QTabWidget* Tabs() const { return FTabs; }

private:
  QTabWidget* FTabs = nullptr;
};

// Page window classes by Form name (compared without regard to case).
using TPageFactory = std::function<TfmtMeter*(AppContext& ctx, QWidget* parent)>;
void RegisterPageForm(const QString& form, TPageFactory factory);
// The page for an element's Form: the registered class, else the default grid page.
TfmtMeter* CreatePageFor(AppContext& ctx, const QDomElement& e, QWidget* parent);

// The read dialog: the description's configuration part as a check tree; "Read" reads what is ticked into the
// configuration window.
class TfmxtConfigCheck : public TfmFrame {
  Q_OBJECT
public:
  TfmxtConfigCheck(TfmxtMeterConfig_v3& target, QWidget* parent = nullptr);
  QTreeWidget* Tree() const { return FTree; }
  // Ticks or unticks an element by its dotted path, as a click on its box does.
  bool Toggle(const QString& path);
  QAction* acRead = nullptr;

protected:
  void UpdateState() override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void Fill();
  void ToggleItem(QTreeWidgetItem* item);
  void ShowStates();
  bool Read();

  TfmxtMeterConfig_v3& FTarget;
  QDomDocument FOffer;
  QTreeWidget* FTree = nullptr;
  QHash<QTreeWidgetItem*, QDomElement> FNodes;
  bool FFilling = false;
};

class TfmxtMeterConfig_v3 : public TfmFrame {
  Q_OBJECT
public:
  TfmxtMeterConfig_v3(AppContext& ctx, TfmDlmsManager* manager, QWidget* parent = nullptr);
  ~TfmxtMeterConfig_v3() override;
  // The window for a source: the read command runs once for it at once.
  static TfmxtMeterConfig_v3* CreateBySource(AppContext& ctx, TfmDlmsManager* manager, TConfigSource source,
                                              QWidget* parent = nullptr);

  TConfigEngine& Engine() { return FEngine; }
  AppContext& Context() { return FCtx; }
  TfmDlmsManager* Manager() const;
  QComboBox* SourceBox() const { return cbConfigSource; }
  QTreeWidget* Tree() const { return FTree; }
  // The page shown for the selected node.
  TfmtMeter* CurrentPage() const;
  // Selects the node of an element's dotted path below the configuration ("Time" or "Interface.Optical").
  bool SelectPath(const QString& path);
  // The state icon of a node (1, 2, 3) by its path; 0 when there is none.
  int NodeState(const QString& path) const;

  // The read command for the source box's item.
  bool Read();
  bool LoadFromDatabase();
  // The default configuration kept for the meter's type (the connected meter's, else the shown one's).
  bool LoadDefault();
  // Keeps the configuration read whole as the default one of its meter type.
  bool SaveAsDefault();
  bool LoadFromFile(const QString& path = {});
  bool SaveToFile(const QString& path = {});
  bool LoadAll();
  // Reads the chosen parts (paths; none: everything) from the meter and merges them; false with the window
  // unchanged when the read did not complete.
  bool ReadFromMeter(const QStringList& paths);
  // Opens the read dialog; true when a read was made.
  bool ReadFromMeterDialog();
  bool WriteConfig();
  // Activates the future tariff model: the meter's activity calendar makes its passive calendar the active
  // one, the two models' values change places in the window, and the future model (now the former current
  // one) is written back to the passive calendar. False, with the reason shown, when it did not happen.
  bool ActivateCalendar(QDomElement future, QDomElement current);

  // The configuration a report is made of: the nearest element around the selected node that carries a meter
  // number (one configuration among all stored ones), else the window's configuration.
  QDomElement PrintElement() const;
  // The printed report: bit 2 shows the preview (and prints from it), bit 4 prints without a dialog; the
  // language and template bits as the report core takes them.
  bool PrintConfig(int mask);
  // The report as PDF (the general template), saved where the user chose; the name proposed is the meter
  // number and the time. `path` given: no dialog.
  bool PrintConfigPDF(const QString& path = {});
  // The report as an OpenDocument text for a word processor.
  bool ExportToWord(const QString& path = {});

  bool CanClose() override;
  QList<QAction*> ToolActions() const override;
  // Shows what the engine holds now: the tree rebuilt, the pages made anew, the top node selected.
  void RefreshTree();
  // The page for an element (created by the registry), owned by `parent`.
  TfmtMeter* CreatePage(const QDomElement& e, QWidget* parent);
  // Tells every shown page that a page applied changes, and updates the commands.
  void PagesChanged();

  QAction *acRead = nullptr, *acReadFromMeter = nullptr, *acWriteConfig = nullptr, *acLoadFromXML = nullptr,
          *acSaveToXML = nullptr, *acOk = nullptr, *acSaveAsDefault = nullptr, *acPrint = nullptr, *acPDF = nullptr,
          *acToWord = nullptr;

  // The file dialog the window asks (tests answer it): save or open, returns the path or empty. Reports ask
  // through it too.
  using TFileAsk = std::function<QString(QWidget* parent, bool save)>;
  static void SetFileAsk(TFileAsk ask);
  // The message boxes the window shows (tests answer them): an information, or a Yes/No question (true: Yes).
  using TPrompt = std::function<bool(QWidget* parent, const QString& text, bool question)>;
  static void SetPrompt(TPrompt prompt);
  // Shows such a message box (through the tests' answer when one is set); pages and frames use it too.
  static bool ShowPrompt(QWidget* parent, const QString& text, bool question);
  // The outcome of the last command as shown in the window's message line.
  QString Message() const;

protected:
  void UpdateState() override;
  void AfterLoadResource() override;
  // The language bits of the word-processor export (the browser exports in Russian).
  int FWordMask = 0;

private:
  void AddNodes(QTreeWidgetItem* parent, const QDomElement& e);
  void ShowPage(QTreeWidgetItem* item);
  void ShowMessage(const QString& text, bool failed = false);
  void SetCaption();
  void Failed(const QString& why);
  QString UserId() const;
  bool Connected() const;
  TConfigSource ShownSource() const;

  AppContext& FCtx;
  QPointer<TfmDlmsManager> FManager;
  TConfigEngine FEngine;
  QComboBox* cbConfigSource = nullptr;
  QLabel* laMeterConfigInfo = nullptr;
  QLabel* FMessage = nullptr;
  QTreeWidget* FTree = nullptr;
  QStackedWidget* FResults = nullptr;
  QHash<QTreeWidgetItem*, QDomElement> FNodes;
  QHash<QTreeWidgetItem*, QPointer<TfmtMeter>> FPages;
  bool FShowingStates = false;
  bool FReadWhole = false; // the content is a whole read from the meter (what a default is made of)
};

} // namespace qorv
