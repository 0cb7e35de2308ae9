/*
 * Turns definition values, level attributes, presets, actions and script calls into one light item
 * in the renderer's scene. Most changes end in UpdateSceneLight, which lets EnsureSceneLight add
 * or remove the item and otherwise refills it through the class's FillLightDesc. A derived Spawn
 * reads its own definition values, calls LightEntity::Spawn, works out its bounds if it has any,
 * and last applies the on state by force. While a light with animation keys is on, Think advances
 * them and updates the item. A shared directory of lights lets a change of the active layer reach
 * them all.
 */
#include "Engine/Entity/LightEntities.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Parse.h"
#include "Core/Text/TextTime.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"

DURN_RTTI_CLASS(LightEntity, EngineEntity);
DURN_RTTI_CLASS(DirectionalLight, LightEntity);
DURN_RTTI_CLASS(PointLight, LightEntity);
DURN_RTTI_CLASS(Projector, LightEntity);

namespace {
constexpr f32 kPi = 3.14159265358979323846f;

// The list is built on first use, so a light constructed during static initialisation still finds
// it ready. It holds plain pointers and owns none of them.
Vector<LightEntity*>& Directory() {
  static Vector<LightEntity*> lights;
  return lights;
}
// Used as a bit mask: one bit shared with a light's m_layerMask is enough for the light to count
// as active.
u32 s_activeLightLayer = 1;

bool Is(StringView a, const char* b) { return a == StringView(b); }

bool AnyOf(StringView name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (Is(name, n)) return true;
  return false;
}

// Clamped into [lo, hi]; NaN gives lo.
f32 ClampF(f32 v, f32 lo, f32 hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// The low byte of a float truncated to an integer (non-finite values and values beyond 32 bits are
// taken as their nearest 32-bit value, NaN as 0).
u32 LowByte(f32 v) {
  if (std::isnan(v)) return 0;
  // Converting a float beyond the integer's range is undefined, so the value is bounded first. The
  // bounds are doubles because 2147483647 has no exact 32-bit float.
  const f64 t = v < -2147483648.0f ? -2147483648.0 : v > 2147483647.0f ? 2147483647.0 : static_cast<f64>(v);
  // The value wraps instead of saturating: 300 gives 44 and -1 gives 255. The step through i64
  // keeps negative values defined before they become unsigned.
  return static_cast<u32>(static_cast<i64>(t)) & 0xFFu;
}

// Up to `max` floats of an action argument read as text; the count.
u32 ArgumentFloats(const PropertyValue* value, f32* out, u32 max) {
  if (!value) return 0;
  switch (value->Kind()) {
    case PropertyValue::kText: {
      // ParseFloatList is given a terminated string, which a StringView need not be. Text longer
      // than 255 characters is cut.
      char text[256];
      const StringView t = value->Text();
      const u32 n = t.len < sizeof text - 1 ? t.len : static_cast<u32>(sizeof text - 1);
      if (n) std::memcpy(text, t.ptr, n);
      text[n] = '\0';
      return ParseFloatList(text, out, max);
    }
    case PropertyValue::kInt: out[0] = static_cast<f32>(value->Int()); return 1;
    case PropertyValue::kBool: out[0] = value->Bool() ? 1.0f : 0.0f; return 1;
    case PropertyValue::kUInt: out[0] = static_cast<f32>(value->UInt()); return 1;
    case PropertyValue::kFloat: out[0] = value->Float(); return 1;
    case PropertyValue::kFloat2:
    case PropertyValue::kFloat3:
    case PropertyValue::kFloat4: {
      const u32 n = value->Kind() == PropertyValue::kFloat2 ? 2 : value->Kind() == PropertyValue::kFloat3 ? 3 : 4;
      for (u32 i = 0; i < n && i < max; ++i) out[i] = value->FloatAt(i);
      return n;
    }
    default: return 0;
  }
}

// The number at 0-based index i of a Lua array.
bool NumberAt(const ScriptTable& t, i32 i, f32& out) {
  // Lua arrays start at 1, hence i + 1. Both the table and the element are popped on every path,
  // so the Lua stack ends as it began. The type test comes before the conversion because
  // lua_tonumber would also accept numeric strings; on false, `out` is left alone.
  lua_State* L = t.State();
  t.Push();
  lua_rawgeti(L, -1, i + 1);
  const bool ok = lua_type(L, -1) == LUA_TNUMBER;
  if (ok) out = static_cast<f32>(lua_tonumber(L, -1));
  lua_pop(L, 2);
  return ok;
}

// Without a definition table the member keeps the value it already has, so a light can spawn from
// its defaults alone.
void ReadFloat(const ScriptTable* def, const char* key, f32& out) {
  if (def) def->GetFloat(key, out);
}
void ReadBool(const ScriptTable* def, const char* key, bool& out) {
  if (def) def->GetBool(key, out);
}

// ---- actions ----
void ActionTurnOn(EngineEntity* self, const ActionCallContext&) {
  static_cast<LightEntity*>(self)->SetTurnedOn(true, false);
}
void ActionTurnOff(EngineEntity* self, const ActionCallContext&) {
  static_cast<LightEntity*>(self)->SetTurnedOn(false, false);
}
void ActionToggle(EngineEntity* self, const ActionCallContext&) {
  LightEntity* l = static_cast<LightEntity*>(self);
  // SetTurnedOn compares against the current state, so passing its opposite is never ignored as a
  // repeat.
  l->SetTurnedOn(!l->m_isTurnedOn, false);
}
void ActionSetColor(EngineEntity* self, const ActionCallContext& context) {
  LightEntity* l = static_cast<LightEntity*>(self);
  Scene* scene = l->GetScene();
  // A light without a scene item, such as one that is turned off, keeps its old colour.
  if (!scene || !scene->IsItemHandleValid(l->m_sceneItem)) return;
  f32 v[4];
  const u32 n = ArgumentFloats(context.parameter, v, 4);
  // Exactly three numbers are accepted; a single number or a four-part vector is logged and
  // changes nothing.
  if (n != 3) {
    const StringView name = l->GetName();
    CORE_LOG(LOG_ERROR, "Invalid arguments number '%d' (expected 3) for action 'ActionSetColor' of entity '%.*s'",
             static_cast<int>(n), static_cast<int>(name.len), name.ptr);
    return;
  }
  // The components are on a 0 to 255 scale and alpha is forced to opaque: (255, 128, 0) becomes
  // 0xFFFF8000.
  l->m_color = 0xFF000000u | LowByte(v[0]) << 16 | LowByte(v[1]) << 8 | LowByte(v[2]);
  l->UpdateSceneLight();
}

// Builds one attribute row. The lambda captures nothing, so it converts to a plain function
// pointer, and it returns the member's address so that generic code can read and write the field.
// Its cast is unchecked: a row may be used only on entities of the class it names.
#define DURN_LIGHT_FIELD(Class, name, member, kind)                                                        \
  {                                                                                                        \
    name, PropertyRow::kLevelAttribute, nullptr, #member,                                                  \
        [](EngineEntity* self) -> void* { return &static_cast<Class*>(self)->member; }, PropertyKind::kind \
  }

// Attributes that every light class shares, followed by the actions. The kind given in a row must
// match the member's real type, because the field is reached through a void pointer.
const PropertyRow kLightRows[] = {
    DURN_LIGHT_FIELD(LightEntity, "color", m_color, Color),
    DURN_LIGHT_FIELD(LightEntity, "lightPresetId", m_savedPresetId, Int),
    DURN_LIGHT_FIELD(LightEntity, "isTurnedOn", m_isTurnedOn, Bool),
    DURN_LIGHT_FIELD(LightEntity, "overrideFlickering", m_overrideFlickering, Bool),
    {"TurnOn", PropertyRow::kActionRow, &ActionTurnOn, "ActionTurnOn"},
    {"TurnOff", PropertyRow::kActionRow, &ActionTurnOff, "ActionTurnOff"},
    {"Toggle", PropertyRow::kActionRow, &ActionToggle, "ActionToggle"},
    {"SetColor", PropertyRow::kActionRow, &ActionSetColor, "ActionSetColor"},
};
const PropertyRow kDirectionalRows[] = {
    DURN_LIGHT_FIELD(DirectionalLight, "illuminance", m_illuminance, Float),
    DURN_LIGHT_FIELD(DirectionalLight, "specularEnabled", m_specularEnabled, Bool),
    DURN_LIGHT_FIELD(DirectionalLight, "shadowsEnabled", m_shadowsEnabled, Bool),
    DURN_LIGHT_FIELD(DirectionalLight, "enableSSCS", m_enableSSCS, Bool),
    DURN_LIGHT_FIELD(DirectionalLight, "castDynamicShadows", m_castDynamicShadows, Bool),
};
const PropertyRow kPointRows[] = {
    DURN_LIGHT_FIELD(PointLight, "rad", m_radius, Float),
    DURN_LIGHT_FIELD(PointLight, "power", m_power, Float),
    DURN_LIGHT_FIELD(PointLight, "specularEnabled", m_specularEnabled, Bool),
    DURN_LIGHT_FIELD(PointLight, "linearFalloff", m_linearFalloff, Bool),
    DURN_LIGHT_FIELD(PointLight, "shadowsEnabled", m_shadowsEnabled, Bool),
    DURN_LIGHT_FIELD(PointLight, "enableSSCS", m_enableSSCS, Bool),
    DURN_LIGHT_FIELD(PointLight, "castDynamicShadows", m_castDynamicShadows, Bool),
    DURN_LIGHT_FIELD(PointLight, "volumetricScatteringScale", m_volumetricScatteringScale, Float),
};
const PropertyRow kProjectorRows[] = {
    DURN_LIGHT_FIELD(Projector, "fovX", m_fovX, Float),
    DURN_LIGHT_FIELD(Projector, "fovY", m_fovY, Float),
    DURN_LIGHT_FIELD(Projector, "nearClipPlane", m_nearClipPlane, Float),
    DURN_LIGHT_FIELD(Projector, "farClipPlane", m_farClipPlane, Float),
    DURN_LIGHT_FIELD(Projector, "power", m_power, Float),
    DURN_LIGHT_FIELD(Projector, "specularEnabled", m_specularEnabled, Bool),
    DURN_LIGHT_FIELD(Projector, "angleAffectsBrightness", m_angleAffectsBrightness, Bool),
    DURN_LIGHT_FIELD(Projector, "linearFalloff", m_linearFalloff, Bool),
    DURN_LIGHT_FIELD(Projector, "shadowsEnabled", m_shadowsEnabled, Bool),
    DURN_LIGHT_FIELD(Projector, "enableSSCS", m_enableSSCS, Bool),
    DURN_LIGHT_FIELD(Projector, "castDynamicShadows", m_castDynamicShadows, Bool),
    DURN_LIGHT_FIELD(Projector, "volumetricScatteringScale", m_volumetricScatteringScale, Float),
};
#undef DURN_LIGHT_FIELD

// ---- script methods ----
void SetColorMethod(ScriptMethodArgs& a) {
  LightEntity* l = static_cast<LightEntity*>(a.GetObject(0, LightEntity::s_class));
  // A colour is an unsigned 32-bit number; read through 64 bits so that values above 2^31 keep
  // their bits.
  const lua_Number n = lua_tonumber(a.State(), 3);
  if (!l) return;
  // The bounds cover both signed and unsigned spellings of a colour: -1 and 4294967295 both give
  // 0xFFFFFFFF, and a non-finite number gives 0. Unlike the SetColor action, alpha is taken from
  // the number.
  const f64 c = std::isfinite(n) ? (n < -2147483648.0 ? -2147483648.0 : n > 4294967295.0 ? 4294967295.0 : n) : 0.0;
  l->m_color = static_cast<u32>(static_cast<i64>(c));
  l->UpdateSceneLight();
}
void SetRadiusMethod(ScriptMethodArgs& a) {
  PointLight* l = static_cast<PointLight*>(a.GetObject(0, PointLight::s_class));
  const f32 r = a.GetFloat(1);
  if (!l) return;
  // The comparison is written so that NaN, like a negative radius, gives 0.
  l->m_radius = r > 0.0f ? r : 0.0f;
  l->UpdateSceneLight();
}
void SetPowerMethod(ScriptMethodArgs& a) {
  PointLight* l = static_cast<PointLight*>(a.GetObject(0, PointLight::s_class));
  const f32 p = a.GetFloat(1);
  if (!l) return;
  // Stored as given, even when negative; PointLight::FillLightDesc keeps the resulting intensity
  // from going below 0.
  l->m_power = p;
  l->UpdateSceneLight();
}
// Method lists carry no count, so the null pair must stay last.
const ScriptMethodDesc kLightMethods[] = {{"SetColor", &SetColorMethod}, {nullptr, nullptr}};
const ScriptMethodDesc kPointLightMethods[] = {
    {"SetRadius", &SetRadiusMethod}, {"SetPower", &SetPowerMethod}, {nullptr, nullptr}};
// These objects register the methods from their constructors, during static initialisation.
ScriptMethodRegistration s_lightMethods(&LightEntity::s_class, kLightMethods);
ScriptMethodRegistration s_pointLightMethods(&PointLight::s_class, kPointLightMethods);
}  // namespace

// The last member links to the base class's table. It is null here, and the three derived tables
// point back to this one, so the shared rows are not repeated in them.
const PropertyTable LightEntity::s_properties = {kLightRows, sizeof kLightRows / sizeof kLightRows[0], nullptr};
const PropertyTable DirectionalLight::s_properties = {
    kDirectionalRows, sizeof kDirectionalRows / sizeof kDirectionalRows[0], &LightEntity::s_properties};
const PropertyTable PointLight::s_properties = {kPointRows, sizeof kPointRows / sizeof kPointRows[0],
                                                &LightEntity::s_properties};
const PropertyTable Projector::s_properties = {kProjectorRows, sizeof kProjectorRows / sizeof kProjectorRows[0],
                                               &LightEntity::s_properties};

// ==== LightEntity ====

LightEntity::LightEntity() {
  // The list points at a member of this very object, so a bytewise copy of a light would animate
  // the original's curve.
  m_animations.PushBack(&m_flickering);
  Directory().PushBack(this);
}

// The last light takes the freed place, which avoids shifting the rest but means the directory
// keeps no order. Each light is listed once, by its constructor, so the search stops at the first
// match.
LightEntity::~LightEntity() {
  Vector<LightEntity*>& d = Directory();
  for (u32 i = 0; i < d.Size(); ++i)
    if (d[i] == this) {
      d[i] = d[d.Size() - 1];
      d.PopBack();
      break;
    }
}

u32 LightEntity::ActiveLightLayer() { return s_activeLightLayer; }
// The new layer is stored before the refresh, because EnsureSceneLight tests each light against
// it.
void LightEntity::SetActiveLightLayer(u32 layer) {
  s_activeLightLayer = layer;
  RefreshAll();
}
u32 LightEntity::LiveCount() { return Directory().Size(); }

// Only adds or removes items; the descriptions of lights that stay in the scene are not rewritten.
void LightEntity::RefreshAll() {
  for (LightEntity* l : Directory()) l->EnsureSceneLight();
}

StringView LightEntity::DefName() const { return m_def ? m_def->Name() : StringView(""); }

bool LightEntity::HasAnimationKeys() const {
  for (const AnimatedValue* a : m_animations)
    if (a->keys.KeyCount()) return true;
  return false;
}

// The base call goes first so that EnsureSceneLight judges the light by its new mask.
void LightEntity::SetLayerMask(u32 mask) {
  EngineEntity::SetLayerMask(mask);
  EnsureSceneLight();
}

// Turning off must come before the base call: SetTurnedOn does nothing once the entity counts as
// removed, and the scene item and thinking would then not be dealt with here.
void LightEntity::Remove() {
  SetTurnedOn(false, false);
  EngineEntity::Remove();
}

void LightEntity::SetHidden(bool hidden) {
  ApplyHidden(hidden);
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->EngineEntity::SetHidden(hidden);
  EnsureSceneLight();
}

// Neither argument is needed, since FillCommonDesc reads the placement from m_transform.
void LightEntity::OnTransformChanged(bool, const Transform&) { UpdateSceneLight(); }

// Switches the light, restarts its animations and brings the scene item into line. A repeat of the
// current state is ignored unless `force` is set; the Spawn methods force it because m_isTurnedOn
// already holds the loaded value while nothing has acted on it yet.
void LightEntity::SetTurnedOn(bool on, bool force) {
  if (IsRemoved()) return;
  if (!force && on == m_isTurnedOn) return;
  m_isTurnedOn = on;
  // 1 is the neutral multiplier, so a light without keys shines at its full power and radius.
  for (AnimatedValue* a : m_animations) a->value = 1.0f;
  UpdateSceneLight();
  if (!on) {
    SetThinkEnabled(false);
    return;
  }
  for (AnimatedValue* a : m_animations) a->time = 0.0f;
  if (HasAnimationKeys()) {
    SetThinkEnabled(true);
    // A step of zero time evaluates the curves at their start, and the second update shows that
    // value at once instead of after the first Think.
    AdvanceAnimations(0.0f);
    UpdateSceneLight();
  }
}

// Moves each curve on by `dt` seconds and stores its value. With a last key at 2 s, a looping
// curve at 1.9 s advanced by 0.3 s wraps to 0.2 s, while one that does not loop stops at 2 s.
void LightEntity::AdvanceAnimations(f32 dt) {
  for (AnimatedValue* a : m_animations) {
    const f32 last = a->LastKeyTime();
    // A curve without keys, or whose last key is at time 0, keeps its value; the test also keeps a
    // zero divisor away from fmod.
    if (!a->keys.KeyCount() || last == 0.0f) continue;
    f32 t = a->time + dt;
    if (t > last) t = a->loop ? std::fmod(t, last) : last;
    a->time = t;
    a->value = a->keys.Evaluate(t);
  }
}

void LightEntity::Think() {
  if (IsRemoved()) return;
  // SetTurnedOn stops thinking when it turns a light off, so a light that thinks must be on.
  CORE_CHECK(m_isTurnedOn);
  AdvanceAnimations(g_FrameTimer.gameDelta);
  if (!m_killAfterPlay) {
    UpdateSceneLight();
    return;
  }
  // The light has finished only when every curve has reached its last key. Spawn clears `loop` for
  // such lights, so their times stop exactly there.
  bool finished = true;
  for (const AnimatedValue* a : m_animations)
    if (a->LastKeyTime() > a->time) finished = false;
  if (!finished) {
    UpdateSceneLight();
    return;
  }
  // In the editor the entity must survive its effect, so it stops thinking and is hidden together
  // with its children instead of being removed.
  if (!EngineFlags::EditorMode()) {
    Remove();
    return;
  }
  SetThinkEnabled(false);
  ApplyHidden(true);
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetHidden(true);
}

// Decides whether the light belongs in the scene: it must be on, not hidden, share a bit with the
// active layer and pass HasLight. Returns true only if the item was added or removed by this call.
bool LightEntity::EnsureSceneLight() {
  const bool wanted =
      m_isTurnedOn && !(m_sceneFlags & ENTITY_SCENE_HIDDEN) && (m_layerMask & s_activeLightLayer) != 0 && HasLight();
  return ApplyWanted(wanted);
}

// Brings the item into line with `wanted`. True means that it was just created or removed, so the
// caller has nothing left to write; false means that nothing changed, whether or not an item
// exists.
bool LightEntity::ApplyWanted(bool wanted) {
  Scene* scene = GetScene();
  if (!scene) return false;
  if (!scene->IsItemHandleValid(m_sceneItem)) {
    // An active preset of -1 marks a missing or mismatched preset, and such a light stays out of
    // the scene even when wanted.
    if (!wanted || m_activePresetId == -1) return false;
    LightDesc desc;
    FillLightDesc(desc);
    LightContainer& lights = scene->Lights();
    const SceneItemHandle h = lights.AllocateOrGrow();
    lights.SetLight(h, desc);
    m_sceneItem = h;
    return true;
  }
  if (wanted) return false;
  scene->Lights().RemoveItem(m_sceneItem);
  // The handle is cleared with the removal so that it cannot later be taken for a live item.
  m_sceneItem = kNoSceneItem;
  return true;
}

void LightEntity::UpdateSceneLight() {
  // A light added by this call was already filled from the current fields, and a removed one has
  // no item to fill.
  if (EnsureSceneLight()) return;
  Scene* scene = GetScene();
  if (!scene || !scene->IsItemHandleValid(m_sceneItem)) return;
  LightContainer& lights = scene->Lights();
  LightDesc desc;
  // The current description is read first because a class's FillLightDesc sets only the fields it
  // uses. DirectionalLight, for one, leaves linearFalloff alone, and the item's value for it
  // survives the update.
  lights.GetLight(m_sceneItem, desc);
  FillLightDesc(desc);
  lights.SetLight(m_sceneItem, desc);
}

void LightEntity::FillCommonDesc(LightDesc& desc) const {
  desc.userFlags = m_extraLayerMask | m_layerMask;
  // The entity's own fade group wins; 0 means that none is set and selects the default group.
  desc.lodClass = static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
  desc.presetId = m_activePresetId;
  desc.position = Vec4(m_transform.position, 0.0f);
  desc.rotation = m_transform.rotation;
  desc.color = m_color;
}

// Changes the preset without copying its values. The old item is removed first and the active id
// stays at -1 on every failing path, so a bad id leaves the light out of the scene, while
// m_savedPresetId still remembers what was asked for. No item is created here: callers follow with
// UpdateSceneLight.
void LightEntity::SetPresetId(i32 id) {
  m_activePresetId = -1;
  m_savedPresetId = id;
  if (Scene* scene = GetScene())
    if (scene->IsItemHandleValid(m_sceneItem)) scene->Lights().RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
  const i32 index = LightPresets::Find(id);
  if (index < 0) return;
  if (LightPresets::At(index).settings.type != m_lightType) {
    CORE_LOG(LOG_ERROR, "Invalid preset type for LightEntity.");
    return;
  }
  m_activePresetId = id;
}

// Returns the settings to copy only when the light had no preset before and the new one is valid.
// A light moving from one preset to another gets null and so keeps its own colour, power and other
// values.
const LightPresetSettings* LightEntity::ChoosePreset(i32 id) {
  const i32 previous = m_savedPresetId;
  SetPresetId(id);
  if (m_activePresetId == -1 || previous != -1) return nullptr;
  const LightPresetSettings& s = LightPresets::At(LightPresets::Find(m_activePresetId)).settings;
  m_color = s.color;
  return &s;
}

// Shared body of the derived SetAttribute methods. A name in `reshaping` changes the light's
// shape, one in `updating` only its description, and other names go to LightEntity. The calls to
// LightEntity::SetAttribute are qualified because a virtual call would come straight back here.
bool LightEntity::SetLightAttribute(StringView name, StringView text, std::initializer_list<const char*> reshaping,
                                    std::initializer_list<const char*> updating) {
  if (Is(name, "lightPresetId")) {
    SetPreset(static_cast<i32>(ParseUnsigned(text)));
    return true;
  }
  const bool reshapes = AnyOf(name, reshaping);
  if (!reshapes && !AnyOf(name, updating)) return LightEntity::SetAttribute(name, text);
  const bool ok = LightEntity::SetAttribute(name, text);
  // If the base does not accept the value, neither the shape nor the scene item is touched.
  if (!ok) return false;
  // The shape comes first, since the description sent to the scene is filled from it.
  if (reshapes) Reshape();
  UpdateSceneLight();
  return true;
}

// Reads an animation from a definition in one of two forms: a table with equally long "Time" and
// "Value" arrays, or a string of letters with a positive "time". Finding neither is success and
// leaves the animation as it was. The keys are built in a local curve and assigned at the end, so
// a failure halfway does not leave a partial animation.
bool LightEntity::LoadAnimation(const ScriptTable* def, const char* tableName, const char* stringName,
                                AnimatedValue& animation) {
  if (!def) return true;
  ScriptTable sub;
  if (def->GetTable(tableName, sub)) {
    ScriptTable times, values;
    if (!sub.GetTable("Time", times) || !sub.GetTable("Value", values)) return false;
    const i32 n = times.Length();
    if (values.Length() != n) return false;
    AnimationCurve keys;
    f32 previous = 0.0f;
    for (i32 i = 0; i < n; ++i) {
      f32 t = 0.0f, v = 0.0f;
      // The result is ignored on purpose of the rule below: an entry that is not a number counts
      // as 0 and is then raised to the previous time. Times 0, 0.5, 0.2, 1 become 0, 0.5, 0.5, 1.
      // A bad value, by contrast, fails the whole load.
      NumberAt(times, i, t);
      if (!NumberAt(values, i, v)) return false;
      // Times never decrease (a NaN time takes the previous one).
      if (std::isnan(t))
        t = previous;
      else if (i > 0 && t < previous)
        t = previous;
      keys.AddKey(t, v);
      previous = t;
    }
    animation.keys.Assign(keys);
    return true;
  }
  const char* letters = nullptr;
  if (def->GetString(stringName, letters) && letters) {
    f32 time = 0.0f;
    // Written as a negation so that a NaN time is refused along with zero and negative ones.
    if (!def->GetFloat("time", time) || !(time > 0.0f)) return false;
    AnimationCurve keys;
    if (!keys.BuildFromLetters(StringView(letters), time)) return false;
    animation.keys.Assign(keys);
  }
  return true;
}

// Loads the definition first and the level element second, so that the element has the last word,
// and only then settles on a preset. The scene item is left to the derived Spawn, which calls
// SetTurnedOn once its own shape is ready.
void LightEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  const StringView defName = DefName();
  if (defTable) {
    const char* presetName = nullptr;
    if (defTable->GetString("lightDescName", presetName) && presetName)
      m_savedPresetId = LightPresets::FindIdByName(StringView(presetName));
    // Read after the name, so an id given here replaces the one found by "lightDescName".
    defTable->GetInt("lightPresetId", m_savedPresetId);
    const char* color = nullptr;
    if (defTable->GetString("color", color) && color) {
      NamedColor named;
      // A colour name is tried first, then colour bytes; text that is neither gives opaque white
      // and an error, and the spawn goes on.
      if (NamedColor::Parse(StringView(color), named)) {
        m_color = named.color;
      } else if (!ParseColorBytes(StringView(color), m_color)) {
        m_color = 0xFFFFFFFFu;
        CORE_LOG(LOG_ERROR, "'%.*s': Can't read color", static_cast<int>(defName.len), defName.ptr);
      }
    }
    defTable->GetBool("isTurnedOn", m_isTurnedOn);
    defTable->GetBool("kill_after_play", m_killAfterPlay);
  }
  if (!LoadAnimation(defTable, "flickering", "flicker", m_flickering))
    CORE_LOG(LOG_ERROR, "Failed to load 'flickering' animation. EntityDef: '%.*s'", static_cast<int>(defName.len),
             defName.ptr);
  EngineEntity::Spawn(transform, defTable, xmlNode);
  // Tested after the base Spawn, which is handed the element, so that an "overrideFlickering" set
  // in the level already counts. Without that switch the definition's flicker stays.
  if (xmlNode && !xmlNode->IsNull() && m_overrideFlickering && xmlNode->HasAttribute("flickering"))
    m_flickering.keys.FromText(StringView(xmlNode->GetAttribute("flickering")));
  // A light given no preset by definition or level takes the default one of its type.
  if (m_savedPresetId == -1) {
    switch (m_lightType) {
      case LIGHT_TYPE_POINT: m_savedPresetId = kDefaultPointPreset; break;
      case LIGHT_TYPE_PROJECTOR: m_savedPresetId = kDefaultProjectorPreset; break;
      case LIGHT_TYPE_DIRECTIONAL: m_savedPresetId = kDefaultDirectionalPreset; break;
      default: break;
    }
  }
  const StringView name = GetName();
  // Only an existing preset of the light's own type becomes active. In the other cases the error
  // is logged and the saved id is kept as loaded.
  const i32 index = LightPresets::Find(m_savedPresetId);
  if (index < 0)
    CORE_LOG(LOG_ERROR, "'%.*s': light preset with id '%d' not found.", static_cast<int>(name.len), name.ptr,
             m_savedPresetId);
  else if (LightPresets::At(index).settings.type != m_lightType)
    CORE_LOG(LOG_ERROR, "'%.*s': invalid light preset type, id '%d'.", static_cast<int>(name.len), name.ptr,
             m_savedPresetId);
  else
    m_activePresetId = m_savedPresetId;
  // Looping is the opposite of dying after one pass. It is set here because both the curves and
  // m_killAfterPlay have been loaded by now.
  for (AnimatedValue* a : m_animations) a->loop = !m_killAfterPlay;
}

