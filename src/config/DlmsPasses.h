#pragma once
// Reading and writing a meter over description elements.
//
// Each element that stands for a value carries an address ("OBIS", for writing possibly "OBISw"); the
// reading pass GETs it through the meter's COSEM object and stores the value, its raw bytes, the access
// rights and bookkeeping in the element; the writing routine SETs (or invokes) the element's value to write
// when it may be written. The reading pass walks the tree on its own thread (TProcessor) in passes by
// "Cycle"; the writing routine runs under the processing walk of Progress.h.
//
// While a pass runs only its thread touches the tree; the description texts it needs (unit names, complex
// type definitions) are copied into the pass before it starts.

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/Progress.h"
#include "cosem/DlmsObject.h"
#include "description/Address.h"
#include "description/Localization.h"
#include "description/PageTree.h"

namespace qorv {

class TDescription;

// What the passes need of the connected meter.
class IPassMeter {
public:
  virtual ~IPassMeter() = default;
  // The meter's object of that class and logical name (with the access rights of its object list, going
  // through the request cycle); null when the meter has none.
  virtual PDlmsObject FindObject(uint16_t classId, const TObis& ln) = 0;
  // The device's exception action (eaAbort once the user chose Abort).
  virtual TExceptionAction ExceptionAction() = 0;
  virtual void SetExceptionAction(TExceptionAction action) = 0;
  // One line into the exchange trace.
  virtual void Log(const std::string& line) = 0;
  // The session's access level (the client address), tested against WriteGroup.
  virtual QString AccessLevel() = 0;
  // False once the meter stopped answering during the pass: the pass ends as failed.
  virtual bool Alive() { return true; }
  // True when the association takes several attributes in one request (GET and SET with lists).
  virtual bool ListsGranted() { return false; }
  // Reads (writes) the entries in lists: each entry the meter answered is marked, with its own error handled
  // as a single request's; the others are left for single requests. 0, or -1 after Abort.
  virtual int GetList(std::vector<TListEntry>& /*entries*/) { return 0; }
  virtual int SetList(std::vector<TListEntry>& /*entries*/) { return 0; }
};

// Unpacks a hexadecimal "Object" value into its children by their TYPE ("byte(n)": n bytes least significant
// first, "byte(-n)": most significant first, "OctetString(n)": n bytes of text; no size: 1). Raises
// "Error decode Object" when the data run short.
void UnpackObject(QDomElement node, const QString& hex);
// The reverse: the children's values packed into hexadecimal ("U8" packs like "byte"; "OctetString" values
// are taken as text). Raises "DataError" for a number that is not one or does not fit its bytes.
QString PackObject(const QDomElement& node);

// Raises "DataError" when a value cannot be the item's: not one of its choices, or an integer outside its
// type (tag) range.
void CheckItemValue(const QDomElement& item, const QString& value, int tag);

class TDlmsPasses {
public:
  // `description` supplies the units lexicon and the complex type definitions (the embedded one when null).
  explicit TDlmsPasses(IPassMeter& meter, const TDescription* description = nullptr);

  THandleParams HP;
  unsigned FRev = 0;
  // Counters of the running write: values written, failed, and changes left out (no write access or group).
  struct TStat {
    int Written = 0, Failed = 0, Skipped = 0;
  } FStat;
  // The walk's dates in "For" specs.
  QString DateFormat = QStringLiteral("dd.MM.yyyy");
  // Asked between nodes; true cancels the pass.
  std::function<bool()> Cancelled = [] { return false; };
  // Called for each value that a write would send; with DryRun nothing is sent and values are not copied.
  std::function<void(const QDomElement& node, const TItemAddress& address, const QString& hex)> OnWrite;
  // Called for each change this client may not write, with the reason.
  std::function<void(const QDomElement& node, const std::string& why)> OnSkipped;
  bool DryRun = false;

  // Reads one element (the handler of the reading walk).
  void Read(QDomElement xNode);
  // Writes one element (the handler of the processing walk).
  void WriteFromNode(QDomElement xNode, TjProgress* fmProgress, int mask);
  // Reads a tree on a worker thread reporting to `progress`; 1 when complete, 2 when cancelled or failed.
  int RunReadTh(QDomElement xNode, int mask, IProgressBar& progress);
  // Runs a per-node routine over a tree; 1 when complete, 2 when cancelled or failed. Errors other than the
  // quiet abort are passed to the caller after the walk ended.
  int RunProcessTh(QDomElement xNode, int mask, const TjNodeHandler& handler, TjProgress& progress);
  // The writing walk: RunProcessTh with WriteFromNode.
  int RunWriteTh(QDomElement xNode, int mask, TjProgress& progress);
  // Disables one method (its access becomes 0).
  void SetAction(const QString& obisText);

