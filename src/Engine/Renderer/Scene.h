// `Scene`: everything the renderer draws for one world: the item containers of every scene kind,
// the pose pool, the views that render it and the render objects waiting for their deferred release.
//
// Entity code asks the scene whether items and boxes are visible: only views rendered in the scene's
// current frame ("active" views) count, so with no view every answer is "not visible". Released views
// and render objects are kept until two frames after they were queued, because the frames in flight
// may still read them.
//
// The scene lock guards the views, the view feature initialisers and the deferred-release lists; the
// containers are game-thread data, and adding or removing items while the scene is locked for
// rendering (`BeginRendering` .. `EndRendering`) is a broken invariant.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/FlareBeamContainers.h"
#include "Engine/Renderer/GrassSystem.h"
#include "Engine/Renderer/LandscapeInstanceContainer.h"
#include "Engine/Renderer/MeshUploads.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/EnvironmentComponents.h"
#include "Engine/Renderer/MapSettings.h"
#include "Engine/Renderer/OccluderContainer.h"
#include "Engine/Renderer/ParticleBeamContainer.h"
#include "Engine/Renderer/ParticleEffectContainer.h"
#include "Engine/Renderer/PropsContainer.h"
#include "Engine/Renderer/ReflectionProbes.h"
#include "Engine/Renderer/SceneContainer.h"
#include "Engine/Renderer/SceneFrameList.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Engine/Renderer/ShadowMapFeature.h"
#include "Engine/Renderer/SunFlareAtmosphere.h"
#include "Engine/Renderer/WaterContainer.h"

class Scene;
class RenderGraph;
struct GraphEvent;
struct RenderModel;

// A per-view record of one frame, kept in the view's slot table under its kind's record type
// (NextFrameRecordType) and released with the view's frame records.
struct SceneViewRecord {
  void* object = nullptr;
  void (*release)(void* object) = nullptr;
};

// A render-graph texture of a per-view record; the handle 0 with index -1 is none.
struct SceneGraphTextureRef {
  u32 handle = 0;
  i32 index = -1;
};
// The global light probe as one view draws with it: its specular and diffuse maps (each twice, as
// the passes read them) and its environment colour.
struct GlobalLightProbeViewData {
  SceneGraphTextureRef textures[4];
  Vec4 envColor{0.0f, 0.0f, 0.0f, 0.0f};
};

// A render object of a scene that must outlive the frames that may still read it.
class SceneRenderObject {
 public:
  virtual ~SceneRenderObject() = default;
  virtual void ReleaseNow() = 0;
};

struct SceneViewParams {
  u32 mask = 0xFFFFFFFFu;
  u32 otherMask = 0xFFFFFFFFu;
  // Bits 0 and 1 and the tag byte are reported by the feature summary.
  u8 flags = 0;
  u8 tag = 0;
};

// What the debug statistics window shows of a view.
struct SceneViewFeatureSummary {
  bool flag0 = false;
  bool flag1 = false;
  u8 tag = 0;
  bool hasPassKind1 = false;
  bool hasPassKind2 = false;
  u32 combinedMask = 0;  // the scene's mask | the view's mask
  u32 sharedMask = 0;    // the scene's mask & the view's other mask
};

// One view of a scene: the camera it was last rendered with, in which frame, and what it saw per kind.
// Counted references; the scene holds one while the view is registered.
class SceneView : public SceneRenderObject {
 public:
  SceneView(Scene* scene, const SceneViewParams& params);
  ~SceneView() override;
  void AddRef() { ++m_refs; }
  // Drops a reference; the last one deletes the view.
  void ReleaseNow() override;

  // The renderer's record of a rendered frame: camera position and the frustum's six planes
  // (inner side: Dot(normal, p) + d >= 0) and its bounding box.
  void SetCamera(const Vec3& position, const Vec4 planes[6], const Aabb& frustumBox);
  void ClearCamera() { m_hasCamera = false; }
  // Forgets what the view knew of the level: camera, visible sets, passes and grass record.
  void Reset();
  void MarkRendered(u64 frame) { m_lastRenderedFrame = frame; }
  // The visibility pass's result for this frame.
  void SetVisible(u32 kind, u32 dense, bool on);
  void ClearVisible();