bool LightEntity::SetAttribute(StringView name, StringView text) {
  if (Is(name, "isTurnedOn")) {
    // Exactly "1" turns the light on; any other text, "true" included, turns it off.
    SetTurnedOn(Is(text, "1"), false);
    return true;
  }
  if (Is(name, "color")) {
    const bool ok = EngineEntity::SetAttribute(name, text);
    if (ok) UpdateSceneLight();
    return ok;
  }
  if (Is(name, "flickering")) {
    const f32 oldLast = m_flickering.LastKeyTime();
    // The position is kept as a fraction so that editing the curve does not make it jump: 0.5 s
    // into a 2 s curve is 0.25, which becomes 1 s in a 4 s curve. A curve of zero length counts as
    // being at its start.
    const f32 p = oldLast != 0.0f ? m_flickering.time / oldLast : 0.0f;
    m_flickering.keys.FromText(text);
    m_flickering.time = m_flickering.keys.KeyCount() ? p * m_flickering.LastKeyTime() : 0.0f;
    const bool hasKeys = HasAnimationKeys();
    if (hasKeys != IsThinkEnabled()) SetTurnedOn(hasKeys, true);
    return true;
  }
  return EngineEntity::SetAttribute(name, text);
}

bool LightEntity::GetAttribute(StringView name, PropertyValue& value) {
  if (Is(name, "lightDescName")) {
    const i32 index = LightPresets::Find(m_savedPresetId);
    // The name is looked up from the saved id, so a preset of the wrong type still shows its name
    // although it is not active.
    value.SetText(index < 0 ? StringView("Invalid") : LightPresets::At(index).name.View());
    return true;
  }
  if (Is(name, "flickering")) {
    String text;
    m_flickering.keys.ToText(text);
    value.SetText(text.View());
    return true;
  }
  if (Is(name, "killAfterPlay")) {
    value.SetBool(m_killAfterPlay);
    return true;
  }
  return EngineEntity::GetAttribute(name, value);
}

void LightEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  EngineEntity::Save(xmlNode, transformOmitted);
  // The curve is written only when the level overrides it; otherwise the definition remains its
  // source at the next load.
  if (!xmlNode || !m_overrideFlickering) return;
  String text;
  m_flickering.keys.ToText(text);
  xmlNode->SetAttribute("flickering", text.c_str());
}

// ==== DirectionalLight ====

void DirectionalLight::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  // Definition values are read before LightEntity::Spawn so that attributes of the level element
  // can replace them.
  ReadFloat(defTable, "illuminance", m_illuminance);
  ReadBool(defTable, "specularEnabled", m_specularEnabled);
  ReadBool(defTable, "shadowsEnabled", m_shadowsEnabled);
  ReadBool(defTable, "enableSSCS", m_enableSSCS);
  ReadBool(defTable, "castDynamicShadows", m_castDynamicShadows);
  LightEntity::Spawn(transform, defTable, xmlNode);
  SetTurnedOn(m_isTurnedOn, true);
}

bool DirectionalLight::SetAttribute(StringView name, StringView text) {
  return SetLightAttribute(name, text, {},
                           {"illuminance", "specularEnabled", "shadowsEnabled", "enableSSCS", "castDynamicShadows"});
}

void DirectionalLight::SetPreset(i32 id) {
  // Null also covers a valid change from one preset to another, in which case the light's own
  // values stay. The update below is needed either way, since ChoosePreset has removed the old
  // item.
  if (const LightPresetSettings* p = ChoosePreset(id)) {
    const LightPresetSettings& s = *p;
    m_illuminance = s.illuminance;
    m_specularEnabled = s.specularEnabled;
    m_shadowsEnabled = s.shadowsEnabled;
    m_enableSSCS = s.enableSSCS;
    m_castDynamicShadows = s.castDynamicShadows;
  }
  UpdateSceneLight();
}

