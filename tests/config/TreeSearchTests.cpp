// "Find next" in the browser's tree: case, whole text, direction, and no further match.
#include <gtest/gtest.h>

#include "config/TreeSearch.h"

using namespace qorv;

TEST(TreeSearch, FindNextByCaseWholeTextAndDirection) {
  const QStringList nodes{"Configuration", "Clock setting", "Time", "clock", "Tariff model", "Clock setting"};
  const struct {
    const char* text;
    bool down, matchCase, wholeWord;
    int from, found;
  } cases[] = {
      {"clock", true, false, false, -1, 1},   // "Clock setting" found regardless of case
      {"clock", true, true, false, -1, 3},    // match case: only "clock"
      {"clock", true, false, true, -1, 3},    // whole text: "Clock setting" is not "clock"
      {"clock", true, false, false, 1, 3},    // from the last found node on
      {"clock", true, false, false, 5, -1},   // nothing further: the selection stays
      {"clock", false, false, false, 5, 3},   // upwards
      {"clock", false, false, false, -1, 5},  // upwards from nothing selected: from the bottom
      {"clock", false, false, false, 1, -1},
      {"", true, false, false, -1, -1},
  };
  for (const auto& c : cases) {
    const TTreeSearch s{c.text, c.down, c.matchCase, c.wholeWord};
    EXPECT_EQ(s.FindNext(nodes, c.from), c.found)
        << c.text << " down=" << c.down << " case=" << c.matchCase << " whole=" << c.wholeWord << " from=" << c.from;
  }
}
