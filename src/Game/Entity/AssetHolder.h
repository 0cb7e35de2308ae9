// Asset holders: what keeps the assets of something about to be shown resident. The owner gathers what
// the content needs into a `PreservedAssetSet`, hands it to `AssetHolder::Add` and polls
// `AssetHolder::IsReady` each frame until it holds. The holder keeps exactly one counted reference on
// every asset it received (models from the model manager, effects from the particles library) and gives
// them all back when it is cleared or destroyed. It never polls by itself.
//
// `LevelAssetSet` is the set a level change keeps across levels: counted model and texture references,
// each with a tag and a release mark, shared asset objects, and the 32-bit key of the level whose
// assets it holds.
//
// Main thread only.
#pragma once
#include <memory>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

struct ParticleEffect;
struct PreservedAssetSet;
struct RenderModel;
struct RenderTexture;

// Readiness bits of `AssetHolder::IsReady`.
enum : u32 {
  ASSET_READY_MODELS = 0x01,
  ASSET_READY_SKINS = 0x02,
  ASSET_READY_TEXTURES = 0x04,
  ASSET_READY_SURFACES = 0x08,
  ASSET_READY_LOADER_ASSETS = 0x10,
  ASSET_READY_FULL_QUALITY = 0x20,
  ASSET_READY_SKIN_MATERIALS = 0x40,
  ASSET_READY_EFFECTS = 0x80,
};

class AssetHolder {
 public:
  // The tag names the owner in reports ("GlobalPrecache", "GameLogic/MapLoader").
  explicit AssetHolder(const char* tag);
  ~AssetHolder();
  AssetHolder(const AssetHolder&) = delete;
  AssetHolder& operator=(const AssetHolder&) = delete;

  // Requests every model (in the background, the fallback model for one that cannot load), every
  // texture and every effect of the set and keeps what it gets. Nothing is matched against what is
  // held already: adding a set twice holds two references. Resources are not held until their loader
  // exists; without a model manager, texture manager or particles library that kind is not held.
  void Add(const PreservedAssetSet& set, u16 loadPriority, u16 streamPriority, u32 options);
  // Models (bit 0): every model's load has ended; textures (bit 2): every texture has loaded or failed;
  // effects (bit 7): every effect is loaded. The kinds this holder does not keep are ready by having
  // nothing to wait for.
  bool IsReady(u32 flags) const;
  // Gives every reference back.
  void Clear();
  // Its lists keep room for sets of this many models, textures and effects, so that adding one (to
  // an empty holder) takes no heap block. Never shrinks; a larger set grows the lists as before.
  void KeepRoomFor(u32 models, u32 textures, u32 effects);
  bool IsEmpty() const { return m_models.Empty() && m_textures.Empty() && m_effects.Empty(); }

  const SharedString& Tag() const { return m_tag; }
  const Vector<RenderModel*>& Models() const { return m_models; }
  struct HeldTexture {
    u32 name;  // NameTable id it was requested by
    RenderTexture* texture;
  };
  const Vector<HeldTexture>& Textures() const { return m_textures; }
  const Vector<ParticleEffect*>& Effects() const { return m_effects; }

 private:
  SharedString m_tag;
  Vector<RenderModel*> m_models;
  Vector<HeldTexture> m_textures;
  Vector<ParticleEffect*> m_effects;
};

// A loaded object that several holders share (a sky, light-probe records): the set keeps it alive while
// it holds it and tells it whether it may be let go.
class SharedAsset {
 public:
  virtual ~SharedAsset() = default;
  virtual bool IsLoaded() const = 0;
  // False: the asset must stay when its other holders drop it (the next level keeps it).
  void SetReleasable(bool releasable) { m_releasable = releasable; }
  bool Releasable() const { return m_releasable; }

 private:
  bool m_releasable = true;
};
using SharedAssetPtr = std::shared_ptr<SharedAsset>;

class LevelAssetSet {
 public:
  struct Entry {
    RenderModel* model;  // one counted reference
    u32 tag;             // the model's material index
    bool releasable;
  };

  struct TextureEntry {
    RenderTexture* texture;  // one counted reference
    u32 tag;                 // the frame it was taken in
    bool releasable;
  };

  explicit LevelAssetSet(const char* label) : m_label(label) {}
  ~LevelAssetSet() { Clear(); }
  LevelAssetSet(const LevelAssetSet&) = delete;
  LevelAssetSet& operator=(const LevelAssetSet&) = delete;

  // Takes a counted reference of its own on the model; one entry per {model, tag}.
  void Add(RenderModel* model, u32 tag);
  // Requests a counted reference of its own by name from the texture manager; one entry per texture
  // (nothing without a manager or for a name it does not know).
  void AddTexture(u32 nameId, u32 tag);
  void AddShared(const SharedAssetPtr& asset);
  // Marks every entry and shared object.
  void SetReleasable(bool releasable);
  // Gives every reference back and forgets the key.
  void Clear();

  bool HasKey() const { return m_hasKey; }
  u32 Key() const { return m_key; }
  void SetKey(u32 key) {
    m_key = key;
    m_hasKey = true;
  }
  const SharedString& Label() const { return m_label; }
  const Vector<Entry>& Entries() const { return m_entries; }
  const Vector<TextureEntry>& Textures() const { return m_textures; }
  const Vector<SharedAssetPtr>& Shared() const { return m_shared; }
  bool Empty() const { return m_entries.Empty() && m_textures.Empty() && m_shared.Empty(); }

 private:
  SharedString m_label;
  Vector<Entry> m_entries;
  Vector<TextureEntry> m_textures;
  Vector<SharedAssetPtr> m_shared;
  u32 m_key = 0;
  bool m_hasKey = false;
};