void DirectionalLight::FillLightDesc(LightDesc& desc) const {
  FillCommonDesc(desc);
  desc.shape = 0;
  // The entity's scale serves as the extents here, where a point light gives its radius.
  desc.extents = m_transform.scale;
  desc.intensity = m_illuminance;
  desc.specularDisabled = !m_specularEnabled;
  desc.isDirectional = 1;
  desc.shadowsEnabled = m_shadowsEnabled;
  desc.enableSSCS = m_enableSSCS;
  desc.castDynamicShadows = m_castDynamicShadows;
}

// ==== PointLight ====

void PointLight::UpdateBounds() {
  // The half size is the radius divided by the square root of 2: a radius of 10 gives a box from
  // about -7.07 to 7.07 on each axis.
  const f32 h = std::sqrt(m_radius * m_radius * 0.5f);
  m_localBoundsMin = Vec3(-h, -h, -h);
  m_localBoundsMax = Vec3(h, h, h);
}

void PointLight::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  if (!LoadAnimation(defTable, "expanding", "expand", m_expanding)) {
    const StringView defName = DefName();
    CORE_LOG(LOG_ERROR, "Failed to load 'expanding' animation. EntityDef: '%.*s'", static_cast<int>(defName.len),
             defName.ptr);
  }
  ReadFloat(defTable, "rad", m_radius);
  ReadFloat(defTable, "power", m_power);
  ReadBool(defTable, "specularEnabled", m_specularEnabled);
  ReadBool(defTable, "linearFalloff", m_linearFalloff);
  ReadBool(defTable, "shadowsEnabled", m_shadowsEnabled);
  ReadBool(defTable, "enableSSCS", m_enableSSCS);
  ReadBool(defTable, "castDynamicShadows", m_castDynamicShadows);
  ReadFloat(defTable, "volumetricScatteringScale", m_volumetricScatteringScale);
  LightEntity::Spawn(transform, defTable, xmlNode);
  // The radius may have come from the level element, so the bounds wait until the base Spawn is
  // done.
  UpdateBounds();
  SetTurnedOn(m_isTurnedOn, true);
}

