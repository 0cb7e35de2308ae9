// Constants and small default tables of the game module, fixed before main and read by the modules
// that own their meaning: double-press windows of the car controller, the snapshot manager's smoothing
// factors and log levels, the partial stealth level, the flying modules' ceiling margin, the hexagon
// neighbour directions, the auto-remove list's first fade parameters, the default custom HUD markers,
// and a few names and paths.
//
// The numeric constants are written as decimal text and converted once at start-up by the plain
// decimal reader below (digits, an optional point and fraction), as the tables that hold them are.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Math/Vector.h"

// Digits, then an optional point and fraction digits; any other character ends the number.
f32 ParseDecimalFloat(StringView text);
i32 ParseDecimalInt(StringView text);

namespace GameModuleConstants {
struct Values {
  f32 doublePressWindowFirstInputs;  // seconds: the car controller's first three inputs
  f32 doublePressWindowOtherInputs;
  f32 doublePressWindowMaskedInputs;  // inputs with mask bit 0x400 or 0x800
  f32 snapshotDeltaSmoothing;         // new = old + (sample − old) × this
  f32 snapshotJitterRise;
  f32 snapshotJitterFall;
  f32 partialStealthLevel;
  f32 flyingCeilingMargin;     // added to the map bounds' top height
  i32 snapshotLogLevel;        // warnings above 0, verbose lines above 1
  i32 snapshotUnackedWarning;  // snapshots in a row without acknowledgement before a warning
  i32 gameEventsLogLevel;
};
const Values& Get();

// Neighbours on a hexagonal grid in the horizontal plane, in opposite pairs (0/1, 2/3, 4/5).
extern const Vec3 kHexagonDirections[6];
extern const Vec3 kUnitScale;
// The auto-remove list's first fade parameters: the first vector in four slots, the second in two,
// one slot zero.
extern const Vec4 kFadeParameters[7];

extern const char kCarDesignAutotestFolder[];  // "gamedata/car_design/autotest/"
extern const char kSentenceDefTypeName[];      // "SentenceDef"
u32 DefaultNameId();                           // "default" in the name table
u32 OnNameId();                                // "on"

// The default custom HUD marker definition for a request; null (with an error) when none fits.
// targetKind: 0 a car, 1 another entity, 2 no entity (not checked); relationship 0–2, or 3 for any.
const char* DefaultCustomHudMarker(i32 markerType, i32 targetType, i32 targetKind, i32 relationship);
}  // namespace GameModuleConstants
