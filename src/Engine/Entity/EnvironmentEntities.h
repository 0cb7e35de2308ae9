// Environment entities: each places one environment component of the renderer in a level (the
// directional sky light, the sky atmosphere, post-processing, exponential height fog, weather
// conditions, a cloud volume or the environment backdrop) and owns one item in that component's
// container. The item carries the component's settings record, filled from the level element's
// attributes (one per field, by name) and written back by Save; single fields change by name through
// SetAttribute, which tells the container.
//
// Without a scene an entity gets no item, and every operation that needs one does nothing. Game
// thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/EnvironmentComponents.h"
#include "Engine/Renderer/Scene.h"

class TypeInfo;
class ResourceCollector;

class EnvironmentEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  // `settingsType`: the registry name of the class's settings record (null for none).
  explicit EnvironmentEntity(const char* settingsType = nullptr);

  // The base attribute first; an unknown name is a settings field (searched in the record's type
  // and its bases), and setting one tells the container.
  bool SetAttribute(StringView name, StringView text) override;
  bool GetAttribute(StringView name, PropertyValue& value) override;
  // The base attributes, then one attribute per settings field.
  void Save(XmlNode* xmlNode, bool transformOmitted) override;

  // ---- operations the environment classes add, in slot order ----
  // A constant of the class, read outside the entity tables.
  virtual bool GetClassFlag() const { return true; }
  // The record in the entity's item; null without an item.
  virtual void* GetSettings() { return nullptr; }
  // Tells the component that the record changed (tools call it after writing through GetSettings).
  virtual void OnSettingsChanged() {}

  const TypeInfo* m_settingsType = nullptr;

 protected:
  // The item header every environment item starts with.
  u32 ItemUserFlags() const { return m_extraLayerMask | m_layerMask; }
  u32 ItemLodClass() const { return static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup); }
  // Makes way for the class's item: a model item the base made is removed (the entity's item slot
  // holds one item).
  void DropOtherItem();
};

// The shared body of the seven classes: `C` is the container (of kind `C::Kind`), `Get` the scene's
// accessor for it.
template <class C, C& (Scene::*Get)()>
class EnvironmentComponentEntity : public EnvironmentEntity {
 public:
  using Item = typename C::Item;
  using EnvironmentEntity::EnvironmentEntity;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void* GetSettings() override {
    Item* item = ItemRecord();
    return item ? &item->settings : nullptr;
  }
  void OnSettingsChanged() override {
    if (C* c = Items(); c && c->IsValidHandle(m_sceneItem)) c->SettingsChanged(m_sceneItem);
  }

  // The container, or null without a scene.
  C* Items() const;
  Item* ItemRecord() {
    C* c = Items();
    return c && c->IsValidHandle(m_sceneItem) ? &c->Record(m_sceneItem) : nullptr;
  }

 protected:
  // Class extras between filling the item and reading the element (steps of Spawn).
  virtual void OnItemAdded(C& container, SceneItemHandle handle) {}
  // Whether the class notifies the container before the element is read.
  virtual bool NotifiesOnAdd() const { return true; }
  // Whether the item starts enabled.
  virtual bool StartsEnabled() const { return true; }
};

using SkyDirectionalLightEntityBase =
    EnvironmentComponentEntity<SkyDirectionalLightContainer, &Scene::SkyDirectionalLights>;
using SkyAtmosphereEntityBase = EnvironmentComponentEntity<SkyAtmosphereContainer, &Scene::SkyAtmospheres>;
using PostProcessingEntityBase = EnvironmentComponentEntity<PostProcessingContainer, &Scene::PostProcessing>;
using HeightFogEntityBase = EnvironmentComponentEntity<HeightFogContainer, &Scene::HeightFogs>;
using WeatherConditionsEntityBase = EnvironmentComponentEntity<WeatherConditionsContainer, &Scene::WeatherConditions>;
using CloudVolumeEntityBase = EnvironmentComponentEntity<CloudVolumeContainer, &Scene::CloudVolumes>;
using EnvironmentBackdropEntityBase =
    EnvironmentComponentEntity<EnvironmentBackdropContainer, &Scene::EnvironmentBackdrops>;
