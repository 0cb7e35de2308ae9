/*
 * Loads descriptions of breakable objects from XML, caches them by interned name and serves them
 * to the cracking entities. A request goes from the asset view to the manager, which returns the
 * cached record or makes one, stores it and fills it from the file. Records are shared by counted
 * reference, and dropping the last one leaves the record cached until a purge. Lookup, release and
 * purge all take the manager's one lock, so a record cannot be freed while it is being handed out.
 * The manager must outlive every reference, since its pool owns the records.
 */
#include "Game/WorldEntities/Services/BreakableModels.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"

namespace {
// A missing or empty attribute gives 0, which the asset view reads as no model.
u32 InternAttribute(const XmlNode& node, const char* name) {
  const char* text = node.GetAttribute(name);
  return text && *text ? NameTable::Intern(StringView(text)) : 0u;
}

f32 FloatAttribute(const XmlNode& node, const char* name) {
  const char* text = node.GetAttribute(name);
  return text && *text ? static_cast<f32>(std::strtod(text, nullptr)) : 0.0f;
}

// Up to three numbers separated by white space; what is missing stays 0.
void ReadPosition(const char* text, f32 (&out)[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (!text) return;
  const char* at = text;
  for (u32 i = 0; i < 3; ++i) {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    // No progress means no further number. "1 2" gives (1, 2, 0), while "1, 2" gives (1, 0, 0)
    // because the comma stops the second read.
    if (end == at) return;
    out[i] = static_cast<f32>(v);
    at = end;
  }
}

// Adds to `massSum` without clearing it, so the caller's sum must start at zero; null skips the
// sum.
void ReadBrokenParts(const XmlNode& parent, Vector<BrokenPart>& out, f32* massSum) {
  out.Reserve(parent.CountChildrenNamed("BrokenPart"));
  for (XmlNode n = parent.Child("BrokenPart"); n; n = n.NextSibling("BrokenPart")) {
    BrokenPart& b = out.EmplaceBack();
    b.model = InternAttribute(n, "model");
    b.mass = FloatAttribute(n, "mass");
    if (massSum) *massSum += b.mass;
  }
}
}  // namespace

void BreakableModel::Read(const XmlDocument& doc) {
  const XmlNode top = doc.Child("BreakableModel");
  if (!top) return;
  model = InternAttribute(top, "model");
  partsModel = InternAttribute(top, "parts_model");
  brokenPartTtl = FloatAttribute(top, "broken_part_ttl");
  totalMass = 0.0f;
  parts.Reserve(top.CountChildrenNamed("Part"));
  for (XmlNode n = top.Child("Part"); n; n = n.NextSibling("Part")) {
    BreakablePart& p = parts.EmplaceBack();
    p.model = InternAttribute(n, "model");
    ReadPosition(n.GetAttribute("pos"), p.position);
    ReadBrokenParts(n, p.brokenParts, &p.mass);
    // The piece's mass is complete only after its debris is read. Pieces with debris of 1.5 and
    // 2.5, and of 3, weigh 4 and 3, so the total is 7.
    totalMass += p.mass;
  }
  ReadBrokenParts(top, brokenParts, nullptr);
}

CrackingModelAssetManager::CrackingModelAssetManager()
    : m_pool("CrackingModelAssetManager", sizeof(BreakableModel), 32 * 1024) {
  m_assets.Reserve(32);
  EventDispatcher::Instance().Subscribe(this, kPurgeEventType);
}

CrackingModelAssetManager::~CrackingModelAssetManager() {
  // Unsubscribing comes first, so that no purge event is delivered to a manager being torn down.
  EventDispatcher::Instance().Unsubscribe(this);
  Purge();
  // A description still held here outlives the manager that owns its memory.
  CORE_CHECK(m_assets.Empty());
}

void CrackingModelAssetManager::Load(StringView name, BreakableModel& into) {
  char path[512];
  const int n = std::snprintf(path, sizeof path, "%.*s.parts", static_cast<int>(name.size()), name.data());
  // A path that does not fit is not opened in its cut-off form; the description stays empty,
  // without a log line.
  if (n <= 0 || static_cast<u32>(n) >= sizeof path) return;
  XmlDocument doc;
  if (doc.LoadFile(StringView(path, static_cast<u32>(n)))) {
    into.Read(doc);
    return;
  }
  // Said once: the empty description stays cached until a purge frees it.
  CORE_LOG(LOG_WARNING, "CrackingModelAssetManager: cannot read '%s' (%s); the model has no pieces", path,
           doc.StatusDescription());
}

BreakableModelRef CrackingModelAssetManager::Get(StringView name) {
  // Held through the load as well, so a second thread asking for the same name waits and gets the
  // filled record instead of loading it again.
  std::lock_guard<CriticalSection> hold(m_lock);
  const u32 id = NameTable::Intern(name);
  if (BreakableModel** found = m_assets.FindValue(id)) return BreakableModelRef(*found);
  BreakableModel* record = m_pool.New<BreakableModel>();
  // Must be set before a handle exists, because releasing one locks through the owner.
  record->m_owner = this;
  // Cached before it is read, so that a failed read is not retried on every request.
  *m_assets.FindOrInsert(id).entry = {id, record};
  BreakableModelRef ref(record);
  Load(name, *record);
  return ref;
}

u32 BreakableModel::Release() {
  std::lock_guard<CriticalSection> hold(m_owner->m_lock);
  return RefCounted::Release();
}

void CrackingModelAssetManager::Purge() {
  std::lock_guard<CriticalSection> hold(m_lock);
  for (auto it = m_assets.begin(); it != m_assets.end();) {
    BreakableModel* record = it->value;
    // The lock keeps Get from handing out this record between the check and the delete.
    if (record->HasHolders()) {
      ++it;
      continue;
    }
    m_pool.Delete(record);
    // Erase gives the position to go on from, so the iterator is not advanced here.
    it = m_assets.Erase(it);
  }
}

void CrackingModelAssetManager::OnEvent(const Event& event) {
  if (event.Type() == kPurgeEventType) Purge();
}

u32 CrackingModelAssetManager::CachedCount() const {
  std::lock_guard<CriticalSection> hold(m_lock);
  return m_assets.Size();
}

CrackingAssetService::Asset BreakableModelAssets::Acquire(u32 presetName) {
  const char* name = presetName ? NameTable::GetText(presetName) : nullptr;
  if (!name || !*name) return nullptr;
  BreakableModelRef ref = m_manager.Get(StringView(name));
  BreakableModel* record = ref.Get();
  // An empty description is reported as no asset, though its record stays cached. A debris
  // lifetime alone does not count as content.
  if (!record->model && !record->partsModel && record->parts.Empty() && record->brokenParts.Empty()) return nullptr;
  // The handle's own reference keeps the record from a purge until this one is taken.
  record->AddRef();
  // The caller owns this reference and gives it back through Release.
  return record;
}

void BreakableModelAssets::Release(Asset asset) {
  if (asset) const_cast<BreakableModel*>(&Of(asset))->Release();
}

CrackingAssetService::Summary BreakableModelAssets::Describe(Asset asset) const {
  const BreakableModel& m = Of(asset);
  return Summary{m.model, m.partsModel, m.brokenPartTtl, m.totalMass, m.parts.Size()};
}

// The index is not checked; it must be below the piece count that Describe returns.
CrackingAssetService::Piece BreakableModelAssets::PieceAt(Asset asset, u32 index) const {
  const BreakablePart& p = Of(asset).parts[index];
  return Piece{p.model, p.mass, Vec3(p.position[0], p.position[1], p.position[2])};
}

const Vector<BrokenPart>* BreakableModelAssets::DebrisList(Asset asset, i32 part) {
  const BreakableModel& m = Of(asset);
  if (part == kWholeObject) return &m.brokenParts;
  // An index outside the pieces gives null, which DebrisCount turns into 0.
  return part >= 0 && static_cast<u32>(part) < m.parts.Size() ? &m.parts[static_cast<u32>(part)].brokenParts : nullptr;
}

u32 BreakableModelAssets::DebrisCount(Asset asset, i32 part) const {
  const Vector<BrokenPart>* list = DebrisList(asset, part);
  return list ? list->Size() : 0u;
}

// Neither argument is checked: `index` must be below DebrisCount for the same part.
CrackingAssetService::Debris BreakableModelAssets::DebrisAt(Asset asset, i32 part, u32 index) const {
  const BrokenPart& b = (*DebrisList(asset, part))[index];
  return Debris{b.model, b.mass};
}