bool PointLight::SetAttribute(StringView name, StringView text) {
  return SetLightAttribute(name, text, {"rad"},
                           {"power", "specularEnabled", "linearFalloff", "shadowsEnabled", "enableSSCS",
                            "castDynamicShadows", "volumetricScatteringScale"});
}

void PointLight::SetPreset(i32 id) {
  if (const LightPresetSettings* p = ChoosePreset(id)) {
    const LightPresetSettings& s = *p;
    m_power = s.power;
    m_radius = s.radius;
    m_specularEnabled = s.specularEnabled;
    m_linearFalloff = s.linearFalloff;
    m_shadowsEnabled = s.shadowsEnabled;
    m_enableSSCS = s.enableSSCS;
    m_castDynamicShadows = s.castDynamicShadows;
    m_volumetricScatteringScale = s.volumetricScatteringScale;
  }
  // Runs even when no values were copied; the bounds then simply come out the same.
  UpdateBounds();
  UpdateSceneLight();
}

void PointLight::FillLightDesc(LightDesc& desc) const {
  FillCommonDesc(desc);
  desc.shape = 0;
  // The expanding animation scales the radius: radius 10 at value 0.5 reaches 5. Negative and NaN
  // results become 0.
  const f32 reach = m_expanding.value * m_radius;
  const f32 r = reach > 0.0f ? reach : 0.0f;
  desc.extents = Vec3(r, r, r);
  // Flicker and m_intensityScale multiply the power: 100 at flicker 0.5 and scale 1 gives 50.
  // m_power itself is never changed by the animation.
  const f32 intensity = m_power * m_flickering.value * m_intensityScale;
  desc.intensity = intensity > 0.0f ? intensity : 0.0f;
  desc.volumetricScatteringScale = m_volumetricScatteringScale;
  desc.specularDisabled = !m_specularEnabled;
  desc.isDirectional = 0;
  desc.linearFalloff = m_linearFalloff;
  desc.shadowsEnabled = m_shadowsEnabled;
  desc.enableSSCS = m_enableSSCS;
  desc.castDynamicShadows = m_castDynamicShadows;
}

