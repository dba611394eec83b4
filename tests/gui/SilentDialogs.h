#pragma once
// The session manager's dialogs for widget tests: errors and questions are recorded, questions answered Yes,
// an error during a request answered Abort unless a test says Ignore.

#include <QString>
#include <QStringList>

#include "gui/session/DlmsManager.h"

namespace qorv::test {

class SilentDialogs : public IManagerDialogs {
public:
  void ShowError(QWidget*, const QString& text) override { Errors << text; }
  bool AskAbort(QWidget*, const QString& text) override {
    Errors << text;
    return Abort;
  }
  bool Confirm(QWidget*, const QString& text) override {
    Questions << text;
    return Yes;
  }
  QStringList Errors, Questions;
  bool Abort = true; // the answer to an error during a request: Abort, or Ignore
  bool Yes = true;   // the answer to a question
};

} // namespace qorv::test
