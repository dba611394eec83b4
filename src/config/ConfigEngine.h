#pragma once
// What the configuration window holds and decides, without widgets: the window document (a root whose
// children are configurations), where its content came from, the loads from the database, a file and all
// stored configurations, merging a read into it, the read dialog's offer, and which commands are available.
//
// The window shows this; reading and writing go through TMeterJobs on the session's worker.

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qorv {

class TConfigDb;

// The items of the source box, in their order.
enum class TConfigSource : int { None = -1, DataBase = 0, Default, Meter, File, AllMeters, AllTemplates };

// One stored configuration as the list of all of them gives it.
struct TStoredConfigRow {
  QString TypeName;
  qint64 MeterId = 0;
  QString DeviceName;
  QString SerialNum;
  QByteArray Data; // UTF-8 XML text
};

class TConfigEngine {
public:
  TConfigEngine();

  QDomElement Root() const { return FDoc.documentElement(); }
  // The configuration element: the first child of the root (null when the window holds none).
  QDomElement Configuration() const;

  TConfigSource Source = TConfigSource::None;
  // Incremented at every load, read and write; a page refreshes when its own index differs.
  int UpdateIndex = 0;
  bool Modified = true;

  // The newest stored configuration of the device; false (content kept) when it has none.
  bool LoadFromDatabase(TConfigDb& db, qint64 deviceId);
  // Replaces the content with the default configuration kept for the meter type (as a file is loaded: private
  // values cleared, everything written); false (content kept) when none is kept. Raises "XmlError".
  bool LoadDefault(TConfigDb& db, const QString& meterType);
  // What "Save by Default" keeps: the configuration without its per-meter (private) elements, each value the
  // pending one where there is one, as stored text. Empty when the window holds no configuration.
  QByteArray DefaultText() const;
  // The meter type of the configuration shown (its MeterType attribute; empty when it does not say).
  QString MeterType() const;
  // Replaces the content with a stored configuration's text (mode 0). Raises "XmlError".
  void LoadFromText(const QByteArray& text);
  // Replaces the content with a ".vux" file's configurations (mode 1); private values are cleared. Raises
  // "FileError" or "XmlError"; the content is kept then.
  void LoadFromFile(const QString& path);
  // Every stored configuration under a node per meter type and a node per meter. A row whose text does not
  // parse is left out and counted.
  int LoadAll(const std::vector<TStoredConfigRow>& rows, TConfigSource source = TConfigSource::AllMeters);
  // Saves the window document as a ".vux" file.
  void SaveToFile(const QString& path) const;

  // Merges a configuration read from the meter (mode 2); the configuration element takes the read's envelope
  // (caption, State, meter texts and times). Returns true when it was read whole into an empty window (the
  // save-as-default case).
  bool MergeRead(const QDomElement& readConf, bool whole);

  // Writing sends only the marked changes (1), or everything when the content came from a file or a default (0).
  int WriteMask() const;

  struct TCommands {
    bool Write = false;
    bool ReadFromMeter = false;
    bool Read = false; // the source box shows another source than the content's
  };
  // After change marking. `userId` is the session's client id as text.
  TCommands Commands(bool connected, const QString& userId, TConfigSource shownSource);

private:
  // Replaces the content as a file or a default is loaded (mode 1): private values cleared, every element in
  // state 1, `source` its source.
  void LoadWhole(const QDomElement& src, TConfigSource source);

  QDomDocument FDoc;
};

// The read dialog's tree: a copy of the description's configuration part without the disabled elements and,
// unless the user is the manufacturer's client ("2"), without the manufacturer's; every element in state 1.
QDomDocument ReadOffer(const QDomElement& configPart, const QString& userId);
// The read dialog's confirm command: some top-level element chosen; an element named "Public" counts with the
// highest state of the public elements before it (and takes that state, with its subtree). The offer's own
// state is recomputed.
bool ReadChosen(QDomElement offer);
// The dotted paths ("Config.Time") of what is chosen: every element in state 3 whose parent is not, below
// elements in state 2. Empty when the whole tree is chosen (which reads everything).
QStringList ChosenPaths(const QDomElement& offer);

} // namespace qorv
