// The light entities: `LightEntity`, the base that owns one light item of the scene (on/off state,
// preset, animated intensity curves, kill-after-play, the record given to the light container), and
// the three concrete lights `DirectionalLight`, `PointLight` and `Projector`. A plain `LightEntity`
// has no light type and never gets an item.
//
// A light has an item only while it is on, not hidden, shares a layer bit with the active light
// layer, emits (`HasLight`) and has a preset of its own type. Game thread only.
#pragma once
#include <initializer_list>

#include "Core/Containers/Vector.h"
#include "Core/Utils/AnimCurve/AnimationCurve.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/LightPresets.h"

struct LightDesc;

// One animation of a light: its keys, the last evaluated value and the time into it.
struct AnimatedValue {
  AnimationCurve keys;
  f32 value = 1.0f;
  f32 time = 0.0f;  // seconds
  bool loop = true;

  f32 LastKeyTime() const { return keys.KeyCount() ? keys.KeyAt(keys.KeyCount() - 1).time : 0.0f; }
};

class DebugDrawView;

class LightEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  // The preset a light of each type uses when nothing chose one.
  static constexpr i32 kDefaultPointPreset = 702079;
  static constexpr i32 kDefaultProjectorPreset = 540038;
  static constexpr i32 kDefaultDirectionalPreset = 415417;

  LightEntity();
  ~LightEntity() override;

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void SetLayerMask(u32 mask) override;
  bool SetAttribute(StringView name, StringView text) override;
  bool GetAttribute(StringView name, PropertyValue& value) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  void Think() override;
  void Remove() override;
  void SetHidden(bool hidden) override;
  void OnTransformChanged(bool moved, const Transform& transform) override;

  // ---- operations the lights add, in slot order ----
  virtual void SetPreset(i32 id) { SetPresetId(id); }
  // Writes the class's values into the record; nothing for a plain light.
  virtual void FillLightDesc(LightDesc& desc) const {}
  // Whether the light emits at all with its current values.
  virtual bool HasLight() const { return true; }

  // Switches the light; nothing happens for a removed entity, nor when it already is in that state
  // unless forced. Switching on restarts the animations.
  void SetTurnedOn(bool on, bool force);
  // After any change of a value that reaches the renderer.
  void UpdateSceneLight();
  // Creates or removes the item as the light's state wants; true when it did either.
  bool EnsureSceneLight();
  // Chooses a preset: the item goes, and the preset becomes active only when it has the light's type.
  void SetPresetId(i32 id);
  void AdvanceAnimations(f32 dt);
  // The keys of an animation from the definition: a sub-table `tableName` of "Time" and "Value"
  // arrays, else a letter string `stringName` over the definition's "time". False (keys as they were)
  // for bad data; true with nothing to load.
  static bool LoadAnimation(const ScriptTable* def, const char* tableName, const char* stringName,
                            AnimatedValue& animation);

  // The layer bit lights must share to get an item (1 at start, 2 while a cinematic plays). Setting it
  // refreshes every light.
  static u32 ActiveLightLayer();
  static void SetActiveLightLayer(u32 layer);
  // Creates or removes the item of every live light after the active layer changed.
  static void RefreshAll();
  static u32 LiveCount();

  AnimatedValue m_flickering;
  Vector<AnimatedValue*> m_animations;
  bool m_killAfterPlay = false;
  u32 m_color = 0xFFFFFFFFu;
  bool m_isTurnedOn = true;
  bool m_overrideFlickering = false;
  u32 m_lightType = LIGHT_TYPE_NONE;
  i32 m_savedPresetId = -1;
  i32 m_activePresetId = -1;

 protected:
  // What every class writes: layers, view-distance class, preset, placement and colour.
  void FillCommonDesc(LightDesc& desc) const;
  // The definition's name for messages.
  StringView DefName() const;
  // The subclasses' attribute rule: "lightPresetId" chooses a preset; a name of `reshaping` is stored,
  // the light's shape follows (Reshape) and the light is updated; a name of `updating` is stored and
  // the light updated; others go to LightEntity. A value that does not store is refused unchanged.
  bool SetLightAttribute(StringView name, StringView text, std::initializer_list<const char*> reshaping,
                         std::initializer_list<const char*> updating);
  virtual void Reshape() {}
  // The first steps of SetPreset: the preset whose values the light takes (its colour already taken),
  // or null when the light had a preset before or the new one is not active.
  const LightPresetSettings* ChoosePreset(i32 id);

 private:
  bool HasAnimationKeys() const;
  // Steps 2 and 3 of EnsureSceneLight with `wanted` given.
  bool ApplyWanted(bool wanted);
};

class DirectionalLight : public LightEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  DirectionalLight() { m_lightType = LIGHT_TYPE_DIRECTIONAL; }

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  bool SetAttribute(StringView name, StringView text) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void SetPreset(i32 id) override;
  void FillLightDesc(LightDesc& desc) const override;
  bool HasLight() const override { return m_illuminance * m_flickering.value > 0.0f; }
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;

  f32 m_illuminance = 1.0f;
  bool m_specularEnabled = true;
  bool m_shadowsEnabled = false;
  bool m_enableSSCS = true;
  bool m_castDynamicShadows = false;
};

class PointLight : public LightEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  PointLight() {
    m_lightType = LIGHT_TYPE_POINT;
    m_animations.PushBack(&m_expanding);
  }

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  bool SetAttribute(StringView name, StringView text) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void SetPreset(i32 id) override;
  void FillLightDesc(LightDesc& desc) const override;
  bool HasLight() const override {
    return m_expanding.value * m_radius > 0.0f && m_power * m_flickering.value * m_intensityScale > 0.0f;
  }
  // The local box of the sphere: half side sqrt(radius^2 / 2).
  void UpdateBounds();
  void Reshape() override { UpdateBounds(); }
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;

  f32 m_radius = 1.0f;
  f32 m_power = 1.0f;
  bool m_specularEnabled = true;
  bool m_linearFalloff = false;
  bool m_shadowsEnabled = false;
  bool m_enableSSCS = true;
  bool m_castDynamicShadows = false;
  f32 m_volumetricScatteringScale = 1.0f;
  f32 m_intensityScale = 1.0f;  // set by game code (fades)
  AnimatedValue m_expanding;
};

class Projector : public LightEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  Projector() { m_lightType = LIGHT_TYPE_PROJECTOR; }

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  bool SetAttribute(StringView name, StringView text) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void SetPreset(i32 id) override;
  void FillLightDesc(LightDesc& desc) const override;
  bool HasLight() const override { return m_power * m_flickering.value > 0.0f; }
  // The fields of view into [1, 179] degrees, the near plane to at least 0.1, the far plane to at
  // least the near one.
  void ClampFrustum();
  // The half-angle tangents and the local box of the frustum.
  void UpdateFrustum();
  void Reshape() override { UpdateFrustum(); }
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;

  f32 m_fovX = 30.0f;  // degrees
  f32 m_fovY = 30.0f;
  f32 m_nearClipPlane = 0.1f;
  f32 m_farClipPlane = 10.0f;
  f32 m_power = 1.0f;
  bool m_specularEnabled = true;
  bool m_angleAffectsBrightness = false;
  bool m_linearFalloff = false;
  bool m_shadowsEnabled = false;
  bool m_enableSSCS = true;
  bool m_castDynamicShadows = false;
  f32 m_volumetricScatteringScale = 1.0f;
  f32 m_tanHalfFovX = 0.0f;
  f32 m_tanHalfFovY = 0.0f;
};
