// What a decal spline lays along its spline, as its level node carries it: the pattern's variants
// (decal definition and orientation), the pattern's name and the spacing settings; and the sort key
// and packed alpha its decal items get.
//
//   <Entity pattern="tracks" spacing="0.5 2" spacingPeriod="3" spacingForPattern="true"
//           variant_0="120;+Z" variant_1="121;-Z" .../>
//
// Written only where a value differs from its default ("spacing" 0 0, "spacingPeriod" 1,
// "spacingForPattern" false, "pattern" empty); variants are numbered from 0 without gaps, and reading
// stops at the first number without an attribute. A "spacing" without two numbers reads as 0 0, an
// orientation other than "+Z" and "-Z" as "+Z"; a variant whose definition id is not a number is
// skipped with an ERROR naming the entity. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

class XmlNode;

struct DecalPatternVariant {
  enum Orientation : u8 { kPlusZ = 0, kMinusZ = 1 };
  u32 decalDef = 0;
  u8 orientation = kPlusZ;
  bool operator==(const DecalPatternVariant&) const = default;
};

struct DecalSplinePatternSettings {
  Vector<DecalPatternVariant> variants;
  SharedString pattern;
  f32 spacing[2] = {0.0f, 0.0f};
  u32 spacingPeriod = 1;
  bool spacingForPattern = false;

  // Replaces the settings with the node's; `where` names the entity in messages.
  void Read(const XmlNode& node, const char* where);
  void Write(XmlNode& node) const;
};

// clamp(layer x 1337 + sublayer + 21392, 0, 65535), computed without overflow.
u16 DecalSortKey(i32 layer, i32 sublayer);
// A decal definition's alpha scaled by the entity's opacity, packed to 8 bits: clamp(a x o, 0, 1) x 255.
u8 PackDecalAlpha(f32 definitionAlpha, f32 opacity);
// "spacingPeriod" text: decimal, "0x" hexadecimal or leading-0 octal; empty gives 0. False (nothing
// written) for text that is not such a number or does not fit 32 bits.
bool ParseSpacingPeriod(const char* text, u32& out);

class DecalSpline;

// The program-wide decal-spline placement queue (absent until the spline module installs one): it
// keeps an entry per decal spline whose placements are to be computed, marks a queued entry for
// restart when asked again, and drops an entity's entry (freeing its job when idle, later otherwise).
class DecalSplineQueue {
 public:
  virtual ~DecalSplineQueue() = default;
  virtual void Queue(DecalSpline& client) = 0;
  virtual void Remove(DecalSpline& client) = 0;
  // The client's placement finished now (its job completed or computed here, the result applied)
  // and its entry emptied; false when it has no entry.
  virtual bool Finish(DecalSpline& /*client*/) { return false; }
  // Main thread, once a frame.
  virtual void Update() {}
  static DecalSplineQueue* Get();
  static void Install(DecalSplineQueue* queue);
};
