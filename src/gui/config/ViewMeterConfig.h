#pragma once
// The browser of stored configurations (TfmxtViewMeterConfig, "List of meter configuration"): every stored
// configuration by meter type and meter, shown like the configuration window but with nothing to read or
// write; it prints, saves as PDF or as a file, exports for a word processor and finds nodes by their text.

#include <QPointer>

#include "config/TreeSearch.h"
#include "gui/config/MeterConfig.h"

class QDialog;

namespace qorv {

class TfmxtViewMeterConfig : public TfmxtMeterConfig_v3 {
  Q_OBJECT
public:
  explicit TfmxtViewMeterConfig(AppContext& ctx, QWidget* parent = nullptr);

  QList<QAction*> ToolActions() const override;
  // The configuration of the selected node, alone in a new configuration file. `path` given: no dialog.
  bool SaveXMLToFile(const QString& path = {});
  // Selects the next node whose text matches, from the selected one; false (selection kept) when none does.
  bool FindNext(const TTreeSearch& search);

  QAction *acSaveXMLToFile = nullptr, *acSearch = nullptr;

protected:
  void UpdateState() override;

private:
  void ShowFind();
  QPointer<QDialog> FFind;
};

} // namespace qorv
