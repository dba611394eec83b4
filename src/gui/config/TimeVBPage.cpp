/*
 * Builds the clock page and keeps user changes apart from changes the code makes. Every widget
 * signal goes through Touch or MethodClicked. These return at once while FState is above zero,
 * which Show and SetModel ensure while they write the widgets. Otherwise they set one touched
 * flag, emit Changed and call RequestUpdateState. A method click first collects the current
 * controls into the model, then shows the controls the model returns for the new method. Collect
 * hands Controls() to the model and marks the two year edits with the errors it reports.
 */
#include "gui/config/TimeVBPage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Sets the object name and returns the same pointer, so a widget is created, named and assigned in
// one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// English entries; the window texts replace them in the chosen language.
const char* const kWeekdays[] = {"*", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// Month index 0 is January. In the weekday list above, index 0 is "*", so Monday is index 1. The
// combos exchange these indices, not their texts, with TTimeVBControls.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

} // namespace

TfmtConfigTimeVB2::TfmtConfigTimeVB2(QWidget* parent) : TfmFrame(parent) {
  setObjectName(QStringLiteral("fmtConfigTimeVB2"));
  setWindowTitle(QStringLiteral("Clock setting"));
  auto* layout = new QVBoxLayout(this);

  gbUTC = Named(new QGroupBox(QStringLiteral("Time zone"), this), QStringLiteral("gbUTC"));
  auto* zone = new QGridLayout(gbUTC);
  laUTC = Named(new QLabel(QStringLiteral("Time zone"), gbUTC), QStringLiteral("laUTC"));
  cbTimeZones = Named(new QComboBox(gbUTC), QStringLiteral("cbTimeZones"));
  // A minimum contents length keeps the combo from widening to the longest zone text.
  cbTimeZones->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbTimeZones->setMinimumContentsLength(40);
  laUTC->setBuddy(cbTimeZones);
  laDeviation = Named(new QLabel(QStringLiteral("Summer time deviation, min"), gbUTC), QStringLiteral("laDeviation"));
  edDeviation = Named(new QSpinBox(gbUTC), QStringLiteral("edDeviation"));
  // The range refuses anything outside -120..120 as it is typed.
  edDeviation->setRange(TTimeVBModel::kDeviationMin, TTimeVBModel::kDeviationMax);
  laDeviation->setBuddy(edDeviation);
  zone->addWidget(laUTC, 0, 0);
  zone->addWidget(cbTimeZones, 0, 1);
  zone->addWidget(laDeviation, 1, 0);
  zone->addWidget(edDeviation, 1, 1, Qt::AlignLeft);
  layout->addWidget(gbUTC);

  rgMethod = Named(new QGroupBox(QStringLiteral("Summer time"), this), QStringLiteral("rgMethod"));
  auto* methods = new QHBoxLayout(rgMethod);
  // Button ids 0..2 follow the arrays' order, and Controls and MethodClicked cast these ids
  // straight to TDstMethod, so reordering the arrays changes which method each button means.
  FMethod = new QButtonGroup(this);
  const char* names[] = {"rbNo", "rbStandart", "rbPrograms"};
  const char* texts[] = {"No", "Standart", "Programs"};
  for (int i = 0; i < 3; ++i) {
    auto* b = Named(new QRadioButton(QString::fromLatin1(texts[i]), rgMethod), QString::fromLatin1(names[i]));
    FMethod->addButton(b, i);
    methods->addWidget(b);
  }
  // "No" is checked until a model is shown.
  FMethod->button(0)->setChecked(true);
  layout->addWidget(rgMethod);

  auto* dates = new QHBoxLayout;
  FSummer = MakeGroup("S", "Begin of summer time");
  FWinter = MakeGroup("W", "End of summer time");
  dates->addWidget(FSummer.Box);
  dates->addWidget(FWinter.Box);
  layout->addLayout(dates);
  layout->addStretch();

  // QComboBox::activated fires only on the user's choice. QSpinBox::valueChanged also fires on
  // setValue, which is why Touch checks FState.
  connect(cbTimeZones, &QComboBox::activated, this, [this] { Touch(&TTimeVBControls::ZoneTouched); });
  connect(edDeviation, &QSpinBox::valueChanged, this, [this] { Touch(&TTimeVBControls::DeviationTouched); });
  connect(FMethod, &QButtonGroup::idClicked, this, [this](int id) { MethodClicked(id); });
  // Puts every widget into the default state; Show raises FState, so nothing is marked touched.
  Show(TTimeVBControls{});
}

