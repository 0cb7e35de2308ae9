/*
 * Reads the placed entities of a map from two XML files and sorts the accepted elements into those
 * created with the level and those that may follow. Load fills both lists; once the caller has
 * made the immediate ones, FinishImmediate opens the deferred phase, which Update carries one
 * state further per call: request assets, wait for them, create in blocks. The entries only refer
 * to elements inside the parsed documents, so these are kept until Reset, which must also come
 * before another Load.
 */
#include "Game/GameEntity/SceneEntitiesLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/FilePath.h"
#include "Engine/Entity/EngineUtils.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/LevelContentFilter.h"

namespace {
// Matched with IsA, so a class derived from one of these is immediate too.
const char* const kImmediateClasses[] = {
    "TagPoint",
    "CameraEntity",
    "LogicBase",
    "MapBound",
    "NavMeshBound",
    "NavigationHelper",
    "AirNavigationHelper",
    "Navigation3dHelper",
    "NavMesh3dForbiddenArea",
    "SpawnSpot",
    "CarEditorClip",
    "DecorationAnchor",
    "CollectableEntity",
    "SkyDirectionalLightEntity",
    "ExponentialHeightFogEntity",
    "SkyAtmosphereEntity",
    "PostProcessingEntity",
    "WeatherConditionsEntity",
    "CloudVolumeEntity",
    "EnvironmentBackdropEntity",
};
// Compared exactly, case included, with the element's "Name".
const char* const kImmediateNames[] = {"HangarGate1", "WorkshopManipulator1", "WorkshopTable1"};

// An entry without a definition has nothing to look handlers up by and is passed over.
void Precache(PreservedAssetSet& set, const SceneEntityEntry& e) {
  if (!e.def) return;
  PrecacheHandlerTable::Precache(set, *e.def, &e.element);
}

// A path component ".." anywhere in the folder.
bool ClimbsUp(StringView folder) {
  // The pair must fill a whole component: "maps/../x" is caught, "maps/a..b" and "..." are not.
  // Writing the bound as i + 1 < len keeps empty and one-character folders out of the loop without
  // unsigned wrap.
  for (u32 i = 0; i + 1 < folder.len; ++i) {
    if (folder.ptr[i] != '.' || folder.ptr[i + 1] != '.') continue;
    const bool startsPart = i == 0 || folder.ptr[i - 1] == '/' || folder.ptr[i - 1] == '\\';
    const bool endsPart = i + 2 == folder.len || folder.ptr[i + 2] == '/' || folder.ptr[i + 2] == '\\';
    if (startsPart && endsPart) return true;
  }
  return false;
}
}  // namespace

// The first element with the name decides and later ones are not looked at. Position (10, 0, 5)
// with scale (4, 2, -3) gives the box (6, -2, 2) to (14, 2, 8); the absolute value keeps a
// mirrored scale from swapping minimum and maximum.
ScenePreloadBox SceneEntitiesLoader::HangarPreloadBox(const XmlDocument& scene) {
  ScenePreloadBox box;
  const XmlNode container = scene.Child("EntityContainer");
  for (XmlNode e = container ? container.FirstChildElement() : XmlNode(); e; e = e.NextSiblingElement()) {
    const XmlAttribute name = e.Attribute("Name");
    if (name.IsNull() || std::strcmp(name.Value(), "HangarLoadOptimizer") != 0) continue;
    Vec3 position(0, 0, 0), scale(1, 1, 1);
    ReadHexVec3(e, "PosHex", position);
    ReadHexVec3(e, "ScaleHex", scale);
    const Vec3 half(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z));
    box.minimum = position - half;
    box.maximum = position + half;
    box.minimum.w = box.maximum.w = 0.0f;
    // A box with an invalid corner counts as no box, which makes every entity immediate in
    // IsImmediate.
    box.set = box.minimum.IsValid() && box.maximum.IsValid();
    break;
  }
  return box;
}

