#include "Core/Text/Random.h"

LehmerRandom& LehmerRandom::Global() {
  // constinit: usable from static initialisers in any order.
  static constinit LehmerRandom g_random;
  return g_random;
}