  // The error that ended the last run (empty when none).
  const std::string& LastError() const { return FLastError; }

  // The walk of the reading pass: one pass per distinct Cycle value in increasing order taken as unsigned.
  class TProcessor {
  public:
    TProcessor(TDlmsPasses& owner, QDomElement node, int mask, IProgressBar* progress);
    // Runs every pass; returns false when cancelled.
    bool Execute();
    int FCount = 0, FPos = 0;

  private:
    void Walk(QDomElement e, unsigned cycle, bool first);
    // Reads the nodes collected for one list batch (each with the walk's period as it stood at the node).
    void Flush();
    struct TPending {
      QDomElement Node;
      THandleParams Hp;
    };
    std::vector<TPending> FPending;
    bool FStopped = false;
    TDlmsPasses& FOwner;
    QDomElement FNode;
    int FMask;
    unsigned FCycle = 0, FNextCycle = 0;
    bool FHasNext = false;
    IProgressBar* FProgressBar;
  };

private:
  // With lists, what a batch of nodes will read is asked for first, in as few requests as fit; the reads
  // of the nodes then take the answers. Within one reading run nothing is asked twice.
  void Prefetch(const std::vector<QDomElement>& nodes);
  void PlanRead(const QDomElement& node, std::vector<TListEntry>& entries);
  // Expected bytes of an attribute's encoded value (0: not known).
  size_t Estimate(IDlmsObject& obj, int index, const QDomElement& node) const;
  // The attributes a read of index 0 (all of them) asks for.
  std::vector<int> WholeReadAttributes(IDlmsObject& obj) const;
  // Takes an attribute's answer of this run, if there is one: true with rc set (0 read, 1 its error).
  bool TakeFetched(IDlmsObject& obj, int index, int& rc);
  void Remember(IDlmsObject& obj, int index);
  using TFetchKey = std::pair<const IDlmsObject*, int>;
  struct TFetched {
    bool Ok = false;
    Bytes Raw;
  };
  std::map<TFetchKey, TFetched> FFetched;
  bool FLists = false;

  // Writes of one page wait here and go out together as SET lists; an action, another page or the end of the
  // walk sends them first.
  struct TPendingWrite {
    PDlmsObject Obj;
    QDomElement Node;
    int Index = 0;
    QString Hex;
  };
  std::vector<TPendingWrite> FPendingWrites;
  QDomElement FWriteRoot, FPendingPage;
  QDomElement PageOf(const QDomElement& node) const;
  void FlushWrites();
  void FinishWrite(TPendingWrite& w, bool ok);

  void ReadAttribute(IDlmsObject& obj, QDomElement node, int index);
  // A profile's buffer: read for the walk's period and stored as rows (see StoreProfileRows).
  void ReadProfileBuffer(IDlmsObject& obj, QDomElement node);
  // Columns, scalers and selection for the next buffer read; empty when ready, else why it cannot be read.
  std::string PrepareProfileRead(IDlmsObject& obj);
  // The buffer as "Result" children of the node, one per row of the period: the capture time (or the entry
  // number) as the row's value, each further column a child with its value, unit and caption.
  void StoreProfileRows(IDlmsObject& obj, QDomElement node);
  // GETs an attribute that no element stands for; false when the meter did not give it.
  bool Fetch(IDlmsObject& obj, int index);
  void ReadMethodAccess(IDlmsObject& obj, QDomElement node, int index);
  void StoreValue(IDlmsObject& obj, QDomElement node, int index);
  bool WriteAttribute(IDlmsObject& obj, QDomElement node, const TItemAddress& a, int index);
  bool InvokeMethod(IDlmsObject& obj, QDomElement node, const TItemAddress& a);
  void Written(QDomElement node, const QString& hex);
  QString UnitText(int unit) const;
  QDomElement ComplexType(int classId, const QString& name) const;
  PVuxData EncodeValue(IDlmsObject& obj, QDomElement node, const TItemAddress& a, int index);
  PDlmsObject Object(const TItemAddress& a);

  IPassMeter& FMeter;
  QDomDocument FLibrary; // copies of the units lexicon and the complex types
  // Copies for the rows of profiles: captions of the library's objects by logical name (12 hex digits) and
  // the event texts by code.
  QHash<QString, TTexts> FCaptions;
  QHash<int, TTexts> FEventTexts;
  // The capture times the running buffer read keeps: from inclusive, to exclusive; invalid keeps every row.
  QDateTime FRowsFrom, FRowsTo;
  std::string FLastError;
};

} // namespace qorv
