// Bots' designs and looks from two script tables: `SpecialBots` (hand-made bots, each with its
// design file and maybe a fixed avatar, banner and stamp) and the look pools `BotAvatars` and
// `BotBanners` (tiers by design rating, ascending), from which every bot draws an avatar, a banner and
// a stamp that suit its design's strength.
//
// Draws use the shared random generator in the order avatar, banner, stamp; an empty pool draws
// nothing. Missing tables, values of the wrong kind and unreadable design files are passed over; the
// only message besides the design reader's is the tier-order error, which does not stop the walk.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Game/Players/PlayerProfile.h"

struct SpecialBot {
  Dict design;
  String designPath;
  String name;
  PlayerAppearance appearance;
};

// The special bots whose design reads and whose rating r satisfies minUR <= r < maxUR (a negative
// bound is no bound), each with a drawn look and the entry's own overrides. In the table's order.
Vector<SpecialBot> LoadSpecialBots(i32 minUR, i32 maxUR);
// Draws the avatar from `BotAvatars` and the banner and stamp from the first `BotBanners` tier whose
// "maxUR" is at least `ur`; what has no pool or tier stays as it was.
void AssignBotAppearance(i32 ur, PlayerAppearance& record);

namespace BotAppearance {
// The rules' bot hooks: a bot's avatar from its design's rating, and the special bot list of a rating
// window.
void Install();
}  // namespace BotAppearance
