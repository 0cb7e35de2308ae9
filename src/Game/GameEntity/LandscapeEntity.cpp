/*
 * Ties a landscape object and its scene item to the life of a level entity. Spawn parses the
 * attributes, creates the object and adds the item; InitPhysics then initialises the object with
 * that item's handle, so it needs Spawn to have run. Transform changes go to the object first and
 * then to the scene's bounds. Through the listener callbacks the landscape side can set the
 * entity's bounds, receive it as owner or have it removed.
 */
#include "Game/GameEntity/LandscapeEntity.h"

#include <cerrno>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/LandscapeInstanceContainer.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace landscape_entity {
constexpr const char* kDims = "Log2DimsInNodes";
constexpr const char* kAmplitude = "SplatMapNoiseAmplitude";
constexpr const char* kTiling = "SplatMapNoiseTiling";
constexpr const char* kTexture = "SplatMapNoiseTexture";

// The name is a view with a length, so it is printed with a precision; a null name or text prints
// as empty.
void LogProblem(const EngineEntity& e, const char* what, const char* text) {
  const StringView name = e.GetName();
  CORE_LOG(LOG_ERROR, "LandscapeEntity '%.*s': %s '%s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", what,
           text ? text : "");
}
}  // namespace landscape_entity

LandscapeEntity::~LandscapeEntity() {
  // The item is removed only while the scene still accepts its handle, and before the landscape
  // object is destroyed. The handle's own kind selects the container.
  if (Scene* scene = GetScene(); scene && scene->IsItemHandleValid(m_sceneItem))
    scene->Container(SceneItemKind(m_sceneItem)).RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
  LandscapeObject::Destroy(m_landscape);
  m_landscape = nullptr;
}

// This list has to match what ReadAttributes reads: a new attribute belongs in both.
bool LandscapeEntity::SpawnReadsAttribute(StringView name) const {
  using namespace landscape_entity;
  return name == StringView(kDims) || name == StringView(kAmplitude) || name == StringView(kTiling) ||
         name == StringView(kTexture) || BaseEntity::SpawnReadsAttribute(name);
}

void LandscapeEntity::ReadAttributes(const XmlNode& element) {
  using namespace landscape_entity;
  if (element.HasAttribute(kDims)) {
    const char* text = element.GetAttribute(kDims);
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Text without digits leaves end at the start, and "4x" leaves it at the x; both are refused,
    // as is anything outside 0 to 10.
    if (end == text || *end != '\0' || errno != 0 || value < 0 || value > kMaxLog2DimsInNodes) {
      // An unbounded size would make a landscape of 64 x 2^value units: refuse it, keep the smallest.
      LogProblem(*this, "Log2DimsInNodes must be an integer from 0 to 10, got", text);
      m_log2DimsInNodes = 1;
    } else {
      m_log2DimsInNodes = static_cast<i32>(value);
    }
  }
  // Covers a written 0 as well as an element without the attribute, where the member still has its
  // initial 0.
  if (m_log2DimsInNodes == 0) m_log2DimsInNodes = 1;
  m_noiseAmplitude = element.GetFloatAttribute(kAmplitude, 1.0f);
  const f32 tiling = element.GetFloatAttribute(kTiling, 1.0f);
  // A tiling of 4 is kept as 0.25; the comparison keeps zero, negative values and NaN away from
  // the division.
  m_noiseTilingInverse = tiling > 0.0f ? 1.0f / tiling : 1.0f;
  m_noiseTexture.Assign(element.HasAttribute(kTexture) ? element.GetAttribute(kTexture) : "");
}

void LandscapeEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // Without a level element this stays a plain base entity with no landscape, which is why the
  // other methods test m_landscape.
  if (!xmlNode || xmlNode->IsNull()) return;
  // Tested before the attributes are read, so a second spawn neither loses the first object nor
  // changes the settings it was made with.
  if (m_landscape) {
    landscape_entity::LogProblem(*this, "spawned twice; the landscape is kept", "");
    return;
  }
  ReadAttributes(*xmlNode);
  if (m_guid.IsNull()) {
    landscape_entity::LogProblem(*this, "has no GUID; no landscape is made for", "");
    return;
  }
  m_landscape = LandscapeObject::Create(this);
  AddSceneItem(*xmlNode);
  const f32 half = kNodeUnits * static_cast<f32>(1u << m_log2DimsInNodes) * 0.5f;
  m_localBoundsMin = Vec3(-half, -1.0f, -half);
  m_localBoundsMax = Vec3(half, 1.0f, half);
}

