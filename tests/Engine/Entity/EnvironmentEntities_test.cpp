// Environment entities over a real scene: the item each class makes, settings read from the level
// element and written back, single fields by name, the change notifications, the height-fog list,
// cloud volume boxes and the preload hooks.
#include "Engine/Entity/EnvironmentEntities.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_EnvironmentEntities_test {
namespace {

class EnvironmentEntityTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    for (ClassDescriptor* cd :
         {&EnvironmentEntity::s_class, &SkyDirectionalLightEntity::s_class, &SkyAtmosphereEntity::s_class,
          &PostProcessingEntity::s_class, &ExponentialHeightFogEntity::s_class, &WeatherConditionsEntity::s_class,
          &CloudVolumeEntity::s_class, &EnvironmentBackdropEntity::s_class})
      Rtti::RegisterClass(cd);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so editor mode cannot leak from a test that
    // stopped halfway.
    EngineFlags::SetEditorMode(false);
    SceneFixture::TearDown();
  }

  // Creates an entity of class T, optionally from a level element given as text. The element is
  // parsed into a document kept by the fixture, because the node passed on refers to that
  // document.
  template <class T>
  T* Make(const char* element = nullptr, const Transform& at = Transform::Identity()) {
    // The entity is created from the address of this copy, so the definition has to stay where it
    // is for as long as the entity may use it.
    defs.push_back(MakeDef(T::s_class, "env_def"));
    XmlNode n;
    if (element) {
      docs.emplace_back();
      EXPECT_TRUE(docs.back().LoadBuffer(element, std::strlen(element)));
      n = docs.back().DocumentElement();
    }
    static u8 seed = 90;
    return static_cast<T*>(world.Container().CreateEntity(&defs.back(), T::s_class, MakeGuid(++seed), 0, 3,
                                                          element ? &n : nullptr, at, 0, nullptr, false));
  }
  // The attributes a Save writes, by name (but the entity's own GUID).
  static std::vector<std::pair<std::string, std::string>> Saved(EngineEntity* e) {
    XmlDocument doc;
    XmlNode n = doc.CreateRoot("Entity");
    e->Save(&n, false);
    std::vector<std::pair<std::string, std::string>> out;
    // Attributes are collected in the order they were written, so comparing two results also
    // compares that order.
    for (XmlAttribute a = n.FirstAttribute(); !a.IsNull(); a = a.Next())
      if (std::strcmp(a.Name(), "Guid") != 0) out.emplace_back(a.Name(), a.Value());
    return out;
  }

  // Deques, because adding at the end leaves existing elements in place. With a vector, a later
  // Make could move the definitions and documents that earlier entities and nodes point to.
  std::deque<EntityDef> defs;
  std::deque<XmlDocument> docs;
};

TEST_F(EnvironmentEntityTest, EachClassOwnsOneItemOfItsComponent) {
  // What is expected of one class: its scene kind, whether its item starts enabled, and its class
  // flag.
  struct Row {
    EnvironmentEntity* e;
    u32 kind;
    bool enabled;
    bool classFlag;
  };
  // Two rows stand out: the height fog has no class flag, and the cloud volume starts disabled.
  const Row rows[] = {
      {Make<SkyDirectionalLightEntity>(), SCENE_KIND_SKY_DIRECTIONAL_LIGHT, true, true},
      {Make<SkyAtmosphereEntity>(), SCENE_KIND_SKY_ATMOSPHERE, true, true},
      {Make<PostProcessingEntity>(), SCENE_KIND_POST_PROCESSING, true, true},
      {Make<ExponentialHeightFogEntity>(), SCENE_KIND_HEIGHT_FOG, true, false},
      {Make<WeatherConditionsEntity>(), SCENE_KIND_WEATHER_CONDITIONS, true, true},
      {Make<CloudVolumeEntity>(), SCENE_KIND_VOLUMETRIC_CLOUDS, false, true},
      {Make<EnvironmentBackdropEntity>(), SCENE_KIND_ENVIRONMENT_BACKDROP, true, true},
  };
  for (const Row& r : rows) {
    ASSERT_NE(r.e, nullptr);
    ASSERT_TRUE(scene.IsItemHandleValid(r.e->m_sceneItem)) << r.kind;
    EXPECT_EQ(SceneItemKind(r.e->m_sceneItem), r.kind);
    SceneContainer& c = scene.Container(r.kind);
    // The handle is stable while the dense index is only a position in the container, so it is
    // resolved here just before use.
    const u32 dense = c.Resolve(r.e->m_sceneItem);
    EXPECT_EQ(c.IsEnabled(dense), r.enabled) << r.kind;
    // Compared with the same expectation as the enabled state: right after creation the two agree.
    EXPECT_EQ(c.IsActive(dense), r.enabled) << r.kind;
    EXPECT_EQ(c.UserFlags(dense), 3u);
    EXPECT_NE(r.e->GetSettings(), nullptr);
    EXPECT_NE(r.e->m_settingsType, nullptr);
    EXPECT_EQ(r.e->GetClassFlag(), r.classFlag);
    EXPECT_FALSE(r.e->IsThinkEnabled());
    EXPECT_EQ(r.e->m_localBoundsMax.x, 0.5f);
  }
  // The item leaves its container with the entity.
  EngineEntity* first = rows[0].e;
  // Copied first, because the sweep below destroys the entity that holds it.
  const SceneItemHandle h = first->m_sceneItem;
  first->Remove();
  world.Container().SweepPendingDeletes();
  // The handle is checked after both the sweep and a scene update with a new frame number, so the
  // removal has had every step it needs.
  scene.Update(0.0f, ++frame);
  EXPECT_FALSE(scene.IsItemHandleValid(h));
  EXPECT_EQ(scene.SkyDirectionalLights().Count(), 0u);
}