  bool HasCamera() const { return m_hasCamera; }
  const Vec3& CameraPosition() const { return m_cameraPosition; }
  const Vec4& Plane(u32 i) const {
    CORE_CHECK(i < 6);
    return m_planes[i];
  }
  u64 LastRenderedFrame() const { return m_lastRenderedFrame; }
  bool IsVisible(u32 kind, u32 dense) const { return dense < m_visible[kind].Size() && m_visible[kind].Test(dense); }
  // Overlaps the frustum's box and lies outside none of its planes.
  bool IsBoxVisible(const Vec3& min, const Vec3& max) const;
  Scene* GetScene() const { return m_scene; }
  const SceneViewParams& Params() const { return m_params; }
  i32 Refs() const { return m_refs; }

  // Ends the frame the view was recording: its open list goes to the sink and the other list opens
  // on the calling thread for the next frame; then the grass record and, when the view has one, the
  // shadow-map feature's constants are refreshed for the new frame.
  void BeginFrame(SceneFrameSink& sink);
  GrassViewData& Grass() { return m_grass; }
  const GrassViewData& Grass() const { return m_grass; }
  // The view takes the feature (null removes it); it starts from the scene's cascade parameters.
  void SetShadowMapFeature(ShadowMapFeature* feature);
  ShadowMapFeature* ShadowMap() const { return m_shadowMap; }
  SceneFrameList& FrameList() { return m_frameLists.Current(); }
  const SceneFrameList& PreviousFrameList() const { return m_frameLists.Previous(); }
  // The kinds of the passes the renderer set up for this view.
  void AddRenderPass(u32 kind) { m_passKinds.PushBack(kind); }
  void ClearRenderPasses() { m_passKinds.Clear(); }
  SceneViewFeatureSummary GetFeatureSummary() const;

  // The slot table of this frame's per-view records: a slot already filled is a broken invariant.
  void SetRecord(u32 slot, const SceneViewRecord& record);
  void* Record(u32 slot) const { return slot < m_records.Size() ? m_records[slot].object : nullptr; }
  // Releases every record of the frame.
  void ReleaseFrameRecords();

 private:
  Scene* m_scene;
  SceneViewParams m_params;
  i32 m_refs = 1;
  bool m_hasCamera = false;
  u64 m_lastRenderedFrame = ~u64(0);
  Vec3 m_cameraPosition{0.0f, 0.0f, 0.0f};
  Vec4 m_planes[6];
  Aabb m_frustumBox{};
  HierBitSet m_visible[SCENE_KIND_COUNT];
  SceneFrameListPair m_frameLists;
  Vector<u32> m_passKinds;
  GrassViewData m_grass;
  ShadowMapFeature* m_shadowMap = nullptr;
  Vector<SceneViewRecord> m_records;
};

// The scene's transform of one item: three rows of a 3x4 matrix.
struct SceneItemTransform {
  Vec4 rows[3];
};

// The settings a GPU buffer allocator is created with; the device layer that carves its pages is the
// renderer's, so the scene only keeps what its allocators were asked to be.
struct GpuBufferAllocatorRecord {
  const char* name = nullptr;
  u32 pageBytes = 0;
  u32 alignment = 0;
  u32 reserve = 0;
};

// The bones of one posed model instance.
struct ModelPose {
  const RenderModel* model = nullptr;
  Vector<Matrix4> bones;
  bool changed = false;
  ModelPose* nextFree = nullptr;  // the scene's spare list
};

// Boxes in groups of four, structure of arrays.
struct BoxListSoA {
  using Group = BoxGroupSoA;
  Vector<Group> groups;
  u32 count = 0;
  // Appends lane `lane` of the source's group `group`.
  void AppendFrom(const BoxListSoA& source, u32 index);
};

// The landscape of a level as the scene drives it: a background job that signals the completion
// event it was made with, and has a main-thread finish step. The landscape module installs the maker;
// without one a level has no landscape.
class SceneLandscapeLoader {
 public:
  virtual ~SceneLandscapeLoader() = default;
  // Run on the main thread while it waits for the completion event (Unload): whatever main-thread
  // work the job still needs. The wait itself is the scene's.
  virtual void Wait() {}
  virtual void FinishPending() = 0;
  // The landscape's size: sectors along x and z and the cell size. Read by the grass task on a worker
  // once the job has signalled its completion.
  virtual u32 SectorsX() const = 0;
  virtual u32 SectorsZ() const = 0;
  virtual f32 CellSize() const = 0;
  // The landscape's lowest and highest heights.
  virtual f32 MinHeight() const { return 0.0f; }
  virtual f32 MaxHeight() const { return 0.0f; }
};
// The loader takes over one reference to `completion`; when its work is done it lowers the event's
// pending count by one and releases that reference. A maker that makes no loader (null) leaves the
// event alone.
using SceneLandscapeMaker = SceneLandscapeLoader* (*)(Scene& scene, StringView levelFolder, GraphEvent* completion);

