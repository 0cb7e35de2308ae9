// Designs that exhibition, jam and brawl records carry, declared here with what those records need
// until their owners' folders give them their own forms:
// - CarDesign and BrawlParams travel whole: their Dict object is kept as it came and sent on as it is
//   (binary: the Dict's own bit form), so nothing a peer sent is lost on the way.
// - DecorationDesign has the bit form the exhibition fixes: three counted lists (placed parts, freely
//   rotated parts, decals); a part is carried whole as its Dict, a decal as its item, its packed
//   position (64 bits), its packed rotation (32 bits) and its scale.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SOMessageTable.h"

// A record kept as its Dict form: the object under its key (an empty one when the key holds no object).
template <class R>
struct SOWholeDictCodec {
  using WireCodec = SOCodec<Dict>;
  static constexpr SOFieldKind kKind = SOFieldKind::DICT;
  static void Write(const R& v, BitStream& s) { SOCodec<Dict>::Write(v.data, s); }
  static void Read(R& v, BitStream& s) { SOCodec<Dict>::Read(v.data, s); }
  static void ToDict(const R& v, Dict& d, const char* key) { SOCodec<Dict>::ToDict(v.data, d, key); }
  static void FromDict(R& v, const Dict& d, const char* key) { SOCodec<Dict>::FromDict(v.data, d, key); }
  static const SOFieldTable* Record() { return nullptr; }
};

class XmlNode;

struct CarDesign {
  Dict data;
  void Clear() { data = Dict(); }
  // Reads a design file's "CarDesign" element; false for a null element. Small until the design's
  // owner reads the full form: the element's attributes as texts and each child element, in order,
  // appended to the array under its name (nested up to kMaxXmlDepth levels; deeper is refused).
  static constexpr u32 kMaxXmlDepth = 32;
  static bool ReadFromXml(CarDesign& design, XmlNode element, const char* path);
};
template <>
struct SOCodec<CarDesign> : SOWholeDictCodec<CarDesign> {};

struct BrawlParams {
  Dict data;
};
template <>
struct SOCodec<BrawlParams> : SOWholeDictCodec<BrawlParams> {};

// An item reference in a record: its own bit form; in a Dict an object of "name", "qualifier", "time"
// and "absolute" (0/1), every key written.
template <>
struct SOCodec<ItemRef> {
  static constexpr SOFieldKind kKind = SOFieldKind::RECORD;
  static void Write(const ItemRef& v, BitStream& s) { v.Write(s); }
  static void Read(ItemRef& v, BitStream& s) { v.Read(s); }
  static void ToDict(const ItemRef& v, Dict& d, const char* key);
  static void FromDict(ItemRef& v, const Dict& d, const char* key);
  // The Dict keys, and the fewest bits: the flags byte alone.
  static const SOFieldTable* Record();
};

struct DecorationPart {
  Dict data;  // the part as its owner writes it
  static const SOFieldTable& Fields();
};

struct DecorationDecal {
  ItemRef item;
  i64 position = 0;  // three 16-bit unit components and a 16-bit length
  i32 rotation = 0;  // index of the largest component (2 bits) and three 10-bit components
  f32 scale = 0.0f;
  static const SOFieldTable& Fields();
};

struct DecorationDesign {
  Vector<DecorationPart> parts;
  Vector<DecorationPart> freeRotParts;
  Vector<DecorationDecal> decals;
  static const SOFieldTable& Fields();
};