// ==== Projector ====

void Projector::ClampFrustum() {
  m_fovX = ClampF(m_fovX, 1.0f, 179.0f);
  m_fovY = ClampF(m_fovY, 1.0f, 179.0f);
  // The near plane is settled before the far one because it is the far plane's lower limit: near 5
  // and far 2 end as 5 and 5.
  m_nearClipPlane = ClampF(m_nearClipPlane, 0.1f, FLT_MAX);
  m_farClipPlane = ClampF(m_farClipPlane, m_nearClipPlane, FLT_MAX);
}

void Projector::UpdateFrustum() {
  // Fields of view from the level, the editor or a preset are clamped too: at 180 degrees the
  // tangent (and with it the box) is unbounded.
  ClampFrustum();
  // Dividing by 360 instead of 180 both halves the angle and converts it to radians. A field of
  // view of 90 degrees gives a tangent of 1, so a far plane at 100 makes the box reach 100 to each
  // side.
  m_tanHalfFovX = std::tan(m_fovX * kPi / 360.0f);
  m_tanHalfFovY = std::tan(m_fovY * kPi / 360.0f);
  const f32 x = m_farClipPlane * m_tanHalfFovX, y = m_farClipPlane * m_tanHalfFovY;
  // The cone opens along positive z, so the box runs from the near to the far plane and is as wide
  // as the cone is at its far end.
  m_localBoundsMin = Vec3(-x, -y, m_nearClipPlane);
  m_localBoundsMax = Vec3(x, y, m_farClipPlane);
}