// The grass grid of a landscape: by default one cell per sector; a landscape whose world size is a
// multiple of 128 on both axes gets cells of 32 units.
struct GrassGrid {
  u32 x = 0;
  u32 z = 0;
  f32 cell = 0.0f;
};
GrassGrid ComputeGrassGrid(u32 sectorsX, u32 sectorsZ, f32 cellSize);

class Scene {
 public:
  struct CreationParams {
    u32 transforms = 0;  // sizes the mesh transforms uploader
    u32 instances = 0;   // sizes the mesh instance data
    u32 newGrass = 0;    // non-zero: the new grass renderer
  };
  using ViewFeatureInit = void (*)(SceneView* view, u32 index, void* user);

  Scene(StringView name, const CreationParams& params);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  u32 Name() const { return m_name; }
  const CreationParams& Params() const { return m_params; }
  SceneContainer& Container(u32 kind) {
    CORE_CHECK(kind < SCENE_KIND_COUNT);
    return *m_containers[kind];
  }
  LightContainer& Lights() { return static_cast<LightContainer&>(*m_containers[SCENE_KIND_LIGHTS]); }
  // Kind 1 or 2.
  MeshContainer& Meshes(u32 kind);
  TreesContainer& Trees() { return static_cast<TreesContainer&>(*m_containers[SCENE_KIND_TREES]); }
  DecalContainer& Decals() { return static_cast<DecalContainer&>(*m_containers[SCENE_KIND_DECALS]); }
  ParticleEffectContainer& ParticleEffects() {
    return static_cast<ParticleEffectContainer&>(*m_containers[SCENE_KIND_PARTICLE_EFFECTS]);
  }
  ParticleBeamContainer& ParticleBeams() {
    return static_cast<ParticleBeamContainer&>(*m_containers[SCENE_KIND_PARTICLE_BEAMS]);
  }
  OccluderContainer& Occluders() { return static_cast<OccluderContainer&>(*m_containers[SCENE_KIND_OCCLUDERS]); }
  WaterContainer& Water() { return static_cast<WaterContainer&>(*m_containers[SCENE_KIND_WATER]); }
  LandscapeInstanceContainer& LandscapeInstances() {
    return static_cast<LandscapeInstanceContainer&>(*m_containers[SCENE_KIND_LANDSCAPE]);
  }
  FlareContainer& Flares() { return static_cast<FlareContainer&>(*m_containers[SCENE_KIND_FLARES]); }
  BeamContainer& Beams() { return static_cast<BeamContainer&>(*m_containers[SCENE_KIND_BEAMS]); }
  LocalReflectionProbeContainer& ReflectionProbes() {
    return static_cast<LocalReflectionProbeContainer&>(*m_containers[SCENE_KIND_REFLECTION_PROBES]);
  }
  SkyDirectionalLightContainer& SkyDirectionalLights() {
    return static_cast<SkyDirectionalLightContainer&>(*m_containers[SCENE_KIND_SKY_DIRECTIONAL_LIGHT]);
  }
  SkyAtmosphereContainer& SkyAtmospheres() {
    return static_cast<SkyAtmosphereContainer&>(*m_containers[SCENE_KIND_SKY_ATMOSPHERE]);
  }
  HeightFogContainer& HeightFogs() { return static_cast<HeightFogContainer&>(*m_containers[SCENE_KIND_HEIGHT_FOG]); }
  PostProcessingContainer& PostProcessing() {
    return static_cast<PostProcessingContainer&>(*m_containers[SCENE_KIND_POST_PROCESSING]);
  }
  WeatherConditionsContainer& WeatherConditions() {
    return static_cast<WeatherConditionsContainer&>(*m_containers[SCENE_KIND_WEATHER_CONDITIONS]);
  }
  CloudVolumeContainer& CloudVolumes() {
    return static_cast<CloudVolumeContainer&>(*m_containers[SCENE_KIND_VOLUMETRIC_CLOUDS]);
  }
  EnvironmentBackdropContainer& EnvironmentBackdrops() {
    return static_cast<EnvironmentBackdropContainer&>(*m_containers[SCENE_KIND_ENVIRONMENT_BACKDROP]);
  }

