#include "Game/WorldEntities/RoadEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_RoadEntity_test {
namespace {

struct Line {
  Vec3 from, to;
  u32 argb;
};
struct Recording final : DebugDrawView {
  std::vector<Line> lines;
  std::vector<Vec3> markers;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
  void AddMarker(const Vec3& p, f32 scale, u32 argb) override {
    EXPECT_EQ(scale, PathObject::kPointRadius);
    EXPECT_EQ(argb, PathObject::kPointColour);
    markers.push_back(p);
  }
  std::vector<std::tuple<f32, f32, f32, f32, f32, f32>> LinesOf(u32 argb) const {
    std::vector<std::tuple<f32, f32, f32, f32, f32, f32>> out;
    for (const Line& l : lines)
      if (l.argb == argb) out.emplace_back(l.from.x, l.from.y, l.from.z, l.to.x, l.to.y, l.to.z);
    std::sort(out.begin(), out.end());
    return out;
  }
};

struct PointSpec {
  Vec3 local;
  f32 a, b;
};

class RoadEntityTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Rtti::RegisterClass(&RoadEntity::s_class);
  }
  void TearDown() override {
    EntityWorldFixture::TearDown();
    ScriptSystem::Shutdown();
  }
  // A road placed as a level file places it: `attributes` on its element, `points` as its path and
  // `definition` (Lua table text, or null for a definition without a table).
  RoadEntity* Make(const char* attributes, const std::vector<PointSpec>& points, const char* definition,
                   const Transform& t = Transform::Identity()) {
    EntityPath path;
    for (const PointSpec& p : points) path.AddPoint(p.local, p.a, p.b);
    String text;
    path.FormatPoints(text);
    std::string xml = std::string("<e ") + attributes;
    if (!points.empty()) xml += " PointsCount='" + std::to_string(points.size()) + "' Points='" + text.c_str() + "'";
    xml += "/>";
    docs.emplace_back();
    EXPECT_TRUE(docs.back().LoadBuffer(xml.data(), xml.size())) << xml;
    const XmlNode node = docs.back().DocumentElement();
    defs.emplace_back();
    EntityDef& d = defs.back();
    d.classRecord = &RoadEntity::s_class;
    d.nameId = NameTable::Intern(StringView("road_def"));
    if (definition) {
      tables.push_back(gameentitytest::DefinitionTable(definition));
      d.scriptTable = &tables.back();
    }
    EngineEntity* e = world.Container().CreateEntity(
        &d, RoadEntity::s_class, Guid(), NameTable::Intern(StringView("road")), 3, &node, t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(RoadEntity::s_class));
    return static_cast<RoadEntity*>(e);
  }
  std::deque<XmlDocument> docs;
  std::deque<EntityDef> defs;
  std::deque<ScriptTable> tables;
};

TEST_F(RoadEntityTest, FieldsComeFromTheElementAndTheSpawnSettingsFromTheDefinition) {
  const struct {
    const char* attributes;
    const char* definition;
    f32 width;
    i32 type;
    const char* settings;
  } cases[] = {
      {"", nullptr, RoadEntity::kDefaultWidth, 0, "default"},
      {"width='4.5' type='3'", "{}", 4.5f, 3, "default"},
      {"type='-1'", "{ road_spawn_settings = 'city_traffic' }", RoadEntity::kDefaultWidth, -1, "city_traffic"},
      {"width='0'", "{ road_spawn_settings = '' }", 0.0f, 0, ""},
  };
  for (const auto& c : cases) {
    RoadEntity* road = Make(c.attributes, {{Vec3(0, 0, 0), -1, -1}, {Vec3(5, 0, 0), -1, -1}}, c.definition);
    ASSERT_NE(road, nullptr) << c.attributes;
    EXPECT_EQ(road->m_width, c.width) << c.attributes;
    EXPECT_EQ(road->m_type, c.type) << c.attributes;
    EXPECT_STREQ(road->m_roadSpawnSettings.c_str(), c.settings) << c.attributes;
    EXPECT_EQ(road->m_roadSpawnSettings, SharedString(c.settings)) << "interned with the other shared strings";
    EXPECT_EQ(road->Path().Count(), 2u) << "the path is read as a path object reads it";
  }
  // A second spawn settles on its own name, not the first road's.
  RoadEntity* a = Make("", {}, "{ road_spawn_settings = 'rural' }");
  RoadEntity* b = Make("", {}, "{ road_spawn_settings = 'rural' }");
  EXPECT_EQ(a->m_roadSpawnSettings, b->m_roadSpawnSettings);
}

