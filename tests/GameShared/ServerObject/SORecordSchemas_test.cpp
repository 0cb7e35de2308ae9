// The record schemas: the data file loads whole, values are checked against it, and a broken file is
// refused without losing the list already held.
#include <gtest/gtest.h>

#include "Core/Types/Json.h"
#include "GameShared/ServerObject/SORecordSchemas.h"

namespace GameShared_ServerObject_SORecordSchemas_test {
namespace {

// The parse is checked with EXPECT, since gtest's ASSERT macros need a void function. A typo in a
// test value therefore marks the test failed, with the text in the message, and the caller still
// gets a value.
DictValue Json(const char* text) {
  DictValue v;
  EXPECT_TRUE(ParseJSON(StringView(text), v)) << text;
  return v;
}

}  // namespace

TEST(SORecordSchemas, DataFileLoadsEveryRecordType) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(DURN_SO_SCHEMA_FILE));
  // The count is exact: adding or dropping a record type in the data file means changing this
  // number too.
  EXPECT_EQ(schemas.Count(), 276u);
  for (const char* name : {"UserRoleDescription", "UserRolesContainer", "QuestProgressArr", "RankedEventScores",
                           "AuctionTimedQuote", "ShopItemRecommendedSlotSize::EType", "PlayerCarScaleContainer",
                           "LeaderboardsSettings", "GamePoll", "MMRParams"})
    EXPECT_NE(schemas.Find(name), nullptr) << name;
  // Every text is the compact JSON of its schema and parses back.
  for (u32 i = 0; i < schemas.Count(); ++i) {
    // Declared inside the loop, so an object left from the schema before cannot satisfy IsObject.
    DictValue back;
    EXPECT_TRUE(ParseJSON(schemas.At(i).text.View(), back)) << schemas.At(i).name.c_str();
    EXPECT_TRUE(back.IsObject());
  }
}

// Each row runs one value through Check and compares both the verdict and the reason. A path
// starts at "$", the value itself, and grows by ".key" or "[index]": the 7 in
// {"items":[{"privileges":["a",7]}]} is reported as $.items[0].privileges[1]. A name without a
// schema is a mismatch at "$".
TEST(SORecordSchemas, ValuesAgainstTheSchemas) {
  SORecordSchemas schemas;
  ASSERT_TRUE(schemas.LoadFile(DURN_SO_SCHEMA_FILE));
  struct Case {
    const char* schema;
    const char* value;
    bool matches;
    const char* why;  // the reported path and reason of a mismatch
  } cases[] = {
      {"QuestProgressArr", "{\"Weekly\":{\"name\":\"q\",\"value\":3,\"rewarded\":false}}", true, ""},
      {"QuestProgressArr", "{\"Monthly\":{\"name\":\"q\"}}", false, "$.Monthly: not described by the schema"},
      {"QuestProgressArr", "{\"Weekly\":{\"value\":2.5}}", false, "$.Weekly.value: integer expected"},
      {"QuestProgressArr", "{\"Tutorial\":{}}", true, ""},
      {"ResourceArr", "{\"Glory\":12.5,\"Gasoline\":3}", true, ""},
      {"ResourceArr", "{\"Glory\":\"lots\"}", false, "$.Glory: number expected"},
      {"ShopItemRecommendedSlotSize::EType", "\"1x2\"", true, ""},
      {"ShopItemRecommendedSlotSize::EType", "\"1x1\"", false, "$: not one of the listed values"},
      {"UserRolesContainer", "{\"items\":[{\"name\":\"admin\",\"rank\":1.5,\"privileges\":[\"a\",\"b\"]}]}", true, ""},
      {"UserRolesContainer", "{\"items\":[{\"privileges\":[\"a\",7]}]}", false,
       "$.items[0].privileges[1]: string expected"},
      {"Blueprint", "{\"ref\":{\"container\":\"Main\",\"idx\":2},\"design\":{\"any\":1}}", true,
       ""},  // another module's
      {"MissionParams", "{\"rewarded\":{\"Platinum\":true}}", false, "$.rewarded.Platinum: number expected"},
      {"MissionDropContainer", "{\"a\":{},\"b\":[]}", false, "$.b: object expected"},
      {"RankedEvent", "[]", false, "$: object expected"},
      {"NoSuchRecord", "{}", false, "$: no schema of that name"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a matching row must end with an empty reason and cannot inherit the
    // last one.
    String why;
    EXPECT_EQ(schemas.Check(c.schema, Json(c.value), &why), c.matches) << c.schema << " " << c.value;
    EXPECT_STREQ(why.c_str(), c.why) << c.schema << " " << c.value;
  }
}

TEST(SORecordSchemas, BrokenFilesChangeNothing) {
  SORecordSchemas schemas;
  // The one-entry list that each refused text below must leave in place.
  ASSERT_TRUE(schemas.LoadText("[{\"name\":\"A\",\"schema\":{\"type\":\"string\"}}]", "first"));
  // In the last row the first "B" is good by itself, so the entries read before the fault must be
  // dropped along with the rest.
  const char* broken[] = {
      "{\"name\":\"A\"}",                                                 // not an array
      "[{\"name\":\"B\",\"schema\":{}},",                                 // cut
      "[{\"name\":\"B\"}]",                                               // no schema
      "[{\"schema\":{}}]",                                                // no name
      "[{\"name\":\"B\",\"schema\":\"text\"}]",                           // schema not an object
      "[{\"name\":\"B\",\"schema\":{}},{\"name\":\"B\",\"schema\":{}}]",  // a name twice
  };
  for (const char* text : broken) {
    EXPECT_FALSE(schemas.LoadText(text, "broken")) << text;
    // ASSERT here, because At(0) on the next line needs an entry.
    ASSERT_EQ(schemas.Count(), 1u) << text;
    EXPECT_STREQ(schemas.At(0).name.c_str(), "A");
  }
  // A file that cannot be opened is held to the same rule as a broken text.
  EXPECT_FALSE(schemas.LoadFile("/nonexistent/record_schemas.json"));
  EXPECT_EQ(schemas.Count(), 1u);

  // A schema that refers to itself stops at the depth cap instead of recursing without end.
  ASSERT_TRUE(schemas.LoadText("[{\"name\":\"Loop\",\"schema\":{\"$ref\":\"#/definitions/Loop\"}}]", "loop"));
  String why;
  // The reference leads back to itself without stepping into the value, so the path in the reason
  // is still "$" when the cap is hit.
  EXPECT_FALSE(schemas.Check("Loop", Json("{}"), &why));
  EXPECT_STREQ(why.c_str(), "$: schema references nest too deep");
}
}  // namespace GameShared_ServerObject_SORecordSchemas_test
