/*
 * Provides a profile configuration page and a popup editor for date-time values with wildcards.
 * TfmWilcard copies a TClockRec into combo boxes and line edits and turns them back into a record,
 * writing wildcard codes for "*"; Ask shows it at the mouse or through a replaceable hook.
 * TfmtcProfileSettingDlms reads its items from FxLocale in Rebuild. It fills the available objects
 * from the connected session and the captured objects from the profile's value, and records each
 * control the user edits in FTouched. Check validates only touched fields, Collect writes back
 * only touched values, Apply is routed through a confirmation, and the reset and end-of-billing
 * buttons invoke meter methods through the MethodItems functions.
 */
#include "gui/config/ProfileSettingPage.h"

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "cosem/DataTypes.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "gui/config/MethodItems.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

// Names the widget and returns the same pointer, so creating, naming and assigning fit in one
// expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}


// A null element, or one without a current value, gives an empty string.
QString Value(const QDomElement& e) { return e.isNull() ? QString() : CurrentValue(e).value_or(QString()); }

// Appends a colon unless one is already there; a null or empty element therefore gives ":" alone.
QString ItemCaption(const QDomElement& e) {
  QString t = e.isNull() ? QString() : ElementText(e);
  return t.endsWith(QLatin1Char(':')) ? t : t + QLatin1Char(':');
}

// Looks up the localized text under the page's component name, falling back to def.
QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmtcProfileSettingDlms"), QString::fromLatin1(component), QString::fromUtf8(def));
}

// The classes a profile may capture, in the order the list offers them.
const int kCapturable[] = {1, 7, 8, 3, 4, 5, 70, 111, 113, 115};

// A date-time's deviation and daylight bit as the computer's zone has them on that date (an unspecified date
// takes today's).
void ZoneOf(TClockRec& r) {
  QDate date = QDate::currentDate();
  if (r.Year != 0xFFFF && r.Month >= 1 && r.Month <= 12 && r.DayOfMonth >= 1 && r.DayOfMonth <= 31)
    date = QDate(r.Year, r.Month, r.DayOfMonth);
  // A wildcard hour becomes noon and a wildcard minute becomes 0, so the zone is taken at a
  // concrete local time.
  const QTime time(r.Hour < 24 ? r.Hour : 12, r.Minute < 60 ? r.Minute : 0);
  const QDateTime local(date.isValid() ? date : QDate::currentDate(), time);
  // The deviation is in minutes with the sign opposite to the UTC offset; for example, a zone 2
  // hours ahead gives an offset of 7200 s and a deviation of -120.
  r.Deviation = int16_t(-local.offsetFromUtc() / 60);
  r.ClockStatus = local.isDaylightTime() ? 0x80 : 0;
}

// A function-local static hook shared by every editor. It is empty until SetAsk fills it.
TfmWilcard::TAsk& WilcardAsk() {
  static TfmWilcard::TAsk ask;
  return ask;
}

} // namespace

// The wildcard editor ------------------------------------------------------------------------------------

void TfmWilcard::SetAsk(TAsk ask) { WilcardAsk() = std::move(ask); }

