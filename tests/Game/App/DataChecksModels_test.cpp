// The model check rules over plain model descriptions.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Game/App/DataChecksModels.h"

namespace Game_App_DataChecksModels_test {
namespace {

// Keeps the output whole and in order, so comparing it with an expected list also shows that
// nothing else was written.
struct Lines final : DataCheckStream {
  std::vector<std::pair<i32, std::string>> lines;
  void Write(i32 level, const char* text) override { lines.emplace_back(level, text); }
};

TEST(ModelCheckRules, GameplayBones) {
  // Names such as fire_03 and mslot_x are accepted with their suffix, while eye has to match
  // whole, as eyes fails. Fire_03 shows that case counts.
  const std::pair<const char*, bool> cases[] = {{"fire_03", true},  {"Fire_03", false}, {"eye", true},
                                                {"eyes", false},    {"mslot_x", true},  {"radiator", true},
                                                {"bone_12", false}, {"", false}};
  for (auto [name, gameplay] : cases) EXPECT_EQ(IsGameplayBone(name), gameplay) << name;
}

TEST(ModelCheckRules, ModelListFiltersSortsAndSlices) {
  // The name models/a occurs with two extensions and comes out once. The .txt file and the
  // particles/ and tests/ folders drop out, and only the last extension is cut, so the dot in
  // dir.v2 survives.
  const std::vector<String> paths = {"models/b.mdl", "models/a.model", "particles/x.mdl",     "tests/y.mdl",
                                     "models/a.mdl", "models/c.txt",   "models/dir.v2/e.mdl", "models/d.mdl"};
  auto all = ModelCheckList(paths, {});
  std::vector<std::string> names;
  for (const String& s : all) names.push_back(s.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"models/a", "models/b", "models/d", "models/dir.v2/e"}));
  std::vector<String> five = {"m/1.mdl", "m/2.mdl", "m/3.mdl", "m/4.mdl", "m/5.mdl"};
  EXPECT_EQ(ModelCheckList(five, {2, 0}).size(), 2u);
  EXPECT_EQ(ModelCheckList(five, {2, 1}).size(), 3u);
}

TEST(ModelCheckRules, MaterialRules) {
  const String part = "FBB75FB5-E347-4F7F-8C42-55F588A09F88";
  const String other = "00000000-0000-0000-0000-000000000001";
  struct Case {
    const char* path;
    std::vector<String> materials;
    // Selects the level of a finding: the strict crate case writes 2, an error, and the non-strict
    // gun case writes 1.
    bool strict;
    std::vector<std::pair<i32, std::string>> lines;
  };
  // One offending material is enough wherever it stands in the list. The last three cases stay
  // silent: a part material is allowed under models/weapons, and paths with a _test or _dev_test
  // folder are exempt.
  const Case cases[] = {
      {"assets/props/crate",
       {other, part},
       true,
       {{2, "DataCheck.Models: 'assets/props/crate' has wrong parts-specific materials."}}},
      {"assets/props/crate", {other}, true, {}},
      {"models/constructor/gun",
       {part, other},
       false,
       {{1, "DataCheck.Models: 'models/constructor/gun' has wrong non parts-specific materials."}}},
      {"models/weapons/gun", {part}, true, {}},
      {"models/constructor/_test/gun", {other}, true, {}},
      {"assets/props/_dev_test/crate", {part}, true, {}},
  };
  for (const Case& c : cases) {
    Lines out;
    CheckModelMaterials(c.path, c.materials, c.strict, out);
    EXPECT_EQ(out.lines, c.lines) << c.path;
  }
}

TEST(ModelCheckRules, UnusedBones) {
  // Only stray and Fire_02 are unused: root is passed over although nothing moves it, and Fire_02
  // misses the gameplay prefix by its capital. The report keeps the input order.
  std::vector<ModelBoneInfo> bones = {{"root", false, false},    {"spine", true, false},  {"tail", false, true},
                                      {"fire_01", false, false}, {"stray", false, false}, {"Fire_02", false, false}};
  Lines out;
  ReportUnusedBones("car", bones, out);
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0].second,
            "GameDataCheck.ModelBones: Process Model 'car', total bones 6, animated 1, jiggled 1, gameplay 1");
  EXPECT_EQ(out.lines[1],
            (std::pair<i32, std::string>{
                1, "GameDataCheck.ModelBones: Model 'car' has potentially unused bones: 2: stray, Fire_02, "}));
  Lines none;
  // A model with a single bone gives no output, not even the line with the totals.
  ReportUnusedBones("single", {{"root", false, false}}, none);
  EXPECT_TRUE(none.lines.empty());
}

bool KnownMaterial(StringView name) { return name == StringView("metal"); }

TEST(ModelCheckRules, PhysicsBodies) {
  struct Case {
    f32 w;
    const char* material;
    size_t lines;
  };
  // A rotation of length 1.005 still passes and 1.02 does not. A bad transform costs two lines,
  // the error and the values behind it; an unknown material costs one.
  const Case cases[] = {{1.0f, "metal", 0}, {1.005f, "metal", 0}, {1.02f, "metal", 2}, {1.0f, "cheese", 1}};
  for (const Case& c : cases) {
    ModelPhysicsBody body;
    // The other three components are zero by default, so w alone is the length of the quaternion.
    body.rotation[3] = c.w;
    body.material = c.material;
    Lines out;
    ReportPhysicsBodies("crate", {body}, KnownMaterial, out);
    EXPECT_EQ(out.lines.size(), c.lines) << c.w << " " << c.material;
  }
  ModelPhysicsBody good, bad;
  good.material = bad.material = "metal";
  // Only the second body is broken, so bodyIndex=1 shows that the index also counts the good body
  // before it.
  bad.position[1] = std::numeric_limits<f32>::infinity();
  Lines out;
  ReportPhysicsBodies("truck", {good, bad}, KnownMaterial, out);
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0].second, "GameDataCheck.ModelPhysics: Error in transformation model 'truck' bodyIndex=1");
  EXPECT_EQ(out.lines[1].second, "GameDataCheck.ModelPhysics:   position = (0, inf, 0), rotation = (0, 0, 0 1)");
}

}  // namespace
}  // namespace Game_App_DataChecksModels_test
