// The pivot placement of current readings: caption, rules and columns, and the reading pages of the
// description placed in each of the four languages.

#include <gtest/gtest.h>

#include <QDomDocument>
#include <functional>
#include <map>
#include <set>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "meterdata/Pivot.h"

using namespace qorv;

namespace {

// Rules and values written with their text in "en" only.
TPivotText English() {
  // Texts are taken from the en attribute only, whatever the current language.
  return [](const QDomElement& e) { return e.attribute(QStringLiteral("en")); };
}

TPivotRules Rules(const char* xml) {
  // Parsed rule documents are kept for the whole run, so the element handed to TPivotRules stays
  // in a living document.
  static std::vector<QDomDocument> keep;
  keep.push_back(xml::ParseOrThrow(QByteArray(xml)));
  return TPivotRules(keep.back().documentElement(), English());
}

} // namespace

TEST(Pivot, ReplacementKeepsTheTextAroundMatchesAndSkipsEmptyMatches) {
  struct Case {
    const char* pattern;
    const char* replacement;
    const char* subject;
    const char* expected;
  } cases[] = {
      {"x*", "-", "abc", "abc"},
      {"b", "[\\0]", "abcb", "a[\\0]c[\\0]"},
      {"(a)(b)", "\\2\\1", "abab!", "baba!"},
      {"^\\(\\d+\\.\\d+\\.\\d+\\) ", "", "(1.8.0) Energy", "Energy"},
      {"a", "\\\\", "cat", "c\\t"},
  };
  // "x*" matches empty strings only, and empty matches are skipped, so "abc" is unchanged. "\0" in
  // a replacement stays as written. "\2\1" swaps the groups and keeps the "!" after the last
  // match. The OBIS pattern deletes "(1.8.0) ", and a doubled backslash gives one backslash.
  for (const Case& c : cases) {
    EXPECT_EQ(RegexReplaceAll(QRegularExpression(QString::fromUtf8(c.pattern)), QString::fromUtf8(c.replacement),
                              QString::fromUtf8(c.subject)),
              QString::fromUtf8(c.expected))
        << c.pattern << " on " << c.subject;
  }
  // Only %s takes the argument, and %% becomes a single %. Other specifiers, such as %d and %x,
  // are left as they are.
  EXPECT_EQ(RestrictedFormat("%s total %d %% %x", "Energy"), "Energy total %d % %x");
}

