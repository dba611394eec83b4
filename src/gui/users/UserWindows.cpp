#include "gui/users/UserWindows.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMetaObject>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "description/Localization.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/Application.h"
#include "gui/shell/Containers.h"
#include "gui/shell/DbGrid.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshot.h"
#include "gui/shell/WindowTexts.h"
#include "gui/users/DbWindows.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"

namespace qorv {

namespace {

const QString kAdminUser = QStringLiteral("Admin");

QString Error(const char* key, const char* def) {
  return GetResourceString(QLatin1String(key), QStringLiteral("Ошибки"), QString::fromUtf8(def));
}

[[noreturn]] void Refuse(const char* key, const char* def) { throw TLocalException::Plain(Error(key, def).toStdString()); }

QLineEdit* PasswordBox(QLineEdit* box) {
  box->setEchoMode(QLineEdit::Password);
  box->setMaxLength(kMaxUserText);
  return box;
}

// A labelled password box in a form.
QLineEdit* AddPassword(QWidget* owner, QFormLayout* form, const char* name, const char* label, const char* caption) {
  auto* box = PasswordBox(new QLineEdit(owner));
  box->setObjectName(QLatin1String(name));
  auto* l = new QLabel(QString::fromUtf8(caption), owner);
  l->setObjectName(QLatin1String(label));
  l->setBuddy(box);
  form->addRow(l, box);
  return box;
}

void RenamePasswordField(TfmeRecord& editor, QLineEdit* box, const char* name, const char* label) {
  PasswordBox(box);
  box->setObjectName(QLatin1String(name));
  for (QLabel* l : editor.findChildren<QLabel*>())
    if (l->buddy() == box) l->setObjectName(QLatin1String(label));
}

std::unique_ptr<CachedDataset> UserRow(AppContext& ctx) {
  auto ds = std::make_unique<CachedDataset>(
      ctx.Param->Db(), TDatasetDef{"cdsUUsers", "select ID, NAME, PASS from U_USERS where ID=:ID", "U_USERS", {"ID"}, {"ID", "NAME", "PASS"}});
  TdmParam* param = ctx.Param.get();
  ds->OnNewRecord = [param](CachedDataset& d) { d.SetField(QStringLiteral("ID"), param->GenID(TGenerator::U_USERS)); };
  if (TdmCDS* cds = ctx.CDS.get()) ds->OnReconcileError = [cds](CachedDataset& d, const TReconcileError& e) { cds->Reconcile(d, e); };
  return ds;
}

class TGuiLoginPrompt final : public ILoginPrompt {
public:
  explicit TGuiLoginPrompt(QWidget* parent) : FParent(parent) {}
  bool Ask(QString& name, QString& password) override {
    TfmtLogin frame;
    frame.edUserName->setEditText(name);
    frame.edPassword->setFocus();
    TfmcDialog dialog(FParent);
    if (auto& shown = TfmtLogin::OnShown())
      QMetaObject::invokeMethod(&dialog, [&] { shown(dialog, frame); }, Qt::QueuedConnection);
    const bool ok = ShowInContainer(&dialog, &frame) == QDialog::Accepted;
    name = frame.edUserName->currentText();
    password = frame.edPassword->text();
    frame.edPassword->clear();
    return ok;
  }
  void Failed() override { QorvApplication::ReportError(Error("LoginError", "Your user name and password are not defined")); }
  bool AskFirstPassword(QString& password) override {
    TfmtAdminPassword frame;
    TfmcDialog dialog(FParent);
    if (auto& shown = TfmtAdminPassword::OnShown())
      QMetaObject::invokeMethod(&dialog, [&] { shown(dialog, frame); }, Qt::QueuedConnection);
    if (ShowInContainer(&dialog, &frame) != QDialog::Accepted) return false;
    password = frame.Password();
    return !password.isEmpty();
  }

private:
  QWidget* FParent;
};

// Every privileged handler starts here: a hidden or disabled action is not the only guard.
bool RequireAdmin(AppContext& ctx) {
  if (IsAdmin(ctx)) return true;
  QorvApplication::ReportError(GetResourceString(QStringLiteral("LastError5"), QStringLiteral("mttError"),
                                                 QStringLiteral("Access denied")));
  return false;
}

template <class TFrame>
void RunInTools(TFrame& frame, QWidget* parent) {
  TfmcTools tools(parent);
  ShowInContainer(&tools, &frame);
}


template <class C>
std::unique_ptr<QWidget> Preview(std::unique_ptr<TfmFrame> frame, QSize least = {}) {
  auto p = std::make_unique<TFramePreview<C>>(std::move(frame));
  p->resize(p->sizeHint().expandedTo(least));
  return p;
}

} // namespace

bool IsAdmin(const AppContext& ctx) { return ctx.UserGroups.contains(QStringLiteral("Admins"), Qt::CaseInsensitive); }

bool LoginWithDialog(AppContext& ctx, QWidget* parent) {
  // Every attempt starts from nobody.
  ctx.LoginName.clear();
  ctx.LoginID = TLoginID::liNone;
  ctx.UserGroups.clear();
  if (!ctx.Param) return false;
  const QString section = QStringLiteral("dmCDS\\Login");
  QString name = ctx.Properties ? ctx.Properties->load(section, QStringLiteral("UserName"), kAdminUser) : kAdminUser;
  TLoginResult r;
  TUserAccounts accounts(*ctx.Param);
  TGuiLoginPrompt prompt(parent);
  QSettings settings(QStringLiteral("VUX"), QStringLiteral("QORVd"));
  if (!guarded([&] { r = RunLogin(accounts, prompt, name, TManufacturerAccount::Load(settings), InitialAdminPassword(settings)); }))
    return false;
  if (ctx.Properties) ctx.Properties->store(section, QStringLiteral("UserName"), name.left(kMaxUserText));
  if (!r.ok) return false;
  ctx.LoginName = r.name;
  ctx.LoginID = r.level;
  ctx.UserGroups = r.groups;
  if (ctx.CDS) guarded([&] { ctx.CDS->SetManufacturerView(r.level == TLoginID::liManufacturer); });
  return true;
}

std::function<void(QDialog&, TfmtLogin&)>& TfmtLogin::OnShown() {
  static std::function<void(QDialog&, TfmtLogin&)> f;
  return f;
}

TfmtLogin::TfmtLogin(QWidget* parent) : TfmFrame(parent) {
  setObjectName(QStringLiteral("fmtLogin"));
  setWindowTitle(QStringLiteral("Login"));
  SetFixedSize(true);
  auto* form = new QFormLayout(this);
  edUserName = new QComboBox(this);
  edUserName->setObjectName(QStringLiteral("edUserName"));
  edUserName->setEditable(true);
  edUserName->lineEdit()->setMaxLength(kMaxUserText);
  edUserName->setMinimumWidth(220);
  auto* lbName = new QLabel(QStringLiteral("&User name"), this);
  lbName->setObjectName(QStringLiteral("lbUserName"));
  lbName->setBuddy(edUserName);
  form->addRow(lbName, edUserName);
  edPassword = PasswordBox(new QLineEdit(this));
  edPassword->setObjectName(QStringLiteral("edPassword"));
  auto* lbPass = new QLabel(QStringLiteral("&Password"), this);
  lbPass->setObjectName(QStringLiteral("lbPassword"));
  lbPass->setBuddy(edPassword);
  form->addRow(lbPass, edPassword);
  auto* ok = new QAction(this);
  SetPublicAction(TdbaAction::dbaOK, ok);
  // Enter in the password confirms.
  connect(edPassword, &QLineEdit::returnPressed, this, [this] { ExecuteParentAction(TdbaAction::dbaOK); });
}

std::function<void(QDialog&, TfmtAdminPassword&)>& TfmtAdminPassword::OnShown() {
  static std::function<void(QDialog&, TfmtAdminPassword&)> f;
  return f;
}

TfmtAdminPassword::TfmtAdminPassword(QWidget* parent) : TfmFrame(parent) {
  setObjectName(QStringLiteral("fmtAdminPassword"));
  setWindowTitle(QStringLiteral("Administrator password"));
  SetFixedSize(true);
  auto* form = new QFormLayout(this);
  auto* note = new QLabel(QStringLiteral("The database has no users yet. Set the password of the user \"Admin\"."), this);
  note->setObjectName(QStringLiteral("lbNote"));
  note->setWordWrap(true);
  form->addRow(note);
  mePass = AddPassword(this, form, "mePass", "lbPass", "&Password");
  mePassConfirm = AddPassword(this, form, "mePassConfirm", "lbPassConfirm", "&Confirmation");
  auto* ok = new QAction(this);
  connect(ok, &QAction::triggered, this, [this, ok] {
    bool failed = true;
    guarded([&] {
      if (mePass->text().isEmpty()) Refuse("NoPassword", "Enter a password");
      if (mePass->text() != mePassConfirm->text()) Refuse("NoConfPass", "Password and confirmation do not match");
      FPassword = mePass->text();
      failed = false;
    });
    SetActionFailed(ok, failed);
  });
  SetPublicAction(TdbaAction::dbaOK, ok);
}

TfmerUUsers::TfmerUUsers(AppContext& ctx, QWidget* parent) : TfmeRecord(UserRow(ctx), parent) {
  setObjectName(QStringLiteral("fmerUUsers"));
  AddEditField(QStringLiteral("NAME"), QStringLiteral("&Name"))->setMaxLength(kMaxUserText);
  mePass = AddEditField(QStringLiteral("PASS"), QStringLiteral("&Password"));
  RenamePasswordField(*this, mePass, "mePass", "lbPass");
  mePassConfirm = AddEditField(QStringLiteral("PASS_CONFIRM"), QStringLiteral("&Confirmation"));
  RenamePasswordField(*this, mePassConfirm, "mePassConfirm", "lbPassConfirm");
  EditControl().BeforePost = [](TdbaEditControl& c) {
    if (c.State() == TdbaEditState::dbaDelete &&
        c.GetClientDataSet().Field(QStringLiteral("NAME")).toString().compare(kAdminUser, Qt::CaseInsensitive) == 0)
      Refuse("AdminUser", "The user \"Admin\" cannot be renamed or deleted");
  };
}

void TfmerUUsers::LoadControls() {
  const QString name = Dataset().Field(QStringLiteral("NAME")).toString();
  EditField(QStringLiteral("NAME"))->setText(name);
  EditField(QStringLiteral("NAME"))
      ->setReadOnly(State() == TdbaEditState::dbaDelete ||
                    (State() == TdbaEditState::dbaEdit && name.compare(kAdminUser, Qt::CaseInsensitive) == 0));
  mePass->clear();
  mePassConfirm->clear();
}

void TfmerUUsers::StoreControls() {
  const QString old = Dataset().Field(QStringLiteral("NAME")).toString();
  QString name = EditField(QStringLiteral("NAME"))->text().trimmed();
  if (State() == TdbaEditState::dbaEdit && old.compare(kAdminUser, Qt::CaseInsensitive) == 0 && name != old)
    Refuse("AdminUser", "The user \"Admin\" cannot be renamed or deleted");
  if (name.isEmpty()) Refuse("NoUserName", "Enter a user name");
  if (mePass->text() != mePassConfirm->text()) Refuse("NoConfPass", "Password and confirmation do not match");
  if (State() == TdbaEditState::dbaIns && mePass->text().isEmpty()) Refuse("NoPassword", "Enter a password");
  Dataset().SetField(QStringLiteral("NAME"), name);
  // An empty password and confirmation keep the stored one.
  if (!mePass->text().isEmpty()) Dataset().SetField(QStringLiteral("PASS"), HashPassword(mePass->text()));
}

TfmerUChangePass::TfmerUChangePass(AppContext& ctx, QWidget* parent) : TfmeRecord(UserRow(ctx), parent) {
  setObjectName(QStringLiteral("fmerUChangePass"));
  meOldPass = AddEditField(QStringLiteral("PASS_OLD"), QStringLiteral("&Old password"));
  RenamePasswordField(*this, meOldPass, "meOldPass", "lbOldPass");
  mePass = AddEditField(QStringLiteral("PASS"), QStringLiteral("&New password"));
  RenamePasswordField(*this, mePass, "mePass", "lbPass");
  mePassConfirm = AddEditField(QStringLiteral("PASS_CONFIRM"), QStringLiteral("&Confirmation"));
  RenamePasswordField(*this, mePassConfirm, "mePassConfirm", "lbPassConfirm");
}

void TfmerUChangePass::LoadControls() {
  meOldPass->clear();
  mePass->clear();
  mePassConfirm->clear();
}

void TfmerUChangePass::StoreControls() {
  if (!VerifyPassword(Dataset().Field(QStringLiteral("PASS")).toString(), meOldPass->text()))
    Refuse("BadPassword", "Invalid password");
  if (mePass->text() != mePassConfirm->text()) Refuse("NoConfPass", "Password and confirmation do not match");
  if (mePass->text().isEmpty()) Refuse("NoPassword", "Enter a password");
  Dataset().SetField(QStringLiteral("PASS"), HashPassword(mePass->text()));
}

TfmvUUsers::TfmvUUsers(AppContext& ctx, QWidget* parent)
    : TfmView(ctx.Param->Db(), TDatasetDef{"cdsUUsers", "select ID, NAME from U_USERS order by NAME", {}, {"ID"}, {}},
              ctx.Properties.get(), parent),
      FCtx(ctx) {
  setObjectName(QStringLiteral("fmvUUsers"));
  setWindowTitle(QStringLiteral("Users"));
  // The id is the database's own; a person sees the name.
  Grid()->Model()->SetFields({QStringLiteral("NAME")});
  OnGetEditForm = [this](TfmView&) -> std::unique_ptr<TfmeRecord> {
    if (!RequireAdmin(FCtx)) return nullptr;
    if (FChangePass) return std::make_unique<TfmerUChangePass>(FCtx);
    return std::make_unique<TfmerUUsers>(FCtx);
  };
  acChangePass = new QAction(QStringLiteral("Change password"), this);
  acChangePass->setObjectName(QStringLiteral("acChangePass"));
  addAction(acChangePass);
  connect(acChangePass, &QAction::triggered, this, [this] {
    FChangePass = true;
    guarded([this] {
      if (EditRecord(TdbaEditState::dbaEdit) == QDialog::Accepted) Refresh();
    });
    FChangePass = false;
  });
}

QList<QAction*> TfmvUUsers::ToolActions() const { return TfmView::ToolActions() << acChangePass; }

void TfmvUUsers::UpdateState() {
  TfmView::UpdateState();
  const bool admin = !Dataset().IsEmpty() &&
                     Dataset().Field(QStringLiteral("NAME")).toString().compare(kAdminUser, Qt::CaseInsensitive) == 0;
  if (admin) acDelete->setEnabled(false);
  acChangePass->setEnabled(!Dataset().IsEmpty());
}

TfmvUGroups::TfmvUGroups(AppContext& ctx, QWidget* parent)
    : TfmView(ctx.Param->Db(), TDatasetDef{"cdsUGroups", "select ID, NAME from U_GROUPS order by NAME", {}, {"ID"}, {}},
              ctx.Properties.get(), parent) {
  setObjectName(QStringLiteral("fmvUGroups"));
  setWindowTitle(QStringLiteral("User Groups"));
  Grid()->Model()->SetFields({QStringLiteral("NAME")});
  OnGetEditForm = [&ctx](TfmView&) -> std::unique_ptr<TfmeRecord> {
    if (!RequireAdmin(ctx)) return nullptr;
    auto ds = std::make_unique<CachedDataset>(
        ctx.Param->Db(), TDatasetDef{"cdsUGroups", "select ID, NAME from U_GROUPS where ID=:ID", "U_GROUPS", {"ID"}, {}});
    TdmParam* param = ctx.Param.get();
    ds->OnNewRecord = [param](CachedDataset& d) { d.SetField(QStringLiteral("ID"), param->GenID(TGenerator::U_GROUPS)); };
    if (TdmCDS* cds = ctx.CDS.get()) ds->OnReconcileError = [cds](CachedDataset& d, const TReconcileError& e) { cds->Reconcile(d, e); };
    auto e = std::make_unique<TfmeRecord>(std::move(ds));
    e->setObjectName(QStringLiteral("fmerUGroups"));
    e->AddEditField(QStringLiteral("NAME"), QStringLiteral("&Name"))->setMaxLength(kMaxUserText);
    return e;
  };
}

void TfmvUUsers::AfterLoadResource() {
  TfmView::AfterLoadResource();
  Grid()->Model()->SetTitle(QStringLiteral("NAME"), WindowText(QStringLiteral("TfmvUUsers"), QStringLiteral("colNAME"), QStringLiteral("Name")));
}

void TfmvUGroups::AfterLoadResource() {
  TfmView::AfterLoadResource();
  Grid()->Model()->SetTitle(QStringLiteral("NAME"), WindowText(QStringLiteral("TfmvUGroups"), QStringLiteral("colNAME"), QStringLiteral("Name")));
}

TfmtUserGroup::TfmtUserGroup(AppContext& ctx, QWidget* parent) : TfmFrame(parent), FCtx(ctx), FMembers(*ctx.Param) {
  setObjectName(QStringLiteral("fmtUserGroup"));
  setWindowTitle(QStringLiteral("User settings"));
  auto* layout = new QVBoxLayout(this);
  FSplit = new QSplitter(this);
  layout->addWidget(FSplit);
  auto* paUsers = new QWidget(FSplit);
  paUsers->setObjectName(QStringLiteral("paUsers"));
  auto* usersLayout = new QVBoxLayout(paUsers);
  usersLayout->setContentsMargins(0, 0, 0, 0);
  FUsers = new TfmvUUsers(ctx, paUsers);
  usersLayout->addWidget(FUsers);
  auto* paGroups = new QWidget(FSplit);
  paGroups->setObjectName(QStringLiteral("paGroups"));
  auto* groupsLayout = new QVBoxLayout(paGroups);
  groupsLayout->setContentsMargins(0, 0, 0, 0);
  auto* lbGroups = new QLabel(QStringLiteral("&Groups"), paGroups);
  lbGroups->setObjectName(QStringLiteral("lbGroups"));
  FGroups = new QListWidget(paGroups);
  FGroups->setObjectName(QStringLiteral("lvGroups"));
  lbGroups->setBuddy(FGroups);
  groupsLayout->addWidget(lbGroups);
  groupsLayout->addWidget(FGroups, 1);
  FSplit->addWidget(paUsers);
  FSplit->addWidget(paGroups);

  FMembers.Open();
  const TSqlRows groups = ctx.Param->Db().Query(QStringLiteral("select ID, NAME from U_GROUPS order by NAME"));
  for (const auto& row : groups.rows) {
    auto* item = new QListWidgetItem(row[1].toString(), FGroups);
    item->setData(Qt::UserRole, row[0]);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  connect(FGroups, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (FMarking || FUsers->Dataset().IsEmpty()) return;
    if (!IsAdmin(FCtx)) {
      MarkGroups();
      return;
    }
    FMembers.SetMember(FUsers->Dataset().Field(QStringLiteral("ID")).toLongLong(), item->data(Qt::UserRole).toLongLong(),
                       item->checkState() == Qt::Checked);
  });
  connect(FUsers->Grid(), &TfrDbGrid::CurrentChanged, this, [this](int) { MarkGroups(); });
  FUsers->Open();
  MarkGroups();
  const int width = ctx.Properties ? ctx.Properties->loadInt(QStringLiteral("fmtUserGroup\\paUsers"), QStringLiteral("Width"), 320) : 320;
  FSplit->setSizes({std::clamp(width, 100, 3000), 220});

  auto apply = [this] {
    if (!RequireAdmin(FCtx)) return false;
    return FMembers.Apply() == 0;
  };
  auto* ok = new QAction(this);
  connect(ok, &QAction::triggered, this, [ok, apply] { SetActionFailed(ok, !apply()); });
  SetPublicAction(TdbaAction::dbaOK, ok);
  auto* cancel = new QAction(this);
  connect(cancel, &QAction::triggered, this, [this] { FMembers.Discard(); });
  SetPublicAction(TdbaAction::dbaCANCEL, cancel);
  acExportToDB = new QAction(QStringLiteral("Save to the database"), this);
  acExportToDB->setObjectName(QStringLiteral("acExportToDB"));
  addAction(acExportToDB);
  connect(acExportToDB, &QAction::triggered, this, [this, apply] { guarded([&] { apply(); MarkGroups(); }); });
}

TfmtUserGroup::~TfmtUserGroup() {
  if (FCtx.Properties && !FSplit->sizes().isEmpty())
    FCtx.Properties->store(QStringLiteral("fmtUserGroup\\paUsers"), QStringLiteral("Width"), QString::number(FSplit->sizes().front()));
}

void TfmtUserGroup::MarkGroups() {
  FMarking = true;
  const bool any = !FUsers->Dataset().IsEmpty();
  const qint64 user = any ? FUsers->Dataset().Field(QStringLiteral("ID")).toLongLong() : 0;
  for (int i = 0; i < FGroups->count(); ++i) {
    QListWidgetItem* item = FGroups->item(i);
    item->setCheckState(any && FMembers.IsMember(user, item->data(Qt::UserRole).toLongLong()) ? Qt::Checked : Qt::Unchecked);
  }
  FMarking = false;
}

void RegisterUsersWindows(TfmMain& main) {
  TfmMain::SetLoginHook(LoginWithDialog);
  AppContext& ctx = main.Context();
  QWidget* parent = &main;
  main.SetActionHandler(QStringLiteral("acUsers"), [&ctx, parent] {
    if (!RequireAdmin(ctx)) return;
    TfmvUUsers view(ctx);
    RunInTools(view, parent);
  });
  main.SetActionHandler(QStringLiteral("acGroups"), [&ctx, parent] {
    if (!RequireAdmin(ctx)) return;
    TfmvUGroups view(ctx);
    RunInTools(view, parent);
  });
  main.SetActionHandler(QStringLiteral("acUserGroup"), [&ctx, parent] {
    if (!RequireAdmin(ctx)) return;
    TfmtUserGroup frame(ctx);
    TfmcDialog dialog(parent);
    ShowInContainer(&dialog, &frame);
  });
  main.SetActionHandler(QStringLiteral("acDBBackup"), [&ctx, parent] {
    if (!ctx.Param || !ctx.CDS || ctx.LoginID == TLoginID::liNone) return;
    TfmtDBBackup frame(ctx);
    RunInTools(frame, parent);
  });
  // Also run by the start-up, before any login, when the database fails its check: then a restore is the
  // way back, and the file's rights are the protection. A valid database needs an administrator.
  main.SetActionHandler(QStringLiteral("acDBRestore"), [&ctx, parent] {
    const bool valid = ctx.Param && ctx.Param->CheckProject().valid;
    if (valid && !RequireAdmin(ctx)) return;
    TfmtDBRestore frame(ctx);
    RunInTools(frame, parent);
  });
  main.SetActionHandler(QStringLiteral("acClearDB"), [&ctx, parent] {
    if (!RequireAdmin(ctx)) return;
    TfmtDBClear frame(ctx);
    RunInTools(frame, parent);
  });

  RegisterScreenshot(QStringLiteral("TfmtLogin"), [](AppContext&, TfmMain&) {
    auto f = std::make_unique<TfmtLogin>();
    f->edUserName->setEditText(kAdminUser);
    return Preview<TfmcDialog>(std::move(f));
  });
  RegisterScreenshot(QStringLiteral("TfmtAdminPassword"), [](AppContext&, TfmMain&) {
    return Preview<TfmcDialog>(std::make_unique<TfmtAdminPassword>(), {360, 0});
  });
  RegisterScreenshot(QStringLiteral("TfmerUUsers"), [](AppContext& c, TfmMain&) {
    auto e = std::make_unique<TfmerUUsers>(c);
    e->SetState(TdbaEditState::dbaIns);
    e->LoadResource();
    e->Prepare();
    e->EditField(QStringLiteral("NAME"))->setText(QStringLiteral("ivan"));
    return Preview<TfmcDialog>(std::move(e), {360, 0});
  });
  RegisterScreenshot(QStringLiteral("TfmerUChangePass"), [](AppContext& c, TfmMain&) {
    auto e = std::make_unique<TfmerUChangePass>(c);
    e->LoadResource();
    return Preview<TfmcDialog>(std::move(e), {360, 0});
  });
  RegisterScreenshot(QStringLiteral("TfmvUUsers"), [](AppContext& c, TfmMain&) {
    auto v = std::make_unique<TfmvUUsers>(c);
    v->Open();
    return Preview<TfmcTools>(std::move(v), {480, 320});
  });
  RegisterScreenshot(QStringLiteral("TfmvUGroups"), [](AppContext& c, TfmMain&) {
    auto v = std::make_unique<TfmvUGroups>(c);
    v->Open();
    return Preview<TfmcTools>(std::move(v), {480, 320});
  });
  RegisterScreenshot(QStringLiteral("TfmtUserGroup"), [](AppContext& c, TfmMain&) {
    return Preview<TfmcDialog>(std::make_unique<TfmtUserGroup>(c), {720, 400});
  });
  RegisterScreenshot(QStringLiteral("TfmtDBBackup"), [](AppContext& c, TfmMain&) {
    auto f = std::make_unique<TfmtDBBackup>(c);
    f->meLog->appendPlainText(QStringLiteral("gbak: readied database for backup"));
    return Preview<TfmcTools>(std::move(f), {560, 320});
  });
  RegisterScreenshot(QStringLiteral("TfmtDBRestore"), [](AppContext& c, TfmMain&) {
    return Preview<TfmcTools>(std::make_unique<TfmtDBRestore>(c), {560, 320});
  });
  RegisterScreenshot(QStringLiteral("TfmtDBClear"), [](AppContext& c, TfmMain&) {
    return Preview<TfmcTools>(std::make_unique<TfmtDBClear>(c), {560, 360});
  });
}

} // namespace qorv
