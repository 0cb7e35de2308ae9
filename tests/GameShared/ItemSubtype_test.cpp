#include "GameShared/ItemSubtype.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/FileSystem/TempDir.h"
#include "Core/Xml/XmlDocument.h"

namespace GameShared_ItemSubtype_test {
namespace {

ItemSubtype Parse(const std::string& xml) {
  XmlDocument doc;
  const bool ok = doc.LoadBuffer(xml.data(), xml.size());
  ItemSubtype table;
  table.ParseDocument(ok, doc);
  return table;
}

i32 Find(const ItemSubtype& t, const std::string& name) { return t.FindByName(SV(name)); }

TEST(ItemSubtypes, TheFileGivesTheIndicesAfterNone) {
  const ItemSubtype t = Parse(R"(<ItemSubtypes><Item name="A"/><Other name="X"/><Item/><Item name=""/>
                                  <Item name="B"/></ItemSubtypes>)");
  ASSERT_TRUE(t.IsLoaded());
  EXPECT_TRUE(t.FromFile());
  ASSERT_EQ(t.Count(), 3u) << "an item without a name, or with an empty one, adds nothing";
  const struct {
    i32 index;
    const char* name;
  } names[] = {{0, "NONE"}, {1, "A"}, {2, "B"}, {7, "NONE"}, {-1, "NONE"}};
  for (const auto& n : names) EXPECT_STREQ(t.GetByIndex(n.index), n.name) << n.index;
  const struct {
    const char* name;
    i32 index;
  } finds[] = {{"B", 2}, {"A", 1}, {"NONE", 0}, {"", -1}, {"b", -1}, {"X", -1}, {"AB", -1}};
  for (const auto& f : finds) EXPECT_EQ(Find(t, f.name), f.index) << f.name;
  EXPECT_EQ(t.CheckData(), 0u);
}

// Whatever is wrong with the document, "NONE" stands alone and the table counts as loaded.
TEST(ItemSubtypes, ABrokenOrForeignDocumentLeavesNoneAlone) {
  for (const char* xml : {"<ItemSubtypes><Item name='A'/>", "<Subtypes><Item name='A'/></Subtypes>", "",
                          "<ItemSubtypes/>"}) {
    const ItemSubtype t = Parse(xml);
    EXPECT_TRUE(t.IsLoaded()) << xml;
    ASSERT_EQ(t.Count(), 1u) << xml;
    EXPECT_STREQ(t.GetByIndex(0), "NONE");
    EXPECT_EQ(Find(t, "A"), -1) << xml;
  }
  EXPECT_TRUE(Parse("<ItemSubtypes/>").FromFile()) << "an empty table is still the file's";
  EXPECT_FALSE(Parse("<Subtypes/>").FromFile());
  const ItemSubtype before;
  EXPECT_STREQ(before.GetByIndex(3), "NONE") << "nothing loaded yet";
  EXPECT_EQ(before.FindByName(StringView("NONE")), -1);
}

// The stored name is cut to 64 characters while the lookup hashed the whole text: the long name is not
// found by itself (the lengths differ).
TEST(ItemSubtypes, ALongNameIsKeptCutAndNotFound) {
  const std::string longName(70, 'L');
  const ItemSubtype t = Parse("<ItemSubtypes><Item name='" + longName + "'/><Item name='Short'/></ItemSubtypes>");
  ASSERT_EQ(t.Count(), 3u);
  EXPECT_EQ(std::string(t.GetByIndex(1)), longName.substr(0, 64));
  EXPECT_EQ(Find(t, longName), -1);
  EXPECT_EQ(Find(t, "Short"), 2);
}

// A repeated name: the later entry is found, and the check reports every earlier one.
TEST(ItemSubtypes, RepeatsAreFoundLastAndReportedFirst) {
  const struct {
    const char* xml;
    const char* name;
    i32 found;
    const char* reported;
  } cases[] = {
      {"<ItemSubtypes><Item name='B'/><Item name='C'/><Item name='B'/></ItemSubtypes>", "B", 3, "'B'"},
      {"<ItemSubtypes><Item name='NONE'/><Item name='C'/></ItemSubtypes>", "NONE", 1, "'NONE'"},
  };
  for (const auto& c : cases) {
    const ItemSubtype t = Parse(c.xml);
    EXPECT_EQ(Find(t, c.name), c.found) << c.xml;
    LogCapture log;
    EXPECT_EQ(t.CheckData(), 1u) << c.xml;
    EXPECT_TRUE(log.Has(LOG_ERROR, std::string("ItemSubtype: Duplicate name ") + c.reported)) << c.xml;
  }
}

// Enough names to grow the lookup several times: each is still found at its own index.
TEST(ItemSubtypes, EveryNameIsFoundAfterTheLookupGrows) {
  std::string xml = "<ItemSubtypes>";
  for (int i = 1; i <= 200; ++i) xml += "<Item name='S" + std::to_string(i) + "'/>";
  const ItemSubtype t = Parse(xml + "</ItemSubtypes>");
  ASSERT_EQ(t.Count(), 201u);
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(Find(t, "S" + std::to_string(i)), i);
  EXPECT_EQ(t.CheckData(), 0u);
}

}  // namespace
}  // namespace GameShared_ItemSubtype_test
