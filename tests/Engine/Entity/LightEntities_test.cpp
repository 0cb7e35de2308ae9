/*
 * Builds lights from small Lua definitions and optional level elements, drives them through
 * attributes, actions, script calls and Think, and judges them by their own fields and by the item
 * they hold in the scene. The fixture registers a fixed set of presets that the tests pick from by
 * id or name. A light's item comes and goes with its switch, preset, layer, hiding and intensity,
 * so most tests check both the field and the item. The frame delta, active light layer, preset
 * list and editor flag outlive a single light and have to be put back for the next test.
 */
#include "Engine/Entity/LightEntities.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "../Physics/ScriptDefinitions.h"
#include "EntitySceneSupport.h"
#include "EntityScriptSupport.h"

namespace entitytest {
namespace Engine_Entity_LightEntities_test {
namespace {

// The tests also spell these ids out inside Lua and XML text (100, '101', 200, '0xC8'), so a new
// number here has to be carried into those strings as well.
constexpr i32 kRedPoint = 100;    // a point preset of its own values
constexpr i32 kOtherPoint = 101;  // another point preset
constexpr i32 kSun = 200;         // a directional preset

// Settings other than the type keep the defaults of LightPreset; a test that must recognise a
// preset by its values has to set them itself, as SetUp does for "red".
LightPreset Preset(i32 id, const char* name, u32 type) {
  LightPreset p;
  p.id = id;
  p.name = name;
  p.settings.type = type;
  return p;
}

class LightTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    // Definitions are Lua tables, so the script system has to exist before the first Make.
    ASSERT_TRUE(ScriptSystem::Create());
    for (ClassDescriptor* cd :
         {&LightEntity::s_class, &DirectionalLight::s_class, &PointLight::s_class, &Projector::s_class})
      Rtti::RegisterClass(cd);
    // The preset list is static: entries left by an earlier test would otherwise still be found by
    // id or name.
    LightPresets::Clear();
    LightPresets::Add(Preset(LightEntity::kDefaultPointPreset, "point_default", LIGHT_TYPE_POINT));
    LightPresets::Add(Preset(LightEntity::kDefaultProjectorPreset, "projector_default", LIGHT_TYPE_PROJECTOR));
    LightPresets::Add(Preset(LightEntity::kDefaultDirectionalPreset, "sun_default", LIGHT_TYPE_DIRECTIONAL));
    // These values differ from those a new light has (its radius is 1), so ChoosingAPreset can
    // tell copied settings from kept ones.
    LightPreset red = Preset(kRedPoint, "red", LIGHT_TYPE_POINT);
    red.settings.color = 0xFFFF0000u;
    red.settings.radius = 5.0f;
    red.settings.power = 7.0f;
    red.settings.linearFalloff = true;
    LightPresets::Add(red);
    LightPresets::Add(Preset(kOtherPoint, "other", LIGHT_TYPE_POINT));
    LightPresets::Add(Preset(kSun, "sun", LIGHT_TYPE_DIRECTIONAL));
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    // The world goes down first, while the presets and the script system that its lights were
    // built from still exist.
    world.Shutdown();
    LightEntity::SetActiveLightLayer(1);
    LightPresets::Clear();
    g_FrameTimer.gameDelta = 0.0f;
    ScriptSystem::Shutdown();
    SceneFixture::TearDown();
  }

