/*
 * Keeps a scene's item containers, its views and the level loaded into it. Load reads settings,
 * environment, occluders and props on the calling thread, while the landscape and then a grass
 * task finish behind events. IsLoaded is polled until it says yes, FinishLoading then completes
 * the level, and Unload must come before another level is loaded. Update advances the frame number
 * by which released views and objects age until they may go. m_lock covers the view, deferred,
 * feature init and spare pose lists; a separate spin lock covers the process-wide list of scenes.
 */
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneLiveness.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/LandscapeDimensions.h"
#include "Engine/Renderer/RenderGraph.h"

namespace {
SpinLock s_sceneListLock;
SceneLandscapeMaker s_landscapeMaker = nullptr;
Vector<Scene*>& SceneList() {
  static Vector<Scene*> list;
  return list;
}
}  // namespace

// ---- SceneView ----

SceneView::SceneView(Scene* scene, const SceneViewParams& params) : m_scene(scene), m_params(params) {}

// The view owns its shadow map feature and whatever frame records are still set, so both go with
// it.
SceneView::~SceneView() {
  ReleaseFrameRecords();
  delete m_shadowMap;
}

void SceneView::SetRecord(u32 slot, const SceneViewRecord& record) {
  CORE_CHECK(record.object != nullptr && record.release != nullptr);
  // Grows in steps of 256 slots, so slot 300 makes room for (300 / 256 + 1) * 256 = 512.
  if (slot >= m_records.Size()) m_records.Resize((slot / 256 + 1) * 256);
  // A slot is filled once between two calls of ReleaseFrameRecords; overwriting it would lose the
  // earlier object without its release.
  CORE_CHECK(m_records[slot].object == nullptr);
  m_records[slot] = record;
}

void SceneView::ReleaseFrameRecords() {
  for (SceneViewRecord& r : m_records)
    if (r.object) {
      r.release(r.object);
      r = SceneViewRecord{};
    }
}

void SceneView::BeginFrame(SceneFrameSink& sink) {
  // Swapped rather than copied: the view takes the sink's lists and the sink is left with the
  // view's previous ones.
  m_frameLists.Swap(sink);
  m_grass.Refresh(*this, m_scene->GetGrassSystem());
  if (m_shadowMap) m_shadowMap->RebuildFrameConstants(*this);
}

void SceneView::Reset() {
  ClearCamera();
  ClearVisible();
  ClearRenderPasses();
  m_grass = GrassViewData{};
  // All bits set stands for no rendered frame, since 0 could be a real frame number.
  m_lastRenderedFrame = ~u64(0);
}

void SceneView::SetShadowMapFeature(ShadowMapFeature* feature) {
  // Setting the same feature again must do nothing, or the delete below would destroy the one
  // being kept. The view takes ownership of the new feature; null just removes the old one.
  if (feature == m_shadowMap) return;
  delete m_shadowMap;
  m_shadowMap = feature;
}

void SceneView::ReleaseNow() {
  CORE_CHECK(m_refs > 0);
  // Drops one reference, and the view deletes itself with the last, so the caller must not touch
  // it afterwards.
  if (--m_refs == 0) delete this;
}

void SceneView::SetCamera(const Vec3& position, const Vec4 planes[6], const Aabb& frustumBox) {
  m_hasCamera = true;
  m_cameraPosition = position;
  for (u32 i = 0; i < 6; ++i) m_planes[i] = planes[i];
  m_frustumBox = frustumBox;
}

void SceneView::SetVisible(u32 kind, u32 dense, bool on) {
  CORE_CHECK(kind < SCENE_KIND_COUNT);
  HierBitSet& s = m_visible[kind];
  if (dense >= s.Size()) {
    // Slots beyond the end already count as not visible, so hiding one needs no growth.
    if (!on) return;
    // The extra kGrowSlots keep a run of rising indices from resizing the set each time.
    s.Resize(dense + 1 + SceneContainer::kGrowSlots, false);
  }
  s.Assign(dense, on);
}

void SceneView::ClearVisible() {
  for (HierBitSet& s : m_visible) s.ClearAll();
}

SceneViewFeatureSummary SceneView::GetFeatureSummary() const {
  SceneViewFeatureSummary out;
  out.flag0 = (m_params.flags & 1u) != 0;
  out.flag1 = (m_params.flags & 2u) != 0;
  out.tag = m_params.tag;
  for (u32 kind : m_passKinds) {
    out.hasPassKind1 |= kind == 1;
    out.hasPassKind2 |= kind == 2;
  }
  out.combinedMask = m_scene->renderMask | m_params.mask;
  out.sharedMask = m_scene->renderMask & m_params.otherMask;
  return out;
}