  // The renderer rebuilds the scene's lighting when this counter has moved since its last look.
  void RequestLightingUpdate() { ++m_lightingUpdates; }
  u32 LightingUpdateCounter() const { return m_lightingUpdates; }

  // ---- views ----
  // A registered view (one reference is the scene's, one the caller's); the feature initialisers run
  // on it in bit order.
  SceneView* CreateView(const SceneViewParams& params);
  // Unregisters a view and queues the scene's reference for release; a view that is not registered is
  // a broken invariant.
  void ReleaseView(SceneView* view);
  u32 ViewCount() const { return m_views.Size(); }
  // Registers a per-view initialiser; its index.
  u32 AddViewFeatureInit(ViewFeatureInit fn, void* user);
  void RemoveViewFeatureInit(u32 index);

  // ---- visibility ----
  bool IsItemVisible(SceneItemHandle handle);
  bool IsItemHandleValid(SceneItemHandle handle) const;
  f32 GetMinDistanceSqToActiveViews(const Vec3& point);
  bool IsBoxVisibleInActiveViews(const Vec3& min, const Vec3& max);
  bool IsSeenByAnyActiveView(const Aabb& bounds);

  // ---- frames ----
  // The per-frame update: the frame number, the scene time, the containers' removal passes and the
  // deferred releases.
  void Update(f32 dt, u64 frame);
  u64 FrameNumber() const { return m_frame; }
  f64 SceneTime() const { return m_sceneTime; }
  // Releases the queued objects more than one frame older than the current frame (all with force).
  void ReleaseDeferred(bool force);
  void DeferRelease(SceneRenderObject* object);
  u32 DeferredCount();
  // The renderer reads the containers between these; items cannot be added or removed meanwhile.
  void BeginRendering() { m_renderLock = 1; }
  void EndRendering() { m_renderLock = 0; }
  bool IsRendering() const { return m_renderLock != 0; }

  // ---- level ----
  // Starts loading the scene side of a level folder: map settings, environment settings and the
  // variant (-1: none asked for), the landscape job with the grass task behind it, occluders and props.
  // Files that are missing are skipped, files that do not parse are logged with their path; the level
  // loads either way. In the editor (`editorMode`) no file is read. A load still pending is a broken
  // invariant.
  // `propsContext` (may be null) is the props' load area: instances outside it are placed later.
  void Load(StringView levelFolder, i32 requestedVariantId, const PropsLoadArea* propsContext);
  // Every part of the load has completed: the load itself, the props' models, the grass (made and
  // its colour maps' textures loaded), the landscape and the light probes' assets. Polled by the main thread, it also
  // takes over the grass once its task is done and starts its textures.
  bool IsLoaded();
  // The main-thread completion once loaded: the props drop what their load built, then the landscape
  // and the light probes finish.
  void FinishLoading();
  // Removes everything the level put into the scene; waits for the landscape job and for the grass
  // task, which it asks to stop early.
  void Unload();
  const char* LevelFolder() const { return m_levelFolder; }
  bool LoadPending() const;
  bool Finished() const { return m_finished; }
  // The level files read by the last Load, in order (folder-relative names).
  const Vector<StringView>& LevelFilesRead() const { return m_filesRead; }