TfmtConfigTimeVB2::TGroup TfmtConfigTimeVB2::MakeGroup(const char* suffix, const char* title) {
  const QString s = QString::fromLatin1(suffix);
  TGroup g;
  // The suffix "S" or "W" keeps the object names of the two groups apart, e.g. "gbSettingS" and
  // "cbDayW".
  g.Box = Named(new QGroupBox(QString::fromLatin1(title), this), "gbSetting" + s);
  auto* grid = new QGridLayout(g.Box);
  g.Weekday = Named(new QComboBox(g.Box), "cbWeekDay" + s);
  for (const char* d : kWeekdays) g.Weekday->addItem(QString::fromLatin1(d));
  g.Day = Named(new QComboBox(g.Box), "cbDay" + s);
  // The day list holds "*", "-1" and "0" at indices 0..2, so day d sits at index d + 2; day 15 is
  // index 17, day 31 is index 33.
  g.Day->addItems({QStringLiteral("*"), QStringLiteral("-1"), QStringLiteral("0")});
  for (int d = 1; d <= 31; ++d) g.Day->addItem(QString::number(d));
  g.Month = Named(new QComboBox(g.Box), "cbMonth" + s);
  for (const char* m : kMonths) g.Month->addItem(QString::fromLatin1(m));
  g.Hour = Named(new QComboBox(g.Box), "cbHour" + s);
  // The hour index equals the hour.
  for (int h = 0; h < 24; ++h) g.Hour->addItem(QString::number(h));
  g.Year = Named(new QLineEdit(g.Box), "edYear" + s);
  // A year of 16 bits or "*"; anything else cannot be typed.
  g.Year->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\*|[0-9]{0,5}")), g.Year));
  const char* labels[] = {"Day of week", "Day", "Month", "Hour", "Year"};
  QWidget* fields[] = {g.Weekday, g.Day, g.Month, g.Hour, g.Year};
  const char* labelNames[] = {"laWeekDay", "laDay", "laMonth", "laHour", "laYear"};
  // Row i pairs label i with field i; the three arrays must stay in the same order.
  for (int i = 0; i < 5; ++i) {
    auto* l = Named(new QLabel(QString::fromLatin1(labels[i]), g.Box), QString::fromLatin1(labelNames[i]) + s);
    l->setBuddy(fields[i]);
    grid->addWidget(l, i, 0);
    grid->addWidget(fields[i], i, 1);
  }
  const bool summer = s == QLatin1String("S");
  // Each control of a group sets the same touched flag, SummerTouched or WinterTouched.
  auto flag = summer ? &TTimeVBControls::SummerTouched : &TTimeVBControls::WinterTouched;
  for (QComboBox* c : {g.Weekday, g.Day, g.Month, g.Hour})
    connect(c, &QComboBox::activated, this, [this, flag] { Touch(flag); });
  // textEdited fires only for typing, not for the setText in ShowGroup.
  connect(g.Year, &QLineEdit::textEdited, this, [this, flag] { Touch(flag); });
  return g;
}

// FState is a counter because Show raises and lowers it again inside SetModel; with a bool, Show's
// exit would drop the guard while SetModel still runs. A null model leaves the zone list empty.
void TfmtConfigTimeVB2::SetModel(TTimeVBModel* model, const TTimeVBControls& shown) {
  FModel = model;
  ++FState;
  cbTimeZones->clear();  // rebuilt whole: each zone once after any number of loads
  if (model)
    for (const auto& z : model->Zones()) cbTimeZones->addItem(z.Text);
  // A new load starts with no touched flags.
  FTouched = TTimeVBControls{};
  Show(shown);
  --FState;
}

void TfmtConfigTimeVB2::Show(const TTimeVBControls& c) {
  ++FState;
  cbTimeZones->setCurrentIndex(c.Zone);
  // A missing deviation is shown as 0.
  edDeviation->setValue(c.Deviation.value_or(0));
  // An id without a button leaves the previous check in place.
  if (QAbstractButton* b = FMethod->button(int(c.Method))) b->setChecked(true);
  ShowGroup(FSummer, c.Summer);
  ShowGroup(FWinter, c.Winter);
  // The dates are the user's own only with the "Programs" method.
  FSummer.Box->setEnabled(c.Method == TDstMethod::Programs);
  FWinter.Box->setEnabled(c.Method == TDstMethod::Programs);
  --FState;
}

void TfmtConfigTimeVB2::ShowGroup(const TGroup& g, const TTransitionControls& c) {
  g.Weekday->setCurrentIndex(c.Weekday);
  g.Day->setCurrentIndex(c.Day);
  g.Month->setCurrentIndex(c.Month);
  g.Hour->setCurrentIndex(c.Hour);
  g.Year->setText(c.Year);
}

TTransitionControls TfmtConfigTimeVB2::GroupControls(const TGroup& g) {
  return {g.Weekday->currentIndex(), g.Day->currentIndex(), g.Month->currentIndex(), g.Hour->currentIndex(),
          g.Year->text()};
}

TTimeVBControls TfmtConfigTimeVB2::Controls() const {
  // Starts from FTouched so the touched flags travel along; every value is then read from the
  // widgets.
  TTimeVBControls c = FTouched;
  c.Zone = cbTimeZones->currentIndex();
  c.Deviation = edDeviation->value();
  // checkedId is -1 when no button is checked, which is read as method 0.
  c.Method = TDstMethod(std::max(FMethod->checkedId(), 0));
  c.Summer = GroupControls(FSummer);
  c.Winter = GroupControls(FWinter);
  return c;
}

// flag is a member pointer, e.g. &TTimeVBControls::ZoneTouched, so one function serves every
// control.
void TfmtConfigTimeVB2::Touch(bool TTimeVBControls::*flag) {
  if (FState > 0) return;
  FTouched.*flag = true;
  emit Changed();
  RequestUpdateState();
}

void TfmtConfigTimeVB2::MethodClicked(int id) {
  if (FState > 0) return;
  FTouched.MethodTouched = true;
  if (FModel) {
    // The lists the user changed go into the model first, so the method change starts from them.
    const TTimeVBControls c = Controls();
    FModel->Collect(c, QDate::currentDate());
    // Show raises FState, so writing the controls the model returns marks no further flags as
    // touched.
    Show(FModel->ChangeMethod(c, TDstMethod(id)));
  }
  emit Changed();
  RequestUpdateState();
}

// An empty error clears both the red background and the hint.
void TfmtConfigTimeVB2::Mark(QLineEdit* year, const QString& error) {
  year->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("background-color: #ffb3b3;"));
  year->setToolTip(error);
}

TTimeVBModel::TCollected TfmtConfigTimeVB2::Collect(const QDate& today) {
  // Without a model nothing is collected and no year edit is marked.
  if (!FModel) return {};
  auto out = FModel->Collect(Controls(), today);
  Mark(FSummer.Year, out.Check.SummerError);
  Mark(FWinter.Year, out.Check.WinterError);
  return out;
}

} // namespace qorv