  // A light of the class from a definition (Lua) and an optional level element.
  template <class T>
  T* Make(const char* lua = "{}", const char* element = nullptr, u32 layerMask = 3) {
    tables.emplace_back(test::Definition(lua));
    // Errors about a definition quote this name, and errors about an entity quote "lamp" from the
    // CreateEntity call below; the log checks depend on both.
    defs.push_back(MakeDef(T::s_class, "light_def"));
    defs.back().scriptTable = &tables.back();
    XmlNode n;
    // Without an element the entity gets a null node, as if it did not come from a level. With
    // one, the document stays in the deque, so the node handed to CreateEntity has a live owner.
    if (element) {
      docs.emplace_back();
      EXPECT_TRUE(docs.back().LoadBuffer(element, std::strlen(element)));
      n = docs.back().DocumentElement();
    }
    static u8 seed = 60;
    // The default layer mask 3 holds the bits of layers 1 and 2, so a light passes the layer test
    // whichever of the two is active.
    return static_cast<T*>(world.Container().CreateEntity(&defs.back(), T::s_class, MakeGuid(++seed), Name("lamp"),
                                                          layerMask, element ? &n : nullptr, Transform::Identity(), 0,
                                                          nullptr, false));
  }
  bool HasItem(const EngineEntity* e) { return scene.IsItemHandleValid(e->m_sceneItem); }
  // The descriptor keeps its default values if GetLight fills nothing in, so assert HasItem first
  // where the values matter.
  LightDesc Desc(const EngineEntity* e) {
    LightDesc d;
    scene.Lights().GetLight(e->m_sceneItem, d);
    return d;
  }
  // Looks for the action row by name from the light's own property table down to its base tables
  // and calls the handler directly, with no sender. The first match wins, so a derived row hides a
  // base row of the same name. An unknown name fails the test instead of passing as an action that
  // did nothing.
  static void Act(LightEntity* l, const char* action, const PropertyValue* argument = nullptr) {
    for (const PropertyTable* t = l->GetPropertyTable(); t; t = t->base)
      for (u32 i = 0; i < t->count; ++i)
        if ((t->rows[i].flags & PropertyRow::kActionRow) && std::strcmp(t->rows[i].member, action) == 0) {
          t->rows[i].handler(l, ActionCallContext{nullptr, nullptr, argument});
          return;
        }
    ADD_FAILURE() << "no action " << action;
  }
  // Calls Think directly, whether or not thinking is enabled, so the tests check IsThinkEnabled on
  // its own. The delta stays set afterwards until the next Step or TearDown.
  static void Step(LightEntity* l, f32 dt) {
    g_FrameTimer.gameDelta = dt;
    l->Think();
  }

  // Deques, because definitions point at their tables and entities are created from pointers to
  // definitions: push_back on a deque leaves existing elements where they are, while a vector
  // would move them as it grows.
  std::deque<ScriptTable> tables;
  std::deque<EntityDef> defs;
  std::deque<XmlDocument> docs;
  // Gathers messages for the whole test, so a check that must see only fresh ones calls Clear
  // first.
  LogCapture log;
};

TEST_F(LightTest, EachTypeFallsBackToItsDefaultPresetAndPlainLightsNeverEmit) {
  DirectionalLight* sun = Make<DirectionalLight>();
  PointLight* point = Make<PointLight>();
  Projector* projector = Make<Projector>();
  EXPECT_EQ(sun->m_activePresetId, LightEntity::kDefaultDirectionalPreset);
  EXPECT_EQ(point->m_activePresetId, LightEntity::kDefaultPointPreset);
  EXPECT_EQ(projector->m_activePresetId, LightEntity::kDefaultProjectorPreset);
  for (EngineEntity* e :
       {static_cast<EngineEntity*>(sun), static_cast<EngineEntity*>(point), static_cast<EngineEntity*>(projector)})
    EXPECT_TRUE(HasItem(e));
  EXPECT_EQ(Desc(sun).isDirectional, 1);
  EXPECT_EQ(Desc(projector).shape, 1u);
  EXPECT_EQ(Desc(point).presetId, LightEntity::kDefaultPointPreset);

  // The bare base class has no default preset: the id stays -1, the lookup of -1 is logged and no
  // item is made, even after it is turned on.
  LightEntity* plain = Make<LightEntity>();
  plain->SetTurnedOn(true, true);
  EXPECT_EQ(plain->m_savedPresetId, -1);
  EXPECT_FALSE(HasItem(plain));
  EXPECT_TRUE(log.Has(LOG_ERROR, "light preset with id '-1' not found."));
}

TEST_F(LightTest, PresetChoiceOrder) {
  // Level attribute over the definition's id over the definition's preset name.
  EXPECT_EQ(Make<PointLight>("{lightDescName = 'other'}")->m_activePresetId, kOtherPoint);
  // The name alone would give 101, so 100 shows that the id wins.
  EXPECT_EQ(Make<PointLight>("{lightDescName = 'other', lightPresetId = 100}")->m_activePresetId, kRedPoint);
  // A mere prefix of "other" does not match; a name that finds nothing falls back to the default
  // for the type.
  EXPECT_EQ(Make<PointLight>("{lightDescName = 'othe'}")->m_activePresetId, LightEntity::kDefaultPointPreset);
  PointLight* level =
      Make<PointLight>("{lightDescName = 'other', lightPresetId = 100}", "<Entity Pos='0 0 0' lightPresetId='101'/>");
  // The definition's id 100 already beats its name, so 101 can come only from the level attribute.
  EXPECT_EQ(level->m_activePresetId, kOtherPoint);
  PropertyValue v;
  ASSERT_TRUE(level->GetAttribute("lightDescName", v));
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), "other");

  // A preset of another type leaves the light without an item.
  PointLight* wrong = Make<PointLight>("{lightPresetId = 200}");
  // Unlike an unknown name, an id of the wrong type does not fall back to the default point
  // preset.
  EXPECT_EQ(wrong->m_activePresetId, -1);
  EXPECT_FALSE(HasItem(wrong));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'lamp': invalid light preset type, id '200'."));
}

