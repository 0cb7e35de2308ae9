// A decal spline's pattern settings as its level node carries them, the sort key and the packed alpha.
#include "Game/GameEntity/DecalSplinePattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_DecalSplinePattern_test {
namespace {

// The key is layer * 1337 + sublayer + 21392, held to 0..65535. Layer 1 with sublayer 2 gives 1337
// + 2 + 21392 = 22731; layer -16 lands exactly on 0, and layer 40 would reach 74872. The rows with
// the largest magnitudes exceed 32 bits once multiplied, so they also require that the product
// does not wrap before the clamp.
TEST(DecalSplinePattern, SortKeyIsClampedToSixteenBits) {
  struct Case {
    i32 layer, sublayer;
    u16 key;
  };
  const Case cases[] = {{0, 0, 21392},  {-16, 0, 0},        {40, 0, 65535},       {1, 2, 22731},
                        {-17, 0, 0},    {0, -21392, 0},     {0x7FFFFFFF, 0x7FFFFFFF, 65535},
                        {-0x7FFFFFFF, -5, 0}};
  for (const Case& c : cases) EXPECT_EQ(DecalSortKey(c.layer, c.sublayer), c.key) << c.layer << " " << c.sublayer;
}

// The product of alpha and opacity is clamped to 0..1, scaled by 255 and truncated, not rounded:
// 0.5 * 255 = 127.5 packs to 127. NaN passes no ordinary range comparison, so it has a row of its
// own and must come out as 0.
TEST(DecalSplinePattern, PackedAlphaFollowsTheOpacity) {
  EXPECT_EQ(PackDecalAlpha(1.0f, 0.5f), 127);
  EXPECT_EQ(PackDecalAlpha(1.0f, 1.0f), 255);
  EXPECT_EQ(PackDecalAlpha(0.8f, 2.0f), 255);
  EXPECT_EQ(PackDecalAlpha(1.0f, -1.0f), 0);
  EXPECT_EQ(PackDecalAlpha(1.0f, std::nanf("")), 0);
  DecalSpline spline;
  EXPECT_EQ(spline.m_opacity, 1.0f) << "a decal spline starts fully opaque";
}

// The document belongs to the caller, so it outlives the node returned here. Attribute values are
// written in single quotes to keep the C++ literals free of escapes.
XmlNode Node(XmlDocument& doc, const char* attributes) {
  const std::string text = std::string("<Entity ") + attributes + "/>";
  EXPECT_TRUE(doc.LoadBuffer(text.data(), text.size()));
  return doc.DocumentElement();
}

// Reading starts from default settings, and a value that can't be used leaves its default in
// place: spacing 0 0, period 1. Some bad input is logged as an error and some is passed over
// silently, which is why each row states its error count.
TEST(DecalSplinePattern, ReadAsWritten) {
  struct Case {
    const char* attributes;
    u32 variants;
    f32 spacing0, spacing1;
    u32 period;
    bool forPattern;
    int errors;
  };
  // Periods follow C notation: 0x10 is 16 and 010 is 8. A lone spacing value is ignored without an
  // error, since a pair is needed. A variant with an unreadable or too large number is logged and
  // skipped, yet reading goes on to the next index; only a missing index ends the list. An unknown
  // or absent direction still yields a variant.
  const Case cases[] = {
      {"", 0, 0, 0, 1, false, 0},
      {"pattern='tracks' spacing='0.5 2' spacingPeriod='0x10' spacingForPattern='Yes' variant_0='12;-Z' "
       "variant_1='13;+Z'",
       2, 0.5f, 2.0f, 16, true, 0},
      {"spacing='7' spacingPeriod='010' spacingForPattern='no'", 0, 0, 0, 8, false, 0},
      {"variant_0='5;sideways' variant_2='6'", 1, 0, 0, 1, false, 0},  // stops at the gap
      {"variant_0='x;+Z' variant_1='9' spacingPeriod='-3'", 1, 0, 0, 1, false, 2},
      {"variant_0='99999999999;+Z'", 0, 0, 0, 1, false, 1},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    // A new log for each row keeps the error counts from adding up across rows.
    TestLog log;
    DecalSplinePatternSettings s;
    s.Read(Node(doc, c.attributes), "strip");
    EXPECT_EQ(s.variants.Size(), c.variants) << c.attributes;
    EXPECT_EQ(s.spacing[0], c.spacing0) << c.attributes;
    EXPECT_EQ(s.spacing[1], c.spacing1) << c.attributes;
    EXPECT_EQ(s.spacingPeriod, c.period) << c.attributes;
    EXPECT_EQ(s.spacingForPattern, c.forPattern) << c.attributes;
    EXPECT_EQ(log.Count(LOG_ERROR, "DecalSpline 'strip'"), c.errors) << c.attributes;
  }
}

// Round trip: what Write puts on a node, Read must turn back into equal settings. Default values
// are left out, so reading an absent attribute has to give the same default that Write skipped.
TEST(DecalSplinePattern, WritesOnlyWhatDiffersAndReadsBackTheSame) {
  XmlDocument doc;
  XmlNode plain = Node(doc, "");
  DecalSplinePatternSettings defaults;
  defaults.Write(plain);
  EXPECT_TRUE(plain.FirstAttribute().IsNull()) << "default spacing settings write nothing";

  // Only the first spacing value is changed; the expected text "1.5 0" shows that the pair is
  // written whole, as Read would ignore a single number.
  DecalSplinePatternSettings s;
  s.pattern = SharedString("cracks");
  s.spacing[0] = 1.5f;
  s.spacingPeriod = 3;
  s.spacingForPattern = true;
  s.variants.PushBack({120, DecalPatternVariant::kPlusZ});
  s.variants.PushBack({121, DecalPatternVariant::kMinusZ});
  XmlDocument out;
  XmlNode node = Node(out, "");
  s.Write(node);
  EXPECT_STREQ(node.GetAttribute("spacing"), "1.5 0");
  EXPECT_STREQ(node.GetAttribute("variant_1"), "121;-Z");
  EXPECT_STREQ(node.GetAttribute("spacingForPattern"), "true");
  DecalSplinePatternSettings back;
  back.Read(node, "strip");
  EXPECT_TRUE(back.pattern == s.pattern);
  EXPECT_EQ(back.spacing[0], 1.5f);
  EXPECT_EQ(back.spacingPeriod, 3u);
  EXPECT_TRUE(back.spacingForPattern);
  // The size is asserted, not just expected, because the next line indexes the second variant.
  ASSERT_EQ(back.variants.Size(), 2u);
  EXPECT_TRUE(back.variants[1] == s.variants[1]);
}

// Parsing must consume the whole text and fit 32 bits. A leading 0 means octal, so 017 is 15 while
// 09 is refused for its digit 9. Empty text is accepted as 0. On refusal the output keeps its old
// value, seen here as the 7 set before each call.
TEST(DecalSplinePattern, SpacingPeriodTexts) {
  struct Case {
    const char* text;
    bool ok;
    u32 value;
  };
  const Case cases[] = {{"12", true, 12},     {"0x10", true, 16}, {"017", true, 15},       {"", true, 0},
                        {"4294967295", true, 0xFFFFFFFFu},         {"4294967296", false, 7}, {"-1", false, 7},
                        {"12a", false, 7},    {"09", false, 7}};
  for (const Case& c : cases) {
    u32 v = 7;
    EXPECT_EQ(ParseSpacingPeriod(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace

namespace decal_spline_test {

// Counts calls and computes nothing, so two requests for the same spline count as two.
struct RecordingQueue final : DecalSplineQueue {
  void Queue(DecalSpline&) override { ++queued; }
  void Remove(DecalSpline&) override { ++removed; }
  int queued = 0, removed = 0;
};

// The editor's properties: each is stored (or, as text of the wrong kind, refused without a change),
// and those that shape the placements ask the placement queue for a rebuild; without variants a
// rebuild only clears the decals.
TEST(DecalSplineProperties, PropertiesStoreTheirValuesAndAskForRebuilds) {
  // The queue is a local object installed through a static call, so it has to be uninstalled
  // before the test returns.
  RecordingQueue queue;
  DecalSplineQueue::Install(&queue);
  DecalSpline spline;
  // With no variant the rebuild requests would arrive as Remove calls and the counts below would
  // stay at 0.
  spline.m_patternSettings.variants.PushBack(DecalPatternVariant{120, DecalPatternVariant::kPlusZ});
  struct Row {
    const char* name;
    const char* text;
    bool accepted;
    int rebuilds;
  } rows[] = {
      {"spacingPeriod", "0x10", true, 1}, {"spacingPeriod", "-1", false, 0}, {"spacingPeriod", "12abc", false, 0},
      {"spacing", "0.5 2", true, 1},      {"spacing", "3", false, 0},        {"spacing", "1 2 3", false, 0},
      {"pattern", "tracks", true, 1},     {"spacingForPattern", "yes", true, 1},
      {"fadeIn", "true", true, 1},        {"snapEnabled", "1", true, 1},     {"layer", "40", true, 0},
      {"sublayer", "-3", true, 0},        {"opacity", "0.5", true, 0},
  };
  // The rows run in order on one spline, so its values accumulate. Refused texts come after an
  // accepted one for the same property, and the checks after the loop show that the accepted value
  // survived them.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "=" + r.text);
    const int before = queue.queued;
    EXPECT_EQ(spline.SetAttribute(StringView(r.name), StringView(r.text)), r.accepted);
    EXPECT_EQ(queue.queued - before, r.rebuilds);
  }
  EXPECT_EQ(spline.m_patternSettings.spacingPeriod, 16u);
  EXPECT_EQ(spline.m_patternSettings.spacing[0], 0.5f);
  EXPECT_EQ(spline.m_patternSettings.spacing[1], 2.0f);
  EXPECT_TRUE(spline.m_patternSettings.spacingForPattern);
  EXPECT_TRUE(spline.m_fadeIn);
  EXPECT_TRUE(spline.m_snapEnabled);
  // Layer 40 and sublayer -3 give 53480 - 3 + 21392 = 74869, held to 65535.
  EXPECT_EQ(spline.SortKey(), 65535);
  EXPECT_EQ(spline.m_sublayer, -3);
  EXPECT_EQ(spline.m_opacity, 0.5f);
  PropertyValue v;
  ASSERT_TRUE(spline.GetAttribute(StringView("pattern"), v));
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), "tracks");
  ASSERT_TRUE(spline.GetAttribute(StringView("spacingPeriod"), v));
  EXPECT_EQ(v.Int(), 16);
  ASSERT_TRUE(spline.GetAttribute(StringView("spacingForPattern"), v));
  EXPECT_EQ(v.Int(), 1);

  // A spline with no variants has nothing to lay, so the edit goes to Remove instead of Queue.
  // That removed is exactly 1 also shows that no earlier row took this path.
  spline.m_patternSettings.variants.Clear();
  const int queued = queue.queued;
  EXPECT_TRUE(spline.SetAttribute(StringView("pattern"), StringView("dirt")));
  EXPECT_EQ(queue.queued, queued) << "nothing to place";
  EXPECT_EQ(queue.removed, 1) << "the decals go instead";
  DecalSplineQueue::Install(nullptr);
  EXPECT_TRUE(spline.SetAttribute(StringView("pattern"), StringView("mud"))) << "without a queue the value still holds";
}

}  // namespace decal_spline_test
}  // namespace Game_GameEntity_DecalSplinePattern_test
