/*
 * Gathers the assets a level needs by sending each definition to the handler of its class or
 * nearest ancestor. Handlers add to a PreservedAssetSet, which drops duplicates, while a small
 * stack tells which set is current. The installed key readers run on each definition ahead of its
 * handler. The tables and the stack are fixed-size statics without locking.
 */
#include "Game/Entity/PrecacheHandlers.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PrecacheKeyReads.h"

namespace {
// The descriptor is kept beside its handler: ids are handed out again after a registry reset, and a
// row left from before must not answer for the class that now has its id.
struct Row {
  const ClassDescriptor* cls = nullptr;
  PrecacheHandler handler = nullptr;
};
Row s_rows[PrecacheHandlerTable::kMaxClasses];

template <typename T>
void AddOnce(std::vector<T>& list, const T& value) {
  // A linear search keeps the order of first adding, at a cost that grows with the list.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}
}  // namespace

void PreservedAssetSet::AddModel(u32 name) { AddOnce(models, name); }
void PreservedAssetSet::AddModelSkin(u32 model, u32 skin) {
  AddModel(model);
  // One model with two skins gives two pairs here but a single entry in `models`.
  AddOnce(skinnedModels, Skinned{model, skin});
}
void PreservedAssetSet::AddEffect(u32 name) { AddOnce(effects, name); }
void PreservedAssetSet::AddResource(u32 name, u32 kind) { AddOnce(resources, Named{name, kind}); }
void PreservedAssetSet::AddTexture(u32 name, u32 kind) { AddOnce(textures, Named{name, kind}); }
void PreservedAssetSet::AddKey(u32 name) { AddOnce(keys, name); }
void PreservedAssetSet::Clear() {
  models.clear();
  skinnedModels.clear();
  effects.clear();
  resources.clear();
  textures.clear();
  keys.clear();
}

namespace {
PrecacheContextEntry s_contexts[PrecacheContextStack::kDepth];
u32 s_contextDepth = 0;
}  // namespace

void PrecacheContextStack::Push(PreservedAssetSet* collector, Dict* list) {
  CORE_CHECK(s_contextDepth < kDepth);
  s_contexts[s_contextDepth++] = PrecacheContextEntry{collector, list};
}

void PrecacheContextStack::Pop() {
  CORE_CHECK(s_contextDepth > 0);
  // The slot is cleared so that no pointer to a finished collector stays behind.
  s_contexts[--s_contextDepth] = PrecacheContextEntry{};
}

const PrecacheContextEntry* PrecacheContextStack::Top() {
  return s_contextDepth ? &s_contexts[s_contextDepth - 1] : nullptr;
}

u32 PrecacheContextStack::Depth() { return s_contextDepth; }

void PrecacheHandlerTable::Register(const ClassDescriptor& cls, PrecacheHandler handler) {
  CORE_CHECK(cls.IsRegistered() && cls.Id() < kMaxClasses);
  // Registering a class again replaces its handler.
  s_rows[cls.Id()] = handler ? Row{&cls, handler} : Row{};
}

PrecacheHandler PrecacheHandlerTable::Find(const ClassDescriptor* cls) {
  for (; cls; cls = cls->parent) {
    // A class without a usable id is stepped over, not taken as the end, so its ancestors can
    // still answer.
    if (!cls->IsRegistered() || cls->Id() >= kMaxClasses) continue;
    const Row& row = s_rows[cls->Id()];
    if (row.cls == cls && row.handler) return row.handler;
  }
  return nullptr;
}

bool PrecacheHandlerTable::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The readers run before the lookup, so they see the definition even when no handler exists and
  // the result is false.
  PrecacheKeyReads::Run(def);
  PrecacheHandler handler = Find(def.classRecord);
  if (!handler) return false;
  handler(set, def, element);
  return true;
}

namespace {
PrecacheKeyReads::Reader s_readers[PrecacheKeyReads::kMaxReaders] = {};
}  // namespace

bool PrecacheKeyReads::Add(Reader reader) {
  if (!reader) return false;
  Reader* free = nullptr;
  // The scan goes on past a free slot because Remove leaves holes: with slots A, empty, B, adding
  // B must reach the third slot instead of putting a second copy in the hole.
  for (Reader& r : s_readers) {
    if (r == reader) return true;
    if (!r && !free) free = &r;
  }
  if (!free) {
    CORE_LOG(LOG_ERROR, "PrecacheKeyReads: no room for another reader (%u installed)", kMaxReaders);
    return false;
  }
  *free = reader;
  return true;
}

void PrecacheKeyReads::Remove(Reader reader) {
  for (Reader& r : s_readers)
    if (r == reader) r = nullptr;
}

void PrecacheKeyReads::Run(const EntityDef& def) {
  for (Reader r : s_readers)
    if (r) r(def);
}