TEST_F(LightTest, DefinitionColours) {
  // Both spellings give an opaque ARGB value: '255 0 0' becomes FF for alpha, then FF, 00, 00.
  EXPECT_EQ(Make<PointLight>("{color = '255 0 0'}")->m_color, 0xFFFF0000u);
  EXPECT_EQ(Make<PointLight>("{color = '#00FF00'}")->m_color, 0xFF00FF00u);
  // Text that cannot be read leaves opaque white, and the error names the definition, not the
  // entity.
  EXPECT_EQ(Make<PointLight>("{color = 'no such colour'}")->m_color, 0xFFFFFFFFu);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'light_def': Can't read color"));
}

TEST_F(LightTest, ActionsSwitchAndColour) {
  PointLight* l = Make<PointLight>();
  // A light starts turned on, so the first toggle switches it off and drops its item; the second
  // brings both back.
  Act(l, "ActionToggle");
  EXPECT_FALSE(l->m_isTurnedOn);
  EXPECT_FALSE(HasItem(l));
  Act(l, "ActionToggle");
  EXPECT_TRUE(l->m_isTurnedOn);
  ASSERT_TRUE(HasItem(l));

  const PropertyValue red(StringView("255 0 0")), four(StringView("1 2 3 4")), wide(StringView("511 -1 1e20"));
  Act(l, "ActionSetColor", &red);
  EXPECT_EQ(l->m_color, 0xFFFF0000u);
  EXPECT_EQ(Desc(l).color, 0xFFFF0000u);
  Act(l, "ActionSetColor", &four);
  // Four numbers are refused as a whole: the first three are not used, and the red set before
  // stays.
  EXPECT_EQ(l->m_color, 0xFFFF0000u);
  EXPECT_TRUE(log.Has(LOG_ERROR,
                      "Invalid arguments number '4' (expected 3) for action 'ActionSetColor' of entity "
                      "'lamp'"));
  // Out-of-range numbers keep their low byte (a huge one is taken at the 32-bit limit).
  Act(l, "ActionSetColor", &wide);
  // 511 is 0x1FF and keeps FF, -1 has all bits set and keeps FF, and 1e20 stops at the limit,
  // whose low byte is FF too: white.
  EXPECT_EQ(l->m_color, 0xFFFFFFFFu);

  // An action that sets the colour is ignored while the light is off, so the white from above must
  // survive the red.
  Act(l, "ActionTurnOff");
  Act(l, "ActionSetColor", &red);
  EXPECT_EQ(l->m_color, 0xFFFFFFFFu);
  Act(l, "ActionTurnOn");
  EXPECT_TRUE(HasItem(l));
}