// Defined once, in the entities' source file.
extern template class EnvironmentComponentEntity<SkyDirectionalLightContainer, &Scene::SkyDirectionalLights>;
extern template class EnvironmentComponentEntity<SkyAtmosphereContainer, &Scene::SkyAtmospheres>;
extern template class EnvironmentComponentEntity<PostProcessingContainer, &Scene::PostProcessing>;
extern template class EnvironmentComponentEntity<HeightFogContainer, &Scene::HeightFogs>;
extern template class EnvironmentComponentEntity<WeatherConditionsContainer, &Scene::WeatherConditions>;
extern template class EnvironmentComponentEntity<CloudVolumeContainer, &Scene::CloudVolumes>;
extern template class EnvironmentComponentEntity<EnvironmentBackdropContainer, &Scene::EnvironmentBackdrops>;

class SkyDirectionalLightEntity
    : public EnvironmentComponentEntity<SkyDirectionalLightContainer, &Scene::SkyDirectionalLights> {
 public:
  static ClassDescriptor s_class;
  SkyDirectionalLightEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kSkyDirectionalLight) {}

 protected:
  void OnItemAdded(SkyDirectionalLightContainer& c, SceneItemHandle h) override { c.ZeroValues(h); }
};

// The atmosphere's component reads its record every frame: no change notification.
class SkyAtmosphereEntity : public EnvironmentComponentEntity<SkyAtmosphereContainer, &Scene::SkyAtmospheres> {
 public:
  static ClassDescriptor s_class;
  SkyAtmosphereEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kSkyAtmosphere) {}
  void OnSettingsChanged() override {}

 protected:
  bool NotifiesOnAdd() const override { return false; }
};

class PostProcessingEntity : public EnvironmentComponentEntity<PostProcessingContainer, &Scene::PostProcessing> {
 public:
  static ClassDescriptor s_class;
  PostProcessingEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kPostProcessing) {}
  // In the editor, five computed read-only bools come first: "isManualExposureMode",
  // "isAutoExposureMode", "isDurnvaleTonemapType", "isZvBloomType", "isUeBloomType" (each true only
  // while its group's override switch is on).
  bool GetAttribute(StringView name, PropertyValue& value) override;
};

// Every loaded height fog is listed, in load order, until it is removed or destroyed.
class ExponentialHeightFogEntity : public EnvironmentComponentEntity<HeightFogContainer, &Scene::HeightFogs> {
 public:
  static ClassDescriptor s_class;
  ExponentialHeightFogEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kHeightFog) {}
  ~ExponentialHeightFogEntity() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Remove() override;
  bool GetClassFlag() const override { return false; }

  static const Vector<ExponentialHeightFogEntity*>& All();

 private:
  void Unlist();
};

class WeatherConditionsEntity
    : public EnvironmentComponentEntity<WeatherConditionsContainer, &Scene::WeatherConditions> {
 public:
  static ClassDescriptor s_class;
  WeatherConditionsEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kWeatherConditions) {}
  // The default hook, then the element's "areaEffect" and "areaScreenEffect" as particle effects.
  static void Preload(ResourceCollector& collector, const EntityDef& def, const XmlNode* element);

 protected:
  void OnItemAdded(WeatherConditionsContainer& c, SceneItemHandle h) override { c.ZeroValues(h); }
  bool NotifiesOnAdd() const override { return false; }
};

// A cloud volume's item starts disabled (its component enables it when the volume is ready); its box
// is the unit cube in the entity's placement, and every placement lists the old and the new box as
// changed regions.
class CloudVolumeEntity : public EnvironmentComponentEntity<CloudVolumeContainer, &Scene::CloudVolumes> {
 public:
  static ClassDescriptor s_class;
  CloudVolumeEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kCloudVolume) {}
  void OnTransformChanged(bool moved, const Transform& transform) override;
  // When enabled, the volume's box: red without an item or while the volume is flagged, else black.
  void DebugDrawExtra(void* view, bool enabled) override;
  u32 DebugBoxColor();
  // The default hook, then the element's "sdfFilename" as a file.
  static void Preload(ResourceCollector& collector, const EntityDef& def, const XmlNode* element);

 protected:
  void OnItemAdded(CloudVolumeContainer& c, SceneItemHandle h) override;
  bool StartsEnabled() const override { return false; }
};

class EnvironmentBackdropEntity
    : public EnvironmentComponentEntity<EnvironmentBackdropContainer, &Scene::EnvironmentBackdrops> {
 public:
  static ClassDescriptor s_class;
  EnvironmentBackdropEntity() : EnvironmentComponentEntity(EnvironmentSettingsTypes::kEnvironmentBackdrop) {}
};