TEST_F(RoadEntityTest, EdgesTakeTheDefaultWidthFirstThenKeepThePreviousPointsValues) {
  // Along +x from x = 100 (the entity's position): side = +z. Point 0 has no values (width 2 both
  // sides); point 1 sets the back side to 3 and keeps forward 2; point 2 keeps both.
  Transform t = Transform::Identity();
  t.position = Vec3(100, 0, 0);
  RoadEntity* road =
      Make("width='2'", {{Vec3(0, 0, 0), -1, -1}, {Vec3(10, 0, 0), 3, 0}, {Vec3(20, 0, 0), 0, 0}}, "{}", t);
  ASSERT_NE(road, nullptr);
  Recording draw;
  road->Draw(draw);

  using L = std::tuple<f32, f32, f32, f32, f32, f32>;
  std::vector<L> edges = {
      {100, 0, -2, 100, 0, 2},  {110, 0, -3, 110, 0, 2},  {120, 0, -3, 120, 0, 2},  // across
      {100, 0, -2, 110, 0, -3}, {110, 0, -3, 120, 0, -3},                           // back side
      {100, 0, 2, 110, 0, 2},   {110, 0, 2, 120, 0, 2},                             // forward side
  };
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(draw.LinesOf(RoadEntity::kRoadLineColour), edges);
  // The path itself as a path object draws it: a marker per point and the open line through them.
  EXPECT_EQ(draw.markers.size(), 3u);
  EXPECT_EQ(draw.LinesOf(PathObject::kPointColour), (std::vector<L>{{100, 0, 0, 110, 0, 0}, {110, 0, 0, 120, 0, 0}}));
  EXPECT_EQ(draw.lines.size(), edges.size() + 2);

  // The last point takes the last segment's direction: a turn to +z gives it side = -x.
  RoadEntity* turn = Make("width='1'", {{Vec3(0, 0, 0), -1, -1}, {Vec3(0, 0, 10), -1, -1}}, "{}");
  Recording turned;
  turn->Draw(turned);
  const std::vector<L> across = turned.LinesOf(RoadEntity::kRoadLineColour);
  EXPECT_NE(std::find(across.begin(), across.end(), L{1, 0, 10, -1, 0, 10}), across.end());
}

TEST_F(RoadEntityTest, APathWithoutDirectionDrawsNoEdges) {
  // A road read without points keeps the one point at its origin: the marker, nothing else.
  RoadEntity* road = Make("", {}, nullptr);
  ASSERT_NE(road, nullptr);
  Recording draw;
  road->Draw(draw);
  EXPECT_EQ(draw.markers.size(), 1u);
  EXPECT_TRUE(draw.lines.empty());
  // Points on one spot: a cross line at each, taking the fallback side rather than none or NaN.
  RoadEntity* still = Make("width='1'", {{Vec3(0, 0, 0), -1, -1}, {Vec3(0, 0, 0), -1, -1}}, "{}");
  Recording same;
  still->Draw(same);
  for (const Line& l : same.lines)
    for (f32 v : {l.from.x, l.from.y, l.from.z, l.to.x, l.to.y, l.to.z}) EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(same.LinesOf(RoadEntity::kRoadLineColour).size(), 4u);
}
}  // namespace
}  // namespace Game_WorldEntities_RoadEntity_test