TEST_F(LightTest, FlickerStringsAndTables) {
  // Letters map to values from a = 0 to z = 1 in steps of 1/25: m is the twelfth step, 12 / 25 =
  // 0.48. The letters are spread evenly from 0 to the given time, here at 0 and 1.
  PointLight* l = Make<PointLight>("{flicker = 'am', time = 1}");
  ASSERT_EQ(l->m_flickering.keys.KeyCount(), 2u);
  EXPECT_EQ(l->m_flickering.keys.KeyAt(0).time, 0.0f);
  EXPECT_EQ(l->m_flickering.keys.KeyAt(0).value, 0.0f);
  EXPECT_EQ(l->m_flickering.keys.KeyAt(1).time, 1.0f);
  EXPECT_FLOAT_EQ(l->m_flickering.keys.KeyAt(1).value, 0.48f);
  EXPECT_TRUE(l->IsThinkEnabled());
  // At time 0 the value is 0, so the point light has no intensity and no item; half way it has.
  EXPECT_FALSE(HasItem(l));
  Step(l, 0.5f);
  ASSERT_TRUE(HasItem(l));
  // Half way between 0 and 0.48, with the light's power at 1.
  EXPECT_FLOAT_EQ(Desc(l).intensity, 0.24f);
  // Looping: 1.25 wraps to 0.25.
  Step(l, 0.75f);
  EXPECT_FLOAT_EQ(l->m_flickering.time, 0.25f);

  // One letter gives one key, and the curve then holds that value at any time.
  PointLight* single = Make<PointLight>("{flicker = 'z', time = 1}");
  ASSERT_EQ(single->m_flickering.keys.KeyCount(), 1u);
  Step(single, 0.5f);
  EXPECT_EQ(single->m_flickering.value, 1.0f);

  // The times 0, 2, 1 become 0, 2, 2: a time smaller than the one before it is raised to it, and
  // its value is kept.
  PointLight* table = Make<PointLight>("{flickering = {Time = {0, 2, 1}, Value = {0.5, 1, 0.25}}}");
  ASSERT_EQ(table->m_flickering.keys.KeyCount(), 3u);
  EXPECT_EQ(table->m_flickering.keys.KeyAt(2).time, 2.0f);  // times never decrease

  // In turn: unequal counts, a value that is not a number, no values at all, a string without a
  // time, and a time of 0. Each is dropped whole, and the light then shines steadily as if it had
  // no curve.
  struct Bad {
    const char* lua;
  } const bad[] = {{"{flickering = {Time = {0, 1}, Value = {1}}}"},
                   {"{flickering = {Time = {0, 1}, Value = {1, 'x'}}}"},
                   {"{flickering = {Time = {0, 1}}}"},
                   {"{flicker = 'am'}"},
                   {"{flicker = 'am', time = 0}"}};
  for (const Bad& b : bad) {
    // All the cases log the same text, so a message left from the previous pass would satisfy the
    // check.
    log.Clear();
    PointLight* p = Make<PointLight>(b.lua);
    EXPECT_EQ(p->m_flickering.keys.KeyCount(), 0u) << b.lua;
    EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to load 'flickering' animation. EntityDef: 'light_def'")) << b.lua;
    EXPECT_TRUE(HasItem(p)) << b.lua;
  }
  log.Clear();
  // One time and no value: the same count rule holds for the other curve, and the message names
  // the curve that failed.
  Make<PointLight>("{expanding = {Time = {0}, Value = {}}}");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to load 'expanding' animation. EntityDef: 'light_def'"));
}

TEST_F(LightTest, KillAfterPlayRemovesOrHidesInTheEditor) {
  for (const bool editor : {false, true}) {
    EngineFlags::SetEditorMode(editor);
    PointLight* l = Make<PointLight>("{flicker = 'zz', time = 2, kill_after_play = true}");
    // kill_after_play turns looping off. Otherwise 1.5 + 1.0 = 2.5 would wrap to 0.5 and the end
    // would not be reached.
    EXPECT_FALSE(l->m_flickering.loop);
    Step(l, 1.5f);
    EXPECT_FALSE(l->IsRemoved());
    Step(l, 1.0f);  // reaches 2 and stops there
    EXPECT_EQ(l->m_flickering.time, 2.0f);
    // In the game the finished light is removed; in the editor it stays, hidden and no longer
    // thinking.
    EXPECT_EQ(l->IsRemoved(), !editor) << editor;
    if (editor) {
      EXPECT_FALSE(l->IsThinkEnabled());
      EXPECT_NE(l->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
    } else {
      EXPECT_FALSE(HasItem(l));
    }
  }
  // The last pass leaves the editor flag on, and the fixture does not reset it.
  EngineFlags::SetEditorMode(false);
}

TEST_F(LightTest, EditorAttributes) {
  // Starts off, so that the switch to on below can come only from the curve.
  PointLight* l = Make<PointLight>("{isTurnedOn = false}");
  EXPECT_FALSE(l->IsThinkEnabled());
  EXPECT_FALSE(HasItem(l));
  // A curve switches a light that is off on; an empty one switches it off again.
  AnimationCurve curve;
  curve.AddKey(0.0f, 1.0f);
  curve.AddKey(4.0f, 0.5f);
  String text;
  curve.ToText(text);
  ASSERT_TRUE(l->SetAttribute("flickering", text.View()));
  EXPECT_TRUE(l->m_isTurnedOn);
  EXPECT_TRUE(l->IsThinkEnabled());
  EXPECT_TRUE(HasItem(l));
  PropertyValue v;
  ASSERT_TRUE(l->GetAttribute("flickering", v));
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), std::string(text.c_str()));
  ASSERT_TRUE(l->SetAttribute("flickering", ""));
  EXPECT_FALSE(l->m_isTurnedOn);
  EXPECT_FALSE(l->IsThinkEnabled());

  // Only the exact text "1" means on.
  l->SetAttribute("isTurnedOn", "1");
  EXPECT_TRUE(l->m_isTurnedOn);
  l->SetAttribute("isTurnedOn", "true");
  EXPECT_FALSE(l->m_isTurnedOn);
  // Back on, because the checks below read the scene item, which a light that is off does not
  // have.
  l->SetAttribute("isTurnedOn", "1");

  ASSERT_TRUE(l->SetAttribute("color", "0 0 255"));
  EXPECT_EQ(Desc(l).color, 0xFF0000FFu);
  EXPECT_FALSE(l->SetAttribute("color", "not a colour"));
  ASSERT_TRUE(l->SetAttribute("rad", "2"));
  // The local box reaches radius / √2 along each axis, 2 × 0.70711 = 1.41421, while the scene item
  // gets the full radius as its extents.
  EXPECT_NEAR(l->m_localBoundsMax.x, 1.41421f, 1e-5f);
  EXPECT_EQ(Desc(l).extents, Vec3(2, 2, 2));
  ASSERT_TRUE(l->GetAttribute("killAfterPlay", v));
  EXPECT_FALSE(v.Bool());
}

