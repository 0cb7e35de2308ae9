/*
 * Reads prop instances from a level's XML files, asks the model manager for their models and
 * releases the instances for placing once those have loaded. Load sorts instances into pending and
 * deferred ones by the load area and requests only the pending models. Stream is meant to be
 * called repeatedly: it moves the pending instances to the placed list, then requests the deferred
 * models, and moves the deferred instances when those are in. PropsModule keeps the containers in
 * a list guarded by a lock.
 */
#include "Engine/Renderer/PropsContainer.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/RenderModel.h"

namespace {
SpinLock s_lock;
// Entries are null where a container was released. Access it only with s_lock held.
Vector<PropsContainer*>& List() {
  static Vector<PropsContainer*> list;
  return list;
}
}  // namespace

PropsContainer::~PropsContainer() { ReleaseModels(); }

// LoadModels adds one entry per request, so a model requested with two skins is listed twice and
// released twice. Without a manager the lists are only emptied.
void PropsContainer::ReleaseModels() {
  ModelManager* manager = ModelManager::Get();
  for (Vector<RenderModel*>* list : {&m_models, &m_deferredModels}) {
    for (RenderModel* m : *list)
      if (manager) manager->Release(m);
    list->Clear();
  }
}

// Keeps one request per pair of model and skin: the same model with another skin is a new request,
// a repeated pair is not.
void PropsContainer::Request(Vector<ModelRequest>& requests, const PropInstanceDesc& d) {
  for (const ModelRequest& q : requests)
    if (q.modelNameId == d.modelNameId && q.skinNameId == d.skinNameId) return;
  requests.PushBack(ModelRequest{d.modelNameId, d.skinNameId});
}

// Appends to the list and skips models the manager cannot supply, so the result may be shorter
// than the requests and must not be matched to them by index.
void PropsContainer::LoadModels(const Vector<ModelRequest>& requests, Vector<RenderModel*>& out) {
  ModelManager* manager = ModelManager::Get();
  if (!manager) return;
  out.Reserve(out.Size() + requests.Size());
  for (const ModelRequest& r : requests) {
    RenderModel* model = manager->LoadOrFallback(r.modelNameId);
    if (!model) continue;
    if (r.skinNameId != 0) {
      const i32 skin = model->FindSkin(r.skinNameId);
      // A skin name the model does not know gives a negative index and falls back to skin 0.
      manager->LoadSkin(model, skin < 0 ? 0u : static_cast<u32>(skin), false, 0);
    }
    out.PushBack(model);
  }
}

// Goes further than Load, which leaves the source names and the instance lists as they are.
void PropsContainer::Clear() {
  m_sources.Clear();
  m_pending.Clear();
  m_placed.Clear();
  m_requests.Clear();
  m_deferred.Clear();
  m_deferredRequests.Clear();
  m_deferredRequested = false;
  ReleaseModels();
  m_finished = false;
}

void PropsContainer::Load(StringView levelFolder, const char* const* names, u32 count, const PropsLoadArea* area) {
  // The previous read's models go; the scene has emptied the container before.
  ReleaseModels();
  m_requests.Clear();
  m_deferredRequests.Clear();
  m_deferredRequested = false;
  m_finished = false;
  for (u32 i = 0; i < count; ++i) {
    const FilePath path = PathJoin(levelFolder, StringView(names[i]));
    // A missing file is passed over silently and an unreadable one is logged; in both cases the
    // remaining files are still read.
    if (!FileSystem::Exists(path.View())) continue;
    XmlDocument doc;
    if (!doc.LoadFile(path.View())) {
      CORE_LOG(LOG_ERROR, "Load props context: Failed to read '%s': '%s'", path.c_str(), doc.StatusDescription());
      continue;
    }
    m_sources.PushBack(names[i]);
    // A stopped load asks for no model: the file is broken and its instances may name anything.
    if (!ReadProps(doc, path.c_str(), area)) {
      m_requests.Clear();
      m_deferredRequests.Clear();
      return;
    }
  }
  LoadModels(m_requests, m_models);
}

