#pragma once
// The jobs both front ends run on a connected meter: reading its configuration (all pages or the chosen
// ones), writing a configuration (every value encoded before anything is sent, then only what differs), and
// reading its data for a period; storing what was read. A job reports progress through its callbacks, asks
// the user through the session's prompt (errors, Abort/Ignore), can be cancelled between requests, and raises
// TLocalException with the reason when it did not complete; then nothing is kept.
//
// qorv-cli prints what the callbacks report; the desktop windows show it.

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "config/Progress.h"
#include "description/Address.h"
#include "description/PageTree.h"

namespace qorv {

class TDlmsSession;
class TDlmsPasses;
class TSessionPassMeter;
class TConfigDb;

// A value of an item as a person reads it: its choice's caption in the current language, or the value with
// the item's unit.
QString ValueInWords(const QDomElement& item, const QString& value);

class TMeterJobs {
public:
  explicit TMeterJobs(TDlmsSession& session);
  ~TMeterJobs();
  TMeterJobs(const TMeterJobs&) = delete;
  TMeterJobs& operator=(const TMeterJobs&) = delete;

  // Asked between requests; true stops the job ("cancelled", nothing kept).
  std::function<bool()> Cancelled = [] { return false; };
  // Progress of a reading pass (item by item) and of a writing walk.
  std::function<void(const TProgressBar::TView&)> OnReadStep;
  std::function<void(const QString& item, const QString& percent)> OnWriteStep;
  // Each value a write sends (or, in a dry run, would send): the item's path, its element, its address and the
  // encoded value.
  std::function<void(const QString& path, const QDomElement& node, const TItemAddress& address, const QString& hex)> OnWrite;

  struct TFailedItem {
    QString Path;
    QString Error;
  };
  struct TRead {
    QDomDocument Doc;  // what a file holds: for a configuration a root holding it, for data the tree itself
    QDomElement Tree;  // the configuration or reading element, with the read's envelope
    std::vector<TFailedItem> Failed; // items whose value could not be read ("Partial" on Tree when any)
    bool Whole = false; // every page was read (only a whole configuration is stored)
  };
  // `items` are paths of the pruned part ("Config.Time"); none reads everything. A wrong path raises
  // TUnknownItems. A read that did not complete raises "<why>: nothing was saved".
  TRead ReadConfig(const QStringList& items);
  // Logs and profiles of the days from..to (both invalid: everything). `periods` gives a period text of its
  // own ("All", "VBDay=<d1>..<d2>;", "VBMonth=<d1>..<d2>;", dates in DataDateFormat()) to items by path.
  TRead ReadData(const QStringList& items, const QDate& from, const QDate& to,
                 const std::map<QString, QString>& periods = {});
  // The meter's Read part as a read offers it (disabled items removed, manufacturer items only for the
  // manufacturer's client), every item unchecked: what a window lets the user choose from.
  QDomDocument DataOffer();
  // The date format of period texts.
  QString DataDateFormat() const;
  // The record of a whole configuration (0 when the read was partial by choice of pages), the records of a
  // reading (one per top part); each named "(partial)" when an item failed.
  qint64 StoreConfig(TConfigDb& db, const TRead& read);
  // `sessionId` (null: none) is kept with each record: the communication session it was read in.
  int StoreData(TConfigDb& db, const TRead& read, const QVariant& sessionId = {});

  struct TWrite {
    int Written = 0, Failed = 0, Skipped = 0; // skipped: changes this client may not write
  };
  // Writes the values of `fileConf` (a configuration as a file holds it) that differ from the meter: reads
  // the meter's configuration to compare, checks and encodes every value first (one that is none of its item's
  // choices, out of its type's range or cannot be encoded stops the job with "nothing was written: <item>:
  // <why>"), then writes, or with dryRun only lists. A file read from another meter (number, type or firmware)
  // is refused before anything is read unless `force`.
  TWrite WriteConfig(const QDomElement& fileConf, bool dryRun, bool force = false);
  // Writes a configuration as it stands: with mask 1 the marked changes (MarkChanges), with mask 0 every
  // value. Every value is checked and encoded before anything is sent; after each write the item's value is
  // its written one. Raises with the reason when the write did not complete.
  TWrite WriteTree(QDomElement conf, int mask, bool dryRun = false);
  // Each change this client may not write, with the reason (reported during the write or the dry run).
  std::function<void(const QString& path, const QDomElement& node, const std::string& why)> OnSkipped;
  // How the file's meter differs from the connected one ("number 123 (this meter: 456)", ...); empty when it
  // is the same meter or the file does not say.
  QStringList OtherMeter(const QDomElement& fileConf) const;

  // Paths that name no item, with the valid ones for the message.
  struct TUnknownItems : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

private:
  QDomDocument Choose(const QDomElement& part, const QStringList& items, bool* whole);
  void ReadTree(QDomElement root, int mask);
  std::vector<TFailedItem> Failures(QDomElement root);
  std::string Why(const std::string& fallback);

  TDlmsSession& FSession;
  std::unique_ptr<TSessionPassMeter> FPass;
  std::unique_ptr<TDlmsPasses> FPasses;
};

} // namespace qorv