TEST_F(LightTest, ActiveLayerDecidesWhichLightsHaveItems) {
  // Masks 1, 2 and 3 against the active layer's bit: with layer 1 active the first and third
  // match, with layer 2 the second and third.
  PointLight* game = Make<PointLight>("{}", nullptr, 1);
  PointLight* cinematic = Make<PointLight>("{}", nullptr, 2);
  PointLight* both = Make<PointLight>("{}", nullptr, 3);
  EXPECT_TRUE(HasItem(game));
  EXPECT_FALSE(HasItem(cinematic));
  // The switch updates the lights that already exist, at once and without a frame.
  LightEntity::SetActiveLightLayer(2);
  EXPECT_FALSE(HasItem(game));
  EXPECT_TRUE(HasItem(cinematic));
  EXPECT_TRUE(HasItem(both));
  LightEntity::SetActiveLightLayer(1);
  EXPECT_TRUE(HasItem(game));
  EXPECT_FALSE(HasItem(cinematic));
  // Hiding and a layer change go the same way.
  both->SetHidden(true);
  EXPECT_FALSE(HasItem(both));
  both->SetHidden(false);
  EXPECT_TRUE(HasItem(both));
  both->SetLayerMask(2);
  // Mask 2 shares no bit with the active layer 1.
  EXPECT_FALSE(HasItem(both));
  const u32 before = LightEntity::LiveCount();
  game->Remove();
  // Remove drops the item at once; the live count is compared only after the sweep has destroyed
  // the entity.
  EXPECT_FALSE(HasItem(game));
  Frame();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(LightEntity::LiveCount(), before - 1);
}

TEST_F(LightTest, ProjectorFrustum) {
  Projector* p = Make<Projector>("{fovX = 200, nearClipPlane = 0, farClipPlane = 0.05}");
  // 200 degrees is cut to 179, the near plane 0 is raised to 0.1, and the far plane 0.05 is then
  // raised to the near plane.
  EXPECT_EQ(p->m_fovX, 179.0f);
  EXPECT_EQ(p->m_nearClipPlane, 0.1f);
  EXPECT_EQ(p->m_farClipPlane, 0.1f);

  Projector* q = Make<Projector>("{fovX = 90, fovY = 90, nearClipPlane = 1, farClipPlane = 10}");
  // At the far plane the half width is tan(45°) × 10 = 10. The box starts at the near plane in z,
  // not at the light.
  EXPECT_NEAR(q->m_localBoundsMin.x, -10.0f, 1e-4f);
  EXPECT_NEAR(q->m_localBoundsMin.y, -10.0f, 1e-4f);
  EXPECT_EQ(q->m_localBoundsMin.z, 1.0f);
  EXPECT_NEAR(q->m_localBoundsMax.x, 10.0f, 1e-4f);
  EXPECT_EQ(q->m_localBoundsMax.z, 10.0f);
  const LightDesc d = Desc(q);
  // A projector's extents are not sizes: x is a field of view in radians (90 degrees is π / 2), y
  // the near plane and z the far plane.
  EXPECT_NEAR(d.extents.x, 1.5707963f, 1e-5f);
  EXPECT_EQ(d.extents.y, 1.0f);
  EXPECT_EQ(d.extents.z, 10.0f);
  EXPECT_NEAR(d.aspect, 1.0f, 1e-5f);

  // The editor and the level clamp the fields of view too: 180 degrees would have an unbounded box.
  ASSERT_TRUE(q->SetAttribute("fovX", "180"));
  EXPECT_EQ(q->m_fovX, 179.0f);
  // At 179 degrees the half width is tan(89.5°) × 10, about 1146: large but finite.
  EXPECT_TRUE(std::isfinite(q->m_localBoundsMax.x));
  ASSERT_TRUE(q->SetAttribute("nearClipPlane", "20"));
  // Moving the near plane past the far plane of 10 pushes the far plane along, so that near <= far
  // holds.
  EXPECT_EQ(q->m_farClipPlane, 20.0f);
  Projector* level = Make<Projector>("{}", "<Entity Pos='0 0 0' fovY='0'/>");
  EXPECT_EQ(level->m_fovY, 1.0f);

  // Both keys feed the same field; when a definition has both, angleAffectsBrightness decides.
  EXPECT_TRUE(Make<Projector>("{considerSolidAngle = true}")->m_angleAffectsBrightness);
  EXPECT_FALSE(
      Make<Projector>("{considerSolidAngle = true, angleAffectsBrightness = false}")->m_angleAffectsBrightness);
}