bool SceneView::IsBoxVisible(const Vec3& min, const Vec3& max) const {
  // Without a camera nothing is visible, whatever the box.
  if (!m_hasCamera) return false;
  const Aabb& f = m_frustumBox;
  // The cheap test against the box around the frustum comes first and rejects most distant boxes
  // before any plane is looked at. Boxes that merely touch it pass on to the planes.
  if (max.x < f.min.x || min.x > f.max.x || max.y < f.min.y || min.y > f.max.y || max.z < f.min.z || min.z > f.max.z)
    return false;
  for (const Vec4& p : m_planes) {
    // The box corner furthest along the plane's normal: when even it is outside, all of the box is.
    const Vec3 v(p.x >= 0.0f ? max.x : min.x, p.y >= 0.0f ? max.y : min.y, p.z >= 0.0f ? max.z : min.z);
    // A point is inside a plane when the sum is not negative. For the plane (1, 0, 0, -5), a box
    // reaching x = 4 gives 4 - 5 = -1 and is rejected, while one reaching x = 6 gives 1 and stays.
    // A box near a frustum corner can pass all six planes and still lie outside, so true means
    // possibly visible.
    if (p.x * v.x + p.y * v.y + p.z * v.z + p.w < 0.0f) return false;
  }
  return true;
}

// ---- BoxListSoA ----

void BoxListSoA::AppendFrom(const BoxListSoA& source, u32 index) {
  CORE_CHECK(index < source.count);
  const u32 at = count++;
  // Four boxes share a group: box 6 sits in group 6 >> 2 = 1, lane 6 & 3 = 2. A new group is
  // needed when the box falls past the last one, as box 4 does when there is one group.
  if ((at >> 2) >= groups.Size()) groups.PushBack(Group{});
  CopySoaLane(groups[at >> 2], at & 3, source.groups[index >> 2], index & 3);
}

// ---- Scene ----

SceneContainer* Scene::MakeContainer(u32 k) {
  switch (k) {
    case SCENE_KIND_LIGHTS: return new LightContainer(&m_renderLock);
    case SCENE_KIND_MESHES_STATIC:
    // Both mesh kinds use one class, told apart by k; Meshes relies on this for its cast.
    case SCENE_KIND_MESHES_DYNAMIC: return new MeshContainer(k, &m_renderLock);
    case SCENE_KIND_TREES: return new TreesContainer(&m_renderLock);
    case SCENE_KIND_PARTICLE_EFFECTS: return new ParticleEffectContainer(&m_renderLock);
    case SCENE_KIND_PARTICLE_BEAMS: return new ParticleBeamContainer(&m_renderLock);
    case SCENE_KIND_OCCLUDERS: return new OccluderContainer(&m_renderLock);
    case SCENE_KIND_WATER: return new WaterContainer(&m_renderLock);
    case SCENE_KIND_LANDSCAPE: return new LandscapeInstanceContainer(this, &m_renderLock);
    case SCENE_KIND_DECALS: return new DecalContainer(&m_renderLock);
    case SCENE_KIND_FLARES: return new FlareContainer(&m_renderLock);
    case SCENE_KIND_BEAMS: return new BeamContainer(&m_renderLock);
    case SCENE_KIND_REFLECTION_PROBES: return new LocalReflectionProbeContainer(&m_renderLock);
    case SCENE_KIND_SKY_DIRECTIONAL_LIGHT: return new SkyDirectionalLightContainer(&m_renderLock);
    case SCENE_KIND_SKY_ATMOSPHERE: return new SkyAtmosphereContainer(&m_renderLock);
    case SCENE_KIND_HEIGHT_FOG: return new HeightFogContainer(&m_renderLock);
    case SCENE_KIND_POST_PROCESSING: return new PostProcessingContainer(&m_renderLock);
    case SCENE_KIND_WEATHER_CONDITIONS: return new WeatherConditionsContainer(&m_renderLock);
    case SCENE_KIND_VOLUMETRIC_CLOUDS: return new CloudVolumeContainer(&m_renderLock);
    case SCENE_KIND_ENVIRONMENT_BACKDROP: return new EnvironmentBackdropContainer(&m_renderLock);
    // A kind without a class of its own gets the plain container, so every slot of m_containers is
    // filled and the loops over it need no null test.
    default: return new SceneContainer(k, &m_renderLock);
  }
}

Scene::Scene(StringView name, const CreationParams& params) : m_params(params) {
  m_name = NameTable::Intern(name);
  // The scene's own containers first, then the sun flare and the lights, the mesh upload records,
  // and the other containers.
  for (u32 k : {SCENE_KIND_PARTICLE_EFFECTS, SCENE_KIND_PARTICLE_BEAMS, SCENE_KIND_WATER, SCENE_KIND_OCCLUDERS,
                SCENE_KIND_AABBS})
    m_containers[k] = MakeContainer(k);
  m_sunFlare = new SunFlareAtmosphere(*this);
  m_containers[SCENE_KIND_LIGHTS] = MakeContainer(SCENE_KIND_LIGHTS);
  m_transforms = new TransformsBufferUploader(params.transforms);
  m_instances = new InstancesDataManager(params.instances);
  // Fills the slots still empty; the test keeps the containers made above from being replaced and
  // leaked.
  for (u32 k = 0; k < SCENE_KIND_COUNT; ++k)
    if (!m_containers[k]) m_containers[k] = MakeContainer(k);
  m_props = PropsModule::AllocateContainer();
  m_props->SetScene(this);
  // The scene enters the list last, so LiveSceneCount and SceneIsLive do not report one that is
  // still being built.
  LockGuard<SpinLock> g(s_sceneListLock);
  SceneList().PushBack(this);
}

