/*
 * Builds the period frames of the read window: a group box with two date editors and, for the Any
 * kind only, an "All" check box, wired so the start never lies after the end. Init binds a frame
 * to its offer node, titles it from that node and can cap both dates at today. PeriodText turns
 * the current choice into text, and Apply also writes that text into the node's For attribute.
 * CreatePeriodFrame picks one of the three kinds by an addon name.
 */
#include "gui/meterdata/Period.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "description/Description.h"
#include "meterdata/PeriodText.h"

namespace qorv {

TfrPeriod::TfrPeriod(QWidget* parent) : TfrPeriod(TKind::Any, parent) {}

TfrPeriod::TfrPeriod(TKind kind, QWidget* parent) : TfmFrame(parent), FKind(kind) {
  setObjectName(QStringLiteral("frPeriod"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  gbPeriod = new QGroupBox(this);
  gbPeriod->setObjectName(QStringLiteral("gbPeriod"));
  outer->addWidget(gbPeriod);
  auto* g = new QGridLayout(gbPeriod);
  // Makes one labelled date editor in grid row 0, at columns col and col+1; the Month kind shows
  // only month and year, the others the full date, and the default label text also serves as the
  // editor's accessible name.
  auto date = [&](const char* name, const char* label, const char* def, int col) {
    auto* la = new QLabel(QString::fromLatin1(def), gbPeriod);
    la->setObjectName(QString::fromLatin1(label));
    auto* d = new QDateEdit(QDate::currentDate(), gbPeriod);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(FKind == TKind::Month ? QStringLiteral("MM.yyyy") : QStringLiteral("dd.MM.yyyy"));
    d->setAccessibleName(QString::fromLatin1(def));
    la->setBuddy(d);
    g->addWidget(la, 0, col);
    g->addWidget(d, 0, col + 1);
    return d;
  };
  dpDat_S = date("dpDat_S", "laDat_S", "From", 0);
  dpDat_E = date("dpDat_E", "laDat_E", "To", 2);
  cbAll = new QCheckBox(QStringLiteral("All"), gbPeriod);
  cbAll->setObjectName(QStringLiteral("cbAll"));
  // Shown only for the Any kind; in the Day and Month frames the box stays unchecked, so
  // PeriodText always gets the two dates from them.
  cbAll->setVisible(FKind == TKind::Any);
  g->addWidget(cbAll, 0, 4);
  g->setColumnStretch(5, 1);
  // Checking All only disables the editors; their dates are kept and still passed to PeriodText.
  connect(cbAll, &QCheckBox::toggled, this, [this](bool all) {
    dpDat_S->setEnabled(!all);
    dpDat_E->setEnabled(!all);
  });
  // Each editor pulls the other along. Setting the other date fires its own handler, but there the
  // order already holds, so the chain stops after one step.
  connect(dpDat_S, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    if (d > dpDat_E->date()) dpDat_E->setDate(d);
  });
  connect(dpDat_E, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    if (d < dpDat_S->date()) dpDat_S->setDate(d);
  });
}

void TfrPeriod::Init(const QDomElement& node, bool limitToToday) {
  FNode = node;
  gbPeriod->setTitle(ElementText(node));
  setObjectName(node.tagName());
  // With false nothing is changed, so a later Init cannot lift a limit set earlier.
  if (limitToToday) {
    dpDat_S->setMaximumDate(QDate::currentDate());
    dpDat_E->setMaximumDate(QDate::currentDate());
  }
}

QString TfrPeriod::PeriodText() const {
  const TPeriodKind kind = FKind == TKind::Month ? TPeriodKind::Month : FKind == TKind::Day ? TPeriodKind::Day : TPeriodKind::Any;
  return qorv::PeriodText(kind, cbAll->isChecked(), dpDat_S->date(), dpDat_E->date(), FDateFormat);
}

QString TfrPeriod::Apply() {
  const QString text = PeriodText();
  // A frame not bound to a node still returns its text but writes nothing.
  if (!FNode.isNull()) FNode.setAttribute(QStringLiteral("For"), text);
  return text;
}

TfrPeriodDate::TfrPeriodDate(QWidget* parent) : TfrPeriod(TKind::Day, parent) {}

TfrPeriodMonth::TfrPeriodMonth(QWidget* parent) : TfrPeriod(TKind::Month, parent) {}

// Exact name match; the frame is parented to parent.
TfrPeriod* CreatePeriodFrame(const QString& addon, QWidget* parent) {
  if (addon == QLatin1String("TfrPeriod")) return new TfrPeriod(parent);
  if (addon == QLatin1String("TfrPeriodDate")) return new TfrPeriodDate(parent);
  if (addon == QLatin1String("TfrPeriodMonth")) return new TfrPeriodMonth(parent);
  return nullptr;
}

} // namespace qorv
