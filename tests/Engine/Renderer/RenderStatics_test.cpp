// The engine's render statics: the technique declarations as one run of the technique list, newest
// first, with their shader files and defines; the interned default texture names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/RenderStatics.h"
#include "Engine/Renderer/Techniques.h"

namespace Engine_Renderer_RenderStatics_test {
namespace {

// Follows next from the newest declaration and stops after adding the oldest, so techniques linked
// behind it stay out of the run. If the oldest is not met, the walk ends at null instead and
// run.back() is some other record, which the first test detects.
std::vector<const TechniqueRecord*> DeclarationRun() {
  std::vector<const TechniqueRecord*> run;
  for (const TechniqueRecord* r = RenderStatics::NewestTechnique(); r; r = r->next) {
    run.push_back(r);
    if (r == RenderStatics::OldestTechnique()) break;
  }
  return run;
}

// Joins a null-terminated array of strings with commas, so two defines read "A,B". A null array
// and an array without entries both give an empty string, so the comparisons below accept either
// for a technique without defines.
std::string Defines(const TechniqueRecord& r) {
  std::string s;
  for (const char* const* d = r.defines; d && *d; ++d) s += std::string(s.empty() ? "" : ",") + *d;
  return s;
}

TEST(RenderStatics, TechniqueDeclarationsAreOneRunOfTheList) {
  const std::vector<const TechniqueRecord*> run = DeclarationRun();
  // This has to be an ASSERT: front() and back() below are undefined on an empty vector.
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(run.back(), RenderStatics::OldestTechnique());
  // The exact count is part of the check, so adding or removing a technique declaration means
  // changing this number too.
  EXPECT_EQ(run.size(), 93u);
  // Newest first: the reverse of declaration order.
  EXPECT_STREQ(run.front()->name, "DrawTilePoints");
  EXPECT_STREQ(run.back()->name, "TexturedBox");
  // The list the renderer walks holds the whole run.
  u32 seen = 0;
  // Each record of the run that is reachable from Head adds one to seen. The total equals
  // run.size() only if none of them has dropped out of the renderer's list; other techniques in
  // that list add nothing.
  for (const TechniqueRecord* r = Techniques::Head(); r; r = r->next)
    for (const TechniqueRecord* m : run) seen += r == m;
  EXPECT_EQ(seen, run.size());
}

TEST(RenderStatics, DeclarationsNameTheirShadersAndDefines) {
  struct Case {
    const char* name;
    TechniqueKind kind;
    const char* firstShader;  // vertex or compute
    const char* geometry;
    const char* defines;
  };
  const Case cases[] = {
      {"Geometry", TechniqueKind::Graphics, "Debug/Geometry_vs.hlsl", nullptr, "ADDITIVE_BLEND,VERTEX_COLOR,SHADED"},
      {"OverdrawCounter", TechniqueKind::Compute, "Debug/OverdrawCounter_cs.hlsl", nullptr, ""},
      {"bc4encoder", TechniqueKind::Compute, "toolkit/encoder/bc4encoder_cs.hlsl", nullptr, ""},
      {"EVSMConvert", TechniqueKind::Compute, "shadows/EVSMConvert_cs.hlsl", nullptr, "BLUR"},
      {"Compose", TechniqueKind::Graphics, "scene/PostProcessing/NearBlur/Compose_vs.hlsl", nullptr, ""},
      {"VertexAttributeLodNodeShader", TechniqueKind::Graphics,
       "scene/Landscape/Editor/VertexAttributeLodNodeShader_vs.hlsl", nullptr, "ATTRIBUTE_TYPE_UINT"},
      {"DrawAmbientCube", TechniqueKind::Graphics, "scene/Vxgi/AmbientCubePass/DrawAmbientCube_vs.hlsl",
       "scene/Vxgi/AmbientCubePass/DrawAmbientCube_gs.hlsl", ""},
  };
  const std::vector<const TechniqueRecord*> run = DeclarationRun();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TechniqueRecord* found = nullptr;
    // The loop does not stop at a match. Since the run is newest first, a name declared more than
    // once would give the earliest declaration.
    for (const TechniqueRecord* r : run)
      if (std::string(r->name) == c.name) found = r;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, c.kind);
    if (c.kind == TechniqueKind::Compute) {
      EXPECT_STREQ(found->computeShader, c.firstShader);
      EXPECT_EQ(found->vertexShader, nullptr);
    } else {
      EXPECT_STREQ(found->vertexShader, c.firstShader);
      std::string ps = c.firstShader;
      // "vs.hlsl" has 7 characters, so size() - 7 is the position of the 'v'. In
      // "Debug/Geometry_vs.hlsl", 22 characters long, that is index 15, and only the two letters
      // there change.
      ps.replace(ps.size() - 7, 2, "ps");  // "_vs.hlsl" -> "_ps.hlsl"
      EXPECT_STREQ(found->pixelShader, ps.c_str());
      EXPECT_EQ(found->computeShader, nullptr);
    }
    if (c.geometry)
      EXPECT_STREQ(found->geometryShader, c.geometry);
    else
      EXPECT_EQ(found->geometryShader, nullptr);
    EXPECT_EQ(Defines(*found), c.defines);
  }
}

TEST(RenderStatics, RepeatedDeclarationsAreSeparateRecords) {
  struct Repeat {
    const char* name;
    std::vector<std::string> defines;  // in declaration order
  };
  const Repeat repeats[] = {{"ShadowmapUtils", {"", "COPY"}}, {"DebugGridLines", {"", ""}}, {"Downsample", {"", ""}}};
  const std::vector<const TechniqueRecord*> run = DeclarationRun();
  for (const Repeat& r : repeats) {
    std::vector<std::string> got;
    // The run is newest first, so walking it backwards restores declaration order: for
    // ShadowmapUtils the record without defines comes before the one with COPY. A name alone
    // therefore does not identify a technique record.
    for (auto it = run.rbegin(); it != run.rend(); ++it)
      if (std::string((*it)->name) == r.name) got.push_back(Defines(**it));
    EXPECT_EQ(got, r.defines) << r.name;
  }
}

