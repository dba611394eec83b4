// The tables behind the meter-data views, built from reading nodes without a window: the pivot of current
// values, profile rows with the periods the meter recorded nothing in, the chart's stretches and their thinning,
// sorting, and the period text of the read window's frames.

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QTimeZone>
#include <cmath>
#include <ctime>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "meterdata/MeterTable.h"
#include "meterdata/PeriodText.h"
#include "meterdata/Views.h"

using namespace qorv;

namespace {

QDomDocument Doc(const char* xml) { return xml::ParseOrThrow(QByteArray(xml)); }

// The language texts are taken in, for the length of a test.
class TLanguage {
public:
  // The current language is saved and the given one set. The destructor switches back, so no test
  // passes its language on to the next.
  explicit TLanguage(const char* code) : FWas(CurrentLanguage()) { SetCurrentLanguage(QString::fromLatin1(code)); }
  ~TLanguage() { SetCurrentLanguage(FWas); }

private:
  QString FWas;
};

// Each row of a pivot: "channel: title=value; title=value" over the shown text columns.
QStringList PivotRows(const TMeterTable& t) {
  QStringList out;
  for (int r = 0; r < t.rowCount(); ++r) {
    QStringList cells;
    QString channel;
    for (int c = 0; c < t.columnCount(); ++c) {
      // View column c is mapped through TableColumn into the table's own column list to find its
      // name. The "Channel" cell heads the line, and empty cells are left out.
      const QString name = t.Columns()[size_t(t.TableColumn(c))].Name;
      const QString text = t.data(t.index(r, c)).toString();
      if (name == QLatin1String("Channel")) channel = text;
      else if (!text.isEmpty()) cells << t.headerData(c, Qt::Horizontal).toString() + QLatin1Char('=') + text;
    }
    out << channel + QStringLiteral(": ") + cells.join(QStringLiteral("; "));
  }
  return out;
}

// Each row of a profile as shown: "time|value|value".
QStringList ShownRows(const TMeterTable& t) {
  QStringList out;
  for (int r = 0; r < t.rowCount(); ++r) {
    QStringList cells;
    // Every cell is kept, empty ones too, so a gap row shows as a time followed by an empty field.
    for (int c = 0; c < t.columnCount(); ++c) cells << t.data(t.index(r, c)).toString();
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

// A 15-minute profile of 27/04/2024 with one register: "hh:mm=value" per row ("hh:mm=" a null cell).
QString Profile(const QStringList& rows, bool period = true) {
  QString xml = QStringLiteral("<LoadProfile en='Load profile'>");
  // A Val of 900 makes the period 15 minutes. The Period element is left out when period is false,
  // so the table has no period to go by.
  if (period) xml += QStringLiteral("<Period Val='900'/>");
  xml += QStringLiteral("<ProfileData OBIS='1,0,99,1,0,255:7:2:array'>");
  for (const QString& r : rows) {
    const QStringList p = r.split(QLatin1Char('='));
    // A five-character "hh:mm" gets the date and ":00" seconds. Any other text, such as a full
    // date or "garbage", is used unchanged as the time, and an empty value part gives a null cell.
    const QString time = p[0].size() == 5 ? QStringLiteral("27/04/2024 %1:00").arg(p[0]) : p[0];
    xml += QStringLiteral("<Result Val='%1'><F0102030405FF_1 en='Register' ValUnit='kWh' Val='%2'/></Result>")
               .arg(time, p.value(1));
  }
  return xml + QStringLiteral("</ProfileData></LoadProfile>");
}

} // namespace

TEST(MeterViews, PivotPlacesValuesByChannelAndColumn) {
  const TLanguage en("en");
  struct Case {
    const char* what;
    const char* xml;
    QStringList rows;
    const char* tariff;
  } cases[] = {
      {"phases: one row per quantity, a column per phase, the rest in value",
       R"x(<MomentPhases>
         <regexp><P en="(.+) (of phase [ABC])(.*)$"><col en="\2"/><chan en="\1\3"/></P>
                 <S en="^\(\d+\.\d+\.\d+\) (.*)$"><chan en="\1"/></S></regexp>
         <U1 OBIS="1-0:32.7.0*255" Cl="3" en="Voltage of phase A" ValUnit="V" Val="230.1"/>
         <U2 OBIS="1-0:52.7.0*255" Cl="3" en="Voltage of phase B" Val="229.5"/>
         <I1 OBIS="1-0:31.7.0*255" Cl="3" en="Current of phase A" Val="5"/>
         <F OBIS="1-0:14.7.0*255" Cl="3" en="Frequency" Val="50"/>
         <E OBIS="1-0:15.7.0*255" Cl="3" en="Broken" Error="no answer"/>
       </MomentPhases>)x",
       {"Voltage: of phase A=230.1 V; of phase B=229.5", "Current: of phase A=5", "Frequency: value=50",
        "Broken: value=no answer"},
       ""},
      {"groups of Items, values held by children, hidden values skipped, extras apart",
       R"x(<MaxDemand><CurrentTariff Val="2"/>
         <Items>
           <D OBIS="1-0:1.6.0*255" Cl="4" en="Demand"><A2 en="value" Val="1.5"/><A5 en="time" Val="01/05/2024 10:00:00"/></D>
           <H OBIS="1-0:2.6.0*255" Cl="4" en="Hidden" Attr="[xaInVisible]" Val="9"/>
         </Items>
         <Items><E OBIS="1-0:1.8.0*255" Cl="3" en="Energy" Val="100"/></Items>
       </MaxDemand>)x",
       {"(1.6.0) Demand: value=1.5; time=01/05/2024 10:00:00", "(1.8.0) Energy: value=100"},
       "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QDomDocument d = Doc(c.xml);
    TMeterTable t;
    TPivotExtras extras;
    // In the first case, rule S strips the OBIS groups of values that no phase rule matched, the
    // unit follows a value, and an Error text stands in its place. In the second case there are no
    // rules, so the channel keeps its "(1.6.0)" prefix, the invisible H is left out, and
    // CurrentTariff goes into the extras instead of a row.
    BuildPivot(d.documentElement(), t, &extras);
    EXPECT_EQ(PivotRows(t), c.rows);
    EXPECT_EQ(extras.CurrentTariff, QString::fromLatin1(c.tariff));
  }
}

TEST(MeterViews, GapRowsStandForThePeriodsTheMeterRecordedNothingIn) {
  const TLanguage en("en");
  struct Case {
    const char* what;
    QStringList rows;
    bool period, gaps;
    QStringList shown;
  } cases[] = {
      {"two missing quarters", {"00:00=1", "00:15=2", "01:00=3"}, true, true,
       {"27/04/2024 00:00:00|1", "27/04/2024 00:15:00|2", "27/04/2024 00:30:00|", "27/04/2024 00:45:00|",
        "27/04/2024 01:00:00|3"}},
      {"gaps not asked for", {"00:00=1", "00:15=2", "01:00=3"}, true, false,
       {"27/04/2024 00:00:00|1", "27/04/2024 00:15:00|2", "27/04/2024 01:00:00|3"}},
      {"no period known", {"00:00=1", "01:00=3"}, false, true, {"27/04/2024 00:00:00|1", "27/04/2024 01:00:00|3"}},
      {"a null cell is no gap", {"00:00=1", "00:15=", "00:30=3"}, true, true,
       {"27/04/2024 00:00:00|1", "27/04/2024 00:15:00|", "27/04/2024 00:30:00|3"}},
      {"time going back, and a time that is none", {"00:30=1", "00:00=2", "garbage=5", "00:45=4"}, true, true,
       {"27/04/2024 00:30:00|1", "27/04/2024 00:00:00|2", "garbage|5", "27/04/2024 00:15:00|",
        "27/04/2024 00:30:00|", "27/04/2024 00:45:00|4"}},
  };
  // With a 900 s period, the span from 00:15 to 01:00 is three periods, so two empty rows, 00:30
  // and 00:45, fill it. In the last case no gap is added when time goes back or at the unreadable
  // row, and 00:45 is measured from 00:00, which adds 00:15 and 00:30.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QDomDocument d = Doc(Profile(c.rows, c.period).toUtf8().constData());
    TMeterTable t;
    BuildProfile(d.documentElement(), t, c.gaps);
    EXPECT_EQ(ShownRows(t), c.shown);
  }
}

