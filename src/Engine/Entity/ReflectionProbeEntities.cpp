/*
 * Ties level-placed reflection probes to the renderer's probe container. Spawning allocates a
 * container record, fills it from the entity and the level element, and stores its handle; later
 * edits write through that handle into the live record. Setting changes end in UpdateProbe, where
 * the spherical and box classes first set their shape and effective falloff and the base step then
 * picks the texture and reports the record to the container. The entity also tracks whether its
 * bake still matches its placement.
 */
#include "Engine/Entity/ReflectionProbeEntities.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/SettingsAttributes.h"

DURN_RTTI_CLASS(LocalReflectionProbeEntity, EnvironmentEntity);
DURN_RTTI_CLASS(SphericalLocalReflectionProbeEntity, LocalReflectionProbeEntity);
DURN_RTTI_CLASS(BoxLocalReflectionProbeEntity, LocalReflectionProbeEntity);

namespace {
ProbeEditorRegistry* s_editorRegistry = nullptr;

// Applied to each component separately, not to the length of the difference.
constexpr f32 kMoveTolerance = 0.001f;

bool IsZero(const Guid& g) { return g == Guid{}; }

// Expects n floats in a row from each pointer. The negated comparison makes a NaN component count
// as a difference, as does a gap of exactly the tolerance.
bool Differs(const f32* a, const f32* b, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (!(std::fabs(a[i] - b[i]) < kMoveTolerance)) return true;
  return false;
}

// The probe's item as the entity describes it now.
LocalReflectionProbeItem& FillPlacement(LocalReflectionProbeItem& item, const EngineEntity& e) {
  item.pose = e.m_pose;
  item.world = e.GetTransform().ToMatrixWithScale();
  return item;
}
}  // namespace

ProbeEditorRegistry* ProbeEditorRegistry::Get() { return s_editorRegistry; }
void ProbeEditorRegistry::Set(ProbeEditorRegistry* registry) { s_editorRegistry = registry; }

LocalReflectionProbeEntity::LocalReflectionProbeEntity() : EnvironmentEntity(LocalReflectionProbes::kSettingsTypeName) {
  // The registry is read once, here: one set after construction is not seen by this entity.
  if (EngineFlags::EditorMode()) m_editorProbeRegistry = ProbeEditorRegistry::Get();
}

LocalReflectionProbeContainer* LocalReflectionProbeEntity::Probes() const {
  Scene* scene = GetScene();
  return scene ? &scene->ReflectionProbes() : nullptr;
}

// Null unless the settings type matches by hash and by name and the handle is valid. The result
// points into the container's record, so writes through it change the live probe.
LocalReflectionProbes::Settings* LocalReflectionProbeEntity::GetProbeSettings() {
  const TypeInfo* t = m_settingsType;
  if (!t || t->Hash() != HashBytes64(StringView(LocalReflectionProbes::kSettingsTypeName)) ||
      std::strcmp(t->Name(), LocalReflectionProbes::kSettingsTypeName) != 0)
    return nullptr;
  LocalReflectionProbeContainer* c = Probes();
  return c && c->IsValidHandle(m_sceneItem) ? &c->Record(m_sceneItem).settings : nullptr;
}

void LocalReflectionProbeEntity::OnSettingsChanged() {
  LocalReflectionProbeContainer* c = Probes();
  if (c && c->IsValidHandle(m_sceneItem)) UpdateProbe();
}

// Runs after the shape classes have written their fields, since ProbeChanged hands the finished
// record over.
void LocalReflectionProbeEntity::UpdateProbe() {
  LocalReflectionProbeContainer* c = Probes();
  LocalReflectionProbes::Settings* s = GetProbeSettings();
  if (!c || !s) return;
  LocalReflectionProbeItem& item = c->Record(m_sceneItem);
  // The custom texture wins, then the bake, then none. The test is on m_bakedGuid, not m_isBaked,
  // so a probe moved since its bake keeps showing the old one.
  if (s->use_custom_environment_texture)
    s->environmentTexture = m_customEnvironmentTexture;
  else if (!IsZero(m_bakedGuid))
    s->environmentTexture = c->BakedProbeTextureName(item.guid);
  else
    s->environmentTexture = 0;
  const LocalReflectionProbeItem record = FillPlacement(item, *this);
  c->ProbeChanged(m_sceneItem, record);
}

void SphericalLocalReflectionProbeEntity::UpdateProbe() {
  if (LocalReflectionProbes::Settings* s = GetProbeSettings()) {
    // Falloff is held to 0..1: 1.7 becomes 1, -0.2 becomes 0 and 0.3 stays.
    s->shape = 0;
    // NaN gives 0.
    s->effectiveFalloff = s->falloff > 1.0f ? 1.0f : s->falloff > 0.0f ? s->falloff : 0.0f;
  }
  LocalReflectionProbeEntity::UpdateProbe();
}

void BoxLocalReflectionProbeEntity::UpdateProbe() {
  if (LocalReflectionProbes::Settings* s = GetProbeSettings()) {
    s->shape = 1;
    // Magnitudes: a mirrored probe keeps a falloff of its size.
    const Vec3& sc = GetTransform().scale;
    const f32 smallest = std::fmin(std::fabs(sc.x), std::fmin(std::fabs(sc.y), std::fabs(sc.z)));
    const f32 f = s->falloff > 0.0f ? s->falloff : 0.0f;
    // At most half the shortest side's scale: scale (-4, 2, 6) with falloff 1.5 gives min(1.5, 0.5
    // * 2) = 1.
    s->effectiveFalloff = std::fmin(f, 0.5f * smallest);
  }
  LocalReflectionProbeEntity::UpdateProbe();
}

