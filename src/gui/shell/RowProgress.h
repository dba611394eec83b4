#pragma once
// TfmProgress: the small window that counts rows while a list is exported to a spreadsheet: the bar, the row
// and the number of rows, and Cancel. Step may be called from any thread: only the latest numbers are kept
// and the window shows them on the UI thread.

#include <QPointer>
#include <atomic>
#include <vector>

#include "gui/shell/Form.h"
#include "shell/XlsxExport.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qorv {

class TfmProgress : public Tfm0 {
  Q_OBJECT
public:
  explicit TfmProgress(QWidget* parent = nullptr);

  // Row `step` of `stepCount` done; false once the user cancelled (the export stops).
  bool Step(int step, int stepCount);
  bool Cancelled() const { return FCancelled; }
  QString StepText() const;
  QPushButton* CancelButton() const { return FCancel; }

private:
  void Display();

  QProgressBar* FBar = nullptr;
  QLabel* FStep = nullptr;      // Label1
  QLabel* FStepCount = nullptr; // Label2
  QPushButton* FCancel = nullptr;
  std::atomic<int> FStepValue{0}, FStepCountValue{1};
  std::atomic<bool> FPosted{false};
  std::atomic<bool> FCancelled{false};
};

// Writes the sheets to a workbook on a worker thread while this window counts the rows, modal to the whole
// program, and returns when the workbook is written, has failed or was cancelled; the UI thread keeps running
// its events meanwhile. The worker reads the models while the UI thread may paint them: they must be plain
// tables that keep their cells and do not change during the export (a TMeterTable; not a proxy model, which
// builds its mapping lazily).
TExportResult ExportWithProgress(QWidget* parent, const std::vector<TExportSheet>& sheets, const QString& path,
                                 const QString& title = {});

} // namespace qorv
