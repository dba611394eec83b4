#include "gui/shell/ProgressBar.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qorv {

TfmProgressBar::TfmProgressBar(const QString& caption, const QString& cancelCaption, QWidget* parent)
    : Tfm0(parent), FProgress(std::make_shared<TProgressBar>()), FCaption(caption) {
  setObjectName(QStringLiteral("fmProgressBar"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  FText = new QLabel(this);
  FText->setObjectName(QStringLiteral("laProgressText"));
  FText->setTextFormat(Qt::PlainText);
  FText->setWordWrap(true);
  FText->setMinimumWidth(360);
  auto* row = new QHBoxLayout;
  FBar = new QProgressBar(this);
  FBar->setObjectName(QStringLiteral("pbProgress"));
  FBar->setTextVisible(false);
  FBar->setAccessibleName(QStringLiteral("progress"));
  FPosition = new QLabel(QStringLiteral("0%"), this);
  FPosition->setObjectName(QStringLiteral("laProgressPosition"));
  FPosition->setMinimumWidth(FPosition->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")) + 4);
  row->addWidget(FBar, 1);
  row->addWidget(FPosition);
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FCancel->setObjectName(QStringLiteral("bbCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FCancel);
  layout->addWidget(FText);
  layout->addLayout(row);
  layout->addLayout(buttons);
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FProgress->Cancel();
    FCancel->setEnabled(false);
  });
  FProgress->OnRefresh = [this](const TProgressBar::TView& v) { Refresh(v); };
  FCancelCaption = cancelCaption;
  AfterLoadResource();
}

void TfmProgressBar::AfterLoadResource() {
  // Texts given by the caller stay as given after the window's own texts are loaded.
  if (!FCaption.isEmpty()) setWindowTitle(FCaption);
  if (!FCancelCaption.isEmpty()) FCancel->setText(FCancelCaption);
}

TfmProgressBar::~TfmProgressBar() {
  // A worker still reporting learns that the window is gone.
  FProgress->OnRefresh = nullptr;
  FProgress->SetState(8);
}

int TfmProgressBar::Show() {
  show();
  const int state = FProgress->Show();
  hide();
  return state;
}

void TfmProgressBar::Refresh(const TProgressBar::TView& v) {
  FText->setText(v.Text + v.AddText);
  FBar->setRange(0, std::max(v.Max, 1));
  FBar->setValue(std::clamp(v.Pos, 0, std::max(v.Max, 1)));
  FPosition->setText(TProgressBar::PercentText(v.Pos, v.Max));
  emit Refreshed(FText->text());
}

QString TfmProgressBar::Text() const { return FText->text(); }
QString TfmProgressBar::Position() const { return FPosition->text(); }

void TfmProgressBar::closeEvent(QCloseEvent* e) {
  // The close box stops the worker like Cancel; the window goes when the worker has ended.
  e->ignore();
  if (FProgress->State() == 0) FCancel->click();
}

} // namespace qorv