  // Fills `out` with the defaults, then the values of the file at `path`: true when the file is
  // missing (defaults kept) or was read, false (ERROR) when it cannot be read or parsed. A billboard
  // distance scale not above 0 is refused with an ERROR and the default stays.
  bool LoadMapSettings(StringView path, MapSettings& out);
  // The level's settings (from "settings.mxml" at Load).
  const MapSettings& GetMapSettings() const { return m_mapSettings; }
  // The level's environment variants and the light probes of the selected one.
  EnvSettings& Environment() { return m_env; }
  // Fills the view's record of the global light probe for this frame (empty while no global probe
  // is selected) and imports the probe's maps into the frame's graph.
  GlobalLightProbeViewData* GetGlobalLightProbeViewData(SceneView& view, RenderGraph& graph);
  // Activates an environment variant (see EnvSettings::Select) and gives the local reflection probes
  // their textures for it again.
  void SelectEnvSettings(u32 position, bool asynchronous);
  void SetMapSettings(const MapSettings& settings) { m_mapSettings = settings; }
  // The far clip plane of the level, else the value of "cam_farPlane", else the not-set value.
  f32 GetFarPlane() const;
  static void SetLandscapeMaker(SceneLandscapeMaker maker);
  SceneLandscapeLoader* Landscape() const { return m_landscape; }
  // The level has no landscape or its job has finished (the static collision can be made).
  bool LandscapeDone() const;
  const GrassGrid& Grass() const { return m_grass; }
  // The level's grass, made by the grass task once the landscape has loaded with a grass grid and
  // taken over by the main thread (IsLoaded); null until then and without grass.
  GrassSystem* GetGrassSystem() const { return m_grassSystem; }
  // Unload has asked the grass task to stop.
  bool GrassCancelled() const { return m_grassCancel.load(std::memory_order_acquire); }
  // Set by the application from its process flag (the level editor loads content itself).
  bool editorMode = false;
  // Per-level gameplay values, reset by every Load.
  u8 levelByte = 0;
  bool levelFlag = false;
  u64 levelValue = 0;
  // The main view's state that the scene renderer keeps with the scene (it attaches its own; none
  // until then). Every level load puts it back to its start.
  struct MainViewState {
    bool changed = true;
    Vec4 value{0.0f, 0.0f, 0.0f, 0.0f};
    bool flag = false;
  };
  void SetMainViewState(MainViewState* state) { m_mainViewState = state; }
  MainViewState* GetMainViewState() const { return m_mainViewState; }
  // Levels of this scene that settled (every entity spawned, the props streamed); never reset.
  void CountSettledLevel() { ++m_settledLevels; }
  u32 SettledLevels() const { return m_settledLevels; }

  // ---- poses ----
  // A pose with one identity bone and room for `boneRoom` bones.
  ModelPose* AllocatePose(u32 boneRoom = 1);
  void FreePose(ModelPose* pose);
  u32 LivePoses() const { return m_livePoses; }
  u32 SparePoses() const { return m_sparePoses; }
  // Spare lists by bone room: list k holds poses with room for at least 2^k bones.
  static constexpr u32 kPoseRoomClasses = 17;

  // ---- wind ----
  // From a source's wind angle in degrees: direction (-sin a, 0, -cos a).
  void SetWind(f32 angleDegrees, f32 strength);
  // The renderer's preparation of the scene's shaders: the first enabled weather-conditions item (in
  // dense order), when there is one, gives the wind its yaw and force.
  void PrepareShaders();
  const Vec3& WindDirection() const { return m_windDirection; }
  f32 WindStrength() const { return m_windStrength; }
  // The wind that level scripts switch: on or off, a force in [0, 1] and a unit (or zero) direction.
  struct WindSettings {
    bool enabled = false;
    f32 force = 0.0f;
    Vec3 direction{0.0f, 0.0f, 0.0f};
  };
  WindSettings& ScriptWind() { return m_scriptWind; }
  const WindSettings& ScriptWind() const { return m_scriptWind; }

  // Defaults that views and the level read.
  f32 probeNearClip = 2000.0f;
  bool clampFloorMap = true;
  bool farClipSet = false;
  f32 cascadeParams[3] = {1.0f, 16.0f, 900.0f};

  // The live scenes of the process.
  static u32 LiveSceneCount();

  // ---- renderer companions ----
  // Combined with every view's masks in its feature summary.
  u32 renderMask = 0xFFFFFFFFu;
  SceneFrameList& FrameList() { return m_frameLists.Current(); }
  void BeginFrame(SceneFrameSink& sink) { m_frameLists.Swap(sink); }
  SceneItemTransform* AllocateTransform() { return m_transformPool.New<SceneItemTransform>(); }
  void FreeTransform(SceneItemTransform* t) { m_transformPool.Delete(t); }
  const ObjectPool& TransformPool() const { return m_transformPool; }
  const GpuBufferAllocatorRecord& OccluderVertexAllocator() const { return m_occluderVertices; }
  const GpuBufferAllocatorRecord& OccluderIndexAllocator() const { return m_occluderIndices; }
  PropsContainer& Props() { return *m_props; }
  SunFlareAtmosphere& SunFlare() { return *m_sunFlare; }
  // Sized by the first and the second creation parameter.
  TransformsBufferUploader& Transforms() { return *m_transforms; }
  InstancesDataManager& Instances() { return *m_instances; }