void LocalReflectionProbeEntity::Spawn(const Transform& transform, const ScriptTable* defTable,
                                       const XmlNode* xmlNode) {
  if (!RendererFeatures::IsRegistered(RendererFeatures::kLocalReflectionProbes)) return;
  EngineEntity::Spawn(transform, defTable, xmlNode);
  LocalReflectionProbeContainer* c = Probes();
  if (!c) return;
  // The base Spawn has already run, so the entity stays, but without a scene item or an editor
  // registration.
  if (IsZero(m_guid)) {
    // Every placed probe has a GUID; a level element without one gets no probe.
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "LocalReflectionProbeEntity::Spawn: a probe without GUID gets no probe. %s", Describe(text));
    return;
  }
  CORE_CHECK(m_pose);  // the scene gave the entity its pose
  DropOtherItem();
  LocalReflectionProbeItem item;
  item.userFlags = ItemUserFlags();
  item.lodClass = ItemLodClass();
  item.guid = m_guid;
  FillPlacement(item, *this);
  const SceneItemHandle handle = c->AllocateOrGrow();  // traps while the scene renders or when still full
  c->ProbeChanged(handle, item);
  c->SetEnabled(c->Resolve(handle), true);
  // Must be set before the attributes are read: GetProbeSettings finds the record through this
  // handle.
  m_sceneItem = handle;

  const XmlNode* element = xmlNode && !xmlNode->IsNull() ? xmlNode : nullptr;
  if (element) {
    ReadSettingsAttributes(*element, GetProbeSettings(), m_settingsType);
    // A non-zero baked_guid alone marks the probe as baked; an is_baked attribute, read after it,
    // overrides that.
    const XmlAttribute baked = element->Attribute("baked_guid");
    if (!baked.IsNull()) {
      m_bakedGuid = Guid::FromString(StringView(baked.Value()));
      m_isBaked = !IsZero(m_bakedGuid);
    }
    // The level files' rule: the first character is one of "1TtYy".
    if (element->HasAttribute("is_baked")) m_isBaked = element->GetBoolAttribute("is_baked", false);
    const XmlAttribute custom = element->Attribute("custom_environment_texture");
    if (!custom.IsNull()) m_customEnvironmentTexture = NameTable::Intern(StringView(custom.Value()));
  }
  // A copy of a probe (a new GUID) loses its bake.
  if (!(m_bakedGuid == m_guid)) {
    m_isBaked = false;
    m_bakedGuid = Guid{};
  }
  UpdateProbe();
  if (m_editorProbeRegistry) m_editorProbeRegistry->Register(this);
}

void LocalReflectionProbeEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  EnvironmentEntity::Save(xmlNode, transformOmitted);
  if (!xmlNode) return;
  xmlNode->AppendAttribute("is_baked", m_isBaked ? "true" : "false");
  xmlNode->AppendAttribute("baked_guid", Guid::ToString(m_bakedGuid).c_str());
  xmlNode->AppendAttribute("custom_environment_texture", NameTable::GetText(m_customEnvironmentTexture));
}

void LocalReflectionProbeEntity::Remove() {
  EnvironmentEntity::Remove();
  if (m_editorProbeRegistry) {
    m_editorProbeRegistry->Unregister(this);
    // Cleared so that a second Remove does not unregister again.
    m_editorProbeRegistry = nullptr;
  }
}

u32 LocalReflectionProbeEntity::GetEditorModelName() const {
  return NameTable::Intern(StringView("models/misc/light_probe"));
}

// The custom texture is handled here and never reaches the base class. Changing near_clip_plane or
// offset outdates the bake, so m_isBaked drops while m_bakedGuid stays.
bool LocalReflectionProbeEntity::SetAttribute(StringView name, StringView text) {
  if (name == StringView("custom_environment_texture")) {
    m_customEnvironmentTexture = NameTable::Intern(text);
    UpdateProbe();
    return true;
  }
  const bool ok = EnvironmentEntity::SetAttribute(name, text);
  if (ok && (name == StringView("near_clip_plane") || name == StringView("offset"))) m_isBaked = false;
  UpdateProbe();
  return ok;
}

bool LocalReflectionProbeEntity::GetAttribute(StringView name, PropertyValue& value) {
  if (EnvironmentEntity::GetAttribute(name, value)) return true;
  if (name != StringView("custom_environment_texture")) return false;
  value.SetText(StringView(NameTable::GetText(m_customEnvironmentTexture)));
  return true;
}

// Compares the given transform with the entity's current one. The record's placement is refreshed
// on every call, even for differences within the tolerance.
void LocalReflectionProbeEntity::OnTransformChanged(bool moved, const Transform& transform) {
  const Transform& now = GetTransform();
  const bool position = Differs(&transform.position.x, &now.position.x, 3);
  const bool rotation = Differs(&transform.rotation.x, &now.rotation.x, 4);
  const bool scale = Differs(&transform.scale.x, &now.scale.x, 3);
  LocalReflectionProbeContainer* c = Probes();
  if (c && c->IsValidHandle(m_sceneItem)) {
    LocalReflectionProbeItem& item = c->Record(m_sceneItem);
    const LocalReflectionProbeItem record = FillPlacement(item, *this);
    c->ProbeMoved(m_sceneItem, record);
  }
  // The box falloff is bounded by the scale, so a new scale needs the full update. Scale alone
  // leaves m_isBaked as it is; a move or turn clears it.
  if (scale) UpdateProbe();
  if (position || rotation) m_isBaked = false;
}