TEST_F(EnvironmentEntityTest, TheElementOverwritesOnlyTheFieldsItNames) {
  // The element sets one real field and one unknown name; the unknown one is ignored and does not
  // make the creation fail.
  auto* w = Make<WeatherConditionsEntity>("<Entity PosHex='0 0 0' windForce='3' notAField='1'/>");
  // GetSettings returns an untyped pointer, so the cast must name the settings of exactly this
  // entity's component.
  const auto& s = static_cast<WeatherConditionsComponent::Settings*>(w->GetSettings())[0];
  EXPECT_EQ(s.windForce, 3.0f);
  auto* plain = Make<WeatherConditionsEntity>();
  auto a = Saved(w), b = Saved(plain);
  // Apart from windForce (and the placement the two share) the saves are equal.
  for (auto& [name, value] : a)
    if (name == "windForce") value = "0";
  // Only the windForce text was replaced, by its default "0". Equal lists therefore show that the
  // other saved fields kept their defaults and that notAField was not written back.
  EXPECT_EQ(a, b);
}

TEST_F(EnvironmentEntityTest, SaveAndReloadReproduceEveryField) {
  auto* pp = Make<PostProcessingEntity>();
  // The fields are picked to cover different conversions: a switch, two enumerations, a vector, a
  // string and a negative number.
  for (auto [name, text] : std::vector<std::pair<const char*, const char*>>{{"overrideBloom", "1"},
                                                                            {"bloomType", "Vesnor"},
                                                                            {"bloomZvStage3tintColor", "0.5 0.25 1"},
                                                                            {"tonemapType", "durnvale"},
                                                                            {"colorLutFilename", "textures/lut.dds"},
                                                                            {"exposureMinEV100", "-4.5"}})
    EXPECT_TRUE(pp->SetAttribute(StringView(name), StringView(text))) << name;
  XmlDocument doc;
  XmlNode n = doc.CreateRoot("Entity");
  pp->Save(&n, false);
  EXPECT_STREQ(n.GetAttribute("bloomType"), "Vesnor");
  docs.emplace_back();
  // The element is put together by hand without escaping, so the saved values must not contain a
  // single quote or markup characters.
  std::string text;
  for (XmlAttribute at = n.FirstAttribute(); !at.IsNull(); at = at.Next())
    text += std::string(" ") + at.Name() + "='" + at.Value() + "'";
  const std::string element = "<Entity" + text + "/>";
  auto* back = Make<PostProcessingEntity>(element.c_str());
  // Comparing two saves covers all the fields, but would miss an error that both saves share. The
  // typed checks below read the values themselves.
  EXPECT_EQ(Saved(back), Saved(pp));
  const auto* s = static_cast<const PostProcessingComponent::Settings*>(back->GetSettings());
  EXPECT_EQ(s->bloomType, PostProcessingComponent::EBloomType::Vesnor);
  EXPECT_EQ(s->bloomZvStage3tintColor.y, 0.25f);
  EXPECT_STREQ(s->colorLutFilename.c_str(), "textures/lut.dds");
}

