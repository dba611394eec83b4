#include <gtest/gtest.h>

#include "session/MeterVers.h"

using namespace qorv;

TEST(MeterVers, TagsFromTheTypeText) {
  const struct {
    const char* type;
    const char* soft;
    bool clock;
    int client;
    const char* tags;
    bool relay;
  } cases[] = {
      {"VuX 2303 ART.1503.MC.12", "EM 5.1.2", true, 1, "ALL;T;Credit;ART_T;R1;R0;I0;ICL;M;C;1X;X2;ZAVOD;", true},
      {"", "EM 5.1.2", true, 1, "ALL;", false},
      {"VuX 1 AT.0001", "", false, 16, "ALL;T;Credit;AT;R1;", false},
      {"VuX 1 ART.0002", "", false, 16, "ALL;T;Credit;ART;R0;", true},
      {"VuX 1 X.0400", "", false, 16, "ALL;T;Credit;IR;", false},
      {"VuX 1 X.0040", "", false, 16, "ALL;T;Credit;I2R;", false},
      {"VuX 1 X.0600", "", false, 16, "ALL;T;Credit;IG;", false},
      {"VuX 1 X.0700", "", false, 16, "ALL;T;Credit;IE;", false},
      {"VuX 1 X.0800", "", false, 16, "ALL;T;Credit;G3PLC;", false},
      {"VuX 1 X.0900", "", false, 16, "ALL;T;Credit;I1;", false},
      {"VuX 1 X.0060", "", false, 16, "ALL;T;Credit;I2G;", false},
      {"VuX 1 X.0070", "", false, 16, "ALL;T;Credit;I2E;", false},
      {"VuX 1 X.0010", "", false, 16, "ALL;T;Credit;I2;", false},
      {"VuX 1 X.150", "", false, 16, "ALL;T;Credit;", false},                          // D must have 4 characters
      {"VuX 1 X.0000.\xD0\x9C\xD0\xA1.7", "", false, 16, "ALL;T;Credit;M;C;7X;", false}, // Cyrillic М and С
      {"0.5s VuX 1 X.0000", "", false, 16, "ALL;T;Credit;C05;", false},
      {"VuX AP6.0500", "EM40", false, 16, "ALL;T;Credit;ICL;AP6;AP60500;", false},
      {"VuX AP6.0500", "EM51x", false, 16, "ALL;T;Credit;ICL;AP60500;", false},
  };
  for (const auto& c : cases) {
    TMeterVers v = GetMeterVers(QString::fromUtf8(c.type), c.soft, c.clock, c.client);
    EXPECT_EQ(v.Tags, c.tags) << c.type;
    EXPECT_EQ(v.IsRelay, c.relay) << c.type;
  }
}

TEST(MeterVers, CacheKeysAreValidElementNames) {
  EXPECT_EQ(AssociationCacheKey(1, "EM 5.1.2"), "devices.AssociationObjects1.EM_5-1-2");
  EXPECT_EQ(AssociationCacheKey(16, "5.1<x>&"), "devices.AssociationObjects16._5-1_x__");
  EXPECT_EQ(XmlNameFrom("").toStdString(), "_");
  EXPECT_EQ(XmlNameFrom("xmlFoo").toStdString(), "_xmlFoo");
}
