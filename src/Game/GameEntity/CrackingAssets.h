// The descriptions of objects that crack into pieces, as the cracking entities see them: a preset's
// intact frame model, the model that shows the object whole, its pieces (place, model, mass and the
// debris each leaves) and the whole object's debris, and how long debris lives. The descriptions are
// loaded and owned above this layer; their owner installs the service at start-up. Without a service
// no preset has a description.
//
// Main thread for the entities; the service may share its records with other threads.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class CrackingAssetService {
 public:
  // One counted hold on a description; null: none.
  using Asset = const void*;
  struct Debris {
    u32 model = 0;  // name id
    f32 mass = 0.0f;
  };
  struct Piece {
    u32 model = 0;
    f32 mass = 0.0f;  // the sum of its debris masses
    Vec3 position;    // relative to the object
  };
  struct Summary {
    u32 model = 0;       // the broken frame
    u32 partsModel = 0;  // the whole object, shown while intact
    f32 brokenPartTtl = 0.0f;
    f32 totalMass = 0.0f;
    u32 partCount = 0;
  };
  // The whole object's debris list, as opposed to a piece's.
  static constexpr i32 kWholeObject = -1;

  virtual ~CrackingAssetService() = default;
  // The preset's description, held until Release; null for preset 0 or one that describes nothing.
  virtual Asset Acquire(u32 presetName) = 0;
  virtual void Release(Asset asset) = 0;
  virtual Summary Describe(Asset asset) const = 0;
  // `index` below Describe's part count.
  virtual Piece PieceAt(Asset asset, u32 index) const = 0;
  // Debris of piece `part`, or of the whole object for kWholeObject.
  virtual u32 DebrisCount(Asset asset, i32 part) const = 0;
  virtual Debris DebrisAt(Asset asset, i32 part, u32 index) const = 0;

  static CrackingAssetService* Get() { return s_service; }
  // Null uninstalls. The installer keeps the object alive while installed.
  static void Install(CrackingAssetService* service) { s_service = service; }

 private:
  static inline CrackingAssetService* s_service = nullptr;
};
