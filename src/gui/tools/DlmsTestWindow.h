#pragma once
// The factory engineers' DLMS test window: the objects of the current association as a tree by class; the
// selected object's attributes with their access, their value as text and as the bytes the meter sent, read
// on demand and written from hexadecimal; and a panel for hand-made GET, SET and ACTION requests whose answer
// is shown byte for byte. Only the manufacturer's login may use it: every action checks the login again when
// it runs.

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/shell/Form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qorv {

class TfmDlmsManager;
class IDlmsObject;
class TDlmsObject;
enum class TLoginID;
enum class TRawService;

// The generic frame of one object: a row per attribute of the object list (index, access, value, raw bytes).
class TfrObjData : public TfmFrame {
  Q_OBJECT
public:
  TfrObjData(TfmDlmsManager* manager, std::shared_ptr<TDlmsObject> object, bool allowed, QWidget* parent = nullptr);

  // Reads one attribute (0: every readable one) and shows it; false with the reason in ResultText.
  bool ReadAttribute(int index);
  // Writes an attribute from its encoded value in hexadecimal (tag first), then reads it back.
  bool WriteAttribute(int index, const QString& hex);
  int RowOf(int index) const;
  QString ResultText() const;
  QTableWidget* Table() const { return twAttributes; }

protected:
  // The frames of particular classes build on this one.
  void ShowAttribute(int row);
  void ShowResult(const QString& text, bool failed);
  int SelectedIndex() const;
  // Whether a meter job may run now: false, with the reason shown, for another login or no connection.
  bool Ready();
  // Runs a meter job with the session's progress window; false with the reason shown when it failed.
  bool RunJob(const char* title, const char* def, const std::function<void()>& job);

  TfmDlmsManager* FManager;
  std::shared_ptr<TDlmsObject> FObject;
  bool FAllowed;
  std::map<int, QString> FRaw;  // the bytes of each attribute's last read, as hex
  QLabel* laObject = nullptr;
  QTableWidget* twAttributes = nullptr;
  QLineEdit* edWrite = nullptr;
  QPushButton* buRead = nullptr;
  QPushButton* buReadAll = nullptr;
  QPushButton* buWrite = nullptr;
  QLabel* laResult = nullptr;
};

class TfmDlmsTest : public TfmFrame {
  Q_OBJECT
public:
  TfmDlmsTest(TfmDlmsManager* manager, TLoginID login, QWidget* parent = nullptr);

  // Rebuilds the tree from the session's object list.
  void Rebuild();
  // Selects the object with this logical name (the first of any class); the frame of the selection, or null.
  TfrObjData* SelectObject(const QString& logicalName);
  TfrObjData* CurrentFrame() const { return FCurrentFrame; }
  // Sends the hand-made request of the panel; false (reason in ResultText, nothing sent) when refused.
  bool SendRequest(TRawService service);
  QString ResultText() const;
  QString AnswerText() const;
  QTreeWidget* Tree() const { return jVirtualStringTree1; }
  // The object list saved to a file, opened from one (it replaces the session's list) or read again from the
  // meter; false with the reason in ResultText.
  bool SaveObjectList(const QString& path);
  bool OpenObjectList(const QString& path);
  bool ReadObjectList();

private:
  void ShowFrame(QTreeWidgetItem* item);
  void DropFrames();
  void ShowResult(const QString& text, bool failed);

  TfmDlmsManager* FManager;
  bool FAllowed;
  std::map<std::string, TfrObjData*> FFrames;  // by logical name; owned as children of the frame area
  std::map<QString, TfmFrame*> FElementFrames; // frames of elements with a "Form" class, by key
  TfrObjData* FCurrentFrame = nullptr;
  QString FListFile;
  QTreeWidget* jVirtualStringTree1 = nullptr;
  QWidget* FFrameArea = nullptr;
  QLabel* laNoObject = nullptr;
  QSpinBox* edClassId = nullptr;
  QLineEdit* edLogicalName = nullptr;
  QSpinBox* edIndex = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPlainTextEdit* meAnswer = nullptr;
  QLabel* laResult = nullptr;
};

} // namespace qorv