Scene::~Scene() {
  // Comes first because the grass task reads m_landscape and writes m_grassBuilt, which must not
  // change or vanish under it.
  StopLevelJobs();
  for (GraphEvent** e : {&m_landscapeEvent, &m_loadEvent})
    if (*e) {
      GraphEvent::Release(*e);
      *e = nullptr;
    }
  delete m_grassSystem;
  m_grassSystem = nullptr;
  delete m_landscape;
  m_landscape = nullptr;
  // The views join the deferred objects, so the forced release below drops the scene's reference
  // to them together with everything already queued, whatever its age.
  for (SceneView* v : m_views) DeferRelease(v);
  m_views.Clear();
  ReleaseDeferred(true);
  CORE_CHECK(m_deferredViews.Empty() && m_deferredObjects.Empty());
  for (SceneContainer*& c : m_containers) {
    // The level's entities have gone with the world; what is left belongs to nobody.
    c->SetDropLeftovers(true);
    c->Clear();
    delete c;
    c = nullptr;
  }
  // Checked only after the containers are gone, as their items may hold poses until then. The
  // lists below contain spare poses alone, so one still handed out would not be deleted here.
  CORE_CHECK(m_livePoses == 0);
  for (ModelPose*& list : m_freePoses)
    while (ModelPose* p = list) {
      list = p->nextFree;
      delete p;
    }
  m_sparePoses = 0;
  delete m_instances;
  delete m_transforms;
  delete m_sunFlare;
  m_props->Clear();
  PropsModule::ReleaseContainer(m_props->Index());
  m_props = nullptr;
  // Leaves the list at the very end, so SceneIsLive keeps answering true while the destructor
  // runs.
  LockGuard<SpinLock> g(s_sceneListLock);
  Vector<Scene*>& list = SceneList();
  const u32 at = list.IndexOf(this);
  CORE_CHECK(at != Vector<Scene*>::kNotFound);
  list.EraseAt(at);
}

u32 Scene::LiveSceneCount() {
  LockGuard<SpinLock> g(s_sceneListLock);
  return SceneList().Size();
}

// Compares addresses and never reads through the pointer, so it may be asked about a scene that
// has already been destroyed. Null is not live.
bool SceneIsLive(const Scene* scene) {
  if (!scene) return false;
  LockGuard<SpinLock> g(s_sceneListLock);
  for (const Scene* s : SceneList())
    if (s == scene) return true;
  return false;
}

MeshContainer& Scene::Meshes(u32 kind) {
  // The cast below is right for these two kinds only, the ones MakeContainer gives a
  // MeshContainer.
  CORE_CHECK(kind == SCENE_KIND_MESHES_STATIC || kind == SCENE_KIND_MESHES_DYNAMIC);
  return static_cast<MeshContainer&>(*m_containers[kind]);
}

SceneView* Scene::CreateView(const SceneViewParams& params) {
  LockGuard<CriticalSection> g(m_lock);
  SceneView* v = new SceneView(this, params);
  // The scene's own reference, dropped by ReleaseNow after ReleaseView or the destructor has
  // queued the view.
  v->AddRef();
  // The inits run before the view is listed, so the queries over m_views never meet a view that
  // lacks its features. They run with m_lock held.
  m_featureInitsUsed.ForEach([&](u32 i) { m_featureInits[i].fn(v, i, m_featureInits[i].user); });
  m_views.PushBack(v);
  return v;
}

void Scene::ReleaseView(SceneView* view) {
  LockGuard<CriticalSection> g(m_lock);
  CORE_CHECK(view != nullptr);
  const u32 at = m_views.IndexOf(view);
  CORE_CHECK(at != Vector<SceneView*>::kNotFound);
  // The view leaves m_views at once, so visibility and distance queries no longer count it, while
  // the object itself lives on until its deferred entry comes due.
  m_views.EraseAt(at);
  m_deferredViews.PushBack(Deferred{view, m_frame});
}

// Registers an init for views created from now on; existing views are not visited. The index
// returned is also passed to the init and is what RemoveViewFeatureInit takes. The lowest free
// index is reused: with 0, 1 and 2 taken and 1 removed, the next call returns 1.
u32 Scene::AddViewFeatureInit(ViewFeatureInit fn, void* user) {
  LockGuard<CriticalSection> g(m_lock);
  CORE_CHECK(fn != nullptr);
  i64 free = HierBitSet::kNone;
  for (u32 i = 0; i < m_featureInits.Size(); ++i)
    if (!m_featureInitsUsed.Test(i)) {
      free = i;
      break;
    }
  if (free == HierBitSet::kNone) {
    free = m_featureInits.Size();
    m_featureInits.PushBack(FeatureInit{});
    m_featureInitsUsed.Resize(m_featureInits.Size(), false);
  }
  m_featureInits[static_cast<u32>(free)] = FeatureInit{fn, user};
  m_featureInitsUsed.Set(static_cast<u32>(free));
  return static_cast<u32>(free);
}

void Scene::RemoveViewFeatureInit(u32 index) {
  LockGuard<CriticalSection> g(m_lock);
  CORE_CHECK(index < m_featureInits.Size() && m_featureInitsUsed.Test(index));
  // The entry is emptied but not erased, so the other inits keep their indices.
  m_featureInitsUsed.Clear(index);
  m_featureInits[index] = FeatureInit{};
}