TEST_F(LightTest, PointAndDirectionalEmission) {
  PointLight* p = Make<PointLight>("{rad = 2}");
  EXPECT_NEAR(p->m_localBoundsMax.y, 1.41421f, 1e-5f);
  EXPECT_NEAR(p->m_localBoundsMin.z, -1.41421f, 1e-5f);

  // The script method clamps the radius at 0, which ends the light at once.
  lua_State* L = ScriptSystem::GetState();
  // lua_setglobal pops the pushed object, so the stack is level again and the chunks below can
  // reach the light as p.
  ScriptSystem::Get()->PushObject(p);
  lua_setglobal(L, "p");
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("p:SetRadius(-3)", "=test", false));
  EXPECT_EQ(p->m_radius, 0.0f);
  EXPECT_FALSE(HasItem(p));
  // 4294901760 is 0xFFFF0000: the script passes a colour as one ARGB number, not as text. The
  // positive radius brings the item back.
  ASSERT_TRUE(
      ScriptSystem::Get()->RunScriptChunk("p:SetRadius(3) p:SetPower(4) p:SetColor(4294901760)", "=test", false));
  ASSERT_TRUE(HasItem(p));
  EXPECT_EQ(Desc(p).intensity, 4.0f);
  EXPECT_EQ(Desc(p).color, 0xFFFF0000u);

  PointLight* faded = Make<PointLight>("{isTurnedOn = false}");
  // Set while the light is off, so that turning it on is what has to notice the zero intensity.
  faded->m_intensityScale = 0.0f;
  faded->SetTurnedOn(true, false);
  EXPECT_FALSE(HasItem(faded));

  // A flicker that dips to 0 removes a directional light's item while it is 0.
  DirectionalLight* sun = Make<DirectionalLight>("{flicker = 'zaz', time = 2}");
  EXPECT_TRUE(HasItem(sun));
  // The keys of 'zaz' are 1 at time 0, 0 at 1 and 1 at 2. This step lands on the zero, and the
  // next one reaches 1.5, where the value is 0.5.
  Step(sun, 1.0f);
  EXPECT_FALSE(HasItem(sun));
  Step(sun, 0.5f);
  EXPECT_TRUE(HasItem(sun));
  const LightDesc d = Desc(sun);
  EXPECT_EQ(d.intensity, 1.0f);  // the flicker does not scale a directional light
  EXPECT_EQ(d.extents, Vec3(1, 1, 1));
}