 private:
  bool IsActive(const SceneView* v) const { return v->LastRenderedFrame() == m_frame; }

  SceneContainer* MakeContainer(u32 kind);
  // The grass task, on a worker: makes the level's grass for the landscape's grid (none without a
  // landscape or with an empty grid) into m_grassBuilt.
  static void RunGrassTask(void* scene);
  void LoadGrass();
  // Main thread: takes over the grass the finished task made.
  void AdoptGrass();
  // Main thread: waits for the landscape job and the grass task of the level, asking the grass to stop.
  void StopLevelJobs();
  // Reads one level file as XML when it exists (logging one that does not parse); true when read.
  bool ReadLevelFile(const char* name, XmlDocument* out = nullptr);

  u32 m_name = 0;
  u32 m_lightingUpdates = 0;
  CreationParams m_params;
  char m_levelFolder[261] = {};
  // Signalled when the scene side of the load is complete (after the landscape).
  GraphEvent* m_loadEvent = nullptr;
  GraphEvent* m_landscapeEvent = nullptr;
  // Signalled when the grass task has run.
  GraphEvent* m_grassEvent = nullptr;
  std::atomic<bool> m_grassCancel{false};
  // Written by the grass task only; the main thread reads them once m_grassEvent is signalled.
  GrassSystem* m_grassBuilt = nullptr;
  GrassGrid m_grassBuiltGrid;
  bool m_grassAdopted = false;
  bool m_finished = false;
  u32 m_settledLevels = 0;
  Vector<StringView> m_filesRead;
  SceneLandscapeLoader* m_landscape = nullptr;
  GrassGrid m_grass;
  GrassSystem* m_grassSystem = nullptr;
  // The landscape's completion (OnLandscapeLoaded) has run for the current loader.
  bool m_landscapeCompleted = false;
  void CompleteLandscape();
  u32 m_renderLock = 0;
  SceneContainer* m_containers[SCENE_KIND_COUNT] = {};
  CriticalSection m_lock{500};
  Vector<SceneView*> m_views;
  struct FeatureInit {
    ViewFeatureInit fn = nullptr;
    void* user = nullptr;
  };
  Vector<FeatureInit> m_featureInits;
  HierBitSet m_featureInitsUsed;
  struct Deferred {
    SceneRenderObject* object;
    u64 frame;
  };
  Vector<Deferred> m_deferredViews;
  Vector<Deferred> m_deferredObjects;
  u64 m_frame = 0;
  f64 m_sceneTime = 0.0;
  MapSettings m_mapSettings;
  EnvSettings m_env;
  // The billboard scale must stay above 0 (it divides tree distances).
  void CheckMapSettings(MapSettings& settings, const char* where) const;
  u32 m_livePoses = 0;
  // Freed poses kept for the next entity: shots spawn and go many times a second, and each pose's
  // bone list keeps its room. Kept by room, so that a drone's pose is not the shot's it just freed
  // grown again, and linked through the poses, so that keeping one never takes a block.
  ModelPose* m_freePoses[kPoseRoomClasses] = {};
  u32 m_sparePoses = 0;
  Vec3 m_windDirection{0.0f, 0.0f, -1.0f};
  f32 m_windStrength = 0.3f;
  WindSettings m_scriptWind;
  ObjectPool m_transformPool{"Engine/SceneItemTransform", sizeof(SceneItemTransform), 0, 0xFFFF, 16};
  GpuBufferAllocatorRecord m_occluderVertices{"Scene/GpuOccluders/Vertices", 524288, 8, 16};
  GpuBufferAllocatorRecord m_occluderIndices{"Scene/GpuOccluders/Indices", 524288, 8, 0};
  PropsContainer* m_props = nullptr;
  MainViewState* m_mainViewState = nullptr;
  SunFlareAtmosphere* m_sunFlare = nullptr;
  TransformsBufferUploader* m_transforms = nullptr;
  InstancesDataManager* m_instances = nullptr;
  SceneFrameListPair m_frameLists;
};