// Returns false only for an instance without a class id or a name, which ends the whole load. A
// missing root element is logged but returns true, so the next file is still read.
bool PropsContainer::ReadProps(const XmlDocument& doc, const char* path, const PropsLoadArea* area) {
  const XmlNode root = doc.Root().Child("props_container");
  if (root.IsNull()) {
    CORE_LOG(LOG_ERROR, "Load props context '%s': cannot find 'props_container' chunk", path);
    return true;
  }
  for (XmlNode n = root.FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) {
    if (std::strcmp(n.Name(), "instance") != 0) continue;
    const Guid classId = Guid::FromString(StringView(n.GetAttribute("ClassID")));
    if (classId.IsNull()) {
      CORE_LOG(LOG_ERROR, "Load instance group: ClassID missing [%s]", path);
      return false;
    }
    const char* name = n.GetAttribute("Name");
    if (!name[0]) {
      CORE_LOG(LOG_ERROR, "Load instance group: Name missing: ClassID - '%s'; [%s]", Guid::ToString(classId).c_str(),
               path);
      return false;
    }
    PropInstanceDesc d;
    d.classId = classId;
    const FilePath model = PathJoin(StringView(PropsModule::kPropsRoot), StringView(name));
    // Interned ids let Request compare names as numbers.
    d.modelNameId = NameTable::Intern(model.View());
    const char* skin = n.GetAttribute("SkinName");
    d.skinNameId = skin[0] ? NameTable::Intern(StringView(skin)) : 0;
    f32 v[3] = {0.0f, 0.0f, 0.0f};
    ReadHexFloats(n.GetAttribute("PosHex"), v, 3);
    d.position = Vec4(v[0], v[1], v[2], 0.0f);
    f32 r[3] = {0.0f, 0.0f, 0.0f};
    ReadHexFloats(n.GetAttribute("YPRHex"), r, 3);
    d.yawPitchRoll = Vec3(r[0], r[1], r[2]);
    if (n.HasAttribute("ScaleHex")) {
      f32 s[3] = {0.0f, 0.0f, 0.0f};
      ReadHexFloats(n.GetAttribute("ScaleHex"), s, 3);
      d.scale = Vec4(s[0], s[1], s[2], 0.0f);
    }
    // Without an area, or with a disabled one, every instance is pending and nothing is deferred.
    if (area && area->enabled && !area->Contains(d.position)) {
      m_deferred.PushBack(d);
      Request(m_deferredRequests, d);
    } else {
      m_pending.PushBack(d);
      Request(m_requests, d);
    }
  }
  return true;
}

// Looks at the level's own models only, not the deferred ones. Any state other than loading counts
// as ready, and so does an empty list.
bool PropsContainer::IsReady() const {
  for (const RenderModel* m : m_models)
    if (m->state == RENDER_MODEL_LOADING) return false;
  return true;
}

// Whatever the caller's vector held is swapped in and then freed, so the result replaces its
// contents.
void PropsContainer::TakePending(Vector<PropInstanceDesc>& out) {
  out.Swap(m_pending);
  m_pending.Free();
}

void PropsContainer::Finish() {
  // Instances the application has not placed yet stay for it.
  if (m_pending.Empty()) m_pending.Free();
  m_requests.Free();
  m_finished = true;
}

void PropsContainer::Stream(void*, void*) {
  if (StreamingComplete() || !IsReady()) return;
  // Skipped once finished with nothing pending, so later calls go straight to the deferred part.
  if (!m_finished || !m_pending.Empty()) {
    if (m_placed.Empty()) {
      // An empty target takes over the whole buffer; otherwise the instances are appended so that
      // earlier ones stay.
      m_placed.Swap(m_pending);
    } else {
      for (const PropInstanceDesc& d : m_pending) m_placed.PushBack(d);
    }
    m_pending.Free();
    Finish();
  }
  if (m_deferred.Empty()) return;
  // The deferred instances' models are asked for once the level's own props are in.
  if (!m_deferredRequested) {
    m_deferredRequested = true;
    LoadModels(m_deferredRequests, m_deferredModels);
    m_deferredRequests.Free();
  }
  // Until the last deferred model has left the loading state, each call ends here and the next one
  // tries again.
  for (const RenderModel* m : m_deferredModels)
    if (m->state == RENDER_MODEL_LOADING) return;
  for (const PropInstanceDesc& d : m_deferred) m_placed.PushBack(d);
  // The emptied list also marks this stage as done, as the next call returns before reaching it.
  m_deferred.Free();
}

namespace PropsModule {

PropsContainer* AllocateContainer() {
  LockGuard<SpinLock> g(s_lock);
  Vector<PropsContainer*>& list = List();
  // Reuses the first released slot before growing: with slots 0 and 2 taken and 1 null, the new
  // container gets index 1.
  u32 at = list.IndexOf(nullptr);
  if (at == Vector<PropsContainer*>::kNotFound) {
    at = list.Size();
    list.PushBack(nullptr);
  }
  list[at] = new PropsContainer(at);
  return list[at];
}

void ReleaseContainer(u32 index) {
  LockGuard<SpinLock> g(s_lock);
  Vector<PropsContainer*>& list = List();
  CORE_CHECK(index < list.Size() && list[index] != nullptr);
  delete list[index];
  // The slot is emptied, not removed, so the indices of the other containers stay valid.
  list[index] = nullptr;
}

bool IsListed(u32 index) {
  LockGuard<SpinLock> g(s_lock);
  return index < List().Size() && List()[index] != nullptr;
}

// Counts live containers, which can be fewer than the slots in the list.
u32 ListedCount() {
  LockGuard<SpinLock> g(s_lock);
  u32 n = 0;
  for (const PropsContainer* c : List()) n += c != nullptr;
  return n;
}

}  // namespace PropsModule
