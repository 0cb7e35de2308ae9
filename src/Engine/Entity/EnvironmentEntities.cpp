/*
 * Ties environment entities to the scene: each takes one item in a scene container and exposes
 * that item's settings as attributes through a reflected settings type. The shared Spawn allocates
 * the item, fills in defaults, lets the derived class act on it, reads the XML attributes and
 * finally announces the settings. Later attribute writes go to the same settings and announce them
 * again. Height fogs also keep a process-wide list of themselves, and cloud volumes report the
 * regions they change when they move.
 */
#include "Engine/Entity/EnvironmentEntities.h"

#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/SettingsAttributes.h"

DURN_RTTI_CLASS(EnvironmentEntity, EngineEntity);
DURN_RTTI_CLASS(SkyDirectionalLightEntity, EnvironmentEntity);
DURN_RTTI_CLASS(SkyAtmosphereEntity, EnvironmentEntity);
DURN_RTTI_CLASS(PostProcessingEntity, EnvironmentEntity);
DURN_RTTI_CLASS(ExponentialHeightFogEntity, EnvironmentEntity);
DURN_RTTI_CLASS(WeatherConditionsEntity, EnvironmentEntity);
DURN_RTTI_CLASS(CloudVolumeEntity, EnvironmentEntity);
DURN_RTTI_CLASS(EnvironmentBackdropEntity, EnvironmentEntity);

namespace {
// Holds borrowed pointers, so a fog must take itself out before it dies; Remove and the destructor
// both do so through Unlist.
Vector<ExponentialHeightFogEntity*>& HeightFogList() {
  static Vector<ExponentialHeightFogEntity*> list;
  return list;
}
}  // namespace

// ==== EnvironmentEntity ====

EnvironmentEntity::EnvironmentEntity(const char* settingsType) {
  // The lookup is by name at construction, so the settings type has to be registered before the
  // entity is made.
  if (settingsType) m_settingsType = TypeRegistry::Global().FindByName(StringView(settingsType));
  // A unit cube around the origin, so the entity's scale gives its size. The think flag is then
  // cleared, leaving the other state flags as they were.
  m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
  m_stateFlags = static_cast<u8>(m_stateFlags & ~ENTITY_THINK);
}

void EnvironmentEntity::DropOtherItem() {
  Scene* scene = GetScene();
  // The container is found from the kind held in the handle, not from the entity's class. A handle
  // that is no longer valid is just forgotten, and the entity ends without an item in either case.
  if (scene && scene->IsItemHandleValid(m_sceneItem))
    scene->Container(SceneItemKind(m_sceneItem)).RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
}

bool EnvironmentEntity::SetAttribute(StringView name, StringView text) {
  // The entity's own attributes win over a settings field of the same name. OnSettingsChanged runs
  // only when a settings field was really set, not for the base attributes.
  if (EngineEntity::SetAttribute(name, text)) return true;
  if (!SetSettingsField(GetSettings(), m_settingsType, name, text)) return false;
  OnSettingsChanged();
  return true;
}

bool EnvironmentEntity::GetAttribute(StringView name, PropertyValue& value) {
  if (EngineEntity::GetAttribute(name, value)) return true;
  return GetSettingsField(GetSettings(), m_settingsType, name, value);
}

void EnvironmentEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  EngineEntity::Save(xmlNode, transformOmitted);
  if (xmlNode) WriteSettingsAttributes(*xmlNode, GetSettings(), m_settingsType);
}

// ==== the shared body ====

template <class C, C& (Scene::*Get)()>
C* EnvironmentComponentEntity<C, Get>::Items() const {
  // An entity without a scene has no container, so callers must handle null.
  Scene* scene = GetScene();
  return scene ? &(scene->*Get)() : nullptr;
}