// Across the change to summer time the rows keep the meter's local times and gaps count real time.
TEST(MeterViews, ProfileTimesReadInLocalTimeAcrossSummerTime) {
  const TLanguage en("en");
  // TZ is saved and set, and tzset makes the C library take it up. Clocks in that zone jump from
  // 02:00 to 03:00 on 31/03/2024.
  const QByteArray tz = qgetenv("TZ");
  qputenv("TZ", "Europe/Warsaw");
  tzset();
  const QDomDocument d = Doc(Profile({"31/03/2024 01:30:00=1", "31/03/2024 03:15:00=2"}).toUtf8().constData());
  TMeterTable t;
  // 01:30 to 03:15 local time is 45 minutes of real time, three periods, so only two gap rows,
  // 01:45 and 03:00, are shown, and no 02:xx time appears.
  BuildProfile(d.documentElement(), t, true);
  EXPECT_EQ(ShownRows(t), QStringList({"31/03/2024 01:30:00|1", "31/03/2024 01:45:00|", "31/03/2024 03:00:00|",
                                       "31/03/2024 03:15:00|2"}));
  // The old TZ is put back, or unset if there was none, and tzset is applied again so later tests
  // read times as before.
  if (tz.isNull()) qunsetenv("TZ");
  else qputenv("TZ", tz);
  tzset();
}

