// The props of a scene (small level objects placed in bulk from the level's props files), one
// container per scene, listed by the props module under an index that the scene keeps. The list has
// its own lock: scenes are created and destroyed on different threads (UI model views).
//
// A level's load reads the instances of its props files into the pending list and holds a reference
// on every model they name; the container is ready once none of those models is still loading. The
// application takes the pending instances to place them; finishing the load drops the arrays the load
// built.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Math/Vector.h"

class Scene;
class XmlDocument;
struct RenderModel;

// One "instance" element of a props file as read, before it is placed.
struct PropInstanceDesc {
  Guid classId;
  u32 modelNameId = 0;  // the props root joined with the instance's "Name"
  u32 skinNameId = 0;   // 0: none
  Vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
  Vec3 yawPitchRoll{0.0f, 0.0f, 0.0f};  // degrees
  Vec4 scale{1.0f, 1.0f, 1.0f, 0.0f};
};

// The box a level's load places props in at once (a hangar's load optimiser gives it, all four lanes
// compared): the instances outside an enabled area are deferred and placed by the streaming once
// their own models have loaded.
struct PropsLoadArea {
  Vec4 minimum{0.0f, 0.0f, 0.0f, 0.0f};
  Vec4 maximum{0.0f, 0.0f, 0.0f, 0.0f};
  bool enabled = false;
  bool Contains(const Vec4& p) const {
    return p.x >= minimum.x && p.y >= minimum.y && p.z >= minimum.z && p.w >= minimum.w && p.x <= maximum.x &&
           p.y <= maximum.y && p.z <= maximum.z && p.w <= maximum.w;
  }
};

class PropsContainer {
 public:
  explicit PropsContainer(u32 index) : m_index(index) {}
  // Gives the held models back.
  ~PropsContainer();
  PropsContainer(const PropsContainer&) = delete;
  PropsContainer& operator=(const PropsContainer&) = delete;

  u32 Index() const { return m_index; }
  Scene* GetScene() const { return m_scene; }
  void SetScene(Scene* scene) { m_scene = scene; }

  // Reads the files in order. A missing file is skipped silently; one that does not parse or has no
  // "props_container" is logged with its path and skipped. An instance without a valid "ClassID" or a
  // "Name" stops the whole load (logged): what was read before stays, but no model is asked for.
  // `area` (may be null) defers the instances outside it.
  void Load(StringView levelFolder, const char* const* names, u32 count, const PropsLoadArea* area = nullptr);
  // The instances of one parsed file (the loader, and fuzzing); false when an instance stopped the load.
  bool ReadProps(const XmlDocument& doc, const char* path, const PropsLoadArea* area = nullptr);
  // Every held model's load has ended (loaded or failed).
  bool IsReady() const;
  // Drops the arrays the load built: the model list of the read, and the pending list once the
  // application has taken it (instances it has not taken stay for it).
  void Finish();
  bool Finished() const { return m_finished; }
  // Empties the container for the next level: instances and held models.
  void Clear();

  // The level files the container read, by folder-relative name (cleared with the level); the names
  // are static texts.
  const Vector<const char*>& SourceFiles() const { return m_sources; }
  const Vector<PropInstanceDesc>& Pending() const { return m_pending; }
  // The application takes the pending instances to place them.
  void TakePending(Vector<PropInstanceDesc>& out);
  const Vector<RenderModel*>& HeldModels() const { return m_models; }

  // The props module's streaming of the scene's props, once a frame until it is complete: nothing
  // while a held model is still loading; then the pending instances are placed and the load is
  // finished. The physics contexts are the ones the static props' bodies belong to (the props make
  // none yet). A container that never loaded completes at once.
  void Stream(void* sceneContext, void* queryContext);
  bool StreamingComplete() const { return m_finished && m_pending.Empty() && m_deferred.Empty(); }
  // The instances outside the load's area, waiting for the streaming.
  const Vector<PropInstanceDesc>& Deferred() const { return m_deferred; }
  // The instances streaming placed (emptied with the level).
  const Vector<PropInstanceDesc>& Placed() const { return m_placed; }

 private:
  struct ModelRequest {
    u32 modelNameId;
    u32 skinNameId;
  };
  void ReleaseModels();
  static void Request(Vector<ModelRequest>& requests, const PropInstanceDesc& d);
  // Asks the model manager for every request, holding the models in `out`.
  static void LoadModels(const Vector<ModelRequest>& requests, Vector<RenderModel*>& out);

  u32 m_index;
  Scene* m_scene = nullptr;
  bool m_finished = false;
  Vector<const char*> m_sources;
  Vector<PropInstanceDesc> m_pending;
  Vector<PropInstanceDesc> m_placed;
  // The distinct models (and skins) the pending instances name, gathered while reading.
  Vector<ModelRequest> m_requests;
  Vector<RenderModel*> m_models;
  Vector<PropInstanceDesc> m_deferred;
  Vector<ModelRequest> m_deferredRequests;
  Vector<RenderModel*> m_deferredModels;
  bool m_deferredRequested = false;
};

namespace PropsModule {
// The folder that prop model names are relative to.
constexpr const char* kPropsRoot = "assets/props";
// A new container in the module's list; freed indices are used again.
PropsContainer* AllocateContainer();
// The index must name a listed container (a broken invariant otherwise).
void ReleaseContainer(u32 index);
bool IsListed(u32 index);
u32 ListedCount();
}  // namespace PropsModule
