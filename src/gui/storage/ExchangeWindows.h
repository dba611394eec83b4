#pragma once
// Carrying meters and communication channels between installations. The export windows list the
// database's meters or channels with a tick column and write the ticked rows to an .exd or .exc file; the
// import windows read such a file, list its records with what the database already has of each, and insert
// the ticked ones (in a dialog whose Ok imports). The files and the inserts are the storage layer's.

#include <QObject>
#include <functional>
#include <vector>

#include "gui/storage/DeviceWindows.h"
#include "storage/DeviceExchange.h"

class QCheckBox;
class QLabel;

namespace qorv {

// Asks for the file to write (`save`) or read; an empty answer is a cancel. The file dialog by default;
// tests answer instead.
using TExchangeFileDialog = std::function<QString(QWidget* parent, TExchangeKind kind, bool save)>;
void SetExchangeFileDialog(TExchangeFileDialog dialog);

// The tick column "CHECK" of a list and its select-all box. On an import list only rows the database does
// not have yet (STATE 0) can be ticked, and the others are drawn grey.
class TExchangeTicks : public QObject {
  Q_OBJECT
public:
  TExchangeTicks(TfmView& view, bool importing);

  QCheckBox* SelectAll() const { return FSelectAll; }
  bool Ticked(int recNo) const;
  void SetTicked(int recNo, bool ticked);
  // The current row's tick turned over (a click in the tick column, a double click, Enter or Space).
  void ToggleCurrent();
  // Every row as the select-all box says; the current row stays.
  void SetAll(bool ticked);
  int TickedCount() const;
  // Ticked dataset rows: those shown in the order shown, then any hidden by the filter row.
  std::vector<int> TickedRows() const;

signals:
  void Changed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool Tickable(int recNo) const;
  TfmView& FView;
  bool FImporting;
  QCheckBox* FSelectAll = nullptr;
};

// What both export windows do: acExport asks for the file and writes the ticked rows.
class TExchangeExporter : public QObject {
  Q_OBJECT
public:
  TExchangeExporter(TfmView& view, AppContext& ctx, TExchangeKind kind);
  TExchangeTicks* Ticks;
  QAction* acExport;
  QLabel* lbResult;
  // Asks for the file and writes it; false when the user cancelled.
  bool Export();
  void UpdateState();

private:
  TfmView& FView;
  AppContext& FCtx;
  TExchangeKind FKind;
};

// What both import windows do: read the file when shown, mark each record, and import the ticked ones
// when the dialog's Ok (acImport, "Import") runs. A refusal keeps the dialog open.
class TExchangeImporter : public QObject {
  Q_OBJECT
public:
  TExchangeImporter(TfmView& view, AppContext& ctx, TExchangeKind kind);
  TExchangeTicks* Ticks;
  QAction* acImport;
  QLabel* lbResult;
  // Lists the records of a file; throws with the reason when it cannot be read whole (the records read
  // before the fault stay listed).
  void LoadFile(const QString& path);
  // Lists these records, each with what the database already has of it.
  void LoadRecords(std::vector<TExchangeRecord> records);
  bool Loaded() const { return FLoaded; }
  // Asks for the file; a cancel closes the dialog the window sits in.
  void ChooseFile();
  // Inserts the ticked records; throws with the database's reason when one was refused.
  void Import();
  void UpdateState();
  // Fills the window's own columns of a new row (channel type captions, baud rates).
  std::function<void()> AfterLoad;

private:
  TfmView& FView;
  AppContext& FCtx;
  TExchangeKind FKind;
  std::vector<TExchangeRecord> FRecords;
  bool FLoaded = false;
};

class TfmvDevicesExport : public TfmvDevices {
  Q_OBJECT
public:
  explicit TfmvDevicesExport(AppContext& ctx, QWidget* parent = nullptr);
  QList<QAction*> ToolActions() const override;
  TExchangeExporter& Exporter() { return *FExporter; }

protected:
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  TExchangeExporter* FExporter;
};

class TfmvChannelExport : public TfmvChannel {
  Q_OBJECT
public:
  explicit TfmvChannelExport(AppContext& ctx, QWidget* parent = nullptr);
  QList<QAction*> ToolActions() const override;
  TExchangeExporter& Exporter() { return *FExporter; }

protected:
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  TExchangeExporter* FExporter;
};

class TfmvDevicesImport : public TfmvDevices {
  Q_OBJECT
public:
  explicit TfmvDevicesImport(AppContext& ctx, QWidget* parent = nullptr);
  QList<QAction*> ToolActions() const override { return {}; }
  TExchangeImporter& Importer() { return *FImporter; }

protected:
  void UpdateState() override;
  void AfterLoadResource() override;
  void showEvent(QShowEvent* e) override;

private:
  TExchangeImporter* FImporter;
};

class TfmvChannelImport : public TfmvChannel {
  Q_OBJECT
public:
  explicit TfmvChannelImport(AppContext& ctx, QWidget* parent = nullptr);
  QList<QAction*> ToolActions() const override { return {}; }
  TExchangeImporter& Importer() { return *FImporter; }

protected:
  void UpdateState() override;
  void AfterLoadResource() override;
  void showEvent(QShowEvent* e) override;

private:
  TExchangeImporter* FImporter;
};

} // namespace qorv
