// What world entities ask of the game data definitions about an `ItemRef`: its text for log lines
// and its wire form (a byte of presence bits, then the item and qualifier definition indices and the
// time value as present). The game data definitions install their implementation at start-up;
// using the operations before that is a broken invariant (trap). Main thread only.
#pragma once
#include "Core/Text/StaticString.h"

class BitStream;
namespace DamageItems {
struct ItemRef;
}

class ItemRefServices {
 public:
  virtual void ToString(const DamageItems::ItemRef& item, StaticString512_t& out) = 0;
  virtual void Write(const DamageItems::ItemRef& item, BitStream& stream) = 0;
  // A failed read shows in the stream's success flags.
  virtual void Read(DamageItems::ItemRef& item, BitStream& stream) = 0;

  static ItemRefServices& Get();
  // The installed implementation, or null (never traps).
  static ItemRefServices* Installed();
  static void Install(ItemRefServices* services);

 protected:
  ~ItemRefServices() = default;
};