// Qt::Popup makes the dialog close when the user clicks outside it.
TfmWilcard::TfmWilcard(QWidget* parent) : QDialog(parent, Qt::Popup) {
  setObjectName(QStringLiteral("TfmWilcard"));
  auto text = [](const char* c, const char* def) {
    return WindowText(QStringLiteral("TfmWilcard"), QString::fromLatin1(c), QString::fromUtf8(def));
  };
  auto* layout = new QVBoxLayout(this);
  gbDate = Named(new QGroupBox(text("gbDate", "Date"), this), QStringLiteral("gbDate"));
  auto* date = new QFormLayout(gbDate);
  cbWeekDay = Named(new QComboBox(gbDate), QStringLiteral("cbWeekDay"));
  cbWeekDay->addItem(QStringLiteral("*"));
  // Index 0 is "*" and indices 1 to 7 are the days, so the index equals the day number Value
  // writes.
  for (int d = 1; d <= 7; ++d) cbWeekDay->addItem(QLocale().dayName(d, QLocale::ShortFormat));
  cbDay = Named(new QComboBox(gbDate), QStringLiteral("cbDay"));
  // Index 0 is "*", 1 and 2 are the second-last and last day, and days 1 to 31 follow at indices 3
  // to 33. DayPosition and DayCode translate between these indices and the record's code.
  cbDay->addItems({QStringLiteral("*"), text("itSecondLastDay", "second-last day"), text("itLastDay", "last day")});
  for (int d = 1; d <= 31; ++d) cbDay->addItem(QString::number(d));
  cbMonth = Named(new QComboBox(gbDate), QStringLiteral("cbMonth"));
  cbMonth->addItem(QStringLiteral("*"));
  for (int m = 1; m <= 12; ++m) cbMonth->addItem(QLocale().monthName(m, QLocale::ShortFormat));
  edYear = Named(new QLineEdit(gbDate), QStringLiteral("edYear"));
  edYear->setMaxLength(5);
  date->addRow(Named(new QLabel(text("laWeekDay", "Weekday:"), gbDate), QStringLiteral("laWeekDay")), cbWeekDay);
  date->addRow(Named(new QLabel(text("laDay", "Day:"), gbDate), QStringLiteral("laDay")), cbDay);
  date->addRow(Named(new QLabel(text("laMonth", "Month:"), gbDate), QStringLiteral("laMonth")), cbMonth);
  date->addRow(Named(new QLabel(text("laYear", "Year:"), gbDate), QStringLiteral("laYear")), edYear);
  gbTime = Named(new QGroupBox(text("gbTime", "Time"), this), QStringLiteral("gbTime"));
  auto* time = new QFormLayout(gbTime);
  cbHour = Named(new QComboBox(gbTime), QStringLiteral("cbHour"));
  cbHour->addItem(QStringLiteral("*"));
  // Hour h sits at index h + 1, after the "*" entry.
  for (int h = 0; h < 24; ++h) cbHour->addItem(QString::number(h));
  edMinute = Named(new QLineEdit(gbTime), QStringLiteral("edMinute"));
  edSecond = Named(new QLineEdit(gbTime), QStringLiteral("edSecond"));
  for (QLineEdit* e : {edMinute, edSecond}) e->setMaxLength(2);
  time->addRow(Named(new QLabel(text("laHour", "Hour:"), gbTime), QStringLiteral("laHour")), cbHour);
  time->addRow(Named(new QLabel(text("laMinute", "Minute:"), gbTime), QStringLiteral("laMinute")), edMinute);
  time->addRow(Named(new QLabel(text("laSecond", "Second:"), gbTime), QStringLiteral("laSecond")), edSecond);
  auto* row = new QHBoxLayout;
  row->addWidget(gbDate);
  row->addWidget(gbTime);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TfmWilcard::SetValue(const TClockRec& value, const std::optional<TClockRec>& time) {
  FValue = value;
  FTime = time;
  // The record's Size decides the groups: 5 or 12 shows the date group, and 4 or 12 shows the time
  // group. A separate time record also shows the time group.
  const bool hasDate = value.Size == 5 || value.Size == 12;
  const bool hasTime = value.Size == 4 || value.Size == 12 || time;
  gbDate->setVisible(hasDate);
  gbTime->setVisible(hasTime);
  // An out-of-range weekday or month selects "*" at index 0; a negative day position also falls
  // back to 0.
  cbWeekDay->setCurrentIndex(value.DayOfWeek >= 1 && value.DayOfWeek <= 7 ? value.DayOfWeek : 0);
  cbDay->setCurrentIndex(std::max(0, DayPosition(value.DayOfMonth)));
  cbMonth->setCurrentIndex(value.Month >= 1 && value.Month <= 12 ? value.Month : 0);
  edYear->setText(value.Year == 0xFFFF ? QStringLiteral("*") : QString::number(value.Year));
  // The time fields come from the separate time record when one is given, otherwise from value
  // itself.
  const TClockRec& t = time ? *time : value;
  cbHour->setCurrentIndex(t.Hour < 24 ? t.Hour + 1 : 0);
  edMinute->setText(t.Minute < 60 ? QString::number(t.Minute) : QStringLiteral("*"));
  edSecond->setText(t.Second < 60 ? QString::number(t.Second) : QStringLiteral("*"));
}

TClockRec TfmWilcard::Value(TClockRec* time) const {
  TClockRec v = FValue;
  if (v.Size == 5 || v.Size == 12) {
    // The "*" entry, or no selection, gives 0xFF; any other index is the weekday number.
    v.DayOfWeek = cbWeekDay->currentIndex() <= 0 ? 0xFF : uint8_t(cbWeekDay->currentIndex());
    v.DayOfMonth = uint8_t(DayCode(cbDay->currentIndex()));
    v.Month = cbMonth->currentIndex() <= 0 ? 0xFF : uint8_t(cbMonth->currentIndex());
    // PartCode receives the range 0 to 0xFFFE and 0xFFFF, the same code SetValue shows as "*".
    v.Year = uint16_t(PartCode(edYear->text(), 0, 0xFFFE, 0xFFFF));
  }
  TClockRec t = FTime ? *FTime : v;
  // Subtracting one undoes the offset of the "*" entry.
  t.Hour = cbHour->currentIndex() <= 0 ? 0xFF : uint8_t(cbHour->currentIndex() - 1);
  t.Minute = uint8_t(PartCode(edMinute->text(), 0, 59, 0xFF));
  t.Second = uint8_t(PartCode(edSecond->text(), 0, 59, 0xFF));
  // Hundredths become 0 unless they already hold the 0xFF wildcard.
  if (t.Hundredths != 0xFF) t.Hundredths = 0;
  // With a separate time record, the time goes only to *time. Otherwise it is copied into v only
  // when v itself carries a time.
  if (FTime) {
    if (time) *time = t;
  } else if (v.Size == 4 || v.Size == 12) {
    v.Hour = t.Hour;
    v.Minute = t.Minute;
    v.Second = t.Second;
    v.Hundredths = t.Hundredths;
  }
  // A full date-time gets its deviation and daylight bit again from the computer's zone on the
  // edited date.
  if (v.Size == 12) ZoneOf(v);
  return v;
}

// Returns false when the user cancels, leaving value and time as they were.
bool TfmWilcard::Ask(QWidget* parent, TClockRec& value, std::optional<TClockRec>* time) {
  TfmWilcard editor(parent);
  editor.SetValue(value, time ? *time : std::nullopt);
  bool ok = false;
  // When the hook is set, it replaces the dialog and its result counts as acceptance.
  if (WilcardAsk()) {
    ok = WilcardAsk()(editor);
  } else {
    // At the mouse, moved up when it would leave the screen.
    editor.adjustSize();
    QPoint at = QCursor::pos();
    if (QScreen* s = QGuiApplication::screenAt(at)) {
      const QRect area = s->availableGeometry();
      // Only the vertical position is adjusted: the popup moves up until its bottom fits, but
      // never above the top of the available area.
      if (at.y() + editor.height() > area.bottom()) at.setY(std::max(area.top(), area.bottom() - editor.height()));
    }
    editor.move(at);
    ok = editor.exec() == QDialog::Accepted;
  }
  if (!ok) return false;
  TClockRec t;
  value = editor.Value(&t);
  // *time is written only when the caller passed a time that holds a value; otherwise SetValue
  // received nullopt and t is not handed back.
  if (time && *time) *time = t;
  return true;
}

// The page -----------------------------------------------------------------------------------------------

TfmtcProfileSettingDlms::TfmtcProfileSettingDlms(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtcProfileSettingDlms"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  // The body goes just before FError in the base page's layout, with stretch 1, so the error text
  // stays below it.
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), body, 1);

  // Commands on the meter.
  auto* commands = new QHBoxLayout;
  btReset = Named(new QPushButton(body), QStringLiteral("btReset"));
  btEndOfBilling = Named(new QPushButton(body), QStringLiteral("btEndOfBilling"));
  commands->addWidget(btReset);
  commands->addWidget(btEndOfBilling);
  commands->addStretch();
  layout->addLayout(commands);

  // Available and captured objects.
  FTrees = new QWidget(body);
  auto* trees = new QGridLayout(FTrees);
  trees->setContentsMargins(0, 0, 0, 0);
  laAvailable = Named(new QLabel(Text("laAvailable", "List of available"), FTrees), QStringLiteral("laAvailable"));
  laSelected = Named(new QLabel(Text("laSelected", "List of selected"), FTrees), QStringLiteral("laSelected"));
  frTreeList = Named(new QTreeWidget(FTrees), QStringLiteral("frTreeList"));
  frTreeProfile = Named(new QTreeWidget(FTrees), QStringLiteral("frTreeProfile"));
  for (QTreeWidget* t : {frTreeList, frTreeProfile}) {
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
  }
  auto* middle = new QVBoxLayout;
  auto* laAttr = Named(new QLabel(Text("laAttr", "attr:"), FTrees), QStringLiteral("laAttr"));
  cbAttr = Named(new QComboBox(FTrees), QStringLiteral("cbAttr"));
  laAttr->setBuddy(cbAttr);
  btAdd = Named(new QPushButton(Text("btAdd", "Add >"), FTrees), QStringLiteral("btAdd"));
  btDelete = Named(new QPushButton(Text("btDelete", "< Delete"), FTrees), QStringLiteral("btDelete"));
  btClear = Named(new QPushButton(Text("btClear", "Clear"), FTrees), QStringLiteral("btClear"));
  middle->addWidget(laAttr);
  middle->addWidget(cbAttr);
  middle->addWidget(btAdd);
  middle->addWidget(btDelete);
  middle->addWidget(btClear);
  middle->addStretch();
  trees->addWidget(laAvailable, 0, 0);
  trees->addWidget(laSelected, 0, 2);
  trees->addWidget(frTreeList, 1, 0);
  trees->addLayout(middle, 1, 1);
  trees->addWidget(frTreeProfile, 1, 2);
  layout->addWidget(FTrees, 1);

  auto* bottom = new QHBoxLayout;
  gbPeriod = Named(new QGroupBox(body), QStringLiteral("gbPeriod"));
  auto* period = new QFormLayout(gbPeriod);
  laPeriod = Named(new QLabel(gbPeriod), QStringLiteral("laPeriod"));
  cbPeriod = Named(new QComboBox(gbPeriod), QStringLiteral("cbPeriod"));
  laPeriodSec = Named(new QLabel(Text("laPeriodSec", "Profile integration period (s):"), gbPeriod), QStringLiteral("laPeriodSec"));
  edPeriodSec = Named(new QLineEdit(gbPeriod), QStringLiteral("edPeriodSec"));
  laDepth = Named(new QLabel(gbPeriod), QStringLiteral("laDepth"));
  edDepth = Named(new QLineEdit(gbPeriod), QStringLiteral("edDepth"));
  laMaxDepth = Named(new QLabel(gbPeriod), QStringLiteral("laMaxDepth"));
  edMaxDepth = Named(new QLineEdit(gbPeriod), QStringLiteral("edMaxDepth"));
  edMaxDepth->setReadOnly(true);
  // A minimum of 1 matches the max(1, ...) clamps in Rebuild.
  tbDepth = Named(new QSlider(Qt::Horizontal, gbPeriod), QStringLiteral("tbDepth"));
  tbDepth->setMinimum(1);
  for (QLineEdit* e : {edPeriodSec, edDepth}) e->setMaxLength(12);
  period->addRow(laPeriod, cbPeriod);
  period->addRow(laPeriodSec, edPeriodSec);
  period->addRow(laDepth, edDepth);
  period->addRow(tbDepth);
  period->addRow(laMaxDepth, edMaxDepth);
  bottom->addWidget(gbPeriod);

  gbPeriodWildCard = Named(new QGroupBox(body), QStringLiteral("gbPeriodWildCard"));
  auto* schedule = new QFormLayout(gbPeriodWildCard);
  auto* when = new QHBoxLayout;
  edPeriodWildCard = Named(new QLineEdit(gbPeriodWildCard), QStringLiteral("edPeriodWildCard"));
  edPeriodWildCard->setReadOnly(true);
  spPeriodWildCard = Named(new QPushButton(QStringLiteral("..."), gbPeriodWildCard), QStringLiteral("spPeriodWildCard"));
  when->addWidget(edPeriodWildCard, 1);
  when->addWidget(spPeriodWildCard);
  schedule->addRow(when);
  laLockoutTime = Named(new QLabel(gbPeriodWildCard), QStringLiteral("laLockoutTime"));
  edLockoutTime = Named(new QLineEdit(gbPeriodWildCard), QStringLiteral("edLockoutTime"));
  edLockoutTime->setMaxLength(12);
  laLastReset = Named(new QLabel(gbPeriodWildCard), QStringLiteral("laLastReset"));
  edLastReset = Named(new QLineEdit(gbPeriodWildCard), QStringLiteral("edLastReset"));
  edLastReset->setReadOnly(true);
  // Wide enough for a whole date and time.
  edLastReset->setMinimumWidth(edLastReset->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 12);
  laResetCounter = Named(new QLabel(gbPeriodWildCard), QStringLiteral("laResetCounter"));
  edResetCounter = Named(new QLineEdit(gbPeriodWildCard), QStringLiteral("edResetCounter"));
  edResetCounter->setReadOnly(true);
  schedule->addRow(laLockoutTime, edLockoutTime);
  schedule->addRow(laLastReset, edLastReset);
  schedule->addRow(laResetCounter, edResetCounter);
  bottom->addWidget(gbPeriodWildCard);
  bottom->addStretch();
  layout->addLayout(bottom);

  // Apply asks first: the meter loses the profile's data.
  disconnect(acApply, &QAction::triggered, nullptr, nullptr);
  connect(acApply, &QAction::triggered, this, [this] { ConfirmAndApply(); });

  connect(frTreeList, &QTreeWidget::currentItemChanged, this, [this] { SelectAvailable(); });
  connect(frTreeList, &QTreeWidget::itemDoubleClicked, this, [this] { Add(); });
  connect(btAdd, &QPushButton::clicked, this, [this] { Add(); });
  connect(btDelete, &QPushButton::clicked, this, [this] {
    const int row = frTreeProfile->indexOfTopLevelItem(frTreeProfile->currentItem());
    // No current item gives -1, which returns here.
    if (row < 0 || row >= FObjectList.size()) return;
    FObjectList.removeAt(row);
    FTouched.insert(frTreeProfile);
    ShowCaptures();
    // Selects the row that took the removed row's place, or the new last row.
    if (frTreeProfile->topLevelItemCount() > 0)
      frTreeProfile->setCurrentItem(frTreeProfile->topLevelItem(std::min(row, frTreeProfile->topLevelItemCount() - 1)));
    RequestUpdateState();
  });
  connect(btClear, &QPushButton::clicked, this, [this] {
    FObjectList.clear();
    FTouched.insert(frTreeProfile);
    ShowCaptures();
    RequestUpdateState();
  });
  connect(cbPeriod, &QComboBox::activated, this, [this](int index) {
    // The chosen entry's Val data is copied into the seconds field, which is what Check and
    // Collect read.
    edPeriodSec->setText(cbPeriod->itemData(index).toString());
    FTouched.insert(edPeriodSec);
    RequestUpdateState();
  });
  connect(tbDepth, &QSlider::valueChanged, this, [this](int v) {
    // Only slider drags update the text: changes while FState is set, or while the slider is not
    // held down, are ignored.
    if (FState || !tbDepth->isSliderDown()) return;
    edDepth->setText(QString::number(v));
    FTouched.insert(edDepth);
    RequestUpdateState();
  });
  for (QLineEdit* e : {edPeriodSec, edDepth, edLockoutTime})
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      FTouched.insert(e);
      RequestUpdateState();
    });
  connect(spPeriodWildCard, &QPushButton::clicked, this, [this] { EditSchedule(); });
  connect(btReset, &QPushButton::clicked, this, [this] { Reset(); });
  connect(btEndOfBilling, &QPushButton::clicked, this, [this] { EndOfBilling(); });
}

