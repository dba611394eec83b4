#pragma once
// TfmProgressBar: the step dialog of a worker that reports steps through IProgressBar (a read item by item).
// The worker only stores values; the window shows the latest ones: the item's text with any extra text (the
// number of the block of a long answer), the bar and the percentage. Cancel (or the close box) sets the state
// 2, which the worker's next Step returns, so it stops between requests. The window closes when the worker
// calls Ok or Close.

#include <memory>

#include "config/Progress.h"
#include "gui/shell/Form.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qorv {

class TfmProgressBar : public Tfm0 {
  Q_OBJECT
public:
  // `caption`: the window's title; `cancelCaption`: the stop button's text (empty: "Cancel").
  explicit TfmProgressBar(const QString& caption = {}, const QString& cancelCaption = {}, QWidget* parent = nullptr);
  ~TfmProgressBar() override;

  // What the worker reports to (safe from any thread).
  IProgressBar& Progress() { return *FProgress; }
  std::shared_ptr<IProgressBar> Shared() const { return FProgress; }
  // Shows the window until the worker ends: 1 finished (Ok), 2 closed or cancelled.
  int Show();
  QString Text() const;
  QString Position() const;
  QPushButton* CancelButton() const { return FCancel; }
  // Shows the latest values the worker reported now (the screenshot; Show refreshes by itself).
  void Refresh() { Refresh(std::static_pointer_cast<TProgressBar>(FProgress)->Latest()); }

signals:
  // Each refresh, with the text shown (tests see what the user saw).
  void Refreshed(const QString& text);

protected:
  void closeEvent(QCloseEvent* e) override;
  void AfterLoadResource() override;

private:
  void Refresh(const TProgressBar::TView& v);

  std::shared_ptr<TProgressBar> FProgress;
  QLabel* FText = nullptr;
  QLabel* FPosition = nullptr;
  QProgressBar* FBar = nullptr;
  QPushButton* FCancel = nullptr;
  QString FCaption, FCancelCaption;
};

} // namespace qorv