TEST_F(EnvironmentEntityTest, FieldsByNameNotifyTheirContainer) {
  auto* fog = Make<ExponentialHeightFogEntity>();
  HeightFogContainer& c = scene.HeightFogs();
  // Creating the fog already notified the container, so the count is taken and the change mark
  // cleared before the field is set.
  const u64 before = c.ChangeCount();
  c.ClearChanged(fog->m_sceneItem);
  EXPECT_TRUE(fog->SetAttribute(StringView("layer1farCutoff"), StringView("250")));
  EXPECT_TRUE(c.IsChanged(fog->m_sceneItem));
  EXPECT_EQ(c.ChangeCount(), before + 1);
  // The text "250" was converted and stored in the container's own record, which is where the
  // entity's settings live.
  EXPECT_EQ(c.Record(fog->m_sceneItem).settings.layer1farCutoff, 250.0f);
  PropertyValue v;
  ASSERT_TRUE(fog->GetAttribute(StringView("layer1farCutoff"), v));
  EXPECT_EQ(v.Float(), 250.0f);
  // An unknown name is refused before any notification, so the change count stays at one more than
  // at the start.
  EXPECT_FALSE(fog->SetAttribute(StringView("noSuchField"), StringView("1")));
  EXPECT_EQ(c.ChangeCount(), before + 1);

  // Spawn notifies before and after reading the element, except the atmosphere (never) and the
  // weather (only after).
  const u64 weatherBefore = scene.WeatherConditions().ChangeCount();
  Make<WeatherConditionsEntity>();
  EXPECT_EQ(scene.WeatherConditions().ChangeCount(), weatherBefore + 1);
  const u64 sunBefore = scene.SkyDirectionalLights().ChangeCount();
  auto* sun = Make<SkyDirectionalLightEntity>();
  EXPECT_EQ(scene.SkyDirectionalLights().ChangeCount(), sunBefore + 2);
  EXPECT_EQ(scene.SkyDirectionalLights().Value(sun->m_sceneItem, 0), 0u);
  auto* sky = Make<SkyAtmosphereEntity>();
  // The value is stored although the atmosphere does not notify, so its change count cannot be
  // used to detect an edit.
  EXPECT_TRUE(sky->SetAttribute(StringView("planetRadius"), StringView("7000")));
  EXPECT_EQ(scene.SkyAtmospheres().ChangeCount(), 0u);
  EXPECT_EQ(scene.SkyAtmospheres().Record(sky->m_sceneItem).settings.planetRadius, 7000.0f);
}

TEST_F(EnvironmentEntityTest, ComputedPostProcessingAttributesExistOnlyInTheEditor) {
  auto* pp = Make<PostProcessingEntity>();
  // Switches accept "true" here and "1" further down.
  ASSERT_TRUE(pp->SetAttribute(StringView("overrideBloom"), StringView("true")));
  ASSERT_TRUE(pp->SetAttribute(StringView("bloomType"), StringView("UE")));
  PropertyValue v;
  // Outside the editor the name falls through to the settings, which have no such field.
  EXPECT_FALSE(pp->GetAttribute(StringView("isUeBloomType"), v));
  // The flag is global to the process; the fixture's TearDown turns it off again.
  EngineFlags::SetEditorMode(true);
  struct Case {
    const char* name;
    bool on;
  };
  // With only the bloom group switched on, a single name is true. Auto and manual exposure are
  // both false because their group is off, so one being false does not imply the other.
  for (const Case& c : {Case{"isUeBloomType", true}, Case{"isZvBloomType", false}, Case{"isAutoExposureMode", false},
                        Case{"isManualExposureMode", false}, Case{"isDurnvaleTonemapType", false}}) {
    ASSERT_TRUE(pp->GetAttribute(StringView(c.name), v)) << c.name;
    EXPECT_EQ(v.Kind(), PropertyValue::kBool);
    EXPECT_EQ(v.Bool(), c.on) << c.name;
  }
  // A group counts only while its switch is on.
  ASSERT_TRUE(pp->SetAttribute(StringView("overrideTonemap"), StringView("1")));
  ASSERT_TRUE(pp->SetAttribute(StringView("tonemapType"), StringView("durnvale")));
  ASSERT_TRUE(pp->GetAttribute(StringView("isDurnvaleTonemapType"), v));
  EXPECT_TRUE(v.Bool());
  ASSERT_TRUE(pp->GetAttribute(StringView("isAutoExposureMode"), v));
  EXPECT_FALSE(v.Bool());
  // Computed names are an addition: in the editor a real settings field is still found under its
  // own name.
  ASSERT_TRUE(pp->GetAttribute(StringView("tonemapType"), v));  // the field itself, as its name
  EXPECT_EQ(v.Text(), StringView("durnvale"));
}

