#pragma once
// The program users' windows: the login dialog, the users and groups lists with their editors, the
// password change and the memberships window; and the registration of these and the database windows
// with the main window.

#include <functional>
#include <memory>

#include "gui/shell/Record.h"
#include "gui/shell/View.h"
#include "storage/UserLogin.h"

class QComboBox;
class QDialog;
class QLineEdit;
class QListWidget;
class QSplitter;

namespace qorv {

struct AppContext;
class TfmMain;

// Hooks every window of this file and of the database windows into the main window, and the login.
void RegisterUsersWindows(TfmMain& main);

// The login as the start-up runs it: the dialog, the remembered user name, the level and groups into the
// context. False when the user gave up or failed five times.
bool LoginWithDialog(AppContext& ctx, QWidget* parent);
// Whether the logged-in user is a member of "Admins".
bool IsAdmin(const AppContext& ctx);

class TfmtLogin : public TfmFrame {
  Q_OBJECT
public:
  explicit TfmtLogin(QWidget* parent = nullptr);
  QComboBox* edUserName = nullptr;
  QLineEdit* edPassword = nullptr;
  // Called with the dialog and the frame just before it runs (tests answer from here).
  static std::function<void(QDialog&, TfmtLogin&)>& OnShown();
};

// A new database's administrator password, typed twice.
class TfmtAdminPassword : public TfmFrame {
  Q_OBJECT
public:
  explicit TfmtAdminPassword(QWidget* parent = nullptr);
  QLineEdit* mePass = nullptr;
  QLineEdit* mePassConfirm = nullptr;
  QString Password() const { return FPassword; }
  static std::function<void(QDialog&, TfmtAdminPassword&)>& OnShown();

private:
  QString FPassword;
};

class TfmerUUsers : public TfmeRecord {
  Q_OBJECT
public:
  explicit TfmerUUsers(AppContext& ctx, QWidget* parent = nullptr);
  QLineEdit* mePass = nullptr;
  QLineEdit* mePassConfirm = nullptr;

protected:
  void LoadControls() override;
  void StoreControls() override;
};

class TfmerUChangePass : public TfmeRecord {
  Q_OBJECT
public:
  explicit TfmerUChangePass(AppContext& ctx, QWidget* parent = nullptr);
  QLineEdit* meOldPass = nullptr;
  QLineEdit* mePass = nullptr;
  QLineEdit* mePassConfirm = nullptr;

protected:
  void LoadControls() override;
  void StoreControls() override;
};

class TfmvUUsers : public TfmView {
  Q_OBJECT
public:
  explicit TfmvUUsers(AppContext& ctx, QWidget* parent = nullptr);
  QList<QAction*> ToolActions() const override;
  QAction* acChangePass = nullptr;

protected:
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  AppContext& FCtx;
  bool FChangePass = false;
};

class TfmvUGroups : public TfmView {
  Q_OBJECT
public:
  explicit TfmvUGroups(AppContext& ctx, QWidget* parent = nullptr);

protected:
  void AfterLoadResource() override;
};

class TfmtUserGroup : public TfmFrame {
  Q_OBJECT
public:
  explicit TfmtUserGroup(AppContext& ctx, QWidget* parent = nullptr);
  ~TfmtUserGroup() override;
  // Marks the groups of the selected user.
  void MarkGroups();
  TfmvUUsers* Users() const { return FUsers; }
  QListWidget* Groups() const { return FGroups; }
  QAction* acExportToDB = nullptr;

private:
  AppContext& FCtx;
  TMemberships FMembers;
  TfmvUUsers* FUsers = nullptr;
  QListWidget* FGroups = nullptr;
  QSplitter* FSplit = nullptr;
  bool FMarking = false;
};

} // namespace qorv