// Whatever the result, the slot holds a document afterwards, an empty one on failure, so Load can
// walk both slots without null checks.
SceneEntitiesLoader::Read SceneEntitiesLoader::ReadFile(u32 slot, StringView folder, const char* name, bool required) {
  const FilePath path = FilePath::Join(folder, name);
  auto doc = std::make_unique<XmlDocument>();
  const int len = static_cast<int>(folder.len);
  if (!doc->LoadFile(path.View())) {
    if (doc->Status() == kXmlStatusFileNotFound) {
      if (required) CORE_LOG(LOG_ERROR, "SceneEntitiesLoader: no '%s' for map '%.*s'.", name, len, folder.ptr);
      m_docs[slot] = std::make_unique<XmlDocument>();
      return kReadMissing;
    }
    // A file that is there but broken is not taken in part: none of its entities are made.
    CORE_LOG(LOG_ERROR, "SceneEntitiesLoader: '%s' of map '%.*s' does not parse (%s at offset %lld).", name, len,
             folder.ptr, doc->StatusDescription(), static_cast<long long>(doc->ErrorOffset()));
    m_docs[slot] = std::make_unique<XmlDocument>();
    return kReadBroken;
  }
  // The document object itself does not move, only its ownership, and the elements collected later
  // point into it.
  m_docs[slot] = std::move(doc);
  return kReadOk;
}

// The tests run from the general to the particular: network entities, no usable box, class, name
// and last the position. Only an entity that fails them all is deferred.
bool SceneEntitiesLoader::IsImmediate(const EntityDef& def, const XmlNode& element, const ScenePreloadBox* box,
                                      bool networked) const {
  if (networked && def.networkKind == 1) return true;
  if (!box || !box->set) return true;
  for (const ClassDescriptor* cls : m_immediateClasses)
    if (def.classRecord && def.classRecord->IsA(*cls)) return true;
  const XmlAttribute name = element.Attribute("Name");
  if (!name.IsNull())
    for (const char* n : kImmediateNames)
      if (std::strcmp(name.Value(), n) == 0) return true;
  // Only the entity's origin is tested, not its extent, and the faces belong to the box: with x
  // from 6 to 14, an origin at x = 14 is immediate and one at 14.1 is deferred.
  Vec3 p(0, 0, 0);
  ReadHexVec3(element, "PosHex", p);
  return p.x >= box->minimum.x && p.y >= box->minimum.y && p.z >= box->minimum.z && p.x <= box->maximum.x &&
         p.y <= box->maximum.y && p.z <= box->maximum.z;
}

bool SceneEntitiesLoader::Load(StringView mapFolder, const EntityDefTable* defs, PreservedAssetSet& assets,
                               const SceneLevelParams& params, const ScenePreloadBox* box, bool useHangarBox) {
  // Loading over an earlier level would free documents that its entries still point into.
  CORE_CHECK(m_state == SceneLoadState::Idle && !m_docs[0] && !m_docs[1]);
  if (ClimbsUp(mapFolder)) {
    CORE_LOG(LOG_ERROR, "SceneEntitiesLoader: map folder '%.*s' leaves the maps with '..'; nothing loaded",
             static_cast<int>(mapFolder.len), mapFolder.ptr);
    // Even a refused folder ends in Loaded, so FinishImmediate can follow as usual and goes
    // straight to Done with both lists empty.
    m_state = SceneLoadState::Loaded;
    return false;
  }
  bool ok = true;
  const Read scene = ReadFile(0, mapFolder, "scene.mxml", true);
  const Read generated = ReadFile(1, mapFolder, "scene_generated.mxml", false);
  // A missing file does not count as failure here; only one that does not parse does.
  ok = scene != kReadBroken && generated != kReadBroken;

  ScenePreloadBox own;
  // A box given by the caller wins over the scene's own. `own` is declared outside the block
  // because `box` points to it throughout the loop below.
  if (!box && useHangarBox) {
    own = HangarPreloadBox(*m_docs[0]);
    box = &own;
  }
  // Resolved once per load so that IsImmediate compares class records, not strings; names that are
  // not registered drop out.
  m_immediateClasses.clear();
  for (const char* name : kImmediateClasses)
    if (const ClassDescriptor* cls = ClassRegistry::FindByName(name)) m_immediateClasses.push_back(cls);
  const LevelContentFilter filter =
      LevelContentFilter::Build(params.gameplay, params.environment, params.festivals, params.festivalCount);

  for (const auto& doc : m_docs) {
    const XmlNode container = doc->Child("EntityContainer");
    for (XmlNode e = container ? container.FirstChildElement() : XmlNode(); e; e = e.NextSiblingElement()) {
      if (std::strcmp(e.Name(), "Entity") != 0) {
        CORE_LOG(LOG_WARNING, "EntityContainer::LoadFromXmlNode: Unknown tag: '<%s>.'", e.Name());
        continue;
      }
      SceneEntityEntry entry;
      entry.element = e;
      // Without a table the entry keeps a null definition and goes to the immediate list
      // unprecached.
      if (defs) {
        const char* defName = e.GetAttribute("Def");
        entry.def = defs->Find(NameTable::Intern(StringView(defName)));
        // One unknown definition spoils the result but not the load: the remaining elements are
        // still taken.
        if (!entry.def) {
          CORE_LOG(LOG_ERROR, "EntityContainer::ReadEntity: Unknown EntityDef: '%s'", defName);
          ok = false;
          continue;
        }
      }
      // Filtering comes after the definition lookup, so an unknown definition is reported even on
      // an element this level would reject.
      if (!filter.Accepts(e)) continue;
      if (!entry.def || IsImmediate(*entry.def, e, box, params.networked)) {
        // Only immediate entries add to the caller's asset set; the deferred ones are precached by
        // Update into a set of their own.
        Precache(assets, entry);
        m_immediate.push_back(entry);
      } else {
        m_deferred.push_back(entry);
      }
    }
  }
  m_state = SceneLoadState::Loaded;
  return ok;
}