void Projector::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  ReadFloat(defTable, "fovX", m_fovX);
  m_fovX = ClampF(m_fovX, 1.0f, 179.0f);
  ReadFloat(defTable, "fovY", m_fovY);
  m_fovY = ClampF(m_fovY, 1.0f, 179.0f);
  ReadFloat(defTable, "nearClipPlane", m_nearClipPlane);
  // Clamped at once, as the far plane below is limited by this value.
  m_nearClipPlane = ClampF(m_nearClipPlane, 0.1f, FLT_MAX);
  ReadFloat(defTable, "farClipPlane", m_farClipPlane);
  m_farClipPlane = ClampF(m_farClipPlane, m_nearClipPlane, FLT_MAX);
  ReadFloat(defTable, "power", m_power);
  ReadBool(defTable, "specularEnabled", m_specularEnabled);
  // "considerSolidAngle" is a second key for the same switch and is read only when
  // "angleAffectsBrightness" is absent.
  if (defTable && defTable->HasKey("angleAffectsBrightness"))
    ReadBool(defTable, "angleAffectsBrightness", m_angleAffectsBrightness);
  else
    ReadBool(defTable, "considerSolidAngle", m_angleAffectsBrightness);
  ReadBool(defTable, "linearFalloff", m_linearFalloff);
  ReadBool(defTable, "shadowsEnabled", m_shadowsEnabled);
  ReadBool(defTable, "enableSSCS", m_enableSSCS);
  ReadBool(defTable, "castDynamicShadows", m_castDynamicShadows);
  ReadFloat(defTable, "volumetricScatteringScale", m_volumetricScatteringScale);
  LightEntity::Spawn(transform, defTable, xmlNode);
  // Level attributes may have replaced the clamped definition values, so the limits are applied
  // again here along with the tangents. SetTurnedOn must follow, because it fills the scene light
  // from those tangents.
  UpdateFrustum();
  SetTurnedOn(m_isTurnedOn, true);
}