// A missing child gives a null element, which Rebuild uses to hide the matching controls.
QDomElement TfmtcProfileSettingDlms::Item(const char* name) const { return xml::Child(FxLocale, QString::fromLatin1(name)); }

void TfmtcProfileSettingDlms::AfterLoadResource() {
  if (FxLocale.isNull()) return;
  // Without a period item the title falls back to the depth item's text; the period text loses its
  // colons.
  gbPeriod->setTitle(FxPeriod.isNull() ? ElementText(FxDepth) : ElementText(FxPeriod).remove(QLatin1Char(':')));
  laPeriod->setText(ItemCaption(FxPeriod));
  laDepth->setText(FxDepth.isNull() ? Text("laDepth", "Depth of readings profile:") : ItemCaption(FxDepth));
  laMaxDepth->setText(ItemCaption(FxMaxDepth));
  laLockoutTime->setText(ItemCaption(FxLockoutTime));
  laLastReset->setText(ItemCaption(FxLastBillingPeriodResetTime));
  laResetCounter->setText(ItemCaption(FxBillingPeriodResetCounter));
  gbPeriodWildCard->setTitle(ElementText(FxPeriodWildCard.isNull() ? FxEndOfBilling : FxPeriodWildCard));
  btReset->setText(ElementText(FxReset));
  btEndOfBilling->setText(ElementText(FxEndOfBilling));
  // The period list's texts follow the language.
  int i = 0;
  // This relies on Rebuild adding the list entries in the same order, from the same children that
  // carry Val.
  for (const QDomElement& c : xml::Children(FxPeriod))
    if (c.hasAttribute(QStringLiteral("Val")) && i < cbPeriod->count()) cbPeriod->setItemText(i++, ElementText(c));
}