// Call it only after the immediate entities are made, since it drops their entries. The documents
// stay, as the deferred entries still need them.
void SceneEntitiesLoader::FinishImmediate() {
  m_immediate.clear();
  m_state = m_deferred.empty() ? SceneLoadState::Done : SceneLoadState::DeferredPending;
}

// At most one state change happens per call, so the first deferred entities appear on the third
// call at the earliest.
u32 SceneEntitiesLoader::Update(EntityContainer* container, SceneAssetHolder* holder) {
  switch (m_state) {
    case SceneLoadState::DeferredPending: {
      if (!m_deferred.empty()) {
        PreservedAssetSet set;
        for (const SceneEntityEntry& e : m_deferred) Precache(set, e);
        if (holder) holder->Add(set, 2, 2, 0);
      }
      m_state = SceneLoadState::DeferredLoadingAssets;
      return 0;
    }
    case SceneLoadState::DeferredLoadingAssets:
      // Without a holder there is nobody to wait for, and creation starts on the next call.
      if (!holder || holder->IsReady(kReadyFlags)) m_state = SceneLoadState::DeferredCreating;
      return 0;
    case SceneLoadState::DeferredCreating: {
      // Blocks are cut from the end so that shrinking the list moves no entries. With 40 entries
      // the updates take indices 24 to 39, then 8 to 23, then 0 to 7, each block in ascending
      // order.
      const size_t n = std::min<size_t>(kCreatesPerUpdate, m_deferred.size());
      u32 created = 0;
      for (size_t i = m_deferred.size() - n; i < m_deferred.size(); ++i) {
        const SceneEntityEntry& e = m_deferred[i];
        if (container && e.def && SpawnSceneEntity(*container, e)) ++created;
      }
      // The block is dropped whether or not its entities could be made; a refused entry is not
      // retried and cannot hold up Done.
      m_deferred.resize(m_deferred.size() - n);
      if (m_deferred.empty()) m_state = SceneLoadState::Done;
      return created;
    }
    default: return 0;
  }
}

// The entries go before the documents their elements point into, and Idle with null slots is what
// the check in Load demands.
void SceneEntitiesLoader::Reset() {
  m_immediate.clear();
  m_deferred.clear();
  m_immediateClasses.clear();
  for (auto& d : m_docs) d.reset();
  m_state = SceneLoadState::Idle;
}

// The entry's element is read here, so the loader's documents must still be alive.
EngineEntity* SpawnSceneEntity(EntityContainer& container, const SceneEntityEntry& entry) {
  EngineEntity* e = container.ReadEntityFromXml(entry.element, entry.def, nullptr);
  // The engine's own entities read their whole element in Spawn.
  if (e && !e->IsRemoved() && e->IsA(BaseEntity::s_class)) e->ApplyLevelAttributes(entry.element);
  return e;
}