TEST(Pivot, RulesTurnCaptionsIntoRowsAndColumns) {
  // Group 2, "of phase A", becomes the column, and groups 1 and 3 become the channel, so every
  // phase of one quantity shares a row.
  TPivotRules phases = Rules(R"x(<regexp>
      <P en="(.+) (of phase [АВСABC])(.*)$"><col en="\2"/><chan en="\1\3"/></P></regexp>)x");
  QString channel, column;
  phases.Place("(32.7.0) Voltage of phase A", channel, column);
  EXPECT_EQ(channel, "(32.7.0) Voltage");
  EXPECT_EQ(column, "of phase A");

  // V matches the column name "value" and sets the field T0. C matches the caption "E 1" and
  // builds its column from "%s T\1", where %s is the name so far, so "T0" gives "T0 T1". With
  // caption "nothing" only W applies, giving "T0 time", and the caption is kept whole as the
  // channel.
  TPivotRules fields = Rules(R"x(<regexp><V en="^value$"><field en="T0"/></V>
      <W en="^(time)$"><field en="T0 \1"/></W><C en="^E (\d)$"><col en="%s T\1"/></C></regexp>)x");
  column = "value";
  fields.Place("E 1", channel, column);
  EXPECT_EQ(column, "T0 T1") << "field, then a column built on the name so far";
  column = "time";
  fields.Place("nothing", channel, column);
  EXPECT_EQ(column, "T0 time");
  EXPECT_EQ(channel, "nothing");

  // An unclosed group and an empty pattern are both listed as invalid, and Place then leaves the
  // caption as the channel.
  TPivotRules bad = Rules(R"x(<regexp><B en="(unclosed"><chan en=""/></B><E en=""><chan en="x"/></E></regexp>)x");
  EXPECT_EQ(bad.Invalid().size(), 2);
  bad.Place("(unclosed", channel, column);
  EXPECT_EQ(channel, "(unclosed");
}

TEST(Pivot, CaptionHasTheGroupsTheFormatAndTheUnit) {
  // The OBIS letter d is filled from the parent's d="9", giving "(1.9.2)". $ValUnit in the text
  // becomes the ValUnit attribute, and the group's Format wraps the text at %s, leaving %d as it
  // is.
  QDomDocument d = xml::ParseOrThrow(QByteArray(R"x(<G d="9"><Format en="%s (billing %d)"/>
      <E OBIS="1-0:1.d.2*255" Cl="3" en="Energy ($ValUnit)" ValUnit="kWh"/></G>)x"));
  EXPECT_EQ(PivotCaption(d.documentElement().lastChildElement(), English()), "(1.9.2) Energy (kWh) (billing %d)");
}

TEST(Pivot, ColumnsAreTakenInOrderAndNeverRunOut) {
  TPivotColumns columns;
  // Names are handed out in order, a name seen before gets its old column back, and an empty name
  // gets "value".
  EXPECT_EQ(TPivotColumns::Names().size(), TPivotColumns::kTextColumns);
  EXPECT_EQ(columns.Column("a"), "t1l1");
  EXPECT_EQ(columns.Column("b"), "t1l2");
  EXPECT_EQ(columns.Column("a"), "t1l1");
  EXPECT_EQ(columns.Column("c"), "t1l3");
  EXPECT_EQ(columns.Column(""), "value");
  // a, b, c and n0 to n49 make 53 distinct names, so n49 takes "sum", and n50, the 54th, gets
  // "x54".
  for (int i = 0; i < 60; ++i) columns.Column(QStringLiteral("n%1").arg(i));
  EXPECT_EQ(columns.Column("n49"), "sum");
  EXPECT_EQ(columns.Column("n50"), "x54") << "a 54th name gets a column of its own";
}

// Each reading page with rules, in each language: values of one quantity share a row without its OBIS
// groups, phase or tariff, land in the columns the page is meant to have, and fit the table.
TEST(PivotContent, ReadingPagesPlaceEveryValueInEachLanguage) {
  const TDescription& d = TDescription::Instance();
  const QDomDocument read = d.GetConfig(QStringLiteral("Dlms"), QStringLiteral("ALL;VuX;"), QStringLiteral("0300"),
                                        QStringLiteral("ALL;T;Credit;ART_T;R1;R0;I0;ICL;M;C;1X;X2;"),
                                        QStringLiteral("Read"));
  const QDomElement root = read.documentElement().firstChildElement();
  // MaxDemand's set is empty because its columns are checked by their shape after the walk.
  const std::map<QString, std::set<QString>> expectedColumns = {
      {"MomentPhases", {"", "L1", "L2", "L3"}},
      {"MomentTarifs", {"T1", "T2", "T3", "T4"}},
      {"MomentValues", {"", "L1", "L2", "L3"}},
      {"MaxDemand", {}}, // checked by shape below
  };
  for (int lang = 0; lang < kLanguageCount; ++lang) {
    // Texts in language lang come from the description, so every page is placed once per language.
    const TPivotText text = [&](const QDomElement& e) { return d.Text(e, false, lang); };
    for (const auto& [page, columnsExpected] : expectedColumns) {
      SCOPED_TRACE(page.toStdString() + " in " + LanguageCode(lang));
      const QDomElement p = root.firstChildElement(page);
      ASSERT_FALSE(p.isNull());
      const TPivotRules rules(p.firstChildElement(QStringLiteral("regexp")), text);
      EXPECT_TRUE(rules.Invalid().isEmpty()) << rules.Invalid().join(", ").toStdString();
      std::set<QString> columns;
      std::map<QString, std::set<QString>> rowColumns;
      TPivotColumns table;
      int values = 0;
      // The walk skips the regexp element, descends into elements without Cl, and treats each
      // element with Cl as one or more values.
      std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
        for (const QDomElement& v : xml::Children(e)) {
          if (v.tagName() == QLatin1String("regexp")) continue;
          if (!v.hasAttribute(QStringLiteral("Cl"))) {
            walk(v);
            continue;
          }
          const QString caption = PivotCaption(v, text);
          // Registers hold their value themselves; maximum demand registers in A2 and A5.
          std::vector<QString> names;
          if (v.attribute(QStringLiteral("Cl")) == QLatin1String("4")) {
            names = {text(v.firstChildElement(QStringLiteral("A2"))), text(v.firstChildElement(QStringLiteral("A5")))};
          } else {
            names = {QString()};
          }
          for (QString column : names) {
            QString channel;
            rules.Place(caption, channel, column);
            ++values;
            columns.insert(column);
            // set::insert returns false as its second member on a duplicate, which catches two
            // values placed in one row and column.
            EXPECT_TRUE(rowColumns[channel].insert(column).second)
                << "two values in one cell: " << channel.toStdString() << " / " << column.toStdString();
            // A channel that starts with "(" still carries OBIS groups that the rules should have
            // removed.
            EXPECT_FALSE(channel.startsWith(QLatin1Char('('))) << channel.toStdString();
            table.Column(column);
          }
        }
      };
      walk(p);
      EXPECT_GT(values, 3);
      // Every column name is also taken through a TPivotColumns, whose Used count must fit the
      // text columns.
      EXPECT_LE(table.Used(), TPivotColumns::kTextColumns);
      if (page == QLatin1String("MaxDemand")) {
        // Total and tariffs 1-4, each with its value and capture time; the cumulative maxima (registers)
        // have the value column.
        columns.erase(QString());
        // Five groups, T0 to T4, each with a value column and a time column, give 10 names once
        // the empty one is removed.
        EXPECT_EQ(columns.size(), 10u);
        for (const QString& c : columns) EXPECT_TRUE(QRegularExpression("^T[0-4] .+").match(c).hasMatch()) << c.toStdString();
      } else {
        for (const QString& c : columns) EXPECT_TRUE(columnsExpected.count(c)) << c.toStdString();
      }
      // Rows of phases and tariffs: one row holds several columns.
      size_t widest = 0;
      for (const auto& [row, cells] : rowColumns) widest = std::max(widest, cells.size());
      // At least one row must hold three or more columns, otherwise the rules placed phases or
      // tariffs in separate rows.
      EXPECT_GE(widest, 3u);
    }
  }
}
