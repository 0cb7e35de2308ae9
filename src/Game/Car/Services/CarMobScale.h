// What a mob's damage and health scaling asks of the gameplay rules and the game data: the rules' team
// set-up kind (2: players against mobs) and game mode, the name of the personal mob scale set they pick
// (empty: none) and whether that set replaces the battle's PvE scale, the battle's PvE scale, and the
// personal mob scale sets. Neutral answers: no PvE set-up, mode 0, no set, PvE scale (1, 1), the sets
// of the loaded game data. The game logic installs the rules' answers at start-up. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"

struct PersonalMobScaleEntry;

class CarMobScaleServices {
 public:
  virtual i32 TeamSetupKind() { return 0; }
  virtual u32 GameMode() { return 0; }
  virtual SharedString PersonalMobScaleName() { return SharedString(); }
  virtual bool PveScaleSuppressed() { return false; }
  // The current PvE battle's (damage, health) scale.
  virtual void PveScale(f32& damage, f32& health) {
    damage = 1.0f;
    health = 1.0f;
  }
  // The first personal mob scale set of the name, null for none.
  virtual const PersonalMobScaleEntry* FindPersonalMobScale(const SharedString& name);

  static CarMobScaleServices& Get();
  static void Set(CarMobScaleServices* services);

 protected:
  ~CarMobScaleServices() = default;
};