void TfmtcProfileSettingDlms::Rebuild() {
  // A non-zero FState silences the slider handler and the field syncing in UpdateState until the
  // decrement at the end.
  ++FState;
  TakeResult();
  setWindowTitle(FCaption);
  // Clearing FTouched means nothing edited before the rebuild can be written by Collect.
  FTouched.clear();
  FxProfile = Item("Profile");
  FxPeriod = Item("Period");
  FxDepth = Item("Depth");
  FxMaxDepth = Item("MaxDepth");
  FxReset = Item("Reset");
  FxEndOfBilling = Item("EndOfBilling");
  FxPeriodWildCard = Item("PeriodWildCard");
  FxLockoutTime = Item("Lockout_Time");
  FxBillingPeriodResetCounter = Item("BillingPeriodResetCounter");
  FxLastBillingPeriodResetDate = Item("LastBillingPeriodResetDate");
  FxLastBillingPeriodResetTime = Item("LastBillingPeriodResetTime");

  // Capture objects.
  FTrees->setVisible(!FxProfile.isNull());
  // A profile value that does not decode leaves the list empty and FCapturesDecoded false, which
  // disables the buttons and keeps Collect from writing the list.
  const std::optional<QList<TCaptureObj>> captures = CaptureObjectsOf(Value(FxProfile));
  FCapturesDecoded = captures.has_value();
  FObjectList = captures.value_or(QList<TCaptureObj>{});
  FillAvailable();
  ShowCaptures();
  // Writing also needs bit 2 of the item's access attribute, which defaults to "3" when the
  // attribute is absent.
  const bool writesCaptures = FEditable && FCapturesDecoded && (FxProfile.attribute(QStringLiteral("access"), QStringLiteral("3")).toInt() & 2);
  for (QWidget* w : {static_cast<QWidget*>(btAdd), static_cast<QWidget*>(btDelete), static_cast<QWidget*>(btClear)})
    w->setEnabled(writesCaptures);

  // Period and depth.
  gbPeriod->setVisible(!FxPeriod.isNull() || !FxDepth.isNull());
  for (QWidget* w : {static_cast<QWidget*>(laPeriod), static_cast<QWidget*>(cbPeriod), static_cast<QWidget*>(laPeriodSec),
                     static_cast<QWidget*>(edPeriodSec)})
    w->setVisible(!FxPeriod.isNull());
  cbPeriod->clear();
  QList<quint32> values;
  for (const QDomElement& c : xml::Children(FxPeriod))
    if (c.hasAttribute(QStringLiteral("Val"))) {
      cbPeriod->addItem(ElementText(c), c.attribute(QStringLiteral("Val")));
      values << c.attribute(QStringLiteral("Val")).toUInt();
    }
  edPeriodSec->setText(Value(FxPeriod));
  const std::optional<quint32> period = Uint32Of(Value(FxPeriod), nullptr);
  // PeriodChoice picks the entry for the current period; a value that is not a number selects
  // nothing.
  cbPeriod->setCurrentIndex(period ? PeriodChoice(values, *period) : -1);
  edDepth->setText(Value(FxDepth));
  laDepth->setVisible(!FxDepth.isNull());
  edDepth->setVisible(!FxDepth.isNull());
  const bool maxDepth = !FxMaxDepth.isNull() && !Value(FxMaxDepth).isEmpty();
  laMaxDepth->setVisible(maxDepth);
  edMaxDepth->setVisible(maxDepth);
  tbDepth->setVisible(maxDepth);
  edMaxDepth->setText(Value(FxMaxDepth));
  // The slider maximum is the max depth clamped to the range 1 to 1000000.
  tbDepth->setMaximum(std::max(1, int(std::min<quint32>(Value(FxMaxDepth).toUInt(), 1000000))));
  tbDepth->setValue(std::max(1, Value(FxDepth).toInt()));

  // The billing profile's schedule and counters.
  const bool billing = !FxEndOfBilling.isNull();
  gbPeriodWildCard->setVisible(billing || !FxLockoutTime.isNull());
  const QDomElement times = xml::Child(FxEndOfBilling, QStringLiteral("A4"));
  const auto schedule = ExecutionTimesOf(Value(times));
  // An empty schedule counts as undecoded, so the edit button stays disabled; only the first
  // execution time is shown and edited.
  FScheduleDecoded = schedule && !schedule->isEmpty();
  FArrayOfExecutionTime = schedule.value_or(QList<TScheduleTime>{});
  edPeriodWildCard->setText(FScheduleDecoded ? ExecutionTimeText(FArrayOfExecutionTime.front()) : QString());
  spPeriodWildCard->setEnabled(FEditable && FScheduleDecoded);
  edPeriodWildCard->setVisible(billing);
  spPeriodWildCard->setVisible(billing);
  laLockoutTime->setVisible(!FxLockoutTime.isNull());
  edLockoutTime->setVisible(!FxLockoutTime.isNull());
  edLockoutTime->setText(Value(FxLockoutTime));
  const bool lastReset = !FxLastBillingPeriodResetDate.isNull() && !FxLastBillingPeriodResetTime.isNull();
  laLastReset->setVisible(lastReset);
  edLastReset->setVisible(lastReset);
  if (lastReset) {
    QString text;
    // A malformed date or time throws inside TClock, and the field is then left empty.
    try {
      text = TClock(Value(FxLastBillingPeriodResetDate)).MeterText().trimmed() + QLatin1Char(' ') +
             TClock(Value(FxLastBillingPeriodResetTime)).MeterText().trimmed();
    } catch (...) {
    }
    edLastReset->setText(text);
  }
  laResetCounter->setVisible(!FxBillingPeriodResetCounter.isNull());
  edResetCounter->setVisible(!FxBillingPeriodResetCounter.isNull());
  edResetCounter->setText(Value(FxBillingPeriodResetCounter));
  for (QLineEdit* e : {edPeriodSec, edDepth, edLockoutTime}) {
    e->setEnabled(FEditable);
    // Clears any refusal mark left from before the rebuild.
    MarkRefused(e, {});
  }
  cbPeriod->setEnabled(FEditable);
  tbDepth->setEnabled(FEditable);
  // Captions are set last, after the period list has been filled again, so its entries get the
  // localized texts.
  AfterLoadResource();
  --FState;
}

