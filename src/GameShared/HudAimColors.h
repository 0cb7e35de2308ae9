// The HUD's aim colours: for each colour the player may pick for the aim marker, the colour the HUD
// draws instead where its own code asks for the override (a weak artillery shot, for one). The pairs
// come from the scripts' global table "UiHudAimColors" ({ normal = name, override = name } each), read
// by the game-data load; names resolve against the named-colour table when first looked up. Main
// thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class ScriptTable;

struct HudAimColor {
  u32 name = 0;              // name-table id, 0 until read
  u32 value = 0xFFFFFFFFu;   // the named colour's value once resolved
  bool resolved = false;
  // Looks the name up in the named-colour table; an unknown name is logged and stays unresolved.
  void Resolve();
};

struct HudAimColorPair {
  HudAimColor normal;
  HudAimColor override;
};

// The load step: rebuilds both lists from "UiHudAimColors" of `globals` (empty without the table).
void HudAimColors(const ScriptTable& globals);
// The first pair whose normal colour is `colour`, or null (the caller then uses a colour of its own).
const HudAimColorPair* FindHudAimColors(u32 colour);
// The pairs and the normal names in table order, for the settings window.
const Vector<HudAimColorPair>& HudAimColorPairs();
const Vector<u32>& HudAimColorNames();
