#include "gui/shell/RowProgress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

namespace qorv {

TfmProgress::TfmProgress(QWidget* parent) : Tfm0(parent) {
  setObjectName(QStringLiteral("fmProgress"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Progress"));
  auto* layout = new QVBoxLayout(this);
  FBar = new QProgressBar(this);
  FBar->setObjectName(QStringLiteral("pbProgress"));
  FBar->setAccessibleName(QStringLiteral("progress"));
  FBar->setMinimumWidth(300);
  layout->addWidget(FBar);
  auto* row = new QHBoxLayout;
  FStep = new QLabel(QStringLiteral("0"), this);
  FStep->setObjectName(QStringLiteral("Label1"));
  auto* of = new QLabel(QStringLiteral("/"), this);
  of->setObjectName(QStringLiteral("laOf"));
  FStepCount = new QLabel(QStringLiteral("1"), this);
  FStepCount->setObjectName(QStringLiteral("Label2"));
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FCancel->setObjectName(QStringLiteral("bbCancel"));
  row->addWidget(FStep);
  row->addWidget(of);
  row->addWidget(FStepCount);
  row->addStretch();
  row->addWidget(FCancel);
  layout->addLayout(row);
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FCancelled = true;
    FCancel->setEnabled(false);
  });
}

bool TfmProgress::Step(int step, int stepCount) {
  FStepValue = std::max(0, step);
  FStepCountValue = std::max(1, stepCount);
  if (QThread::currentThread() == thread()) {
    Display();
    // Lets Cancel be pressed while the rows are written.
    QCoreApplication::processEvents();
  } else if (!FPosted.exchange(true)) {
    QMetaObject::invokeMethod(this, [this] { Display(); }, Qt::QueuedConnection);
  }
  return !FCancelled;
}

void TfmProgress::Display() {
  FPosted = false;
  const int count = FStepCountValue, step = std::min<int>(FStepValue, count);
  FBar->setRange(0, count);
  FBar->setValue(step);
  FStep->setText(QString::number(step));
  FStepCount->setText(QString::number(count));
}

QString TfmProgress::StepText() const { return FStep->text() + QStringLiteral(" / ") + FStepCount->text(); }

TExportResult ExportWithProgress(QWidget* parent, const std::vector<TExportSheet>& sheets, const QString& path,
                                 const QString& title) {
  TfmProgress progress(parent ? parent->window() : nullptr);
  progress.setWindowModality(Qt::ApplicationModal);
  if (!title.isEmpty()) progress.setAccessibleName(title);
  progress.show();
  TExportResult result;
  QEventLoop loop;
  std::thread worker([&] {
    result = ExportSheetsToXlsx(sheets, path, [&](int done, int total) { return progress.Step(done, total); });
    // Queued: delivered once the loop runs, however soon the worker ends.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  progress.hide();
  return result;
}

} // namespace qorv