void TfmtcProfileSettingDlms::FillAvailable() {
  frTreeList->clear();
  // The list stays empty unless the manager is connected.
  if (!Host || !Host->Manager() || !Host->Manager()->Connected()) return;
  const auto& objects = Host->Manager()->Session().AssociationObjects();
  // The outer loop over classes groups the list in kCapturable order; within a class, entries
  // follow the map's order.
  for (int cls : kCapturable)
    for (const auto& [ln, obj] : objects) {
      if (!obj || obj->ClassID() != cls) continue;
      const TObis o = obj->Obis();
      auto* it = new QTreeWidgetItem(frTreeList);
      // For example, logical name 1.0.1.8.0.255 is shown as "(1.8.0) <type> 1.0.1.8.0.255".
      it->setText(0, QStringLiteral("(%1.%2.%3) %4 %5")
                         .arg(o.c)
                         .arg(o.d)
                         .arg(o.e)
                         .arg(QString::fromStdString(ObjectTypeToName(cls)), QString::fromStdString(ln)));
      // The logical name and class kept here are what Add, ShowCaptures and SelectAvailable read
      // back.
      it->setData(0, Qt::UserRole, QString::fromStdString(ln));
      it->setData(0, Qt::UserRole + 1, cls);
    }
}

void TfmtcProfileSettingDlms::SelectAvailable() {
  // The previous attribute index is kept when it still fits the new object's list; otherwise the
  // first entry is selected.
  const int previous = cbAttr->currentIndex();
  cbAttr->clear();
  QTreeWidgetItem* it = frTreeList->currentItem();
  if (!it || !Host || !Host->Manager() || !Host->Manager()->Connected()) return;
  const auto& objects = Host->Manager()->Session().AssociationObjects();
  const auto found = objects.find(it->data(0, Qt::UserRole).toString().toStdString());
  if (found == objects.end() || !found->second) return;
  for (const auto& [name, index] : found->second->AttributeNames())
    if (index != 1) cbAttr->addItem(QStringLiteral("%1: %2").arg(index).arg(QString::fromStdString(name)), index);
  cbAttr->setCurrentIndex(previous >= 0 && previous < cbAttr->count() ? previous : 0);
}

