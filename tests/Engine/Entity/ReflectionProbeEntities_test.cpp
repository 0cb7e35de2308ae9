// Local reflection probe entities over a real scene: the item and the renderer feature it needs, the
// shaped falloffs, the bake state through loading, editing, moving and saving, and the editor's list.
#include "Engine/Entity/ReflectionProbeEntities.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_ReflectionProbeEntities_test {
namespace {

// Writes down the calls in the order they come, true for a registration and false for a removal,
// so a test can check the order as well as the number.
struct Registry : ProbeEditorRegistry {
  void Register(LocalReflectionProbeEntity* p) override { events.push_back({true, p}); }
  void Unregister(LocalReflectionProbeEntity* p) override { events.push_back({false, p}); }
  std::vector<std::pair<bool, LocalReflectionProbeEntity*>> events;
};

// Sets up a scene in which probes can exist: their classes are registered, the renderer feature is
// on and a bake location is set. Make creates the probes, and Settings reads back what the scene
// holds for them.
class ProbeTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    for (ClassDescriptor* cd : {&EnvironmentEntity::s_class, &LocalReflectionProbeEntity::s_class,
                                &SphericalLocalReflectionProbeEntity::s_class, &BoxLocalReflectionProbeEntity::s_class})
      Rtti::RegisterClass(cd);
    RendererFeatures::SetRegistered(RendererFeatures::kLocalReflectionProbes, true);
    // The names of baked textures start with this location, as the end of
    // BakeStateFromTheLevelElement checks.
    scene.ReflectionProbes().SetBakeLocation(StringView("levels/harbour"), 0);
  }
  // The world goes down first, while the feature its probes were made with is still on. The
  // feature, the editor mode and the registry pointer are static state and would otherwise carry
  // over into the next test.
  void TearDown() override {
    world.Shutdown();
    RendererFeatures::SetRegistered(RendererFeatures::kLocalReflectionProbes, false);
    EngineFlags::SetEditorMode(false);
    ProbeEditorRegistry::Set(nullptr);
    SceneFixture::TearDown();
  }

  // A probe with GUID MakeGuid(seed); `element` may name that GUID as "%GUID%".
  template <class T>
  T* Make(u8 seed, const char* element = nullptr, const Transform& at = Transform::Identity()) {
    // The definition is stored in the fixture because the entity is created from a pointer to it,
    // which a local variable could not keep valid.
    defs.push_back(MakeDef(T::s_class, "probe_def"));
    XmlNode n;
    if (element) {
      std::string text = element;
      const std::string own = Guid::ToString(MakeGuid(seed)).c_str();
      // Replaces each marker in turn. The loop ends because the text of a GUID does not contain
      // the marker.
      for (size_t p; (p = text.find("%GUID%")) != std::string::npos;) text.replace(p, 6, own);
      docs.emplace_back();
      EXPECT_TRUE(docs.back().LoadBuffer(text.data(), text.size()));
      n = docs.back().DocumentElement();
    }
    return static_cast<T*>(world.Container().CreateEntity(&defs.back(), T::s_class, MakeGuid(seed), 0, 3,
                                                          element ? &n : nullptr, at, 0, nullptr, false));
  }
  // Reads the settings the scene holds, not the entity's own copy. The probe must have a valid
  // scene item, as the record is looked up by it.
  const LocalReflectionProbes::Settings& Settings(LocalReflectionProbeEntity* p) {
    return scene.ReflectionProbes().Record(p->m_sceneItem).settings;
  }
  static Transform Scaled(f32 x, f32 y, f32 z) {
    Transform t = Transform::Identity();
    t.scale = Vec3(x, y, z);
    return t;
  }

  // Deques and not vectors: adding at the end of a deque leaves the earlier elements where they
  // are, so the pointers and nodes given out for former probes stay good.
  std::deque<EntityDef> defs;
  std::deque<XmlDocument> docs;
};

