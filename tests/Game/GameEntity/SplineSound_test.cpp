// Spline sounds: the cue follows the listener to the nearest spline point, the pan override and the
// tags hold while the listener is inside a closed spline, and the level attributes round-trip.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "AnimatedFixture.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineShape.h"

namespace Game_GameEntity_SplineSound_test {
namespace {

// A polyline in the x-z plane read from "points" ("x z; x z; ..."), closed when "closed" is 1.
class Polyline final : public SplineShape {
 public:
  // Reads the points one piece at a time between semicolons. A piece that does not give two
  // numbers is skipped, so a trailing semicolon does no harm. The old points are cleared first, so
  // loading again replaces them.
  bool Load(const XmlNode& element) override {
    points.clear();
    closed = element.GetBoolAttribute("closed", false);
    std::string text = element.GetAttribute("points");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find(';', at);
      f32 x = 0, z = 0;
      // For the last piece end is npos; the length end - at is then larger than what is left, and
      // substr cuts it at the end of the text.
      if (std::sscanf(text.substr(at, end - at).c_str(), "%f %f", &x, &z) == 2) points.emplace_back(x, 0.0f, z);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return true;
  }
  // Writes only the closed flag, which is enough for the save test to see that the entity lets its
  // spline write to the element.
  void Save(XmlNode& element) const override { element.SetAttribute("closed", closed ? "1" : "0"); }
  Aabb Bounds() const override {
    // The box starts inside out, so the first point replaces both corners. With no points it stays
    // that way.
    Aabb b{Vec3(1e9f, 0, 1e9f), Vec3(-1e9f, 0, -1e9f)};
    for (const Vec3& p : points) {
      b.min = Vec3(std::fmin(b.min.x, p.x), 0, std::fmin(b.min.z, p.z));
      b.max = Vec3(std::fmax(b.max.x, p.x), 0, std::fmax(b.max.z, p.z));
    }
    return b;
  }
  // Counts how many edges a ray from q towards +x crosses; an odd number means inside. The height
  // of q is ignored, which is why a listener 50 above the square still counts as inside. The edge
  // from the last point to the first comes from j starting at the last index.
  bool ContainsPoint(const Vec3& q, const Vec3& normal) const override {
    EXPECT_EQ(normal, Vec3(0, 1, 0));
    if (!closed) return false;
    bool in = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Vec3 &a = points[i], &b = points[j];
      // The first test holds only when the edge's ends lie on different sides of q.z, so the
      // division never has a zero divisor. Taking one side as strict and the other not counts a
      // corner shared by two edges correctly.
      if ((a.z > q.z) != (b.z > q.z) && q.x < (b.x - a.x) * (q.z - a.z) / (b.z - a.z) + a.x) in = !in;
    }
    return in;
  }
  // Returns the segment index plus the fraction along it, the form Evaluate takes back. For
  // example 1.5 is the middle of the second segment. When two segments are equally near, the
  // earlier one wins.
  f32 FindNearest(const Vec3& q) const override {
    f32 best = 0, bestSq = 1e30f;
    for (size_t i = 0; i + 1 < Segments() + 1; ++i) {
      const Vec3 a = points[i], b = points[(i + 1) % points.size()];
      const Vec3 d = b - a;
      f32 t = Dot(q - a, d) / Dot(d, d);
      // Holding t between 0 and 1 keeps the answer on the segment, so a point beyond an open end
      // gives that end.
      t = std::fmax(0.0f, std::fmin(1.0f, t));
      const f32 sq = (a + d * t - q).LengthSq();
      if (sq < bestSq) bestSq = sq, best = static_cast<f32>(i) + t;
    }
    return best;
  }
  Vec3 Evaluate(f32 t) const override {
    // The very end of the spline has t equal to the segment count, one past the last index. Three
    // open points have two segments, so t = 2 becomes segment 1 with fraction 1, which is the
    // third point.
    const size_t i = std::min(static_cast<size_t>(t), Segments() - 1);
    const Vec3 a = points[i], b = points[(i + 1) % points.size()];
    return a + (b - a) * (t - static_cast<f32>(i));
  }
  // A closed line has one segment per point, the last leading back to the first; an open one has
  // one fewer.
  size_t Segments() const { return closed ? points.size() : points.size() - 1; }
  std::vector<Vec3> points;
  bool closed = false;
};

// The sound service with a listener point and counted tags.
struct TagSound final : FakeSoundSystem {
  Vec3 listener;
  // Counts, not flags, because two sounds can hold the same tag and one letting go must not hide
  // the other.
  std::map<u32, int> tagCounts;
  std::map<i32, bool> panOverride;
  Vec3 ListenerAttenuationPoint() const override { return listener; }
  void AddTags(const u32* tags, u32 n) override {
    for (u32 i = 0; i < n; ++i) ++tagCounts[tags[i]];
  }
  void RemoveTags(const u32* tags, u32 n) override {
    for (u32 i = 0; i < n; ++i) --tagCounts[tags[i]];
  }
  void SetPanOverride(i32 h, bool on) override { panOverride[h] = on; }
  int Count(const char* tag) { return tagCounts[NameTable::Intern(StringView(tag))]; }
};

struct Spheres final : DebugDrawView {
  std::vector<f32> radii;
  u32 colour = 0;
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  void AddWireSphere(const Vec3&, f32 radius, u32 argb) override {
    radii.push_back(radius);
    colour = argb;
  }
};

class SplineSoundTest : public animtest::GameWorldFixture {
 protected:
  // The factory is installed before the base set-up so that it is ready before any entity is made,
  // and it is removed only after the base tear-down.
  void SetUp() override {
    SplineShape::InstallFactory([]() -> SplineShape* { return new Polyline(); });
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    def.classRecord = &SplineSound::s_class;
    def.nameId = NameTable::Intern(StringView("river_sound"));
  }
  void TearDown() override {
    GameWorldFixture::TearDown();
    SplineShape::InstallFactory(nullptr);
    // The scale is a variable shared by all tests, and one of them sets it to 2.
    Sound_HackDistanceScale.ResetToDefault();
  }
  SplineSound* MakeSound(const char* attributes, const Vec3& at = Vec3(0, 0, 0)) {
    const std::string xml = std::string("<e ") + attributes + "/>";
    // Each document is kept in the deque until the fixture goes, and adding to the end of a deque
    // does not move the earlier ones, so nodes handed to earlier entities still point at live
    // documents.
    docs.emplace_back();
    EXPECT_TRUE(docs.back().LoadBuffer(xml.data(), xml.size())) << xml;
    const XmlNode node = docs.back().DocumentElement();
    Transform t = Transform::Identity();
    t.position = at;
    auto* e = static_cast<SplineSound*>(world.Container().CreateEntity(
        &def, SplineSound::s_class, Guid(), NameTable::Intern(StringView("river")), 3, &node, t, 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    return e;
  }
  static const char* Square() { return "points='-10 -10; 10 -10; 10 10; -10 10' closed='1'"; }
  // Returns -1 when the parameter was never set, which keeps that case apart from an explicit 0.
  // The sound must have a live cue instance.
  f32 PanParam(const SplineSound* e) {
    auto& params = sound.Live(e->CueInstance())->params;
    auto it = params.find(NameTable::Intern(StringView("OverridePanMix")));
    return it == params.end() ? -1.0f : it->second;
  }

  TagSound sound;
  EntityDef def;
  std::deque<XmlDocument> docs;
};

TEST_F(SplineSoundTest, TheCueFollowsTheListenerToTheNearestPointOfTheSpline) {
  SplineSound* river = MakeSound("points='0 0; 20 0; 20 20' cueName='river_loop'", Vec3(100, 5, 0));
  ASSERT_NE(river->CueInstance(), -1);
  FakeSoundSystem::Instance* cue = sound.Live(river->CueInstance());
  EXPECT_EQ(cue->cue, NameTable::Intern(StringView("river_loop")));
  EXPECT_EQ(cue->position, Vec3(100, 5, 0)) << "at the entity until the first think";
  EXPECT_FLOAT_EQ(river->m_localBoundsMax.x, 20.0f) << "the spline's bounds";

  // A scale other than 1 separates the two positions: SoundPosition stays in world units at (110,
  // 5, 0), while the cue gets twice that.
  Sound_HackDistanceScale.SetFloat(2.0f);
  sound.listener = Vec3(110, 0, -30);  // local (10, -5, -30): nearest (10, 0, 0)
  river->Think();
  EXPECT_EQ(river->SoundPosition(), Vec3(110, 5, 0));
  EXPECT_EQ(cue->position, Vec3(220, 10, 0)) << "scaled into sound space";
  EXPECT_NEAR(river->m_thinkDelay, 0.1f, 1e-6f);
  // Beyond the spline's end: the end point.
  sound.listener = Vec3(150, 0, 80);
  river->Think();
  // The listener is at (50, -5, 80) in the entity's frame, past the end of the last segment. The
  // nearest point is the end (20, 0, 20), and adding the entity's position (100, 5, 0) gives the
  // expected value.
  EXPECT_EQ(river->SoundPosition(), Vec3(120, 5, 20));
  // No override and no tags: the inside test is skipped and the parameter stays 0.
  EXPECT_FLOAT_EQ(PanParam(river), 0.0f);

  // A new cue stops the old instance.
  const i32 old = river->CueInstance();
  // The change takes effect inside SetAttribute, with no think between: the old instance is
  // already stopped and a new one exists when the call returns.
  EXPECT_TRUE(river->SetAttribute(StringView("cueName"), StringView("rapids")));
  EXPECT_EQ(sound.Live(old)->state, CUE_INSTANCE_STOPPED);
  ASSERT_NE(river->CueInstance(), old);
  EXPECT_EQ(sound.Live(river->CueInstance())->cue, NameTable::Intern(StringView("rapids")));
  river->Remove();
  EXPECT_EQ(river->CueInstance(), -1);
}

TEST_F(SplineSoundTest, InsideAClosedSplineThePanOverrideAndTheTagsHold) {
  SplineSound* area =
      MakeSound((std::string(Square()) + " cueName='hall' overridePanMix='1' tags='indoor, quiet'").c_str());
  // Shifted by 5, this square covers x from -5 to 15 and overlaps the first, so one listener can
  // be in both or in only one. Sharing the tag indoor shows that each sound adds and removes its
  // own hold.
  SplineSound* other = MakeSound((std::string(Square()) + " tags='indoor'").c_str(), Vec3(5, 0, 0));
  ASSERT_EQ(area->TagCount(), 2u);
  EXPECT_TRUE(area->m_isOverridePanMix);
  EXPECT_EQ(other->CueInstance(), -1) << "no cue, no instance; the tags still work";

  sound.listener = Vec3(0, 50, 0);  // above the middle: inside seen from above
  area->Think();
  other->Think();
  EXPECT_FLOAT_EQ(PanParam(area), 1.0f);
  EXPECT_TRUE(sound.panOverride[area->CueInstance()]);
  EXPECT_TRUE(area->TagsActive());
  EXPECT_EQ(sound.Count("indoor"), 2);
  EXPECT_EQ(sound.Count("quiet"), 1);

  // For the second sound the local x is 12 - 5 = 7, within its -10 to 10.
  sound.listener = Vec3(12, 0, 0);  // outside the first, still inside the second (shifted by 5)
  area->Think();
  other->Think();
  EXPECT_FLOAT_EQ(PanParam(area), 0.0f);
  EXPECT_FALSE(area->TagsActive());
  EXPECT_EQ(sound.Count("indoor"), 1) << "held by the other sound";
  EXPECT_EQ(sound.Count("quiet"), 0);

  // New tags while inside: the old ones go at once, the new ones at the next think.
  ASSERT_TRUE(other->TagsActive());
  EXPECT_TRUE(other->SetAttribute(StringView("tags"), StringView("cave")));
  EXPECT_EQ(sound.Count("indoor"), 0);
  EXPECT_EQ(sound.Count("cave"), 0);
  other->Think();
  EXPECT_EQ(sound.Count("cave"), 1);
  other->Remove();
  EXPECT_EQ(sound.Count("cave"), 0) << "removal releases the tags";

  // An open spline never contains the listener.
  SplineSound* open = MakeSound("points='-10 -10; 10 -10; 10 10; -10 10' cueName='x' overridePanMix='1' tags='t'");
  sound.listener = Vec3(0, 0, 0);
  open->Think();
  EXPECT_FLOAT_EQ(PanParam(open), 0.0f);
  EXPECT_FALSE(open->TagsActive());
}

TEST_F(SplineSoundTest, TagTextsAndTheSavedAttributes) {
  struct Case {
    const char* text;
    std::vector<std::string> tags;
  };
  // Commas and spaces both separate tags, and empty pieces between them are dropped. A lone @
  // means no tags, the same as empty text.
  const Case cases[] = {{"a, b", {"a", "b"}}, {"a,,b", {"a", "b"}}, {" a  b,", {"a", "b"}}, {"@", {}}, {"", {}}};
  SplineSound* e = MakeSound("points='0 0; 1 0'");
  for (const Case& c : cases) {
    EXPECT_TRUE(e->SetAttribute(StringView("tags"), StringView(c.text)));
    ASSERT_EQ(e->TagCount(), c.tags.size()) << c.text;
    for (u32 i = 0; i < e->TagCount(); ++i) EXPECT_STREQ(NameTable::GetText(e->TagAt(i)), c.tags[i].c_str());
  }
  // The same @ must also be understood when it arrives in the creation element rather than through
  // SetAttribute.
  EXPECT_EQ(MakeSound("points='0 0; 1 0' cueName='@' tags='@'")->TagCount(), 0u);

  e->SetAttribute(StringView("tags"), StringView("a,b"));
  PropertyValue v;
  ASSERT_TRUE(e->GetAttribute(StringView("tags"), v));
  // The text is built again from the parsed tags with a comma and a space, so it need not match
  // what was set.
  EXPECT_EQ(std::string(v.Text().data(), v.Text().size()), "a, b");
  e->m_guid = Guid::FromString(StringView("0a1b2c3d-0000-0000-0000-000000000003"));
  XmlDocument saved;
  ASSERT_TRUE(saved.LoadBuffer("<e/>", 4));
  XmlNode element = saved.DocumentElement();
  e->Save(&element, true);
  // No cue is set on this sound, and an empty name is saved as @.
  EXPECT_STREQ(element.GetAttribute("cueName"), "@");
  EXPECT_STREQ(element.GetAttribute("tags"), "a, b");
  EXPECT_STREQ(element.GetAttribute("closed"), "0") << "the spline saves itself";

  // The editor marker: only with a playing cue, constant on screen.
  Spheres view;
  // Nothing is drawn here because the sound has no cue yet. After the cue is set the flag must be
  // true as well, as the next call shows.
  e->DrawGizmo(view, true, 0.01f, 2.0f);
  EXPECT_TRUE(view.radii.empty());
  e->SetAttribute(StringView("cueName"), StringView("hum"));
  e->DrawGizmo(view, false, 0.01f, 2.0f);
  EXPECT_TRUE(view.radii.empty());
  e->DrawGizmo(view, true, 0.01f, 2.0f);
  e->DrawGizmo(view, true, 0.0f, 2.0f);
  ASSERT_EQ(view.radii.size(), 2u);
  // 0.01 * 2 * 17 = 0.34. With 0 in place of 0.01 the product would vanish, so a lower limit of
  // 0.0005 takes its place before the factor 17, which keeps the marker from shrinking to nothing.
  EXPECT_FLOAT_EQ(view.radii[0], 0.34f);
  EXPECT_FLOAT_EQ(view.radii[1], 0.0005f * 17.0f);
  EXPECT_EQ(view.colour, SplineSound::kGizmoColour);
}
}  // namespace
}  // namespace Game_GameEntity_SplineSound_test