template <class C, C& (Scene::*Get)()>
void EnvironmentComponentEntity<C, Get>::Spawn(const Transform& transform, const ScriptTable* defTable,
                                               const XmlNode* xmlNode) {
  EngineEntity::Spawn(transform, defTable, xmlNode);
  C* c = Items();
  // Without a scene the entity still spawns, but it gets no item, its settings attributes are not
  // read and OnSettingsChanged is not called.
  if (!c) return;
  // Comes before the allocation so that a second Spawn does not leave the earlier item behind in
  // the scene.
  DropOtherItem();
  const SceneItemHandle handle = c->AllocateOrGrow();  // traps while the scene renders or when still full
  Item& item = c->Record(handle);
  // Starts from default settings, so attributes missing from the XML keep their defaults and
  // nothing from an earlier use of the slot shows through.
  item = Item{};
  item.userFlags = ItemUserFlags();
  item.lodClass = ItemLodClass();
  item.pose = m_pose;
  c->SetUserFlags(handle, item.userFlags);
  c->SetEnabled(c->Resolve(handle), StartsEnabled());
  // `m_sceneItem` is not set yet at this point, so an override must work with the handle it is
  // given.
  OnItemAdded(*c, handle);
  m_sceneItem = handle;
  // This notice goes out while the settings are still the defaults. The XML is read afterwards,
  // and OnSettingsChanged follows even when there was no XML.
  if (NotifiesOnAdd()) c->SettingsChanged(handle);
  if (xmlNode && !xmlNode->IsNull()) ReadSettingsAttributes(*xmlNode, &item.settings, m_settingsType);
  OnSettingsChanged();
}

// The template's bodies are in this source file, so each container type needs its own
// instantiation here; without one, other sources using it would fail to link.
template class EnvironmentComponentEntity<SkyDirectionalLightContainer, &Scene::SkyDirectionalLights>;
template class EnvironmentComponentEntity<SkyAtmosphereContainer, &Scene::SkyAtmospheres>;
template class EnvironmentComponentEntity<PostProcessingContainer, &Scene::PostProcessing>;
template class EnvironmentComponentEntity<HeightFogContainer, &Scene::HeightFogs>;
template class EnvironmentComponentEntity<WeatherConditionsContainer, &Scene::WeatherConditions>;
template class EnvironmentComponentEntity<CloudVolumeContainer, &Scene::CloudVolumes>;
template class EnvironmentComponentEntity<EnvironmentBackdropContainer, &Scene::EnvironmentBackdrops>;

// ==== PostProcessingEntity ====

bool PostProcessingEntity::GetAttribute(StringView name, PropertyValue& value) {
  using namespace PostProcessingComponent;
  // The computed names are answered only in editor mode and while the item exists; otherwise they
  // fall through to the ordinary lookup.
  const Item* item = EngineFlags::EditorMode() ? ItemRecord() : nullptr;
  if (item) {
    const Settings& s = item->settings;
    struct Computed {
      const char* name;
      bool on;
    };
    // Each flag needs its override switched on as well as the matching type: a Manual exposure
    // mode with `overrideExposure` off still gives false.
    const Computed computed[] = {
        {"isManualExposureMode", s.overrideExposure && s.exposureMode == EExposureMode::Manual},
        {"isAutoExposureMode", s.overrideExposure && s.exposureMode == EExposureMode::Auto},
        {"isDurnvaleTonemapType", s.overrideTonemap && s.tonemapType == ETonemapType::Durnvale},
        {"isZvBloomType", s.overrideBloom && s.bloomType == EBloomType::Vesnor},
        {"isUeBloomType", s.overrideBloom && s.bloomType == EBloomType::UE},
    };
    for (const Computed& c : computed)
      if (name == StringView(c.name)) {
        value.SetBool(c.on);
        return true;
      }
  }
  return EnvironmentEntity::GetAttribute(name, value);
}

// ==== ExponentialHeightFogEntity ====

ExponentialHeightFogEntity::~ExponentialHeightFogEntity() { Unlist(); }