// A box limits its falloff to half of its smallest side: a scale of (4, 2, 8) holds 5 down to 1
// and lets 0.25 pass. A sphere of that scale also stops at 1. A negative falloff and one that is
// no number both become 0. For the mirrored box the size of -4 counts and not its sign; taken with
// the sign, it would be the smallest side.
TEST_F(ProbeTest, ShapedProbesLimitTheirFalloff) {
  struct Case {
    bool box;
    const char* falloff;
    Transform at;
    f32 effective;
    u32 shape;
  };
  const Case cases[] = {
      {true, "5", Scaled(4, 2, 8), 1.0f, 1},     {false, "5", Scaled(4, 2, 8), 1.0f, 0},
      {true, "-1", Scaled(4, 2, 8), 0.0f, 1},    {false, "-1", Scaled(1, 1, 1), 0.0f, 0},
      {true, "0.25", Scaled(4, 2, 8), 0.25f, 1}, {false, "nan", Scaled(1, 1, 1), 0.0f, 0},
      {true, "5", Scaled(-4, 2, 8), 1.0f, 1},  // a mirrored box keeps a falloff of its size
  };
  // Raised before each probe, so that no two of them share a GUID.
  u8 seed = 10;
  for (const Case& c : cases) {
    const std::string xml = std::string("<Entity PosHex='0 0 0' falloff='") + c.falloff + "'/>";
    LocalReflectionProbeEntity* p =
        c.box ? static_cast<LocalReflectionProbeEntity*>(Make<BoxLocalReflectionProbeEntity>(++seed, xml.c_str(), c.at))
              : Make<SphericalLocalReflectionProbeEntity>(++seed, xml.c_str(), c.at);
    // Has to hold before Settings is called below, which looks the record up by this handle.
    ASSERT_TRUE(scene.IsItemHandleValid(p->m_sceneItem));
    // The element's placement wins over the creation's; set the case's scale afterwards.
    ASSERT_TRUE(p->SetTransform(c.at));
    EXPECT_EQ(Settings(p).effectiveFalloff, c.effective) << c.falloff << (c.box ? " box" : " sphere");
    EXPECT_EQ(Settings(p).shape, c.shape);
  }
}

// The GUID decides: the probe's own GUID is enough for a bake without the flag, while the flag
// without that GUID gives none. A flag of "no" takes away the baked state but leaves the GUID, and
// with it the texture.
TEST_F(ProbeTest, BakeStateFromTheLevelElement) {
  struct Case {
    const char* element;
    bool baked;
    bool ownGuid;  // the bake's GUID is kept (and names the texture) even when the flag says not baked
  };
  const Case cases[] = {
      {"<Entity PosHex='0 0 0' is_baked='true' baked_guid='%GUID%'/>", true, true},
      {"<Entity PosHex='0 0 0' baked_guid='%GUID%'/>", true, true},
      {"<Entity PosHex='0 0 0' is_baked='no' baked_guid='%GUID%'/>", false, true},
      // Another entity's GUID: a copied probe loses its bake.
      {"<Entity PosHex='0 0 0' is_baked='true' baked_guid='01020304-0506-0708-090A-0B0C0D0E0F10'/>", false, false},
      {"<Entity PosHex='0 0 0' is_baked='true'/>", false, false},
      {"<Entity PosHex='0 0 0' is_baked='true' baked_guid='not a guid'/>", false, false},
  };
  u8 seed = 40;
  for (const Case& c : cases) {
    auto* p = Make<SphericalLocalReflectionProbeEntity>(++seed, c.element);
    EXPECT_EQ(p->m_isBaked, c.baked) << c.element;
    EXPECT_TRUE(p->m_bakedGuid == (c.ownGuid ? p->m_guid : Guid{})) << c.element;
    // The wanted texture hangs on the GUID and not on the baked flag. A probe whose bake was
    // dropped has texture name 0.
    const u32 expected = c.ownGuid ? scene.ReflectionProbes().BakedProbeTextureName(p->m_guid) : 0u;
    EXPECT_EQ(Settings(p).environmentTexture, expected) << c.element;
  }
  auto* p = Make<SphericalLocalReflectionProbeEntity>(++seed, "<Entity PosHex='0 0 0' baked_guid='%GUID%'/>");
  const std::string name = NameTable::GetText(Settings(p).environmentTexture);
  // The full form of the name: the bake location, the folder light_probes, the probe's GUID and
  // the suffix "_0".
  EXPECT_EQ(name, std::string("levels/harbour/light_probes/") + Guid::ToString(p->m_guid).c_str() + "_0");
}