TEST_F(LightTest, ChoosingAPreset) {
  PointLight* l = Make<PointLight>();
  // Through Spawn the light always has a preset id: a new one changes only the id.
  ASSERT_TRUE(l->SetAttribute("lightPresetId", "100"));
  EXPECT_EQ(l->m_activePresetId, kRedPoint);
  // Still the light's own radius, not the 5 of the red preset.
  EXPECT_EQ(l->m_radius, 1.0f);
  ASSERT_TRUE(HasItem(l));

  // Without one, the preset's values are copied.
  l->SetPresetId(-1);
  EXPECT_FALSE(HasItem(l));
  l->SetPreset(kRedPoint);
  EXPECT_EQ(l->m_radius, 5.0f);
  EXPECT_EQ(l->m_power, 7.0f);
  EXPECT_TRUE(l->m_linearFalloff);
  EXPECT_EQ(Desc(l).color, 0xFFFF0000u);
  l->m_radius = 2.0f;
  l->SetPreset(kOtherPoint);
  // The light has a preset id again, so choosing another keeps the radius set by hand.
  EXPECT_EQ(l->m_radius, 2.0f);
  EXPECT_EQ(Desc(l).presetId, kOtherPoint);

  // Another type: reported, no item; an unknown id is silent.
  log.Clear();
  // 0xC8 is 200, the sun: the attribute accepts hexadecimal. It reports success and the saved id
  // keeps the request, although a point light cannot use that preset.
  ASSERT_TRUE(l->SetAttribute("lightPresetId", "0xC8"));
  EXPECT_EQ(l->m_savedPresetId, kSun);
  EXPECT_FALSE(HasItem(l));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid preset type for LightEntity."));
  log.Clear();
  l->SetPreset(12345);
  EXPECT_FALSE(HasItem(l));
  EXPECT_EQ(log.Count(), 0u);
}

TEST_F(LightTest, SaveKeepsAnOverriddenFlicker) {
  PointLight* l = Make<PointLight>("{flicker = 'az', time = 2}",
                                   "<Entity Pos='0 0 0' overrideFlickering='1' flickering='nothing'/>");
  EXPECT_EQ(l->m_flickering.keys.KeyCount(), 0u);  // a value without the magic gives an empty curve
  // The override flag put the level's curve in place of the definition's 'az'. Keys added here
  // belong to that override, so Save has to write them.
  l->m_flickering.keys.AddKey(0.0f, 0.25f);
  l->m_flickering.keys.AddKey(3.0f, 0.75f);
  XmlDocument out;
  XmlNode n = out.CreateRoot("Entity");
  l->Save(&n, false);
  ASSERT_TRUE(n.HasAttribute("flickering"));
  EXPECT_STREQ(n.GetAttribute("overrideFlickering"), "1");
  AnimationCurve back;
  ASSERT_TRUE(back.FromText(StringView(n.GetAttribute("flickering"))));
  ASSERT_EQ(back.KeyCount(), 2u);
  EXPECT_EQ(back.KeyAt(1).time, 3.0f);

  PointLight* plain = Make<PointLight>("{flicker = 'az', time = 2}");
  XmlNode m = out.CreateRoot("Entity");
  plain->Save(&m, false);
  // Without the override flag the curve comes from the definition, so the level file carries no
  // copy of it.
  EXPECT_FALSE(m.HasAttribute("flickering"));
}