TEST_F(EnvironmentEntityTest, HeightFogsAreListedInLoadOrder) {
  auto* first = Make<ExponentialHeightFogEntity>();
  auto* second = Make<ExponentialHeightFogEntity>();
  auto* third = Make<ExponentialHeightFogEntity>();
  // The list is static and not tied to one world, so a count of 3 also depends on earlier tests
  // having left it empty.
  ASSERT_EQ(ExponentialHeightFogEntity::All().Size(), 3u);
  EXPECT_EQ(ExponentialHeightFogEntity::All()[0], first);
  EXPECT_EQ(ExponentialHeightFogEntity::All()[1], second);
  // Leaving moves the last into the place.
  first->Remove();
  // The entity leaves the list in Remove itself, before the sweep. The order first, second, third
  // becomes third, second, so load order holds only until a fog is removed.
  ASSERT_EQ(ExponentialHeightFogEntity::All().Size(), 2u);
  EXPECT_EQ(ExponentialHeightFogEntity::All()[0], third);
  EXPECT_EQ(ExponentialHeightFogEntity::All()[1], second);
  // Destroys the removed fog, which is no longer listed and must not take another entry with it.
  world.Container().SweepPendingDeletes();
  world.Shutdown();  // destroyed without Remove: the destructor leaves the list
  EXPECT_EQ(ExponentialHeightFogEntity::All().Size(), 0u);
}

TEST_F(EnvironmentEntityTest, CloudVolumesListTheRegionsTheyLeaveAndTake) {
  // This placement is handed over together with an element that has its own, to see which of the
  // two counts.
  Transform at = Transform::Identity();
  at.position = Vec3(10.0f, 0.0f, 0.0f);
  at.scale = Vec3(4.0f, 2.0f, 2.0f);
  auto* cloud = Make<CloudVolumeEntity>("<Entity PosHex='0 0 0' sdfFilename='clouds/big.sdf'/>", at);
  CloudVolumeContainer& c = scene.CloudVolumes();
  const u32 dense = c.Resolve(cloud->m_sceneItem);
  EXPECT_FALSE(c.IsEnabled(dense)) << "the component enables the volume";
  EXPECT_STREQ(static_cast<VolumetricClouds::CloudVolumeSettings*>(cloud->GetSettings())->sdfFilename.c_str(),
               "clouds/big.sdf");
  // The element's placement is the origin.
  EXPECT_EQ(c.BoundsMin(dense).x, -0.5f);
  // Drops the regions noted during creation, so that the two counted below belong to the move
  // alone.
  c.ClearChangedRegions();
  at.position = Vec3(0.0f, 100.0f, 0.0f);
  ASSERT_TRUE(cloud->SetTransform(at));
  ASSERT_EQ(c.ChangedRegions().Size(), 2u);
  EXPECT_EQ(c.ChangedRegions()[0].max.y, 0.5f);    // the box it left
  // The unit box reaches 0.5 and the scale in y is 2, so the top is 100 + 0.5 * 2 = 101. In x the
  // scale of 4 gives 2.
  EXPECT_EQ(c.ChangedRegions()[1].max.y, 101.0f);  // the box it took
  EXPECT_EQ(c.BoundsMax(dense).x, 2.0f);
  // The local box stays the unit box; scale and position enter only the bounds kept in the
  // container.
  EXPECT_EQ(cloud->m_localBoundsMax.z, 0.5f);
  // The debug box: the volume in its placement, black while its component is content, else red.
  struct Boxes : DebugDrawView {
    void AddLine(const Vec3&, const Vec3&, u32) override {}
    void AddOrientedBox(const Matrix4& world, const Vec3& mn, const Vec3& mx, u32 argb) override {
      colors.push_back(argb);
      EXPECT_EQ(world.Translation().y, 100.0f);
      EXPECT_EQ(mx.x - mn.x, 1.0f);
    }
    std::vector<u32> colors;
  };
  // Being static it outlives the test and keeps its contents, so the colours are cleared in case
  // the test runs again.
  static Boxes boxes;  // the resolver takes no capture
  boxes.colors.clear();
  static int viewTag = 0;
  // The view pointer serves only as an identity: the resolver compares it with the address of
  // viewTag and returns null for others.
  DebugDrawView::InstallResolver([](void* view) -> DebugDrawView* { return view == &viewTag ? &boxes : nullptr; });
  // Draws nothing with false as the second argument, which is why three calls leave two colours.
  cloud->DebugDrawExtra(&viewTag, false);
  cloud->DebugDrawExtra(&viewTag, true);
  c.SetFlagged(cloud->m_sceneItem, true);
  cloud->DebugDrawExtra(&viewTag, true);
  // The resolver is installed globally and would otherwise still answer in later tests.
  DebugDrawView::InstallResolver(nullptr);
  // The colours are opaque ARGB: black from the call before the item was flagged, red from the one
  // after.
  EXPECT_EQ(boxes.colors, (std::vector<u32>{0xFF000000u, 0xFFFF0000u}));
}