TEST_F(ProbeTest, MovingOrRotatingClearsTheBakeAndTeleportingInPlaceKeepsIt) {
  const char* baked = "<Entity PosHex='0 0 0' baked_guid='%GUID%'/>";
  struct Case {
    Vec3 to;
    bool kept;
  };
  u8 seed = 70;
  // The cases close in on the tolerance: a shift of 0.0005 keeps the bake, and one of 0.001
  // already clears it, also in the negative direction.
  for (const Case& c : {Case{Vec3(0, 0, 0), true}, Case{Vec3(0.002f, 0, 0), false}, Case{Vec3(0.0005f, 0, 0), true},
                        Case{Vec3(0, 0, -0.001f), false}}) {
    auto* p = Make<BoxLocalReflectionProbeEntity>(++seed, baked);
    ASSERT_TRUE(p->m_isBaked);
    const u32 moves = scene.ReflectionProbes().MoveCount();
    Transform t = p->GetTransform();
    t.position = c.to;
    ASSERT_TRUE(p->SetTransform(t));
    EXPECT_EQ(p->m_isBaked, c.kept) << c.to.x << " " << c.to.z;
    // The scene counts a move for each SetTransform here, even when the place is the same and the
    // bake is kept.
    EXPECT_EQ(scene.ReflectionProbes().MoveCount(), moves + 1);
  }
  auto* turned = Make<BoxLocalReflectionProbeEntity>(++seed, baked);
  Transform t = turned->GetTransform();
  // A turn on the spot. The position stays as it was, so the rotation alone must clear the bake.
  t.rotation = Quat::FromYawPitchRoll(1.0f, 0.0f, 0.0f);
  ASSERT_TRUE(turned->SetTransform(t));
  EXPECT_FALSE(turned->m_isBaked);
  // A new scale keeps the bake but reshapes the box.
  auto* grown = Make<BoxLocalReflectionProbeEntity>(++seed, "<Entity PosHex='0 0 0' baked_guid='%GUID%' falloff='3'/>");
  // At its first scale of 1 the box allows half a unit of the 3 asked for. Scaled to 4 it allows
  // 2, which shows that the limit is worked out again from the falloff asked for and not from the
  // one already cut down.
  EXPECT_EQ(Settings(grown).effectiveFalloff, 0.5f);
  ASSERT_TRUE(grown->SetTransform(Scaled(4, 4, 4)));
  EXPECT_TRUE(grown->m_isBaked);
  EXPECT_EQ(Settings(grown).effectiveFalloff, 2.0f);
  EXPECT_EQ(scene.ReflectionProbes().Record(grown->m_sceneItem).world.Axis(0).x, 4.0f);
}

// Intensity can change without loss of the bake, while offset and near clip plane clear it. A
// refused attribute must leave the baked state alone as well.
TEST_F(ProbeTest, AttributesAndTheBake) {
  auto* p = Make<SphericalLocalReflectionProbeEntity>(90, "<Entity PosHex='0 0 0' baked_guid='%GUID%'/>");
  ASSERT_TRUE(p->m_isBaked);
  EXPECT_TRUE(p->SetAttribute(StringView("intensity"), StringView("2.5")));
  EXPECT_TRUE(p->m_isBaked);
  EXPECT_EQ(Settings(p).intensity, 2.5f);
  EXPECT_FALSE(p->SetAttribute(StringView("environmentTexture"), StringView("7")));  // not reflected
  EXPECT_TRUE(p->m_isBaked);
  EXPECT_TRUE(p->SetAttribute(StringView("offset"), StringView("0 1 0")));
  EXPECT_FALSE(p->m_isBaked);
  EXPECT_EQ(Settings(p).offset.y, 1.0f);

  auto* q = Make<SphericalLocalReflectionProbeEntity>(91, "<Entity PosHex='0 0 0' baked_guid='%GUID%'/>");
  EXPECT_TRUE(q->SetAttribute(StringView("near_clip_plane"), StringView("0.25")));
  EXPECT_FALSE(q->m_isBaked);

  // The custom texture is used only while its switch is on.
  EXPECT_TRUE(q->SetAttribute(StringView("custom_environment_texture"), StringView("textures/probes/sea.dds")));
  EXPECT_EQ(Settings(q).environmentTexture, scene.ReflectionProbes().BakedProbeTextureName(q->m_guid))
      << "the bake's GUID is still set";
  // With the switch on, the custom texture takes the place of the baked one, although the bake's
  // GUID is still there.
  EXPECT_TRUE(q->SetAttribute(StringView("use_custom_environment_texture"), StringView("1")));
  EXPECT_EQ(Settings(q).environmentTexture, Name("textures/probes/sea.dds"));
  PropertyValue v;
  ASSERT_TRUE(q->GetAttribute(StringView("custom_environment_texture"), v));
  // The attribute reads back as the path's text, while the settings above hold the interned name
  // of the same path.
  EXPECT_EQ(v.Text(), StringView("textures/probes/sea.dds"));
  ASSERT_TRUE(q->GetAttribute(StringView("falloff"), v));
  // No falloff was set on this probe, so 0.4 is the default.
  EXPECT_EQ(v.Float(), 0.4f);
  EXPECT_FALSE(q->GetAttribute(StringView("shape"), v));
}