TEST(RenderStatics, DefaultTextureNamesAreInterned) {
  // Interning equal text gives equal ids, so these lines compare the names without reading the
  // strings back. The last check makes sure that two different texts do not share an id.
  EXPECT_EQ(RenderStatics::DecalDefaultNormalName(), NameTable::Intern(StringView("textures/decals/default_n")));
  EXPECT_EQ(RenderStatics::WhiteTextureName(), NameTable::Intern(StringView("textures/white")));
  EXPECT_EQ(RenderStatics::FlatNormalTextureName(), NameTable::Intern(StringView("textures/nm")));
  EXPECT_EQ(RenderStatics::BlackTextureName(), NameTable::Intern(StringView("textures/black")));
  EXPECT_NE(RenderStatics::WhiteTextureName(), RenderStatics::BlackTextureName());
}

}  // namespace

namespace {

TEST(RenderStatics, MaterialPatternsAreParsedOnceFromTheirTexts) {
  for (u32 i = 0; i < MATERIAL_PATTERN_COUNT; ++i) {
    const MaterialPatternId id = static_cast<MaterialPatternId>(i);
    const Guid& g = RenderStatics::MaterialPattern(id);
    EXPECT_FALSE(g == Guid()) << RenderStatics::MaterialPatternText(id);
    EXPECT_EQ(g, Guid::FromString(StringView(RenderStatics::MaterialPatternText(id))));
    // Compares addresses, not values: a second call has to return the same stored Guid, so a
    // reference to it can be kept between calls.
    EXPECT_EQ(&g, &RenderStatics::MaterialPattern(id));
  }
  EXPECT_EQ(RenderStatics::MaterialPattern(MATERIAL_PATTERN_STATIC_MESH),
            Guid::FromString(StringView("06bc377b-9b5e-42a6-91cd-c7f30d20c783")));
  EXPECT_EQ(std::string(Guid::ToString(RenderStatics::MaterialPattern(MATERIAL_PATTERN_META_C)).c_str()),
            "BA811382-7FEE-460F-8086-618713211828");  // printed in capitals
}

TEST(RenderStatics, FlareLayouts) {
  const VertexLayout& quad = RenderStatics::FlareQuadLayout();
  ASSERT_EQ(quad.count, 2u);
  // The second element starts at byte 12 and the stride is 20, which leaves it 8 bytes. Stream 1
  // has no element in this layout, so its stride is 0.
  EXPECT_EQ(quad.Stride(0), 20u);
  EXPECT_EQ(quad.Stride(1), 0u);
  EXPECT_EQ(quad.elements[0].format, 3);
  EXPECT_EQ(quad.elements[0].semantic, 0x00);
  EXPECT_EQ(quad.elements[1].format, 2);
  EXPECT_EQ(quad.elements[1].semantic, 0x04);
  EXPECT_EQ(quad.elements[1].offset, 12);
  const VertexLayout& inst = RenderStatics::FlareInstanceLayout();
  ASSERT_EQ(inst.count, 1u);
  EXPECT_EQ(inst.elements[0].format, 18);
  EXPECT_EQ(inst.elements[0].semantic, 0x88);  // instance data, index 0, per instance
  // The instance element sits on stream 1 while the quad uses stream 0. Its offset of 0 counts
  // from the start of its own stream, and the 4 bytes are that stream's whole stride.
  EXPECT_EQ(inst.elements[0].stream, 1);
  EXPECT_EQ(inst.elements[0].offset, 0);
  EXPECT_EQ(inst.Stride(1), 4u);
}

TEST(RenderStatics, MicroDisplacementTuning) {
  const MicroDisplacementTuning& t = RenderStatics::MicroDisplacement();
  EXPECT_EQ(t.resolution, 1024u);
  EXPECT_EQ(t.cascadeStepBias, -1.25f);
  EXPECT_EQ(t.updateLimits[0], 262144u);
  // 5.12 is 1024 * 0.01 / 2, from the resolution and step that the first case below treats as
  // unchanged. The tolerance is there because 0.01 has no exact binary form.
  EXPECT_NEAR(t.BaseRadius(), 5.12f, 1e-5f);
  MicroDisplacementTuning none = t;
  // Even a count of 0 leaves one cascade in use, so code that loops over or divides by
  // UsedCascades() does not meet 0.
  none.cascadeCount = 0;
  EXPECT_EQ(none.UsedCascades(), 1u);
  struct Case {
    u32 resolution;
    f32 step;
    bool rebuild;
  };
  // A different resolution is enough for a rebuild. The step has a tolerance in both directions:
  // 0.01005 is off by 0.5% and passes, while 0.0102 and 0.0098 are off by 2% and do not.
  const Case cases[] = {
      {1024, 0.01f, false}, {2048, 0.01f, true}, {1024, 0.01005f, false}, {1024, 0.0102f, true}, {1024, 0.0098f, true}};
  for (const Case& c : cases) {
    MicroDisplacementTuning n = t;
    n.resolution = c.resolution;
    n.baseWorldStep = c.step;
    EXPECT_EQ(n.NeedsRebuild(t), c.rebuild) << c.resolution << " " << c.step;
  }
}

}  // namespace
}  // namespace Engine_Renderer_RenderStatics_test