TEST_F(EnvironmentEntityTest, WithoutASceneThereIsNoItemAndNothingHappens) {
  // Taken away before the entity is created, so no scene item can be made for it.
  world.SetScene(nullptr);
  auto* w = Make<WeatherConditionsEntity>("<Entity PosHex='0 0 0' windForce='3'/>");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetSettings(), nullptr);
  EXPECT_FALSE(w->SetAttribute(StringView("windForce"), StringView("1")));
  PropertyValue v;
  EXPECT_FALSE(w->GetAttribute(StringView("windForce"), v));
  // Has to cope with an entity that has no item; reaching the next line is the check.
  w->OnSettingsChanged();
  // The base class has no settings of its own, so its save shows how many attributes remain
  // without them.
  EXPECT_EQ(Saved(w).size(), Saved(Make<EnvironmentEntity>()).size()) << "no settings fields are written";
  // The entities are destroyed while the world still has no scene, just as they were created. Only
  // then does the world get the scene back, before the fixture's TearDown.
  world.Shutdown();
  world.SetScene(&scene);
}

// Counts the models and keeps copies of the effect and file names, so the lists stay valid on
// their own.
struct Collected : ResourceCollector {
  void AddModel(u32, const SkinRequest&) override { ++models; }
  void AddParticleEffect(u32 name) override { effects.push_back(NameTable::GetText(name)); }
  void AddFile(StringView path) override { files.emplace_back(path.ptr, path.len); }
  int models = 0;
  std::vector<std::string> effects;
  std::vector<std::string> files;
};

TEST_F(EnvironmentEntityTest, PreloadHooksReportTheEffectsAndFilesTheSettingsName) {
  // One element carries attributes for both hooks, and each hook picks out its own. The empty
  // areaScreenEffect must not be reported as an effect.
  const char* xml = "<Entity areaEffect='effects/rain' areaScreenEffect='' sdfFilename='clouds/big.sdf'/>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
  const XmlNode n = doc.DocumentElement();
  EntityDef def = MakeDef(WeatherConditionsEntity::s_class, "weather_def");
  def.model = Name("models/misc/weather");
  Collected weather;
  WeatherConditionsEntity::Preload(weather, def, &n);
  // The model comes from the definition and the effect from the element, so the hook reads both
  // sources.
  EXPECT_EQ(weather.models, 1);
  EXPECT_EQ(weather.effects, std::vector<std::string>{"effects/rain"});
  Collected clouds;
  CloudVolumeEntity::Preload(clouds, def, &n);
  EXPECT_EQ(clouds.files, std::vector<std::string>{"clouds/big.sdf"});
  Collected none;
  // Without an element there are no settings to read; the hook must accept null and report no
  // file.
  CloudVolumeEntity::Preload(none, def, nullptr);
  EXPECT_TRUE(none.files.empty());
}

}  // namespace
}  // namespace Engine_Entity_EnvironmentEntities_test

}  // namespace entitytest
