// Local reflection probe entities: a point whose surroundings the editor bakes into an environment
// texture used for reflections inside the probe's volume. The entity owns one item of the scene's
// probe container, keeps it current when its settings or placement change, and records in the level
// file whether and under which GUID the probe was baked; a probe copied under a new GUID, moved or
// rotated, or given another offset or near clip plane, loses its bake.
//
// Probes take an item only while the renderer has its local reflection probe feature; without it an
// entity reads nothing and every later operation does nothing. Game thread only.
#pragma once
#include "Core/Guid.h"
#include "Engine/Entity/EnvironmentEntities.h"
#include "Engine/Renderer/ReflectionProbes.h"

class LocalReflectionProbeEntity;

// The level editor's list of probes (the editor installs it); probes register while they are loaded.
class ProbeEditorRegistry {
 public:
  virtual ~ProbeEditorRegistry() = default;
  virtual void Register(LocalReflectionProbeEntity* probe) = 0;
  virtual void Unregister(LocalReflectionProbeEntity* probe) = 0;
  static ProbeEditorRegistry* Get();
  static void Set(ProbeEditorRegistry* registry);
};

class LocalReflectionProbeEntity : public EnvironmentEntity {
 public:
  static ClassDescriptor s_class;
  LocalReflectionProbeEntity();

  // "custom_environment_texture" names the texture used when the custom switch is on; changing
  // "offset" or "near_clip_plane" clears the bake; every change updates the probe.
  bool SetAttribute(StringView name, StringView text) override;
  bool GetAttribute(StringView name, PropertyValue& value) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base attributes and the settings, then "is_baked", "baked_guid" and
  // "custom_environment_texture".
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  void Remove() override;
  u32 GetEditorModelName() const override;
  // A change of scale by 0.001 or more updates the probe; of position or rotation clears the bake.
  void OnTransformChanged(bool moved, const Transform& transform) override;
  bool GetClassFlag() const override { return true; }
  void* GetSettings() override { return GetProbeSettings(); }
  void OnSettingsChanged() override;

  // ---- operations the probes add, in slot order ----
  // The texture the probe uses (custom, baked or none) and the record handed to the container.
  virtual void UpdateProbe();
  virtual void Reserved() {}

  // The record in the item when the settings type is the probe record's, else null.
  LocalReflectionProbes::Settings* GetProbeSettings();
  LocalReflectionProbeContainer* Probes() const;

  bool m_isBaked = false;
  Guid m_bakedGuid{};
  u32 m_customEnvironmentTexture = 0;  // NameTable id
  ProbeEditorRegistry* m_editorProbeRegistry = nullptr;
};

class SphericalLocalReflectionProbeEntity : public LocalReflectionProbeEntity {
 public:
  static ClassDescriptor s_class;
  // Shape 0; the falloff in [0, 1].
  void UpdateProbe() override;
};

class BoxLocalReflectionProbeEntity : public LocalReflectionProbeEntity {
 public:
  static ClassDescriptor s_class;
  // Shape 1; the falloff in [0, half the smallest scale magnitude].
  void UpdateProbe() override;
};
