/*
 * Shows a meter's tariff calendar for editing and writes back only the parts the user changed. The
 * calendar has seasons, week profiles, day profiles and special days, read from hex attributes of
 * the page's XML element. Rebuild decodes it into FCal and fills three grids and a day-profile
 * timeline. Each edit rebuilds the matching FCal array, sets its dirty flag and asks for
 * UpdateState, which checks the calendar and enables Apply, copying from the active model and
 * activation. Collect writes each dirty part as "NewVal". The FState counter is raised around
 * every programmatic fill, so that signals fired while filling are not taken as user edits.
 */
#include "gui/config/SeasonsPage.h"

#include "gui/session/DlmsManager.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSplitter>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "cosem/Clock.h"
#include "description/Flags.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"

namespace qorv {

namespace {

// Attribute names: Val is the stored value and NewVal a pending one, which Current prefers and
// Collect writes; kPage is the section under which the grid header texts are looked up.
const QString kVal = QStringLiteral("Val");
const QString kNewVal = QStringLiteral("NewVal");
const QString kPage = QStringLiteral("TfmtConfigSeasonsVB");

// Sets the object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// Looks up a header text for a component of this page, passing def as the default text.
QString Text(const char* component, const char* def) {
  return WindowText(kPage, QString::fromLatin1(component), QString::fromUtf8(def));
}

constexpr int kLabelWidth = 28;  // the day-profile number left of its row
// Height in pixels of one day-profile row; used by the size hints and by RowRect.
constexpr int kRowHeight = 22;

// Zero-pads to two digits, e.g. 7 gives "07".
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// "DD.MM.YYYY" with "*" for a part not specified.
QString DateText(const TClockRec& r) {
  // 0xFF for day or month and 0xFFFF for year mean unspecified; e.g. day 5, month 3, year 0xFFFF
  // gives "05.03.*".
  const QString d = r.DayOfMonth == 0xFF ? QStringLiteral("*") : Two(r.DayOfMonth);
  const QString m = r.Month == 0xFF ? QStringLiteral("*") : Two(r.Month);
  const QString y = r.Year == 0xFFFF ? QStringLiteral("*") : QString::number(r.Year);
  return d + '.' + m + '.' + y;
}

// Takes "DD.MM.YYYY" (the year may be "*" or left out) into the date fields of `r`; false when the text is
// not such a date.
bool ParseDate(const QString& text, TClockRec& r) {
  // One- or two-digit day and month, then optionally a four-digit year or "*", with whitespace
  // allowed around it; e.g. "1.4" gives day 1, month 4 and no year.
  static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d{4}|\\*))?\\s*$"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return false;
  const int day = m.captured(1).toInt(), month = m.captured(2).toInt();
  const QString year = m.captured(3);
  // Without a year only these bounds are checked, so "31.02" passes; QDate checks a real date only
  // when a year is given.
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  r.DayOfMonth = uint8_t(day);
  r.Month = uint8_t(month);
  // A missing year or "*" is stored as 0xFFFF, the unspecified year.
  r.Year = year.isEmpty() || year == QLatin1String("*") ? 0xFFFF : uint16_t(year.toInt());
  // r's day, month and year are already overwritten when this returns false; e.g. "29.02.2023"
  // fails here.
  if (r.Year != 0xFFFF && !QDate(r.Year, month, day).isValid()) return false;
  // The weekday is always left unspecified.
  r.DayOfWeek = 0xFF;
  return true;
}