// Column titles: the object's text in the language shown when the description knows the logical name,
// else the caption stored with the reading.
TEST(MeterViews, ProfileTitlesFollowTheLanguageWhenTheObjectIsKnown) {
  const TObis energy(1, 0, 1, 8, 0, 255);
  const QDomElement known = TDescription::Instance().LibraryObject(energy);
  ASSERT_FALSE(known.isNull());
  // The language is switched after the library lookup. The first register's title is the
  // description's ru text plus the unit, not its stored caption, while the unknown second register
  // keeps its stored caption.
  const TLanguage ru("ru");
  const QDomDocument d = Doc(R"x(<P><Result Val="27/04/2024 00:00:00">
      <F0100010800FF_1 en="Stored energy" ru="Stored energy" ValUnit="kWh" Val="1"/>
      <F0102030405FF_2 en="Stored other" ru="Stored other" Val="2"/></Result></P>)x");
  TMeterTable t;
  BuildProfile(d.documentElement(), t);
  const QString title = t.headerData(1, Qt::Horizontal).toString();
  EXPECT_EQ(title, TDescription::Instance().Text(known, false, LanguageIndex("ru")) + " (kWh)");
  EXPECT_NE(title, "Stored energy (kWh)");
  EXPECT_EQ(t.headerData(2, Qt::Horizontal).toString(), "Stored other");
}