bool Scene::IsItemHandleValid(SceneItemHandle handle) const {
  if (handle == kNoSceneItem) return false;
  const u32 kind = SceneItemKind(handle);
  // The kind is decoded from the handle, so its range is tested before it indexes m_containers.
  return kind < SCENE_KIND_COUNT && m_containers[kind]->IsValidHandle(handle);
}

bool Scene::IsItemVisible(SceneItemHandle handle) {
  LockGuard<CriticalSection> g(m_lock);
  if (!IsItemHandleValid(handle)) return false;
  const u32 kind = SceneItemKind(handle);
  // The views keep their visible bits by dense index, so the handle is resolved first, and only
  // after it proved valid.
  const u32 dense = m_containers[kind]->Resolve(handle);
  for (const SceneView* v : m_views)
    if (IsActive(v) && v->IsVisible(kind, dense)) return true;
  return false;
}

// Returns the squared distance, which spares a root per view; callers compare it with a squared
// limit. With no active view that has a camera the result is FLT_MAX, farther than any limit.
f32 Scene::GetMinDistanceSqToActiveViews(const Vec3& point) {
  LockGuard<CriticalSection> g(m_lock);
  f32 best = FLT_MAX;
  for (const SceneView* v : m_views) {
    if (!IsActive(v) || !v->HasCamera()) continue;
    const f32 d = (v->CameraPosition() - point).LengthSq();
    if (d < best) best = d;
  }
  return best;
}

bool Scene::IsBoxVisibleInActiveViews(const Vec3& min, const Vec3& max) {
  LockGuard<CriticalSection> g(m_lock);
  for (const SceneView* v : m_views)
    if (IsActive(v) && v->IsBoxVisible(min, max)) return true;
  return false;
}

bool Scene::IsSeenByAnyActiveView(const Aabb& bounds) { return IsBoxVisibleInActiveViews(bounds.min, bounds.max); }

void Scene::Update(f32 dt, u64 frame) {
  // Set before the removals, so that whatever they defer is stamped with this frame and not the
  // previous one, which would let it go a frame early.
  m_frame = frame;
  m_sceneTime += dt;
  for (SceneContainer* c : m_containers) c->RunRemovals();
  ReleaseDeferred(false);
}

// Releases the entries that are old enough and packs the rest to the front in their order. With
// force the age is ignored, which the destructor needs because no further frame will come.
void Scene::ReleaseDeferred(bool force) {
  LockGuard<CriticalSection> g(m_lock);
  for (Vector<Deferred>* list : {&m_deferredViews, &m_deferredObjects}) {
    u32 kept = 0;
    for (u32 i = 0; i < list->Size(); ++i) {
      const Deferred d = (*list)[i];
      // Queued in frame N: the frames N and N+1 may still read it.
      if (force || m_frame > d.frame + 1)
        d.object->ReleaseNow();
      else
        (*list)[kept++] = d;
    }
    list->Truncate(kept);
  }
}

void Scene::DeferRelease(SceneRenderObject* object) {
  LockGuard<CriticalSection> g(m_lock);
  CORE_CHECK(object != nullptr);
  m_deferredObjects.PushBack(Deferred{object, m_frame});
}

u32 Scene::DeferredCount() {
  LockGuard<CriticalSection> g(m_lock);
  return m_deferredViews.Size() + m_deferredObjects.Size();
}

namespace {
// The class of a room: the largest k with 2^k <= room (the last class takes every larger one).
u32 PoseRoomClass(u32 room) {
  // With enough classes, a room of 100 gives 6, since 64 <= 100 < 128. A room of 0 or 1 falls into
  // class 0.
  u32 k = 0;
  while (k + 1 < Scene::kPoseRoomClasses && (2u << k) <= room) ++k;
  return k;
}
}  // namespace

// Hands out a pose with room for boneRoom bones, preferring a spare one, and leaves it holding a
// single identity matrix. The caller gives it back through FreePose, which keeps the live count
// right.
ModelPose* Scene::AllocatePose(u32 boneRoom) {
  // At least one, because the identity matrix pushed at the end needs a place even for a model
  // without bones.
  const u32 want = boneRoom ? boneRoom : 1;
  // The smallest power of two that holds the bones: a pose grown once serves every model up to it.
  u32 room = 1;
  while (room < want && room < (1u << (kPoseRoomClasses - 1))) room <<= 1;
  if (room < want) room = want;
  ModelPose* p = nullptr;
  {
    LockGuard<CriticalSection> g(m_lock);
    ++m_livePoses;
    // Asking for 50 bones makes room 64 and, with enough classes, k = 6, whose list holds
    // capacities from 64 to 127. Every spare from there up is large enough, except perhaps in the
    // open-ended last class, where the capacity of the list's head is tested.
    u32 k = PoseRoomClass(room);
    // The smallest spare that holds them, else the largest smaller one (its one growth is no worse
    // than a new pose's bone list).
    for (u32 c = k; c < kPoseRoomClasses && !p; ++c)
      if (m_freePoses[c] && (c + 1 < kPoseRoomClasses || m_freePoses[c]->bones.Capacity() >= want)) p = m_freePoses[c];
    // Goes down from k - 1 to 0. The test reads c before lowering it, so k = 0 tries nothing and
    // never indexes with a wrapped value.
    for (u32 c = k; c-- > 0 && !p;)
      if (m_freePoses[c]) p = m_freePoses[c];
    if (p) {
      // The chosen pose is the head of its list, and its capacity leads back to that same list
      // because FreePose filed it by the same rule. Changing the capacity of a spare pose would
      // break this.
      m_freePoses[PoseRoomClass(p->bones.Capacity())] = p->nextFree;
      --m_sparePoses;
    }
  }
  // Allocation and growth happen outside the lock, since the pose now belongs to this caller
  // alone.
  if (!p) {
    p = new ModelPose();
  } else {
    p->model = nullptr;
    p->changed = false;
    p->nextFree = nullptr;
    p->bones.Clear();
  }
  // Applies to a new pose and to a spare taken from a smaller class.
  if (p->bones.Capacity() < want) p->bones.Reserve(room);
  p->bones.PushBack(Matrix4::Identity());
  return p;
}