bool Projector::SetAttribute(StringView name, StringView text) {
  return SetLightAttribute(name, text, {"fovX", "fovY", "nearClipPlane", "farClipPlane"},
                           {"power", "specularEnabled", "angleAffectsBrightness", "linearFalloff", "shadowsEnabled",
                            "enableSSCS", "castDynamicShadows", "volumetricScatteringScale"});
}

void Projector::SetPreset(i32 id) {
  if (const LightPresetSettings* p = ChoosePreset(id)) {
    const LightPresetSettings& s = *p;
    m_power = s.power;
    m_fovX = s.fovX;
    m_fovY = s.fovY;
    m_nearClipPlane = s.nearClipPlane;
    m_farClipPlane = s.farClipPlane;
    m_volumetricScatteringScale = s.volumetricScatteringScale;
    m_specularEnabled = s.specularEnabled;
    m_shadowsEnabled = s.shadowsEnabled;
    m_enableSSCS = s.enableSSCS;
    m_castDynamicShadows = s.castDynamicShadows;
    m_linearFalloff = s.linearFalloff;
    m_angleAffectsBrightness = s.angleAffectsBrightness;
  }
  // Must precede the scene update, since FillLightDesc uses the tangents and not the angles.
  UpdateFrustum();
  UpdateSceneLight();
}

void Projector::FillLightDesc(LightDesc& desc) const {
  FillCommonDesc(desc);
  const Vec3& s = m_transform.scale;
  desc.shape = 1;
  // Holds the vertical field of view in radians, then the near and far distances, all with the
  // entity's scale applied. At unit scale 90 degrees gives about 1.571; a y scale of 2 widens it
  // to 2 * atan(2), about 2.214.
  desc.extents = Vec3(2.0f * std::atan(s.y * m_tanHalfFovY / s.z), m_nearClipPlane * s.z, m_farClipPlane * s.z);
  // Width over height of the scaled cone; the z scale would divide both sides and cancels out. At
  // unit scale, 90 by 60 degrees gives about 1.732.
  desc.aspect = (m_tanHalfFovX * s.x) / (s.y * m_tanHalfFovY);
  desc.intensity = m_power;
  desc.volumetricScatteringScale = m_volumetricScatteringScale;
  desc.specularDisabled = !m_specularEnabled;
  desc.isDirectional = 0;
  desc.angleAffectsBrightness = m_angleAffectsBrightness;
  desc.linearFalloff = m_linearFalloff;
  desc.shadowsEnabled = m_shadowsEnabled;
  desc.enableSSCS = m_enableSSCS;
  desc.castDynamicShadows = m_castDynamicShadows;
}

// ---- debug drawing ----

namespace {
// A hidden light, or one whose scene item the view did not find visible, draws nothing.
bool DrawnAtAll(const EngineEntity& e) {
  if (e.m_sceneFlags & ENTITY_SCENE_HIDDEN) return false;
  // A light without an item has no visibility result to go by and is drawn, so a light that is off
  // still shows in the debug view.
  return e.m_sceneItem == kNoSceneItem || e.IsVisible();
}
}  // namespace

void DirectionalLight::DebugInfo(void* view) {
  // A view that yields no DebugDrawView draws nothing.
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void DirectionalLight::Draw(DebugDrawView& view) const {
  if (!DrawnAtAll(*this)) return;
  const Transform& t = GetTransform();
  view.AddOrientedBox(t.ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax, 0xFFFFFFFFu);
  // The arrow follows the light's local z axis and is as long as its z scale.
  view.AddArrow(t.position, t.position + t.rotation.ToMatrix().Axis(2) * t.scale.z, 0xFFFFFFFFu);
}

void PointLight::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void PointLight::Draw(DebugDrawView& view) const {
  // The plain radius is drawn, without the expanding animation, and alpha is forced so that a
  // transparent light colour still shows.
  view.AddWireSphere(GetTransform().position, m_radius, m_color | 0xFF000000u);
}

void Projector::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void Projector::Draw(DebugDrawView& view) const {
  if (!DrawnAtAll(*this)) return;
  const Transform& t = GetTransform();
  const Matrix4 world = t.ToMatrixWithScale();
  view.AddAxes(world);
  // Avoids a division by zero while the tangents have not been worked out; a square frustum is
  // drawn then.
  const f32 aspect = m_tanHalfFovY != 0.0f ? m_tanHalfFovX / m_tanHalfFovY : 1.0f;
  // The full vertical angle is passed in radians, hence 180 here and not the 360 used for the half
  // angle.
  view.AddFrustum(t.position, t.rotation.ToMatrix(), m_fovY * kPi / 180.0f, aspect, m_nearClipPlane, m_farClipPlane,
                  0xFFFF00FFu);
  view.AddOrientedBox(world, m_localBoundsMin, m_localBoundsMax, 0xFFFFFFFFu);
}