void TfmtcProfileSettingDlms::Add() {
  QTreeWidgetItem* it = frTreeList->currentItem();
  // Testing btAdd also makes a double-click follow the same write rule as the button.
  if (!it || cbAttr->currentIndex() < 0 || !btAdd->isEnabled()) return;
  TCaptureObj c;
  c.ClassId = it->data(0, Qt::UserRole + 1).toInt();
  c.Ln = it->data(0, Qt::UserRole).toString();
  c.Attr = cbAttr->currentData().toInt();
  // When AddCapture refuses the entry, nothing is marked as touched.
  if (!AddCapture(FObjectList, c)) return;
  FTouched.insert(frTreeProfile);
  ShowCaptures();
  RequestUpdateState();
}

void TfmtcProfileSettingDlms::ShowCaptures() {
  frTreeProfile->clear();
  const QString unknown = ElementText(xml::Child(FxProfile, QStringLiteral("Unknown")));
  for (const TCaptureObj& c : FObjectList) {
    auto* it = new QTreeWidgetItem(frTreeProfile);
    // An entry that does not decode shows only the Unknown text, or "?", without an attribute
    // number.
    if (!c.Decoded()) {
      it->setText(0, unknown.isEmpty() ? QStringLiteral("?") : unknown);
      continue;
    }
    QString name;
    for (int i = 0; i < frTreeList->topLevelItemCount(); ++i)
      if (frTreeList->topLevelItem(i)->data(0, Qt::UserRole).toString() == c.Ln) name = frTreeList->topLevelItem(i)->text(0);
    if (name.isEmpty()) name = (unknown.isEmpty() ? QStringLiteral("Unknown") : unknown) + QLatin1Char(' ') + c.Ln;
    it->setText(0, name + QStringLiteral(" (%1)").arg(c.Attr));
  }
}