// The probe's own attributes are written after those of its base, so they are the last eight of
// the element. The test compares this tail and leaves the ones before it open.
TEST_F(ProbeTest, SaveWritesTheBakeStateLast) {
  auto* p = Make<BoxLocalReflectionProbeEntity>(100, "<Entity PosHex='0 0 0' intensity='3'/>");
  XmlDocument doc;
  XmlNode n = doc.CreateRoot("Entity");
  p->Save(&n, false);
  std::vector<std::string> names;
  for (XmlAttribute a = n.FirstAttribute(); !a.IsNull(); a = a.Next()) names.push_back(a.Name());
  // Stops the test if there are fewer than eight names, since going back eight from the end would
  // otherwise leave the vector.
  ASSERT_GE(names.size(), 8u);
  const std::vector<std::string> tail(names.end() - 8, names.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"use_custom_environment_texture", "falloff", "intensity", "offset",
                                      "near_clip_plane", "is_baked", "baked_guid", "custom_environment_texture"}));
  EXPECT_STREQ(n.GetAttribute("is_baked"), "false");
  // A probe without a bake still writes the attribute, with its empty GUID spelled out in full.
  EXPECT_STREQ(n.GetAttribute("baked_guid"), "00000000-0000-0000-0000-000000000000");
  EXPECT_STREQ(n.GetAttribute("intensity"), "3");

  // What a baked probe saves loads baked again.
  auto* b = Make<BoxLocalReflectionProbeEntity>(101, "<Entity PosHex='0 0 0' baked_guid='%GUID%'/>");
  // A second document for the baked probe. The flag and the probe's own GUID that it writes are
  // the pair that BakeStateFromTheLevelElement loads as baked.
  XmlDocument d2;
  XmlNode m = d2.CreateRoot("Entity");
  b->Save(&m, false);
  EXPECT_STREQ(m.GetAttribute("is_baked"), "true");
  EXPECT_STREQ(m.GetAttribute("baked_guid"), Guid::ToString(b->m_guid).c_str());
}

TEST_F(ProbeTest, WithoutTheFeatureOrAGuidThereIsNoProbe) {
  // Switched off before the probe is made, because the creation decides whether it gets a scene
  // item. The entity itself still comes into being and has to accept later calls without an item.
  RendererFeatures::SetRegistered(RendererFeatures::kLocalReflectionProbes, false);
  auto* p = Make<SphericalLocalReflectionProbeEntity>(110, "<Entity PosHex='0 0 0' intensity='3' is_baked='1'/>");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(scene.IsItemHandleValid(p->m_sceneItem));
  EXPECT_FALSE(p->m_isBaked) << "nothing is read";
  EXPECT_EQ(p->GetSettings(), nullptr);
  EXPECT_FALSE(p->SetAttribute(StringView("intensity"), StringView("2")));
  p->UpdateProbe();
  EXPECT_EQ(scene.ReflectionProbes().Count(), 0u);

  // The feature is on again, so the missing GUID is the one reason left for the second entity to
  // have no probe.
  RendererFeatures::SetRegistered(RendererFeatures::kLocalReflectionProbes, true);
  // Created by hand because Make gives each probe a GUID from its seed.
  defs.push_back(MakeDef(SphericalLocalReflectionProbeEntity::s_class, "probe_def"));
  auto* nameless = static_cast<LocalReflectionProbeEntity*>(
      world.Container().CreateEntity(&defs.back(), SphericalLocalReflectionProbeEntity::s_class, Guid{}, 0, 3, nullptr,
                                     Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(nameless, nullptr);
  EXPECT_FALSE(scene.IsItemHandleValid(nameless->m_sceneItem));
  EXPECT_EQ(scene.ReflectionProbes().Count(), 0u);
}

TEST_F(ProbeTest, TheEditorListsLoadedProbes) {
  Registry registry;
  ProbeEditorRegistry::Set(&registry);
  auto* outside = Make<SphericalLocalReflectionProbeEntity>(120);
  EXPECT_TRUE(registry.events.empty()) << "only in the editor";
  // The mode counts at the time a probe loads. The one made before the switch is not listed
  // afterwards, and its removal at the end adds no event.
  EngineFlags::SetEditorMode(true);
  auto* p = Make<SphericalLocalReflectionProbeEntity>(121);
  EXPECT_EQ(p->GetEditorModelName(), Name("models/misc/light_probe"));
  p->Remove();
  // The second removal must do nothing, so one registration and one removal are the whole record.
  p->Remove();
  ASSERT_EQ(registry.events.size(), 2u);
  EXPECT_EQ(registry.events[0], std::make_pair(true, static_cast<LocalReflectionProbeEntity*>(p)));
  EXPECT_EQ(registry.events[1], std::make_pair(false, static_cast<LocalReflectionProbeEntity*>(p)));
  EXPECT_EQ(p->m_editorProbeRegistry, nullptr);
  outside->Remove();
  EXPECT_EQ(registry.events.size(), 2u);
}

}  // namespace
}  // namespace Engine_Entity_ReflectionProbeEntities_test

}  // namespace entitytest
