// Which status effect of the local player's car is laid over the view (stealth alert, heat, acid,
// electro, frost), and the strengths of the colour-remap texture of sudden-death areas. Effects that
// become active queue up in order and the latest is shown; when it ends, the one before it shows again
// without starting anew.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

enum CarScreenEffectRow : u32 {
  kScreenStealthAlert,
  kScreenHeat,
  kScreenAcid,
  kScreenElectro,
  kScreenFrost,
  kCarScreenEffectRows
};

// The effect of each row ("particles/gameplay/..._screen_effect").
const char* CarScreenEffectName(u32 row);

// The car's state as the car and module code keep it.
struct CarScreenState {
  bool stealthAlert = false;
  bool alertSourceAlive = false;
  bool alertSourceRadarActive = false;
  u32 statusWord = 0;  // bit 0 acid, 1 electro, 2 heat, 3 blocks the type-11 aura
  f32 calcination = 0.0f;
  bool auraType11 = false;
  bool auraType18 = false;
  bool auraType38Or27 = false;
  f32 frost = 0.0f;
};

// A row's test: true when it shows; `strength` gets -1 (the effect's own look) or the frost level.
bool CarScreenRowActive(u32 row, const CarScreenState& car, f32& strength);

class CarScreenEffects {
 public:
  // One frame: rows forced by the debug mask show at strength 1.0 even without a car. Returns the row
  // to show (-1 for none) and the strength left by the frame's last passing test or force.
  i32 Update(const CarScreenState* car, u32 forceMask, f32& strength);
  const Vector<u32>& Active() const { return m_active; }

 private:
  Vector<u32> m_active;
};

// The screen effect's parameter: a strength that is not negative, at most 1; a negative one leaves the
// current value.
f32 ScreenEffectParameter(f32 strength, f32 current);

// The remap strength at signed distance r beyond an area's edge with remap distance d: (1 - r / d) / 2
// within 0..1, 1 when d <= 0.
f32 SuddenDeathRemapStrength(f32 r, f32 d);