QString TfmtcProfileSettingDlms::Check() {
  QString first;
  // Every checked field is marked or cleared, but only the first refusal becomes the returned
  // message.
  auto note = [&](QLineEdit* e, const QDomElement& item, bool ok, const QString& reason) {
    MarkRefused(e, ok ? QString() : reason);
    if (!ok && first.isEmpty()) first = ItemCaption(item) + QLatin1Char(' ') + reason;
  };
  QString reason;
  // Only touched fields are checked, so values the user left alone are never refused.
  if (FTouched.contains(edPeriodSec) && !FxPeriod.isNull()) note(edPeriodSec, FxPeriod, Uint32Of(edPeriodSec->text(), &reason).has_value(), reason);
  if (FTouched.contains(edDepth) && !FxDepth.isNull()) note(edDepth, FxDepth, Uint32Of(edDepth->text(), &reason).has_value(), reason);
  if (FTouched.contains(edLockoutTime) && !FxLockoutTime.isNull())
    note(edLockoutTime, FxLockoutTime, LockoutValid(edLockoutTime->text()), QStringLiteral("1800..4294967295"));
  return first;
}

void TfmtcProfileSettingDlms::UpdateState() {
  TfmtConfig::UpdateState();
  // The commands need the meter's objects: without them they are hidden.
  const std::optional<TItemMethod> reset = ItemMethodOf(FxReset);
  btReset->setVisible(reset && MeterHasObject(Host, reset->ClassId, reset->Ln));
  btReset->setEnabled(FEditable && btReset->isVisible());
  btEndOfBilling->setVisible(!FxEndOfBilling.isNull() && MeterHasObject(Host, 9, QStringLiteral("0.0.10.0.1.255")));
  btEndOfBilling->setEnabled(FEditable && btEndOfBilling->isVisible());
  // During Rebuild the method stops after the button states.
  if (FState) return;
  if (FTouched.contains(edPeriodSec)) {
    QList<quint32> values;
    for (int i = 0; i < cbPeriod->count(); ++i) values << cbPeriod->itemData(i).toUInt();
    const std::optional<quint32> v = Uint32Of(edPeriodSec->text(), nullptr);
    cbPeriod->setCurrentIndex(v ? PeriodChoice(values, *v) : -1);
  }
  if (FTouched.contains(edDepth) && tbDepth->isVisible() && !tbDepth->isSliderDown()) {
    const std::optional<quint32> v = Uint32Of(edDepth->text(), nullptr);
    const QSignalBlocker block(tbDepth);
    // Signals are blocked so the slider handler does not run. A depth above the maximum shows at
    // the maximum, and text that is not a number moves the slider to 1.
    tbDepth->setValue(v ? int(std::min<quint32>(*v, quint32(tbDepth->maximum()))) : 1);
  }
  const QString refused = Check();
  ShowRefusal(refused);
  // A refusal disables apply after the base class may have enabled it.
  if (!refused.isEmpty()) acApply->setEnabled(false);
}