void Scene::FreePose(ModelPose* pose) {
  if (!pose) return;
  // A scene never keeps more spare poses than it once had live ones, and not without bound.
  constexpr u32 kMaxFreePoses = 4096;
  {
    LockGuard<CriticalSection> g(m_lock);
    CORE_CHECK(m_livePoses > 0);
    --m_livePoses;
    if (m_sparePoses < kMaxFreePoses) {
      // Filed by its present capacity and not by what was once asked for, so a pose that grew
      // while in use moves up to a larger class.
      ModelPose*& list = m_freePoses[PoseRoomClass(pose->bones.Capacity())];
      pose->nextFree = list;
      list = pose;
      ++m_sparePoses;
      return;
    }
  }
  // Reached when the spare lists are full, with the lock already given up.
  delete pose;
}

void Scene::SetWind(f32 angleDegrees, f32 strength) {
  // Degrees to radians. An angle of 0 gives the direction (0, 0, -1) and 90 gives about (-1, 0,
  // 0), so the vector is of unit length and level.
  const f32 a = angleDegrees * 0.017453292519943295f;
  m_windDirection = Vec3(-std::sin(a), 0.0f, -std::cos(a));
  m_windStrength = strength;
  if (m_grassSystem) m_grassSystem->SetWind(m_windDirection.x, m_windDirection.z, strength);
}

// Takes the wind from the first enabled weather item in dense order and ignores the others. When
// none is enabled, the wind stays as it was.
void Scene::PrepareShaders() {
  WeatherConditionsContainer& weather = WeatherConditions();
  for (u32 dense = 0; dense < weather.Count(); ++dense) {
    if (!weather.IsEnabled(dense)) continue;
    const WeatherConditionsComponent::Settings& s = weather.RecordAt(dense).settings;
    SetWind(s.windYaw, s.windForce);
    return;
  }
}

// ---- level ----

GrassGrid ComputeGrassGrid(u32 sectorsX, u32 sectorsZ, f32 cellSize) {
  // A sector is 16 cells wide, the same factor LoadGrass uses for the landscape's bounds.
  const f32 sector = cellSize * 16.0f;
  GrassGrid g{sectorsX, sectorsZ, sector};
  if (sectorsX && sectorsZ && sector > 0.0f) {
    const u64 x = static_cast<u64>(std::floor(static_cast<f64>(sectorsX) * sector + 0.5));
    const u64 z = static_cast<u64>(std::floor(static_cast<f64>(sectorsZ) * sector + 0.5));
    // When both rounded extents are multiples of 128, the grid is recut into cells of 32. With 32
    // by 32 sectors of cell size 1 the extent is 512, giving 16 by 16 cells; with 10 by 10 it is
    // 160, which leaves a remainder of 32, so the sectors themselves stay the grid.
    if (x % 128 == 0 && z % 128 == 0) g = GrassGrid{static_cast<u32>(x / 32), static_cast<u32>(z / 32), 32.0f};
  }
  return g;
}

// Shared by all scenes of the process. With no maker set, Load creates no landscape and therefore
// starts no grass task.
void Scene::SetLandscapeMaker(SceneLandscapeMaker maker) { s_landscapeMaker = maker; }

// Returns true only when the file was read. A missing file is no error and passes silently, while
// an unreadable one is logged. The name is appended directly to m_levelFolder, so the folder must
// already end with a separator.
bool Scene::ReadLevelFile(const char* name, XmlDocument* out) {
  char path[300];
  std::snprintf(path, sizeof path, "%s%s", m_levelFolder, name);
  if (!FileSystem::Exists(StringView(path))) return false;
  XmlDocument own;
  XmlDocument& doc = out ? *out : own;
  if (!doc.LoadFile(StringView(path))) {
    CORE_LOG(LOG_ERROR, "Scene::Load: '%s' is not readable XML (%s at offset %lld); its defaults stay", path,
             doc.StatusDescription(), static_cast<long long>(doc.ErrorOffset()));
    return false;
  }
  m_filesRead.PushBack(StringView(name));
  return true;
}