// What each light draws for debugging: the sun its box and a white arrow of scale.z along its forward
// axis, a point light a sphere of its radius in its colour made opaque, a projector its axes, a magenta
// frustum and its box; a hidden sun or projector draws nothing.
TEST_F(LightTest, EachLightDrawsItsShapeForDebugging) {
  // Notes the name of each shape in call order, so a test can compare the whole sequence, and
  // keeps the arguments it checks later. A box that is not white gets another name and fails the
  // comparison.
  struct Record final : DebugDrawView {
    std::vector<std::string> calls;
    Vec3 arrowTo{0, 0, 0};
    f32 radius = 0, farPlane = 0, aspect = 0;
    u32 sphereColour = 0, frustumColour = 0;
    void AddLine(const Vec3&, const Vec3&, u32) override {}
    void AddOrientedBox(const Matrix4&, const Vec3&, const Vec3&, u32 argb) override {
      calls.push_back(argb == 0xFFFFFFFFu ? "box" : "other box");
    }
    void AddArrow(const Vec3&, const Vec3& to, u32) override {
      calls.push_back("arrow");
      arrowTo = to;
    }
    void AddWireSphere(const Vec3&, f32 r, u32 argb) override {
      calls.push_back("sphere");
      radius = r;
      sphereColour = argb;
    }
    void AddAxes(const Matrix4&) override { calls.push_back("axes"); }
    void AddFrustum(const Vec3&, const Matrix4&, f32, f32 a, f32, f32 f, u32 argb) override {
      calls.push_back("frustum");
      aspect = a;
      farPlane = f;
      frustumColour = argb;
    }
  };
  DirectionalLight* sun = Make<DirectionalLight>();
  Transform t = Transform::Identity();
  t.position = Vec3(0, 10, 0);
  t.scale = Vec3(1, 1, 4);
  sun->SetTransform(t);
  Projector* projector = Make<Projector>("{fovX = 60, fovY = 30, farClipPlane = 25}");
  // Lights with scene items draw only when a view rendered this frame found them visible.
  Record unseen;
  sun->Draw(unseen);
  projector->Draw(unseen);
  EXPECT_TRUE(unseen.calls.empty());
  SceneView* v = scene.CreateView({});
  for (const EngineEntity* e : {static_cast<EngineEntity*>(sun), static_cast<EngineEntity*>(projector)}) {
    ASSERT_NE(e->m_sceneItem, kNoSceneItem);
    const u32 kind = SceneItemKind(e->m_sceneItem);
    // Visibility is kept per item kind and index, so the handle is first resolved in the container
    // of its kind.
    v->SetVisible(kind, scene.Container(kind).Resolve(e->m_sceneItem), true);
  }
  // Ties the marks to the current frame; visibility from a view not rendered this frame does not
  // count.
  v->MarkRendered(scene.FrameNumber());
  Record a;
  sun->Draw(a);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"box", "arrow"}));
  EXPECT_NEAR(a.arrowTo.z, 4.0f, 1e-5f);  // forward is the third axis, scaled by scale.z
  EXPECT_NEAR(a.arrowTo.y, 10.0f, 1e-5f);
  sun->SetHidden(true);
  Record hidden;
  sun->Draw(hidden);
  EXPECT_TRUE(hidden.calls.empty());

  PointLight* point = Make<PointLight>("{color = '255 0 0', radius = 7}");
  // Leaves 0x00FF0000; drawing has to put the alpha back to give 0xFFFF0000.
  point->m_color &= 0x00FFFFFFu;  // a colour without alpha still draws opaque
  Record b;
  point->Draw(b);
  // This light was not marked visible in the loop above, and its sphere is expected all the same.
  EXPECT_EQ(b.calls, (std::vector<std::string>{"sphere"}));
  EXPECT_EQ(b.radius, point->m_radius);
  EXPECT_EQ(b.sphereColour, 0xFFFF0000u);

  Record c;
  projector->Draw(c);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"axes", "frustum", "box"}));
  EXPECT_EQ(c.frustumColour, 0xFFFF00FFu);
  EXPECT_EQ(c.farPlane, projector->m_farClipPlane);
  // The ratio of the half-angle tangents, not of the angles: tan(30°) / tan(15°) is about 2.155,
  // where 60 / 30 would give 2. Dividing by 360 halves the angle and converts it to radians in one
  // step.
  EXPECT_NEAR(c.aspect,
              std::tan(projector->m_fovX * 3.14159265f / 360.0f) / std::tan(projector->m_fovY * 3.14159265f / 360.0f),
              1e-4f);
  v->ReleaseNow();
}

TEST(DebugDrawFrustum, TheFarCornersLieAtTheFieldOfViewAndTheEdgesJoinThePlanes) {
  // Overrides only AddLine, so AddFrustum runs its base version, which breaks the shape into
  // lines.
  struct Lines final : DebugDrawView {
    std::vector<std::pair<Vec3, Vec3>> lines;
    void AddLine(const Vec3& a, const Vec3& b, u32) override { lines.push_back({a, b}); }
  } view;
  // Looking along +z from the origin: 90 degrees up and down, twice as wide, planes at 1 and 10.
  view.AddFrustum(Vec3(0, 0, 0), Quat::Identity().ToMatrix(), 3.14159265f / 2.0f, 2.0f, 1.0f, 10.0f, 0xFFFFFFFFu);
  // Four edges around the near plane, four around the far plane and four joining them.
  ASSERT_EQ(view.lines.size(), 12u);
  f32 maxX = 0, maxY = 0, maxZ = 0, minZ = 1e9f;
  for (const auto& l : view.lines)
    for (const Vec3& p : {l.first, l.second}) {
      maxX = std::fmax(maxX, p.x);
      maxY = std::fmax(maxY, p.y);
      maxZ = std::fmax(maxZ, p.z);
      minZ = std::fmin(minZ, p.z);
    }
  EXPECT_NEAR(maxY, 10.0f, 1e-4f);  // tan(45°) · 10
  EXPECT_NEAR(maxX, 20.0f, 1e-4f);  // twice as wide
  EXPECT_NEAR(maxZ, 10.0f, 1e-5f);
  EXPECT_NEAR(minZ, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace Engine_Entity_LightEntities_test

}  // namespace entitytest