// Check has already accepted the touched period and depth texts as numbers, so the Uint32Of
// results for them below hold values.
bool TfmtcProfileSettingDlms::Collect() {
  if (const QString r = Check(); !r.isEmpty()) {
    ShowRefusal(r);
    return false;
  }
  // The capture list only after the user changed it: an untouched page never rewrites it.
  if (FTouched.contains(frTreeProfile) && FCapturesDecoded) SetNewValue(FxProfile, CaptureObjectsText(FObjectList));
  if (FTouched.contains(edPeriodSec) && !FxPeriod.isNull())
    SetNewValue(FxPeriod, QString::number(*Uint32Of(edPeriodSec->text(), nullptr)));
  if (FTouched.contains(edDepth) && !FxDepth.isNull()) SetNewValue(FxDepth, QString::number(*Uint32Of(edDepth->text(), nullptr)));
  if (FTouched.contains(edLockoutTime) && !FxLockoutTime.isNull())
    SetNewValue(FxLockoutTime, QString::number(*Uint32Of(edLockoutTime->text(), nullptr)));
  // The schedule is written only after EditSchedule changed it and only when it decoded.
  if (FTouched.contains(edPeriodWildCard) && FScheduleDecoded) {
    SetNewValue(xml::Child(FxEndOfBilling, QStringLiteral("A4")), ExecutionTimesText(FArrayOfExecutionTime));
    const QDomElement type = xml::Child(FxEndOfBilling, QStringLiteral("A3"));
    // A3 is set to "1" only when it exists and holds something else.
    if (!type.isNull() && Value(type) != QLatin1String("1")) SetNewValue(type, QStringLiteral("1"));
  }
  return true;
}

void TfmtcProfileSettingDlms::ConfirmAndApply() {
  const QString question = GetResourceString(
      QStringLiteral("ApplyConfigProfileVB"), QStringLiteral("Confirmation"),
      QStringLiteral("Attention ! The profile settings have been changed. The profile data in the meter will be lost."));
  // When the user declines the prompt, nothing is applied.
  if (!TfmxtMeterConfig_v3::ShowPrompt(this, question, true)) return;
  Apply();
}

void TfmtcProfileSettingDlms::EditSchedule() {
  if (!FScheduleDecoded) return;
  // FScheduleDecoded guarantees the list is not empty, so front() is valid.
  TScheduleTime& first = FArrayOfExecutionTime.front();
  TClockRec date = first.Date;
  // Sizes 5 and 4 make the editor show the date and time groups separately and return the time
  // through the time argument.
  date.Size = 5;
  std::optional<TClockRec> time = first.Time;
  // The optional is built from first.Time, so it always holds a value here.
  time->Size = 4;
  if (!TfmWilcard::Ask(this, date, &time)) return;
  first.Date = date;
  first.Time = *time;
  edPeriodWildCard->setText(ExecutionTimeText(first));
  FTouched.insert(edPeriodWildCard);
  RequestUpdateState();
}

void TfmtcProfileSettingDlms::Reset() {
  const QString question = GetResourceString(QStringLiteral("ConfirmResetProfile"), QStringLiteral("Confirmation"),
                                             QStringLiteral("Reset the profile? The profile data in the meter will be lost."));
  if (!TfmxtMeterConfig_v3::ShowPrompt(this, question, true)) return;
  QString reason;
  // The reset sends an empty parameter; on failure the reason is both shown and kept in
  // FLastMessage.
  if (!InvokeMethodItem(Host, FxReset, {}, &reason)) {
    FLastMessage = reason;
    ShowRefusal(reason);
    return;
  }
  // On success any earlier refusal text is cleared before the information prompt.
  ShowRefusal({});
  FLastMessage = GetResourceString(QStringLiteral("ResetProfile"), QStringLiteral("mttInformation"),
                                   QStringLiteral("Command to reset the profile has been sent"));
  TfmxtMeterConfig_v3::ShowPrompt(this, FLastMessage, false);
}

void TfmtcProfileSettingDlms::EndOfBilling() {
  QString reason;
  // Script 1 of the end-of-billing script table.
  if (!InvokeObjectMethod(Host, TItemMethod{9, QStringLiteral("0.0.10.0.1.255"), 1}, ElementText(FxEndOfBilling),
                          QStringLiteral("120001"), &reason)) {
    FLastMessage = reason;
    ShowRefusal(reason);
    return;
  }
  ShowRefusal({});
  FLastMessage = GetResourceString(QStringLiteral("BillingProfile"), QStringLiteral("mttInformation"),
                                   QStringLiteral("Command to end of billing period has been sent"));
  TfmxtMeterConfig_v3::ShowPrompt(this, FLastMessage, false);
}

} // namespace qorv