// A cell loses ItemIsEditable only when editable is false; every caller in this page passes true.
QTableWidgetItem* Cell(const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// Paints every cell of the row light red when bad, otherwise restores the default brush; missing
// items are skipped.
void MarkRow(QTableWidget* grid, int row, bool bad) {
  for (int c = 0; c < grid->columnCount(); ++c)
    if (QTableWidgetItem* item = grid->item(row, c)) item->setBackground(bad ? QColor(0xFF, 0xB3, 0xB3) : QBrush());
}

// A grid without a row header that selects one whole row at a time.
QTableWidget* MakeGrid(const QString& name, int columns, QWidget* parent) {
  auto* g = Named(new QTableWidget(0, columns, parent), name);
  g->verticalHeader()->hide();
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  // Columns as wide as their titles and values, so a date column shows its whole title.
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The last column takes up the remaining width.
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

// Function-local static that holds the hook set by SetZoneAsk; while it is empty, TimeForm shows
// the real dialog.
TfmtConfigSeasonsVB::TZoneAsk& ZoneAsk() {
  static TfmtConfigSeasonsVB::TZoneAsk ask;
  return ask;
}

} // namespace

// The timeline -----------------------------------------------------------------------------------------------

TjDaysView::TjDaysView(TjDays& days, QWidget* parent) : QWidget(parent), FDays(days) {
  setObjectName(QStringLiteral("jDays"));
  // StrongFocus lets the view take focus both by click and by Tab.
  setFocusPolicy(Qt::StrongFocus);
}

// Tall enough for at least four rows plus 20 px for the hour marks; e.g. 6 day profiles give
// 22*6+20 = 152 px.
QSize TjDaysView::sizeHint() const { return {640, kRowHeight * std::max(FDays.DaysCount(), 4) + 20}; }
QSize TjDaysView::minimumSizeHint() const { return {320, kRowHeight * 2}; }

QRect TjDaysView::RowRect(int day) const {
  // Row d starts 18 px down, below the hour marks drawn in 0..16, right of the label column, with
  // a 4 px right margin and a 2 px gap between rows; e.g. row 2 starts at y = 18+44 = 62.
  return QRect(kLabelWidth, 18 + day * kRowHeight, width() - kLabelWidth - 4, kRowHeight - 2);
}

void TjDaysView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A disabled view is filled with the window colour instead of the base colour.
  p.fillRect(rect(), isEnabled() ? palette().base() : palette().window());
  const int w = width() - kLabelWidth - 4;
  // Hour marks over the rows.
  p.setPen(palette().color(QPalette::Text));
  QFont small = font();
  small.setPointSizeF(font().pointSizeF() * 0.8);
  p.setFont(small);
  // Thirteen marks, one every two hours from 0 to 24; x = kLabelWidth + w*h/24, e.g. w=600 and
  // h=12 give 28+300 = 328.
  for (int h = 0; h <= 24; h += 2) {
    const int x = kLabelWidth + w * h / 24;
    p.drawLine(x, 12, x, 16);
    p.drawText(QRect(x - 12, 0, 24, 12), Qt::AlignCenter, QString::number(h));
  }
  p.setFont(font());
  for (int d = 0; d < FDays.DaysCount(); ++d) {
    const QRect row = RowRect(d);
    const TjDay& day = FDays.GetDays(d);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(0, row.top(), kLabelWidth - 4, row.height()), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(d + 1));
    for (int t = 0; t < day.TimeCount(); ++t) {
      const TjTime& time = day.Times(t);
      // Pos and EndPos are minutes scaled by row width over kMinutesPerDay, so an interval
      // starting a quarter of the way through the day starts a quarter of the way along the row.
      const int x0 = row.left() + row.width() * time.Pos() / kMinutesPerDay;
      const int x1 = row.left() + row.width() * time.EndPos() / kMinutesPerDay;
      // At least 1 px wide, so a very short interval stays visible.
      const QRect r(x0, row.top(), std::max(x1 - x0, 1), row.height());
      p.fillRect(r, QColor::fromRgb(time.Color));
      // Only the interval matching FDays' selected day and time gets the 2 px black frame.
      const bool selected = d == FDays.SelectedDay && t == FDays.SelectedTime;
      p.setPen(selected ? QPen(Qt::black, 2) : QPen(QColor(0x60, 0x60, 0x60)));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      QString text = time.Text;
      // The relay mark is shown as " +" or " −" after the tariff text.
      if (time.ItemIndex == rmRelayOn) text += QStringLiteral(" +");
      else if (time.ItemIndex == rmRelayOff) text += QStringLiteral(" −");
      p.setPen(Qt::black);
      // Text is drawn only in intervals wider than 10 px.
      if (r.width() > 10) p.drawText(r, Qt::AlignCenter, text + time.TextSufix);
    }
  }
}

// Finds the row under the point, turns its x into a minute and returns the interval whose [Pos,
// EndPos) holds it; on false, day and time are left untouched.
bool TjDaysView::HitTest(const QPoint& pt, int& day, int& time) const {
  for (int d = 0; d < FDays.DaysCount(); ++d) {
    const QRect row = RowRect(d);
    if (pt.y() < row.top() || pt.y() > row.bottom() || pt.x() < row.left() || pt.x() > row.right()) continue;
    // max(…, 1) avoids a division by zero when the view is too narrow for a row.
    const int minute = (pt.x() - row.left()) * kMinutesPerDay / std::max(row.width(), 1);
    const TjDay& dd = FDays.GetDays(d);
    for (int t = 0; t < dd.TimeCount(); ++t)
      if (minute >= dd.Times(t).Pos() && minute < dd.Times(t).EndPos()) {
        day = d;
        time = t;
        return true;
      }
  }
  return false;
}

void TjDaysView::Select(int day, int time) {
  // Out-of-range indices are ignored, so callers may pass unchecked values; e.g. the week grid
  // passes time 0 even for a day without intervals.
  if (day < 0 || day >= FDays.DaysCount() || time < 0 || time >= FDays.GetDays(day).TimeCount()) return;
  FDays.SelectedDay = day;
  FDays.SelectedTime = time;
  update();
  emit SelectionChanged();
}

void TjDaysView::mousePressEvent(QMouseEvent* e) {
  int d = -1, t = -1;
  // A press selects the interval under it and still goes on to the base class.
  if (HitTest(e->position().toPoint(), d, t)) Select(d, t);
  QWidget::mousePressEvent(e);
}

void TjDaysView::mouseDoubleClickEvent(QMouseEvent* e) {
  int d = -1, t = -1;
  if (HitTest(e->position().toPoint(), d, t)) {
    Select(d, t);
    // The page connects this to IncreaseTariff, so a double-click raises the tariff of the
    // interval it selects.
    emit DoubleClicked();
  }
}

// The zone dialog -----------------------------------------------------------------------------------------