// No landscape event counts as done, just as no load event counts as not pending below.
bool Scene::LandscapeDone() const { return !m_landscapeEvent || m_landscapeEvent->IsSignalled(); }

bool Scene::LoadPending() const { return m_loadEvent && !m_loadEvent->IsSignalled(); }

// Starts loading a level and returns while the landscape and grass may still be working. In editor
// mode none of the level's files are read here and no event is made, so LoadPending is false at
// once.
void Scene::Load(StringView levelFolder, i32 requestedVariantId, const PropsLoadArea* propsContext) {
  // Cuts the folder at 260 characters and turns backslashes into slashes, so every path built from
  // it uses one form.
  const u32 n = levelFolder.len < 260 ? levelFolder.len : 260;
  for (u32 i = 0; i < n; ++i) m_levelFolder[i] = levelFolder.ptr[i] == '\\' ? '/' : levelFolder.ptr[i];
  m_levelFolder[n] = '\0';
  ReflectionProbes().SetBakeLocation(StringView(m_levelFolder, n), 0);
  // The previous load must have finished before its event is given up and replaced.
  CORE_CHECK(!LoadPending());
  if (m_loadEvent) GraphEvent::Release(m_loadEvent);
  m_loadEvent = nullptr;
  m_filesRead.Clear();
  m_finished = false;
  if (!editorMode) {
    // The load's own hold, given up once the synchronous parts are read.
    m_loadEvent = GraphEvent::Create(1);
    m_mapSettings = MapSettings();
    XmlDocument settings;
    if (ReadLevelFile("settings.mxml", &settings)) {
      ReadMapSettings(settings, m_mapSettings);
      CheckMapSettings(m_mapSettings, m_levelFolder);
    }
    Trees().SetBillboardDistanceScale(m_mapSettings.billboardDistanceScale);
    if (m_env.Load(StringView(m_levelFolder))) m_filesRead.PushBack(StringView("envsettings.mxml"));
    // A requested id of -1 means no choice and takes position 0; other ids are first translated to
    // their position.
    SelectEnvSettings(requestedVariantId != -1 ? m_env.PositionOfId(requestedVariantId) : 0, true);
    // These are cleared by Unload, so loading a second level over the first one traps here.
    CORE_CHECK(m_landscape == nullptr && m_landscapeEvent == nullptr && m_grassEvent == nullptr);
    if (s_landscapeMaker) {
      m_landscapeEvent = GraphEvent::Create(1);
      GraphEvent::AddRef(m_landscapeEvent);  // the loader's
      m_landscape = s_landscapeMaker(*this, StringView(m_levelFolder), m_landscapeEvent);
      if (!m_landscape) {
        // Without a loader nobody takes over the second reference, so both are dropped together.
        GraphEvent::Release(m_landscapeEvent, 2);
        m_landscapeEvent = nullptr;
      }
    }
    if (m_landscapeEvent) {
      // Done while the load's own hold is still in place, so the load event cannot signal before
      // the landscape has been tied to it.
      GraphEvent::Chain(m_loadEvent, m_landscapeEvent);
      // The grass follows the landscape and the rest of the load, on a worker.
      m_grassCancel.store(false, std::memory_order_release);
      m_grassAdopted = false;
      m_grassEvent = GraphEvent::Create(1);
      GraphEvent::AddRef(m_grassEvent);  // the task's
      GraphEvent* const prerequisites[2] = {m_landscapeEvent, m_loadEvent};
      // Waiting for the load event as well keeps the task from starting while this function is
      // still reading the level.
      WorkerPool::QueueAfter(prerequisites, 2, SmallTask::Create(&Scene::RunGrassTask, this, 0), m_grassEvent);
    }
    XmlDocument occluders;
    if (ReadLevelFile("occluders.xml", &occluders)) {
      char path[300];
      std::snprintf(path, sizeof path, "%soccluders.xml", m_levelFolder);
      ReadOccluders(path, occluders, Occluders());
    }
    m_props->Clear();
    static const char* const kPropsFiles[2] = {"props.mxml", "props_generated.mxml"};
    m_props->Load(StringView(m_levelFolder), kPropsFiles, 2, propsContext);
    for (const char* name : m_props->SourceFiles()) m_filesRead.PushBack(StringView(name));
    // The synchronous parts are done; the landscape (and the grass after it) may still run.
    GraphEvent::AddPending(m_loadEvent, -1);
  }
  if (m_mainViewState) *m_mainViewState = MainViewState();
  m_sceneTime = 0.0;
  levelByte = 0;
  levelFlag = false;
  levelValue = 0;
}