void ExponentialHeightFogEntity::Spawn(const Transform& transform, const ScriptTable* defTable,
                                       const XmlNode* xmlNode) {
  HeightFogEntityBase::Spawn(transform, defTable, xmlNode);
  // A second Spawn of the same entity keeps its one place.
  Unlist();
  HeightFogList().PushBack(this);
}

void ExponentialHeightFogEntity::Remove() {
  // Unlisted first, so walkers of All() no longer meet an entity that is being removed. The
  // destructor's later call then finds nothing and does nothing.
  Unlist();
  HeightFogEntityBase::Remove();
}

void ExponentialHeightFogEntity::Unlist() {
  Vector<ExponentialHeightFogEntity*>& list = HeightFogList();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == this) {
      // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves C,
      // B. Stopping at the first match is enough because Spawn keeps one place per entity.
      list[i] = list[list.Size() - 1];
      list.PopBack();
      return;
    }
}

const Vector<ExponentialHeightFogEntity*>& ExponentialHeightFogEntity::All() { return HeightFogList(); }

// ==== WeatherConditionsEntity ====

void WeatherConditionsEntity::Preload(ResourceCollector& collector, const EntityDef& def, const XmlNode* element) {
  CollectModels(collector, def, element);
  if (!element || element->IsNull()) return;
  for (const char* name : {"areaEffect", "areaScreenEffect"}) {
    const char* value = element->GetAttribute(name);
    // An empty value is skipped, so no empty effect name is interned or collected.
    if (value[0]) collector.AddParticleEffect(NameTable::Intern(StringView(value)));
  }
}

// ==== CloudVolumeEntity ====

void CloudVolumeEntity::OnItemAdded(CloudVolumeContainer& c, SceneItemHandle h) {
  // The bounds come from the entity's transform, so they have to be computed once the item exists
  // and not only on later moves.
  c.RefreshBounds(h, m_transform.ToMatrixWithScale());
}

void CloudVolumeEntity::OnTransformChanged(bool moved, const Transform& transform) {
  CloudVolumeContainer* c = Items();
  if (c && c->IsValidHandle(m_sceneItem)) {
    const u32 dense = c->Resolve(m_sceneItem);
    // The old box must be reported before RefreshBounds replaces it, or the region the volume has
    // just left would be lost.
    c->AddChangedRegion(Aabb{c->BoundsMin(dense), c->BoundsMax(dense)});
    c->RefreshBounds(m_sceneItem, m_transform.ToMatrixWithScale());
  }
  // The local bounds go back to the unit cube, because the size of the volume is carried by the
  // transform's scale.
  m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
}

u32 CloudVolumeEntity::DebugBoxColor() {
  CloudVolumeContainer* c = Items();
  // The first colour covers a missing container, an item that is gone and a flagged item; the
  // second is for a valid, unflagged one.
  if (!c || !c->IsValidHandle(m_sceneItem) || c->IsFlagged(m_sceneItem)) return 0xFFFF0000u;
  return 0xFF000000u;
}

void CloudVolumeEntity::DebugDrawExtra(void* view, bool enabled) {
  if (!enabled) return;
  // The unit cube is stretched by the matrix, so a scale of (4, 2, 6) draws a box 4 by 2 by 6.
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddOrientedBox(m_transform.ToMatrixWithScale(), Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f),
                         DebugBoxColor());
}

void CloudVolumeEntity::Preload(ResourceCollector& collector, const EntityDef& def, const XmlNode* element) {
  CollectModels(collector, def, element);
  if (!element || element->IsNull()) return;
  // No scene item is needed for preloading: the attributes are read into a temporary settings
  // object with the reader Spawn uses, so the file name found here is the one Spawn will read from
  // the same element.
  VolumetricClouds::CloudVolumeSettings settings;
  ReadSettingsAttributes(*element, &settings, EnvironmentSettingsTypes::Find(EnvironmentSettingsTypes::kCloudVolume));
  if (settings.sdfFilename.Length()) collector.AddFile(StringView(settings.sdfFilename.c_str()));
}