TfmpTarifsTime::TfmpTarifsTime(int tariffCount, int current, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmpTarifsTime"));
  setWindowTitle(WindowText(QStringLiteral("TfmpTarifsTime"), QStringLiteral("TfmpTarifsTime"),
                            QStringLiteral("Zone setting")));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = Named(new QLabel(WindowText(QStringLiteral("TfmpTarifsTime"), QStringLiteral("laTariff"),
                                            QStringLiteral("Tariff")),
                                 this),
                      QStringLiteral("laTariff"));
  cbTariff = Named(new QComboBox(this), QStringLiteral("cbTariff"));
  // Entries 1..tariffCount, each carrying its number as item data, which Tariff returns.
  for (int t = 1; t <= tariffCount; ++t) cbTariff->addItem(QString::number(t), t);
  // Turns the 1-based current tariff into a valid index; e.g. with 4 tariffs, 0 gives index 0 and
  // 9 gives index 3; with no tariffs, index 0.
  cbTariff->setCurrentIndex(std::clamp(current - 1, 0, std::max(tariffCount - 1, 0)));
  label->setBuddy(cbTariff);
  row->addWidget(label);
  row->addWidget(cbTariff, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// With an empty list currentData is invalid and this gives 0, which TimeForm ignores.
int TfmpTarifsTime::Tariff() const { return cbTariff->currentData().toInt(); }

// The page ---------------------------------------------------------------------------------------------------

void TfmtConfigSeasonsVB::SetZoneAsk(TZoneAsk ask) { ZoneAsk() = std::move(ask); }

// Builds the tool bar actions, the count spin boxes, the name and activation editors, the three
// grids and the timeline; signals are connected only after AfterLoadResource has set the grid
// headers.
TfmtConfigSeasonsVB::TfmtConfigSeasonsVB(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtConfigSeasonsVB"));
  setWindowTitle(QStringLiteral("Tariff model"));
  QVBoxLayout* layout = PageLayout();

  auto action = [this](const char* name, const char* text) {
    auto* a = new QAction(QString::fromUtf8(text), this);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  acCopyFromPrimary = action("acCopyFromPrimary", "Download from active network");
  acActivation = action("acActivation", "Activate the future tariff model");
  acTimeForm = action("acTimeForm", "Zone setting");
  miIncTar = action("miIncTar", "Increment tariff");
  miDecTar = action("miDecTar", "Decrement tariff");
  acWithoutRelay = action("acWithoutRelay", "Без управления реле");
  acRelayOn = action("acRelayOn", "Включить реле");
  acRelayOff = action("acRelayOff", "Отключить реле");
  // The group makes the three relay actions exclusive, so only one is checked at a time.
  auto* relay = new QActionGroup(this);
  for (QAction* a : {acWithoutRelay, acRelayOn, acRelayOff}) {
    a->setCheckable(true);
    relay->addAction(a);
  }
  FBar->addSeparator();
  FBar->addAction(acCopyFromPrimary);
  FBar->addAction(acActivation);

  // Counts and the calendar's name and activation.
  auto* head = new QGridLayout;
  // valueChanged passes the box itself to CountChanged, which tells by the pointer which count
  // changed.
  auto spin = [this](const char* name, const TCountLimit& l) {
    auto* s = Named(new QSpinBox(this), QString::fromLatin1(name));
    // The range refuses a count outside the limits as it is typed.
    s->setRange(l.Min, l.Max);
    connect(s, &QSpinBox::valueChanged, this, [this, s] { CountChanged(s); });
    return s;
  };
  edTariffs = spin("edTariffs", kTariffCount);
  edSeasons = spin("edSeasons", kSeasonCount);
  edWeeks = spin("edWeeks", kWeekCount);
  edDays = spin("edDays", kDayCount);
  edSpecialDays = spin("edSpecialDays", kSpecialDayCount);
  const std::pair<const char*, const char*> labels[] = {{"laTariffs", "Tariffs amount"},
                                                        {"laSeasons", "Seasons amount"},
                                                        {"laWeeks", "Week profiles amount"},
                                                        {"laDays", "Day profiles amount"},
                                                        {"laSpecialDays", "Special days count"}};
  QSpinBox* spins[] = {edTariffs, edSeasons, edWeeks, edDays, edSpecialDays};
  // Five label/spin pairs: indices 0..2 go to row 0 and 3..4 to row 1, the label in column (i%3)*2
  // and the spin box beside it; e.g. i=4 lands in row 1, columns 2 and 3.
  for (int i = 0; i < 5; ++i) {
    auto* l = Named(new QLabel(QString::fromUtf8(labels[i].second), this), QString::fromLatin1(labels[i].first));
    l->setBuddy(spins[i]);
    head->addWidget(l, i < 3 ? 0 : 1, (i % 3) * 2);
    head->addWidget(spins[i], i < 3 ? 0 : 1, (i % 3) * 2 + 1);
  }
  auto* laName = Named(new QLabel(QStringLiteral("Calendar name"), this), QStringLiteral("laCalendarName"));
  edCalendarName = Named(new QLineEdit(this), QStringLiteral("edCalendarName"));
  laName->setBuddy(edCalendarName);
  head->addWidget(laName, 2, 0);
  head->addWidget(edCalendarName, 2, 1, 1, 2);
  laActivate = Named(new QLabel(QStringLiteral("Activate passive calendar"), this), QStringLiteral("laActivate"));
  edActivate = Named(new QDateTimeEdit(this), QStringLiteral("edActivate"));
  edActivate->setCalendarPopup(true);  // the date picker
  edActivate->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  // At this minimum the editor shows the special text "*"; Rebuild sets the minimum when no
  // activation time is stored.
  edActivate->setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
  edActivate->setSpecialValueText(QStringLiteral("*"));
  laActivate->setBuddy(edActivate);
  head->addWidget(laActivate, 2, 3);
  head->addWidget(edActivate, 2, 4, 1, 2);
  layout->addLayout(head);

  // Seasons and week profiles side by side, the day profiles below, the holidays at the right.
  auto* split = Named(new QSplitter(Qt::Vertical, this), QStringLiteral("spProfiles"));
  auto* top = Named(new QSplitter(Qt::Horizontal, split), QStringLiteral("spTop"));
  auto* gbSeasons = Named(new QGroupBox(QStringLiteral("Seasons profiles"), top), QStringLiteral("gbSeasons"));
  dgSeasons = MakeGrid(QStringLiteral("dgSeasons"), 3, gbSeasons);
  (new QVBoxLayout(gbSeasons))->addWidget(dgSeasons);
  auto* gbWeeks = Named(new QGroupBox(QStringLiteral("Week profiles"), top), QStringLiteral("gbWeekProfiles"));
  dgWeekProfile = MakeGrid(QStringLiteral("dgWeekProfile"), 9, gbWeeks);
  (new QVBoxLayout(gbWeeks))->addWidget(dgWeekProfile);
  auto* gbHolidays = Named(new QGroupBox(QStringLiteral("Holidays"), top), QStringLiteral("gbHolidays"));
  dgHolidays = MakeGrid(QStringLiteral("dgHolidays"), 3, gbHolidays);
  (new QVBoxLayout(gbHolidays))->addWidget(dgHolidays);
  auto* gbDays = Named(new QGroupBox(QStringLiteral("Day profiles"), split), QStringLiteral("gbDayProfiles"));
  // The view draws FDays by reference, so changes to FDays show after an update().
  jDays = new TjDaysView(FDays, gbDays);
  // ActionsContextMenu makes the actions added below the view's right-click menu.
  jDays->setContextMenuPolicy(Qt::ActionsContextMenu);
  jDays->addActions({acTimeForm, miIncTar, miDecTar});
  auto* sep = new QAction(this);
  sep->setSeparator(true);
  jDays->addAction(sep);
  jDays->addActions({acWithoutRelay, acRelayOn, acRelayOff});
  (new QVBoxLayout(gbDays))->addWidget(jDays);
  layout->addWidget(split, 1);

  // The page's reason line is the one every page has, under its tool bar.
  laError = FError;
  // Called here once, so the grids have their headers before any data is filled in.
  AfterLoadResource();

  // Every change FDays reports goes through TimelineChanged; the destructor clears this hook.
  FDays.OnChange = [this] { TimelineChanged(); };
  connect(dgSeasons, &QTableWidget::itemChanged, this, [this] { SeasonsPosted(); });
  connect(dgWeekProfile, &QTableWidget::itemChanged, this, [this] { WeeksPosted(); });
  connect(dgHolidays, &QTableWidget::itemChanged, this, [this] { HolidaysPosted(); });
  connect(dgSeasons, &QTableWidget::currentCellChanged, this, [this](int row) {
    // The week grid follows the season's week profile.
    if (FState > 0 || row < 0 || !dgSeasons->item(row, 2)) return;
    const QString week = dgSeasons->item(row, 2)->text();
    for (int r = 0; r < dgWeekProfile->rowCount(); ++r)
      if (dgWeekProfile->item(r, 0) && dgWeekProfile->item(r, 0)->text() == week) dgWeekProfile->selectRow(r);
  });
  connect(dgWeekProfile, &QTableWidget::cellClicked, this, [this](int row, int column) {
    // A day cell selects its day profile in the timeline.
    if (column < 1 || column > 7 || !dgWeekProfile->item(row, column)) return;
    // A cell holds a 1-based day-profile id; e.g. "3" selects day index 2, and an id outside the
    // profiles is ignored.
    const int day = dgWeekProfile->item(row, column)->text().toInt() - 1;
    if (day >= 0 && day < FDays.DaysCount()) jDays->Select(day, 0);
  });
  connect(edCalendarName, &QLineEdit::textEdited, this, [this] {
    FNameDirty = true;
    RequestUpdateState();
  });
  connect(edActivate, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
    // Ignored during Rebuild, so setting the stored time there is not taken as an edit.
    if (FState > 0) return;
    FActivateClock = TClock::CreateDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                            t.time().minute(), t.time().second(), 0xFF);
    FActivateDirty = true;
    RequestUpdateState();
  });
  connect(jDays, &TjDaysView::SelectionChanged, this, [this] { ShowSelectedMark(); });
  // A double-click raises the selected interval's tariff, passing the current tariff count.
  connect(jDays, &TjDaysView::DoubleClicked, this, [this] { FDays.IncreaseTariff(edTariffs->value()); });
  connect(miIncTar, &QAction::triggered, this, [this] { FDays.IncreaseTariff(edTariffs->value()); });
  connect(miDecTar, &QAction::triggered, this, [this] { FDays.DecreaseTariff(edTariffs->value()); });
  connect(acWithoutRelay, &QAction::triggered, this, [this] { FDays.SetRelayMark(rmNone); });
  connect(acRelayOn, &QAction::triggered, this, [this] { FDays.SetRelayMark(rmRelayOn); });
  connect(acRelayOff, &QAction::triggered, this, [this] { FDays.SetRelayMark(rmRelayOff); });
  connect(acTimeForm, &QAction::triggered, this, [this] { TimeForm(); });
  connect(acCopyFromPrimary, &QAction::triggered, this, [this] { CopyFromPrimary(); });
  connect(acActivation, &QAction::triggered, this, [this] {
    // Activation is left to the host, with this page's result element and the active model "A".
    if (Host) Host->ActivateCalendar(FxResult, FxPrimary);
  });
}

// Clears the hook so that nothing FDays does while the page is being torn down calls
// TimelineChanged.
TfmtConfigSeasonsVB::~TfmtConfigSeasonsVB() { FDays.OnChange = nullptr; }

// Returns the base class's actions unchanged.
QList<QAction*> TfmtConfigSeasonsVB::ToolActions() const { return TfmtConfig::ToolActions(); }

void TfmtConfigSeasonsVB::AfterLoadResource() {
  // Header titles come from Text, with the English text as default.
  auto headers = [](QTableWidget* g, std::initializer_list<std::pair<const char*, const char*>> cols) {
    QStringList texts;
    for (const auto& c : cols) texts << Text(c.first, c.second);
    g->setHorizontalHeaderLabels(texts);
  };
  headers(dgSeasons, {{"colSeasonNo", "No"}, {"colSeasonStart", "Start date (DD.MM.YYYY)"}, {"colSeasonWeek", "Week ID"}});
  headers(dgWeekProfile, {{"colWeekNo", "Profile No."},
                          {"colMo", "Mo."},
                          {"colTu", "Tu."},
                          {"colWe", "We."},
                          {"colTh", "Th."},
                          {"colFr", "Fr."},
                          {"colSa", "Sa."},
                          {"colSu", "Su."},
                          {"colHo", "Ho."}});
  headers(dgHolidays, {{"colHolidayNo", "No"}, {"colHolidayDate", "Date (DD.MM.YYYY)"}, {"colHolidayDay", "Day No."}});
}

QDomElement TfmtConfigSeasonsVB::Item(const char* name) const {
  // Child of FxLocale with this tag, or a null element; Current of a null element gives an empty
  // string.
  return FxLocale.isNull() ? QDomElement() : FxLocale.firstChildElement(QString::fromLatin1(name));
}

QString TfmtConfigSeasonsVB::Current(const QDomElement& e) {
  // A pending NewVal wins over Val, so a value collected but not yet written is what the page
  // shows.
  return e.hasAttribute(kNewVal) ? e.attribute(kNewVal) : e.attribute(kVal);
}

bool TfmtConfigSeasonsVB::Writable(const QDomElement& e) {
  // Writable means not null, not marked read-only and bit 2 set in access; a missing access counts
  // as "3"; e.g. access="1" gives 1&2 = 0, read-only.
  return !e.isNull() && !HasAttr(e, xaReadOnly) && (xml::Attr(e, QStringLiteral("access")).value_or("3").toInt() & 2);
}

QString TfmtConfigSeasonsVB::ClockText(const std::shared_ptr<TClock>& c) const {
  // No clock gives an empty cell.
  return c ? DateText(c->Clock()) : QString();
}

void TfmtConfigSeasonsVB::RefreshResults(QDomElement xNode, QDomElement xPublic) {
  // The current model is the sibling "A"; when that is this page's own element, nothing here is edited.
  FxPrimary = QDomElement();
  // The loop runs on after a match, so the last sibling named "A" becomes FxPrimary.
  for (QDomElement s = xNode.parentNode().firstChildElement(); !s.isNull(); s = s.nextSiblingElement())
    if (s.tagName() == QLatin1String("A")) FxPrimary = s;
  FCurrent = !FxPrimary.isNull() && FxPrimary == xNode;
  TfmtConfig::RefreshResults(xNode, xPublic);
}

void TfmtConfigSeasonsVB::Rebuild() {
  // FState stays raised for the whole fill, so signals from the spin boxes, grids and editors are
  // ignored; the dirty flags are cleared because everything shown now matches what is stored.
  ++FState;
  FNameDirty = FSeasonsDirty = FWeeksDirty = FDaysDirty = FSpecialDirty = FActivateDirty = false;
  FGridError.clear();
  laError->hide();
  const bool edit = FEditable && !FCurrent;
  try {
    FCal = TTariffCalendar::FromHex(Current(Item("Seasons")), Current(Item("WeekTable")), Current(Item("DayTable")),
                                    Current(Item("SpecialDays")));
  } catch (const std::exception& e) {
    // When decoding fails, the page shows an empty calendar, and the exception text becomes the
    // grid error that Validate shows and that keeps Apply off.
    FCal = TTariffCalendar{};
    FGridError = QString::fromStdString(e.what());
  }
  // The name is stored as the hex of its Latin-1 bytes; e.g. "4142" shows as "AB".
  edCalendarName->setText(QString::fromLatin1(QByteArray::fromHex(Current(Item("CalendarName")).toLatin1())));
  const QDomElement activate = Item("Activate");
  FActivateClock.reset();
  // An activation time that cannot be parsed is dropped, and the editor then shows its minimum,
  // "*".
  if (!activate.isNull() && !Current(activate).isEmpty()) try {
      FActivateClock = std::make_shared<TClock>(Current(activate));
    } catch (...) {
    }
  const QDateTime at = FActivateClock ? FActivateClock->DateTime() : QDateTime();
  edActivate->setDateTime(at.isValid() ? at : edActivate->minimumDateTime());
  laActivate->setVisible(!activate.isNull());
  edActivate->setVisible(!activate.isNull());
  // Copying needs an activation element and an active model "A", and this page must not be "A"
  // itself.
  acCopyFromPrimary->setVisible(!activate.isNull() && !FxPrimary.isNull() && !FCurrent);
  acActivation->setVisible(!activate.isNull() && !FCurrent);

  // The tariff count is not read from the calendar; each rebuild sets it back to its default.
  edTariffs->setValue(kTariffCount.Default);
  edSeasons->setValue(FCal.Seasons.Count());
  edWeeks->setValue(FCal.Weeks.Count());
  edDays->setValue(FCal.Days.Count());
  edSpecialDays->setValue(FCal.SpecialDays.Count());
  FillSeasons();
  FillWeeks();
  FillHolidays();
  FillTimeline();
  // Every editor is disabled when the page is read-only or shows the active model.
  for (QWidget* w : std::initializer_list<QWidget*>{edTariffs, edSeasons, edWeeks, edDays, edSpecialDays,
                                                     edCalendarName, edActivate, dgSeasons, dgWeekProfile,
                                                     dgHolidays, jDays})
    w->setEnabled(edit);
  FDays.ReadOnly = !edit;
  --FState;
  // Runs after FState is back to its level on entry, so the rows get marked.
  Validate();
}

void TfmtConfigSeasonsVB::FillSeasons() {
  ++FState;
  // The blocker keeps itemChanged from firing, and FState covers the currentCellChanged handler as
  // well.
  const QSignalBlocker block(dgSeasons);
  dgSeasons->setRowCount(FCal.Seasons.Count());
  for (int i = 0; i < FCal.Seasons.Count(); ++i) {
    const auto s = FCal.Seasons.Get(i);
    dgSeasons->setItem(i, 0, Cell(s->Name, true));
    dgSeasons->setItem(i, 1, Cell(ClockText(s->Start), true));
    dgSeasons->setItem(i, 2, Cell(s->WeekName, true));
  }
  --FState;
}

void TfmtConfigSeasonsVB::FillWeeks() {
  ++FState;
  const QSignalBlocker block(dgWeekProfile);
  dgWeekProfile->setRowCount(FCal.Weeks.Count());
  for (int i = 0; i < FCal.Weeks.Count(); ++i) {
    const auto w = FCal.Weeks.Get(i);
    dgWeekProfile->setItem(i, 0, Cell(w->Name, true));
    // Columns 1..7 hold the day-profile ids for Monday to Sunday.
    for (int d = 1; d <= 7; ++d) dgWeekProfile->setItem(i, d, Cell(QString::number(w->Day(d)), true));
    // Shown for holidays; the week profile has no place for it.
    dgWeekProfile->setItem(i, 8, Cell(QString(), true));
  }
  --FState;
}

void TfmtConfigSeasonsVB::FillHolidays() {
  ++FState;
  const QSignalBlocker block(dgHolidays);
  dgHolidays->setRowCount(FCal.SpecialDays.Count());
  for (int i = 0; i < FCal.SpecialDays.Count(); ++i) {
    const auto s = FCal.SpecialDays.Get(i);
    dgHolidays->setItem(i, 0, Cell(QString::number(s->Index), true));
    dgHolidays->setItem(i, 1, Cell(ClockText(s->Date), true));
    dgHolidays->setItem(i, 2, Cell(QString::number(s->DayId), true));
  }
  --FState;
}

void TfmtConfigSeasonsVB::FillTimeline() {
  ++FState;
  // Rebuilds FDays from FCal.Days with the day count and the tariff count; FState keeps the
  // OnChange call from marking the days dirty.
  LoadTimeline(FDays, FCal.Days, FCal.Days.Count(), edTariffs->value());
  jDays->updateGeometry();
  jDays->update();
  ShowSelectedMark();
  --FState;
}

void TfmtConfigSeasonsVB::SeasonsPosted() {
  // Rebuilds the whole season array from the grid; rows without a date drop out, so the array can
  // end up shorter than the grid.
  if (FState > 0) return;
  FGridError.clear();
  TDlmsArray<TSeason> seasons;
  for (int r = 0; r < dgSeasons->rowCount(); ++r) {
    const QString date = dgSeasons->item(r, 1) ? dgSeasons->item(r, 1)->text().trimmed() : QString();
    if (date.isEmpty()) continue;  // a row without a start date is no season
    auto s = seasons.Add();
    s->Name = dgSeasons->item(r, 0) ? dgSeasons->item(r, 0)->text().trimmed() : QString::number(r + 1);
    s->WeekName = dgSeasons->item(r, 2) ? dgSeasons->item(r, 2)->text().trimmed() : QString();
    const auto old = r < FCal.Seasons.Count() ? FCal.Seasons.Get(r)->Start : nullptr;
    // Starts from the old start clock of the season at the same row, so fields the grid does not
    // show are kept; a new row gets an unspecified year at 00:00:00.
    s->Start = old ? std::make_shared<TClock>(*old) : TClock::CreateDateTime(0xFFFF, 1, 1, 0, 0, 0, 0xFF);
    // Only the first bad date is reported, but every bad one keeps FGridError set and so keeps
    // Apply off.
    if (!ParseDate(date, s->Start->Clock()) && FGridError.isEmpty())
      FGridError = TCalendarProblem{QStringLiteral("BadDate"), {s->Name, date}}.Text();
  }
  FCal.Seasons = std::move(seasons);
  FSeasonsDirty = true;
  RequestUpdateState();
}

void TfmtConfigSeasonsVB::WeeksPosted() {
  // Every row becomes a week profile, even one with empty cells.
  if (FState > 0) return;
  TDlmsArray<TWeekProfile> weeks;
  for (int r = 0; r < dgWeekProfile->rowCount(); ++r) {
    auto w = weeks.Add();
    auto cell = [&](int c) { return dgWeekProfile->item(r, c) ? dgWeekProfile->item(r, c)->text().trimmed() : QString(); };
    w->Name = cell(0);
    int* days[] = {&w->Monday, &w->Tuesday, &w->Wednesday, &w->Thursday, &w->Friday, &w->Saturday, &w->Sunday};
    // A day id that is not a number is 0, which the checks refuse.
    for (int d = 0; d < 7; ++d) *days[d] = std::clamp(cell(d + 1).toInt(), 0, 255);
  }
  FCal.Weeks = std::move(weeks);
  FWeeksDirty = true;
  RequestUpdateState();
}

void TfmtConfigSeasonsVB::HolidaysPosted() {
  // Every row is kept; its index and day id are read as numbers, the day id clamped to 0..255.
  if (FState > 0) return;
  FGridError.clear();
  TDlmsArray<TSpecialDay> days;
  for (int r = 0; r < dgHolidays->rowCount(); ++r) {
    auto cell = [&](int c) { return dgHolidays->item(r, c) ? dgHolidays->item(r, c)->text().trimmed() : QString(); };
    auto s = days.Add();
    s->Index = cell(0).toInt();
    s->DayId = std::clamp(cell(2).toInt(), 0, 255);
    TClockRec rec;
    // Size 5 makes the record a date-only clock for ParseDate.
    rec.Size = 5;
    if (!ParseDate(cell(1), rec) && FGridError.isEmpty())
      FGridError = TCalendarProblem{QStringLiteral("BadDate"), {cell(0), cell(1)}}.Text();
    // The date is built from rec even when parsing failed; the grid error then keeps Apply off.
    s->Date = TClock::CreateDate(rec.Year, rec.Month, rec.DayOfMonth);
  }
  FCal.SpecialDays = std::move(days);
  FSpecialDirty = true;
  RequestUpdateState();
}

void TfmtConfigSeasonsVB::TimelineChanged() {
  // Writes the edited timeline back into FCal.Days and marks the day profiles changed.
  if (FState > 0) return;
  StoreTimeline(FDays, FCal.Days);
  FDaysDirty = true;
  jDays->update();
  ShowSelectedMark();
  RequestUpdateState();
}

// For a grid, the current cells are posted first so that typed edits survive the resize, then the
// array is resized and the grid refilled.
void TfmtConfigSeasonsVB::CountChanged(QSpinBox* box) {
  if (FState > 0) return;
  const int n = box->value();
  if (box == edSeasons) {
    SeasonsPosted();
    ResizeSeasons(FCal.Seasons, n);
    FillSeasons();
    FSeasonsDirty = true;
  } else if (box == edWeeks) {
    WeeksPosted();
    ResizeWeeks(FCal.Weeks, n);
    FillWeeks();
    FWeeksDirty = true;
  } else if (box == edDays) {
    // FState keeps the OnChange call from LoadTimeline out, so the result is stored once here.
    ++FState;
    LoadTimeline(FDays, FCal.Days, n, edTariffs->value());
    --FState;
    StoreTimeline(FDays, FCal.Days);
    FDaysDirty = true;
    jDays->updateGeometry();
    jDays->update();
  } else if (box == edSpecialDays) {
    HolidaysPosted();
    ResizeSpecialDays(FCal.SpecialDays, n);
    FillHolidays();
    FSpecialDirty = true;
  } else if (box == edTariffs) {
    FillTimeline();
  }
  RequestUpdateState();
}

void TfmtConfigSeasonsVB::Validate() {
  // Marking cells is no edit.
  const QSignalBlocker b1(dgSeasons), b2(dgWeekProfile), b3(dgHolidays);
  // CheckCalendar judges FCal against the current year and the timeline's maximum number of
  // intervals; the result is valid only when that passes and no grid error is pending.
  const TCalendarValidity v = CheckCalendar(FCal, QDate::currentDate().year(), FDays.MaxTimes);
  FValidation = v.Ok() && FGridError.isEmpty();
  for (int r = 0; r < dgSeasons->rowCount(); ++r)
    MarkRow(dgSeasons, r, r < int(v.SeasonValid.size()) && !v.SeasonValid[size_t(r)]);
  for (int r = 0; r < dgHolidays->rowCount(); ++r)
    MarkRow(dgHolidays, r, r < int(v.SpecialDayValid.size()) && !v.SpecialDayValid[size_t(r)]);
  for (int r = 0; r < dgWeekProfile->rowCount(); ++r)
    for (int d = 1; d <= 7; ++d)
      if (QTableWidgetItem* item = dgWeekProfile->item(r, d)) {
        const int id = item->text().toInt();
        // A week cell is red when its id is below kDayCount.Min or above the number of day
        // profiles; e.g. with 3 day profiles, id 4 is red.
        const bool bad = id < kDayCount.Min || id > FCal.Days.Count();
        item->setBackground(bad ? QColor(0xFF, 0xB3, 0xB3) : QBrush());
      }
  QStringList why;
  if (!FGridError.isEmpty()) why << FGridError;
  if (!v.Ok()) why << v.Text();
  // The reasons only matter where the calendar is edited.
  laError->setText(why.join('\n'));
  // The reason line shows only when there are reasons and the page can be edited.
  laError->setVisible(!why.isEmpty() && FEditable && !FCurrent);
}

void TfmtConfigSeasonsVB::UpdateState() {
  TfmtConfig::UpdateState();
  // During a fill the base class still updates, but nothing here is checked.
  if (FState > 0) return;
  Validate();
  const bool edit = FEditable && !FCurrent;
  // Apply stays on only if the base class enabled it, the page is editable and the calendar is
  // valid.
  acApply->setEnabled(acApply->isEnabled() && edit && FValidation);
  bool differs = false;
  // Copying is offered only when some writable element differs from the Val of its namesake in
  // "A".
  if (!FxPrimary.isNull() && !FCurrent)
    for (QDomElement c = FxPrimary.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
      const QDomElement own = FxLocale.firstChildElement(c.tagName());
      if (c.hasAttribute(kVal) && !own.isNull() && Writable(own) && c.attribute(kVal) != Current(own)) differs = true;
    }
  acCopyFromPrimary->setEnabled(edit && differs);
  // Activation makes the meter's passive calendar active: with changes not yet written, that would not be
  // the model the page shows.
  bool pending = FNameDirty || FSeasonsDirty || FWeeksDirty || FDaysDirty || FSpecialDirty || FActivateDirty;
  // Values already collected count as pending too: any NewVal in the result blocks activation.
  for (QDomElement c = FxResult.firstChildElement(); !c.isNull() && !pending; c = c.nextSiblingElement())
    pending = c.hasAttribute(kNewVal);
  // Activation also needs a connected meter.
  const bool connected = Host && Host->Manager() && Host->Manager()->Connected();
  acActivation->setEnabled(edit && connected && !pending);
  // The zone, tariff and relay actions need a selected interval.
  const bool selected = edit && FDays.Selected();
  for (QAction* a : {acTimeForm, miIncTar, miDecTar, acWithoutRelay, acRelayOn, acRelayOff}) a->setEnabled(selected);
}

bool TfmtConfigSeasonsVB::Collect() {
  // Refuses for the active model, and for an invalid calendar, in which case it shows the reason
  // line.
  if (FCurrent) return false;
  Validate();
  if (!FValidation) {
    laError->show();
    return false;
  }
  // Only the parts the user changed are encoded back; the others keep what was read, byte for byte.
  auto store = [this](const char* name, bool dirty, const QString& hex) {
    // Only a part that is dirty and writable gets a NewVal.
    QDomElement e = Item(name);
    if (dirty && Writable(e)) e.setAttribute(kNewVal, hex);
  };
  // Uppercase hex of the Latin-1 bytes; e.g. "AB" gives "4142".
  store("CalendarName", FNameDirty, QString::fromLatin1(edCalendarName->text().toLatin1().toHex().toUpper()));
  store("Seasons", FSeasonsDirty, FCal.SeasonsHex());
  store("WeekTable", FWeeksDirty, FCal.WeeksHex());
  store("DayTable", FDaysDirty, FCal.DaysHex());
  store("SpecialDays", FSpecialDirty, FCal.SpecialDaysHex());
  // Activate is written only when a clock exists.
  if (FActivateClock) store("Activate", FActivateDirty, QString::fromStdString(FActivateClock->ToHex()));
  return true;
}

void TfmtConfigSeasonsVB::ShowSelectedMark() {
  const TjTime* t = FDays.Selected();
  // With nothing selected, "without relay" is the mark that is checked.
  const int mark = t ? t->ItemIndex : rmNone;
  acWithoutRelay->setChecked(mark == rmNone);
  acRelayOn->setChecked(mark == rmRelayOn);
  acRelayOff->setChecked(mark == rmRelayOff);
  RequestUpdateState();
}

void TfmtConfigSeasonsVB::TimeForm() {
  // Nothing to do when no interval is selected.
  const TjTime* t = FDays.Selected();
  if (!t) return;
  const int count = edTariffs->value();
  // The interval's text is taken as its current tariff number.
  const int current = t->Text.toInt();
  int chosen = 0;
  if (ZoneAsk()) {
    chosen = ZoneAsk()(this, count, current);
  } else {
    TfmpTarifsTime dialog(count, current, this);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.Tariff();
  }
  // A result outside 1..count, such as 0 after Cancel, changes nothing.
  if (chosen >= 1 && chosen <= count) FDays.SetTariff(chosen);
}

void TfmtConfigSeasonsVB::CopyFromPrimary() {
  // Copies the Val of each child of "A" into this page's NewVal when the element is writable and
  // its value differs, then shows the result.
  if (FxPrimary.isNull() || FCurrent) return;
  QStringList copied;
  for (QDomElement c = FxPrimary.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    QDomElement own = FxLocale.firstChildElement(c.tagName());
    if (!c.hasAttribute(kVal) || own.isNull() || !Writable(own) || c.attribute(kVal) == Current(own)) continue;
    own.setAttribute(kNewVal, c.attribute(kVal));
    copied << c.tagName();
  }
  // Rebuild reads the copied values through Current and clears the dirty flags, so the flags are
  // set again below.
  Rebuild();
  // What came over is the user's change now.
  FNameDirty = copied.contains(QLatin1String("CalendarName"));
  FSeasonsDirty = copied.contains(QLatin1String("Seasons"));
  FWeeksDirty = copied.contains(QLatin1String("WeekTable"));
  FDaysDirty = copied.contains(QLatin1String("DayTable"));
  FSpecialDirty = copied.contains(QLatin1String("SpecialDays"));
  RequestUpdateState();
}

} // namespace qorv