GlobalLightProbeViewData* Scene::GetGlobalLightProbeViewData(SceneView& view, RenderGraph& graph) {
  // One slot number for the whole process, drawn on the first call and used in every view.
  static const u32 slot = NextFrameRecordType();
  GlobalLightProbeViewData* data = new GlobalLightProbeViewData();
  // The view owns the data from here and deletes it in ReleaseFrameRecords. SetRecord traps on a
  // filled slot, so this is called at most once per view between two such releases.
  view.SetRecord(slot, SceneViewRecord{data, [](void* p) { delete static_cast<GlobalLightProbeViewData*>(p); }});
  const i32 global = m_env.GlobalLightProbeIndex();
  // Without a valid global probe the caller still gets a record, with its textures and colour left
  // at their defaults.
  if (global < 0 || static_cast<u32>(global) >= m_env.LightProbes().Size()) return data;
  const LightProbe& probe = m_env.LightProbes()[static_cast<u32>(global)];
  const SceneGraphTextureRef specular{
      graph.ImportResource(probe.effectiveSpecular, StringView("GlobalLightProbe/Specular"), RgTextureDesc{}), 0};
  const SceneGraphTextureRef diffuse{
      graph.ImportResource(probe.effectiveDiffuse, StringView("GlobalLightProbe/Diffuse"), RgTextureDesc{}), 0};
  // Each texture is imported once and its reference used twice: specular in 0 and 2, diffuse in 1
  // and 3.
  data->textures[0] = specular;
  data->textures[1] = diffuse;
  data->textures[2] = specular;
  data->textures[3] = diffuse;
  data->envColor = probe.envColor;
  return data;
}

void Scene::SelectEnvSettings(u32 position, bool asynchronous) {
  m_env.Select(position, asynchronous);
  // The probes' baked textures belong to the variant.
  ReflectionProbes().RefreshBakedTextures();
}

void Scene::CheckMapSettings(MapSettings& settings, const char* where) const {
  // NaN fails the comparison and infinity the second test, so both are replaced by the default
  // along with 0 and negative values.
  if (settings.billboardDistanceScale > 0.0f && std::isfinite(settings.billboardDistanceScale)) return;
  CORE_LOG(LOG_ERROR, "Scene::LoadMapSettings: BillboardDistanceScale %g is not above 0; the default stays [Folder=%s]",
           static_cast<double>(settings.billboardDistanceScale), where);
  settings.billboardDistanceScale = MapSettings().billboardDistanceScale;
}

// Reads settings into out without touching the scene's own. A missing file counts as success with
// the defaults; only an unreadable one returns false, and out then holds the defaults too.
bool Scene::LoadMapSettings(StringView path, MapSettings& out) {
  out = MapSettings();
  if (!FileSystem::Exists(path)) return true;
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    CORE_LOG(LOG_ERROR, "Scene:::LoadMapSettings: Error read %.*s", static_cast<int>(path.len), path.ptr);
    return false;
  }
  ReadMapSettings(doc, out);
  char where[300];
  std::snprintf(where, sizeof where, "%.*s", static_cast<int>(path.len), path.ptr);
  CheckMapSettings(out, where);
  return true;
}

f32 Scene::GetFarPlane() const {
  // Looked up once, on the first call, and the result is kept, null included.
  static CVar* const farPlane = CVar::Find(StringView("cam_farPlane"));
  // The level's own value wins over the console variable; with neither, the caller gets kNotSet
  // and must allow for it.
  if (m_mapSettings.farClipPlane != MapSettings::kNotSet) return m_mapSettings.farClipPlane;
  if (!farPlane) return MapSettings::kNotSet;
  CORE_CHECK(farPlane->Type() == CVAR_INT || farPlane->Type() == CVAR_FLOAT);
  return farPlane->Type() == CVAR_INT ? static_cast<f32>(farPlane->Int()) : farPlane->Float();
}

// Meant to be polled, and not a pure query: it takes over finished grass and moves its texture
// requests along.
bool Scene::IsLoaded() {
  if (LoadPending()) return false;
  if (!m_props->IsReady()) return false;
  // Must precede the tests below, since m_grassSystem stays null until the grass has been adopted.
  AdoptGrass();
  if (m_grassEvent && !m_grassAdopted) return false;
  if (m_grassSystem && !m_grassSystem->PollColormapTextures()) return false;
  if (m_grassSystem && !m_grassSystem->LayersReady()) return false;
  if (m_landscapeEvent && !m_landscapeEvent->IsSignalled()) return false;
  return m_env.AreLightProbeAssetsReady();
}

void Scene::RunGrassTask(void* scene) { static_cast<Scene*>(scene)->LoadGrass(); }

