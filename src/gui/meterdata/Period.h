#pragma once
// The period frames of logs and profiles in the read window: two dates (TfrPeriod also "All"); Apply writes
// the period text the reading pass takes from the node's For. Both dates start today; the start never lies
// after the end (moving one moves the other); below the manufacturer's level no date lies after today.

#include <QDate>
#include <QDomElement>
#include <QString>

#include "gui/shell/Form.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;

namespace qorv {

class TfrPeriod : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrPeriod(QWidget* parent = nullptr);
  // Binds the frame to its node: the node's caption titles it; `limitToToday` forbids later dates.
  void Init(const QDomElement& node, bool limitToToday);
  // The period text ("All", "VBDay=<d1>..<d2>;", "VBMonth=..."), written to the node's For.
  QString Apply();
  QString PeriodText() const;
  QDomElement GetNode() const { return FNode; }
  // Dates are written in this format (the reading pass's).
  void SetDateFormat(const QString& format) { FDateFormat = format; }

  QDateEdit* dpDat_S = nullptr;
  QDateEdit* dpDat_E = nullptr;
  QCheckBox* cbAll = nullptr;

protected:
  enum class TKind { Any, Day, Month };
  TfrPeriod(TKind kind, QWidget* parent);

private:
  TKind FKind;
  QDomElement FNode;
  QGroupBox* gbPeriod = nullptr;
  QString FDateFormat = QStringLiteral("dd.MM.yyyy");
};

class TfrPeriodDate : public TfrPeriod {
  Q_OBJECT
public:
  explicit TfrPeriodDate(QWidget* parent = nullptr);
};

class TfrPeriodMonth : public TfrPeriod {
  Q_OBJECT
public:
  explicit TfrPeriodMonth(QWidget* parent = nullptr);
};

// The frame a node's addon names; nullptr for a name that is none of them.
TfrPeriod* CreatePeriodFrame(const QString& addon, QWidget* parent);

} // namespace qorv
