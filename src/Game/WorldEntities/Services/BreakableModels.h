// Breakable models: objects that crack into pieces, described by XML files "<model>.parts".
//
// `CrackingModelAssetManager` loads each description once, on the first `Get` of its name, keeps it
// under that name and shares it by counted reference; `Purge` frees the descriptions no one holds (the
// purge event, type 21, asks for it). A missing or malformed file gives an empty description, which stays
// cached like any other. The cracking level entities read the pieces and their debris.
//
// File grammar (first top-level "BreakableModel" only; other elements and attributes are ignored):
//   <BreakableModel model="" parts_model="" broken_part_ttl="0">
//     <Part model="" pos="x y z">  <BrokenPart model="" mass="0"/>...  </Part>...
//     <BrokenPart model="" mass="0"/>...            (debris of the whole object, not in totalMass)
//   </BreakableModel>
// "pos" takes up to three numbers (missing ones 0). A piece's mass is the sum of its debris masses.
//
// Threads: `Get` and `Purge` take the manager's lock and may run on any thread; holders release their
// references from any thread. The manager itself is created and destroyed by the world's systems.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Types/RefCounted.h"
#include "Game/GameEntity/CrackingAssets.h"

class XmlDocument;

struct BrokenPart {
  u32 model = 0;    // interned name
  f32 mass = 0.0f;  // 0 when the file gives none
};

struct BreakablePart {
  u32 model = 0;
  f32 mass = 0.0f;                      // the sum of its debris masses
  f32 position[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // relative to the object; the fourth is 0
  Vector<BrokenPart> brokenParts;
};

class BreakableModel final : public RefCounted {
 public:
  u32 model = 0;       // the intact model
  u32 partsModel = 0;  // the model that holds the pieces
  f32 brokenPartTtl = 0.0f;  // seconds broken debris lives
  f32 totalMass = 0.0f;      // the sum of the pieces' masses
  Vector<BreakablePart> parts;
  Vector<BrokenPart> brokenParts;  // the whole object's debris

  // Fills the record from a parsed description (the record is expected empty).
  void Read(const XmlDocument& doc);
  bool HasHolders() const { return RefCount() != 0; }
  // Drops a reference under the manager's lock (the handles call it): a purge on another thread then
  // never frees a record while its last release is still running.
  u32 Release();

 private:
  friend class CrackingModelAssetManager;
  // The manager frees records on purge; the last holder leaves it cached.
  void OnLastRelease() override {}
  class CrackingModelAssetManager* m_owner = nullptr;
};

// One counted reference to a description.
using BreakableModelRef = SharedHandle<BreakableModel>;

// The descriptions as the cracking entities read them (installed by the world's systems). A preset
// whose file is missing or describes nothing is no asset.
class BreakableModelAssets final : public CrackingAssetService {
 public:
  explicit BreakableModelAssets(class CrackingModelAssetManager& manager) : m_manager(manager) {}
  Asset Acquire(u32 presetName) override;
  void Release(Asset asset) override;
  Summary Describe(Asset asset) const override;
  Piece PieceAt(Asset asset, u32 index) const override;
  u32 DebrisCount(Asset asset, i32 part) const override;
  Debris DebrisAt(Asset asset, i32 part, u32 index) const override;

 private:
  static const BreakableModel& Of(Asset asset) { return *static_cast<const BreakableModel*>(asset); }
  static const Vector<BrokenPart>* DebrisList(Asset asset, i32 part);
  class CrackingModelAssetManager& m_manager;
};

class CrackingModelAssetManager : public GlobalSystem<CrackingModelAssetManager>, public IEventListener {
 public:
  static constexpr u32 kPurgeEventType = 21;
  static constexpr const char* kFileFormat = "%s.parts";

  CrackingModelAssetManager();
  ~CrackingModelAssetManager() override;

  // The description of `name` (never null): the cached one, or one loaded now.
  BreakableModelRef Get(StringView name);
  // Frees every description no one holds.
  void Purge();
  void OnEvent(const Event& event) override;

  u32 CachedCount() const;
  // What the world's systems install as the cracking asset service.
  CrackingAssetService& Assets() { return m_assetsView; }

 private:
  friend class BreakableModel;
  struct NameHash {
    u64 operator()(u32 id) const { return static_cast<u64>(id) * 0xc4ceb9fe1a85ec53ull; }
  };
  void Load(StringView name, BreakableModel& into);

  mutable CriticalSection m_lock{500};
  ObjectPool m_pool;
  RobinHoodMap<u32, BreakableModel*, NameHash> m_assets;  // by interned name
  BreakableModelAssets m_assetsView{*this};
};