// Runs on a worker and leaves its result in m_grassBuilt and m_grassBuiltGrid. AdoptGrass moves
// them to the scene once the event has signalled, so the main thread does not see a half-built
// system.
void Scene::LoadGrass() {
  // The previous level's grass went with its Unload, on the main thread (its textures are that
  // thread's). The editor starts no grass task: it makes the grass itself.
  CORE_CHECK(m_grassBuilt == nullptr);
  if (!m_landscape || m_grassCancel.load(std::memory_order_acquire)) return;
  const SceneLandscapeLoader& land = *m_landscape;
  m_grassBuiltGrid = ComputeGrassGrid(land.SectorsX(), land.SectorsZ(), land.CellSize());
  const GrassGrid& grid = m_grassBuiltGrid;
  // A landscape without sectors gets no grass; m_grassBuilt stays null, which AdoptGrass accepts.
  if (grid.x == 0 || grid.z == 0) return;
  GrassSystem* grass = new GrassSystem(*this, m_params.newGrass != 0);
  // The landscape's rectangle centred on the origin, between its lowest and highest heights.
  const f32 sector = land.CellSize() * 16.0f;
  // With 32 sectors of cell size 1 the width is 512, so x runs from -256 to 256.
  const f32 halfX = 0.5f * static_cast<f32>(land.SectorsX()) * sector;
  const f32 halfZ = 0.5f * static_cast<f32>(land.SectorsZ()) * sector;
  const f32 low = land.MinHeight();
  const f32 high = land.MaxHeight();
  grass->SetBounds(Aabb{Vec3(-halfX, low, -halfZ), Vec3(halfX, high, halfZ)});
  const StringView folder(m_levelFolder);
  // The colormap takes a centre and half extents instead of corners: heights from 10 to 50 give a
  // centre of 30 and a half height of 20.
  grass->AddDefaultColormap(folder, Vec4(0.0f, 0.5f * (low + high), 0.0f, 0.0f),
                            Vec4(halfX, 0.5f * (high - low), halfZ, 0.0f));
  // The flag is read again before each loading step, so a level stop waits for one step at most.
  if (!m_grassCancel.load(std::memory_order_acquire)) grass->LoadGrassColormaps(folder);
  if (!m_grassCancel.load(std::memory_order_acquire)) grass->LoadGrassData(grid.x, grid.z, grid.cell);
  // Stored even when cancelled partway, so that StopLevelJobs finds it and deletes it.
  m_grassBuilt = grass;
}

void Scene::AdoptGrass() {
  if (!m_grassEvent || m_grassAdopted || !m_grassEvent->IsSignalled()) return;
  // Set even when the task built nothing, or IsLoaded would wait forever on a level without grass.
  m_grassAdopted = true;
  m_grass = m_grassBuiltGrid;
  CORE_CHECK(m_grassSystem == nullptr);
  m_grassSystem = m_grassBuilt;
  m_grassBuilt = nullptr;
  if (!m_grassSystem) return;
  // The wind may have changed while the task ran.
  m_grassSystem->SetWind(m_windDirection.x, m_windDirection.z, m_windStrength);
  m_grassSystem->RequestColormapTextures();
}

// Ends the background work of a level, waiting for what has already started. The landscape and its
// event are left for the caller, because Unload still has to complete the landscape after the
// wait.
void Scene::StopLevelJobs() {
  // Raised before any waiting, so the grass task skips the steps it has not begun.
  m_grassCancel.store(true, std::memory_order_release);
  if (m_landscapeEvent) {
    if (m_landscape) m_landscape->Wait();
    GraphEvent::Wait(m_landscapeEvent);
  }
  // Both of the grass task's prerequisites are signalled now, so it runs (or has run).
  if (m_grassEvent) {
    GraphEvent::Wait(m_grassEvent);
    // Grass the main thread never took over asked for no texture yet.
    delete m_grassBuilt;
    m_grassBuilt = nullptr;
    GraphEvent::Release(m_grassEvent);
    m_grassEvent = nullptr;
  }
  m_grassAdopted = false;
}

void Scene::CompleteLandscape() {
  // Called from both FinishLoading and Unload; the flag makes OnLandscapeLoaded run once per
  // landscape, and Unload clears it for the next level.
  if (!m_landscape || m_landscapeCompleted) return;
  m_landscapeCompleted = true;
  OnLandscapeLoaded();
}

void Scene::FinishLoading() {
  // This call also adopts the grass if that has not happened yet, so m_grassSystem below is
  // settled.
  CORE_CHECK(IsLoaded());
  m_props->Finish();
  if (m_grassSystem) m_grassSystem->FinishLoading();
  if (m_landscape) {
    CompleteLandscape();
    m_landscape->FinishPending();
  }
  for (LightProbe& p : m_env.LightProbes()) m_env.CheckAndInitLightProbeAssets(p);
  m_finished = true;
}

void Scene::Unload() {
  // Everything below deletes what the background jobs use, so they must have ended.
  StopLevelJobs();
  if (m_landscapeEvent) {
    // A level stopped before FinishLoading still gets its OnLandscapeLoaded here, while the
    // landscape exists.
    CompleteLandscape();
    GraphEvent::Release(m_landscapeEvent);
    m_landscapeEvent = nullptr;
  }
  delete m_landscape;
  m_landscape = nullptr;
  m_landscapeCompleted = false;
  if (m_loadEvent) GraphEvent::Release(m_loadEvent);
  m_loadEvent = nullptr;
  for (SceneContainer* c : m_containers) {
    // The level's items go with it; whoever still holds a handle finds it invalid.
    c->SetDropLeftovers(true);
    c->Clear();
    // Switched back off because, unlike in the destructor, the containers live on and serve the
    // next level.
    c->SetDropLeftovers(false);
  }
  m_props->Clear();
  m_grass = GrassGrid{};
  delete m_grassSystem;
  m_grassSystem = nullptr;
  {
    LockGuard<CriticalSection> g(m_lock);
    // The views outlive the level, but their visible bits refer to items that are gone, so each
    // returns to its state without a camera.
    for (SceneView* v : m_views) v->Reset();
  }
  m_env.Clear();
  m_levelFolder[0] = '\0';
  m_finished = false;
  m_filesRead.Clear();
}