void LandscapeEntity::AddSceneItem(const XmlNode& element) {
  Scene* scene = GetScene();
  if (!scene) return;
  if (scene->IsItemHandleValid(m_sceneItem)) {
    landscape_entity::LogProblem(*this, "already has a scene item; no landscape item is added", "");
    return;
  }
  // The record lives on the stack and points at the caller's element, so nothing may hold on to
  // either pointer after this method returns.
  LandscapeCreateRecord record;
  record.log2DimsInNodes = m_log2DimsInNodes;
  record.levelData = &element;
  record.guid = m_guid;
  record.noiseAmplitude = m_noiseAmplitude;
  record.noiseTilingInverse = m_noiseTilingInverse;
  TextureManager* textures = TextureManager::Get();
  // This request is paired with a release on both ways out below; whoever needs the texture longer
  // must hold it separately.
  if (!m_noiseTexture.Empty() && textures) record.noiseTexture = textures->Request(NameTable::Intern(m_noiseTexture.View()));
  LandscapeInstanceContainer& list = scene->LandscapeInstances();
  const SceneItemHandle handle = list.TryAllocateOrGrow();
  if (handle == kNoSceneItem) {
    // Full even after growing once: the landscape goes without its scene item rather than trapping.
    StaticString512_t name;
    CORE_LOG(LOG_ERROR, "LandscapeEntity: the landscape list is full; %s has no scene item", Describe(name));
    if (record.noiseTexture) textures->Release(record.noiseTexture);
    return;
  }
  LandscapeInstanceDesc desc;
  desc.data = &record;
  list.AddInstance(handle, desc);
  // Stored only once the instance is added. When the list is full the member stays unset, and
  // Spawn still carries on with the landscape object.
  m_sceneItem = handle;
  if (record.noiseTexture) textures->Release(record.noiseTexture);
}

void LandscapeEntity::InitPhysics() {
  if (!m_landscape || m_landscape->IsInitialised()) return;
  GetRigidObject();
  // The placement has to be set before Initialise, which builds the collision there.
  m_landscape->SetTransform(GetTransform().position, GetTransform().rotation);
  m_landscape->Initialise(m_sceneItem, m_world, LandscapeObject::kStateInitialised);
}

void LandscapeEntity::ReleasePhysics() {
  BaseEntity::ReleasePhysics();
  if (m_landscape && m_landscape->IsInitialised()) m_landscape->ReleaseTiles();
}

void LandscapeEntity::OnTransformChanged(bool moved, const Transform& transform) {
  BaseEntity::OnTransformChanged(moved, transform);
  if (!m_landscape) return;
  if (!moved) landscape_entity::LogProblem(*this, "was placed by a jump; the landscape follows it", "");
  m_landscape->SetTransform(GetTransform().position, GetTransform().rotation);
  // Runs after the object has its new transform, so the bounds are refreshed from the new
  // placement. The kind test keeps handles of other containers out of the landscape list.
  Scene* scene = GetScene();
  if (scene && scene->IsItemHandleValid(m_sceneItem) && SceneItemKind(m_sceneItem) == SCENE_KIND_LANDSCAPE)
    scene->LandscapeInstances().UpdateBounds(m_sceneItem);
}

void LandscapeEntity::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The lookup may return this very function; calling it then would recurse without end.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (!element || element->IsNull() || !element->HasAttribute(landscape_entity::kTexture)) return;
  const char* texture = element->GetAttribute(landscape_entity::kTexture);
  if (texture[0]) set.AddTexture(NameTable::Intern(StringView(texture)), 0);
}

void LandscapeEntity::OnLandscapeBounds(const Vec3& min, const Vec3& max) {
  m_localBoundsMin = min;
  m_localBoundsMax = max;
}

void LandscapeEntity::AttachLandscape(LandscapeObject& object) { object.SetOwner(this); }

void LandscapeEntity::DestroyLandscapeOwner() { Remove(); }
