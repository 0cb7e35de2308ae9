/*
 * Keeps models, textures and effects resident by holding counted references from their managers.
 * AssetHolder takes a whole asset set at once, can be polled for the end of its loads, and
 * releases in Clear, which the destructor also runs. LevelAssetSet collects single assets and
 * drops duplicates, so that each model or texture entry stands for exactly one reference and Clear
 * can release one per entry. A kind whose manager doesn't exist is passed over.
 */
#include "Game/Entity/AssetHolder.h"

#include "Core/Base/Assert.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Game/Entity/PrecacheHandlers.h"

AssetHolder::AssetHolder(const char* tag) : m_tag(tag ? tag : "") {}

AssetHolder::~AssetHolder() { Clear(); }

void AssetHolder::Add(const PreservedAssetSet& set, u16, u16, u32 options) {
  if (ModelManager* manager = ModelManager::Get()) {
    m_models.Reserve(m_models.Size() + static_cast<u32>(set.models.size()));
    for (u32 name : set.models) {
      CORE_CHECK(name != 0);
      RenderModel* model = manager->LoadOrFallback(name);
      if (!model) continue;  // no fallback model installed either
      // Skins are listed by model name, so a model loads just the skins that name it, and it may
      // have several.
      for (const PreservedAssetSet::Skinned& s : set.skinnedModels)
        if (s.model == name) manager->LoadSkin(model, s.skin, true, options);
      m_models.PushBack(model);
    }
  }
  if (TextureManager* textures = TextureManager::Get()) {
    m_textures.Reserve(m_textures.Size() + static_cast<u32>(set.textures.size()));
    // A zero name or a refused request leaves no entry, so Clear never releases a null texture.
    for (const PreservedAssetSet::Named& t : set.textures)
      if (RenderTexture* texture = t.name ? textures->Request(t.name) : nullptr)
        m_textures.PushBack(HeldTexture{t.name, texture});
  }
  if (ParticlesLibrary* library = ParticlesLibrary::Get()) {
    for (u32 name : set.effects)
      if (ParticleEffect* effect = library->GetEffect(name)) m_effects.PushBack(effect);
  }
}

void AssetHolder::KeepRoomFor(u32 models, u32 textures, u32 effects) {
  if (m_models.Capacity() < models) m_models.Reserve(models);
  if (m_textures.Capacity() < textures) m_textures.Reserve(textures);
  if (m_effects.Capacity() < effects) m_effects.Reserve(effects);
}

bool AssetHolder::IsReady(u32 flags) const {
  if (flags & ASSET_READY_MODELS)
    for (const RenderModel* m : m_models)
      if (m->state == RENDER_MODEL_LOADING) return false;
  // A failed texture counts as ended; waiting for it could keep the owner polling without end.
  if (flags & ASSET_READY_TEXTURES) {
    const TextureManager* textures = TextureManager::Get();
    for (const HeldTexture& t : m_textures)
      if (textures && !textures->IsLoaded(t.texture) && !textures->HasFailed(t.texture)) return false;
  }
  if (flags & ASSET_READY_EFFECTS)
    for (const ParticleEffect* e : m_effects)
      if (!e->IsLoaded()) return false;
  return true;
}

// Emptying the lists after the releases leaves a second call, such as the destructor's after an
// explicit Clear, with nothing to give back.
void AssetHolder::Clear() {
  if (ParticlesLibrary* library = ParticlesLibrary::Get())
    for (ParticleEffect* e : m_effects) library->Release(e);
  if (TextureManager* textures = TextureManager::Get())
    for (const HeldTexture& t : m_textures) textures->Release(t.texture);
  if (ModelManager* manager = ModelManager::Get())
    for (RenderModel* m : m_models) manager->Release(m);
  m_effects.Clear();
  m_textures.Clear();
  m_models.Clear();
}

void LevelAssetSet::Add(RenderModel* model, u32 tag) {
  if (!model) return;
  // The same model under another tag gets its own entry and its own reference.
  for (const Entry& e : m_entries)
    if (e.model == model && e.tag == tag) return;
  ModelManager* manager = ModelManager::Get();
  if (!manager) return;  // nothing can be held without the manager
  manager->AddRef(model);
  m_entries.PushBack(Entry{model, tag, true});
}

void LevelAssetSet::AddTexture(u32 nameId, u32 tag) {
  TextureManager* manager = TextureManager::Get();
  if (!nameId || !manager) return;
  RenderTexture* texture = manager->Request(nameId);
  if (!texture) return;
  // Entries are known by texture, not by name, so the duplicate test has to follow the request,
  // and the extra reference just taken goes back. The first entry keeps its tag.
  for (const TextureEntry& e : m_textures)
    if (e.texture == texture) {
      manager->Release(texture);  // held already
      return;
    }
  m_textures.PushBack(TextureEntry{texture, tag, true});
}

void LevelAssetSet::AddShared(const SharedAssetPtr& asset) {
  if (!asset) return;
  for (const SharedAssetPtr& s : m_shared)
    if (s == asset) return;
  m_shared.PushBack(asset);
}

void LevelAssetSet::SetReleasable(bool releasable) {
  for (Entry& e : m_entries) e.releasable = releasable;
  for (TextureEntry& e : m_textures) e.releasable = releasable;
  // The mark sits on the shared object itself, so its other holders see the change too.
  for (const SharedAssetPtr& s : m_shared) s->SetReleasable(releasable);
}

void LevelAssetSet::Clear() {
  if (ModelManager* manager = ModelManager::Get())
    for (const Entry& e : m_entries) manager->Release(e.model);
  if (TextureManager* manager = TextureManager::Get())
    for (const TextureEntry& e : m_textures) manager->Release(e.texture);
  m_entries.Clear();
  m_textures.Clear();
  // Dropping these pointers destroys an object only if no other holder remains.
  m_shared.Clear();
  m_hasKey = false;
  m_key = 0;
}
