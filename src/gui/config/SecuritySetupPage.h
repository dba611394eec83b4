#pragma once
// The security setup page: one frame per security setup object of the meter, in which a new key is typed
// with the meter's key-encryption key; the wrapped key becomes the pending key transfer of that object,
// which the write sends. Save As keeps the key in a key file the connection dialog opens.
//
// Keys are secrets: the edits are masked, and no key, KEK or transfer value reaches a log or a message.

#include <QDomElement>
#include <functional>

#include "config/KeyTransfer.h"
#include "gui/config/MeterConfig.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace qorv {

class TfrSecuritySetup : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrSecuritySetup(QWidget* parent = nullptr);

  // Takes the item (caption and the M2 that receives the transfer); what is typed stays.
  void Init(QDomElement item);
  QDomElement Node() const { return FNode; }
  // Told when the item's pending transfer changed.
  std::function<void()> FOnUpdate;

  // The file a key is saved to (tests answer it): the proposed name, the path or empty for Cancel.
  using TFileAsk = std::function<QString(QWidget* parent, const QString& proposed)>;
  static void SetFileAsk(TFileAsk ask);
  // Saves the key to a key file (asking for the file); false when nothing was written.
  bool SaveAs();

  QGroupBox* gbAssciationName = nullptr;
  QComboBox* cbType = nullptr;
  QLineEdit* edKey = nullptr;
  QLineEdit* edKEK = nullptr;
  QAction* acKeySaveAs = nullptr;

protected:
  void AfterLoadResource() override;

private:
  void Changed();

  QDomElement FNode;
  TKeyTransfer FTransfer;
  QLabel* laKey = nullptr;
  QLabel* laKEK = nullptr;
  QLabel* laType = nullptr;
};

class TfmtSecuritySetup : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtSecuritySetup(QWidget* parent = nullptr);
  // The frame of an item ("fr" + item name), or nullptr.
  TfrSecuritySetup* Frame(const QString& itemName) const;

protected:
  void Rebuild() override;
  bool Collect() override;

private:
  QScrollArea* FScroll = nullptr;
  QWidget* FClient = nullptr;
};

} // namespace qorv