TEST(MeterViews, ChartStretchesBreakWhereTheMeterRecordedNothing) {
  const TLanguage en("en");
  struct Case {
    const char* what;
    QStringList rows;
    int period;
    bool descending; // the table sorted by value, largest first
    std::vector<int> stretches; // points in each
  } cases[] = {
      {"a null cell", {"00:00=1", "00:15=2", "00:30=", "00:45=4", "01:00=5"}, 900, false, {2, 2}},
      {"a missing period", {"00:00=1", "00:15=2", "01:00=3", "01:15=4"}, 900, false, {2, 2}},
      {"half a period late is still on time", {"00:00=1", "00:15=2", "00:37=3"}, 900, false, {3}},
      {"period worked out from the rows", {"00:00=1", "00:15=2", "00:30=3", "01:30=4", "01:45=5"}, 0, false, {3, 2}},
      {"a sorted table still draws in time order", {"00:00=5", "00:15=1", "00:30=3", "01:30=4"}, 900, true, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QDomDocument d = Doc(Profile(c.rows).toUtf8().constData());
    TMeterTable t;
    BuildProfile(d.documentElement(), t);
    if (c.descending) t.sort(1, Qt::DescendingOrder);
    // ChartSegments splits the column's points into stretches at null cells and at missing
    // periods. A step of 22 minutes, under one and a half periods of 15, does not break a stretch.
    // With period 0 the period comes from the rows, so the hour from 00:30 to 01:30 splits the
    // line into 3 and 2 points.
    const auto segments = ChartSegments(t, 1, c.period);
    std::vector<int> sizes;
    double lastX = -1;
    // Points must rise in x across all stretches, even after the table was sorted by value.
    for (const auto& s : segments) {
      sizes.push_back(int(s.size()));
      for (const QPointF& p : s) {
        EXPECT_GT(p.x(), lastX) << "in time order";
        lastX = p.x();
      }
    }
    EXPECT_EQ(sizes, c.stretches);
  }
}

TEST(MeterViews, ThinnedStretchKeepsPeaksEdgesAndOrder) {
  std::vector<QPointF> points;
  // 100000 points of a sine, with two spikes far above and below it that thinning must keep.
  for (int i = 0; i < 100000; ++i) points.emplace_back(i, std::sin(i / 50.0));
  points[31337].setY(10);
  points[77777].setY(-10);
  const int buckets = 300;
  // Thinning 300 buckets over x from 20000 to 90000 gives at most four points per bucket plus a
  // few. The result is bounded by the point just outside each edge, 19999 and 90001.
  std::vector<QPointF> thin = ThinSegment(points, 20000, 90000, buckets);
  EXPECT_LE(thin.size(), size_t(4 * buckets + 8));
  EXPECT_EQ(thin.front().x(), 19999) << "the point before the range, so the line reaches the edge";
  EXPECT_EQ(thin.back().x(), 90001);
  EXPECT_TRUE(std::is_sorted(thin.begin(), thin.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
  auto has = [&](double x, double y) {
    return std::any_of(thin.begin(), thin.end(), [&](const QPointF& p) { return p.x() == x && p.y() == y; });
  };
  EXPECT_TRUE(has(31337, 10));
  EXPECT_TRUE(has(77777, -10));
  // A short stretch is kept whole.
  const std::vector<QPointF> few{{1, 1}, {2, 5}, {3, 2}};
  EXPECT_EQ(ThinSegment(few, 0, 10, buckets), few);
  // A range from 5 to 1 is empty, so no points come back.
  EXPECT_TRUE(ThinSegment(points, 5, 1, buckets).empty()) << "an empty range";
}

TEST(MeterViews, SortingOrdersByValueWithEmptyCellsLast) {
  const TLanguage en("en");
  const QDomDocument d = Doc(Profile({"00:00=3", "00:15=", "00:30=10", "00:45=2", "01:00=3"}).toUtf8().constData());
  TMeterTable t;
  BuildProfile(d.documentElement(), t);
  // A persistent index on the cell holding 10 must keep pointing to it as sort moves rows.
  QPersistentModelIndex ten = t.index(2, 1);
  struct Case {
    int column;
    Qt::SortOrder order;
    const char* times; // minutes after midnight, in row order
  } cases[] = {
      {1, Qt::AscendingOrder, "45 0 60 30 15"}, // numbers as numbers (10 after 3), equal values keep their order
      {1, Qt::DescendingOrder, "30 0 60 45 15"},
      {0, Qt::DescendingOrder, "60 45 30 15 0"},
      {-1, Qt::AscendingOrder, "0 15 30 45 60"}, // as added
  };
  // The values are 3, empty, 10, 2 and 3 at 0, 15, 30, 45 and 60 minutes. Ascending gives 2, 3, 3,
  // 10 and descending gives 10, 3, 3, 2, with the empty cell last both ways and the two 3s in the
  // order they were added. Column -1 restores the order of adding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times);
    t.sort(c.column, c.order);
    QStringList minutes;
    for (int r = 0; r < t.rowCount(); ++r) {
      // The time is read from the cell's date-time in local time, not from its display text.
      const QTime time = t.Cell(r, 0).toDateTime().toLocalTime().time();
      minutes << QString::number(time.hour() * 60 + time.minute());
    }
    EXPECT_EQ(minutes.join(' '), c.times);
    EXPECT_EQ(t.data(ten).toString(), "10") << "a selection follows its row";
  }
}

TEST(MeterViews, ReadTimesParseOnlyInTheirOwnShape) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"27/04/2024 13:05:09", true}, {"29/02/2024 00:00:00", true}, {"30/02/2024 00:00:00", false},
      {"27/04/2024 24:00:00", false}, {"27-04-2024 13:05:09", false}, {"27/04/2024 13:05:9 ", false},
      {"2024-04-27T13:05:09", false}, {"", false}, {"٢٧/04/2024 13:05:09", false},
  };
  for (const Case& c : cases) {
    // 30 February, hour 24, other separators, a one-digit second with a trailing space, the ISO
    // form, empty text and Arabic-Indic digits are all refused. 29/02/2024, a leap day, is
    // accepted.
    const QDateTime t = ParseReadTime(QString::fromUtf8(c.text));
    EXPECT_EQ(t.isValid(), c.valid) << c.text;
    // A valid time formats back through kDateTimeFormat to exactly the text that was parsed.
    if (c.valid) EXPECT_EQ(t.toString(QLatin1String(TMeterTable::kDateTimeFormat)), QString::fromUtf8(c.text));
  }
}

TEST(MeterViews, PeriodTextGivesDaysOrTheFirstDaysOfTheMonths) {
  struct Case {
    TPeriodKind kind;
    bool all;
    QDate from, to;
    const char* text;
  } cases[] = {
      {TPeriodKind::Month, false, {2025, 3, 15}, {2025, 5, 20}, "VBMonth=01.03.2025..01.05.2025;"},
      {TPeriodKind::Month, true, {2024, 12, 31}, {2025, 1, 1}, "VBMonth=01.12.2024..01.01.2025;"}, // no "All" here
      {TPeriodKind::Day, false, {2025, 3, 15}, {2025, 5, 20}, "VBDay=15.03.2025..20.05.2025;"},
      {TPeriodKind::Any, false, {2025, 3, 15}, {2025, 3, 15}, "VBDay=15.03.2025..15.03.2025;"},
      {TPeriodKind::Any, true, {2025, 3, 15}, {2025, 5, 20}, "All"},
  };
  // Month moves both dates to the first of their months, so 15.03 and 20.05 give 01.03 and 01.05,
  // and ignores all. Day keeps the dates. Any gives "All" when all is set, and a day range
  // otherwise.
  for (const Case& c : cases)
    EXPECT_EQ(PeriodText(c.kind, c.all, c.from, c.to, QStringLiteral("dd.MM.yyyy")), c.text);
}
