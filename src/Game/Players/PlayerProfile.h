// The pieces of a player's profile in their Dict forms: the look as the back end keeps it (avatar,
// banner with its effect, stamp and the stamp's level) as an object of "avatar", "banner",
// "bannerEffect", "stamp" (strings) and "stampLevel" (integer), and the car design as its object.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"

class Dict;
struct CarDesign;

struct PlayerAppearance {
  SharedString avatar;
  SharedString banner;
  SharedString bannerEffect;
  SharedString stamp;
  i32 stampLevel = -1;  // -1: none
};

// Writes `a` as the object under `key` (created when missing; the key's other members stay).
void WriteAppearance(Dict& dict, const char* key, const PlayerAppearance& a);
// The object under `key` into `a`; with no object there `a` becomes the empty look, and a member that
// is missing or of another kind reads as empty (stampLevel -1).
void ReadAppearanceFromDict(const Dict& dict, const char* key, PlayerAppearance& a);
// The design in the object under `key`; with no object there the design becomes empty.
void ReadDesignFromDict(const Dict& dict, const char* key, CarDesign& design);
