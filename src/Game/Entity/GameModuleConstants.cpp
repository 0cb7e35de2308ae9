/*
 * Turns decimal text into the module's numeric constants during static initialisation, completes a
 * small table of marker rows the same way, and answers lookups from both. Convert runs once to
 * fill g_values, which Get hands out by reference; g_markerInit writes the marker rows that
 * DefaultCustomHudMarker searches. Both are set up by this file's own static constructors, so a
 * static constructor in another file may run before them and must not rely on either. After
 * start-up the tables are only read.
 */
#include "Game/Entity/GameModuleConstants.h"

#include <initializer_list>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"

// The fraction digits are gathered as one whole number and divided once at the end: "0.35" gives
// fraction 35 and divisor 100. There is no sign or exponent, so empty text or a leading '-' yields
// 0.
f32 ParseDecimalFloat(StringView text) {
  f32 whole = 0.0f, fraction = 0.0f, divisor = 1.0f;
  u32 i = 0;
  for (; i < text.len && text.ptr[i] >= '0' && text.ptr[i] <= '9'; ++i)
    whole = whole * 10.0f + static_cast<f32>(text.ptr[i] - '0');
  if (i < text.len && text.ptr[i] == '.')
    for (++i; i < text.len && text.ptr[i] >= '0' && text.ptr[i] <= '9'; ++i) {
      fraction = fraction * 10.0f + static_cast<f32>(text.ptr[i] - '0');
      divisor *= 10.0f;
    }
  return whole + fraction / divisor;
}

i32 ParseDecimalInt(StringView text) {
  i32 whole = 0;
  // The bound keeps the multiplication inside i32: the largest value that still takes a digit is
  // 214748363, which becomes at most 2147483639. From 214748364 on, further digits are ignored.
  for (u32 i = 0; i < text.len && text.ptr[i] >= '0' && text.ptr[i] <= '9' && whole < 214748364; ++i)
    whole = whole * 10 + (text.ptr[i] - '0');
  return whole;
}

namespace GameModuleConstants {
namespace {
Values Convert() {
  auto f = [](const char* t) { return ParseDecimalFloat(StringView(t)); };
  auto n = [](const char* t) { return ParseDecimalInt(StringView(t)); };
  // The list is positional: eight floats, then three integers, in the field order of Values. Two
  // floats swapped here would still compile.
  return {f("0.2"), f("0.35"), f("0.6"), f("0.2"), f("0.3"), f("0.01"), f("0.85"), f("20"), n("1"), n("32"), n("1")};
}
const Values g_values = Convert();

struct HudMarker {
  const char* name;
  i32 markerType, targetType;
  i32 kinds, relationships;  // bit masks, −1 all
};

// A mask from a list of values; the value meaning "any" is left out, an empty list is all bits.
i32 MaskOf(std::initializer_list<i32> values, i32 any) {
  i32 mask = 0;
  bool listed = false;
  for (i32 v : values) {
    if (v == any) continue;
    mask |= 1 << v;
    listed = true;
  }
  // {1, 2} gives 2 | 4 = 6. The −1 has every bit set, so the bit tests in the lookup pass for each
  // value in range.
  return listed ? mask : -1;
}

// The constructor of g_markerInit fills the remaining rows. Each pair of marker type and target
// type occurs in one row, so at most one row can fit a request and the row order does not decide
// the result.
HudMarker g_markers[8] = {{"Movement", 2, 0, -1, -1}};
struct MarkerInit {
  MarkerInit() {
    g_markers[1] = {"MovementCar", 2, 1, MaskOf({0}, 2), MaskOf({}, 3)};
    g_markers[2] = {"Attention", 3, 0, MaskOf({}, 2), MaskOf({}, 3)};
    g_markers[3] = {"AttentionObj", 3, 1, MaskOf({}, 2), MaskOf({}, 3)};
    g_markers[4] = {"AttackCar", 0, 1, MaskOf({0, 1}, 2), MaskOf({1, 2}, 3)};
    g_markers[5] = {"AttackLocation", 0, 0, MaskOf({}, 2), MaskOf({}, 3)};
    g_markers[6] = {"DefenceCar", 1, 1, MaskOf({0, 1}, 2), MaskOf({0}, 3)};
    g_markers[7] = {"DefenceLocation", 1, 0, MaskOf({}, 2), MaskOf({}, 3)};
  }
} g_markerInit;
}  // namespace

const Values& Get() { return g_values; }

// Unit vectors with y at zero; 0.8660254 is √3/2. Since opposites are neighbours in the array,
// index ^ 1 gives the opposite direction, for example 2 and 3.
const Vec3 kHexagonDirections[6] = {Vec3(1, 0, 0),
                                    Vec3(-1, 0, 0),
                                    Vec3(0.5f, 0, 0.8660254f),
                                    Vec3(-0.5f, 0, -0.8660254f),
                                    Vec3(-0.5f, 0, 0.8660254f),
                                    Vec3(0.5f, 0, -0.8660254f)};
const Vec3 kUnitScale(1, 1, 1);
const Vec4 kFadeParameters[7] = {Vec4(1.0f, 0.0862745f, 0.0117647f, 7.071f),
                                 Vec4(1.0f, 0.0862745f, 0.0117647f, 7.071f),
                                 Vec4(1.0f, 0.0862745f, 0.0117647f, 7.071f),
                                 Vec4(1.0f, 0.0862745f, 0.0117647f, 7.071f),
                                 Vec4(0.1f, 0.1f, 0.1f, 2.1f),
                                 Vec4(0.1f, 0.1f, 0.1f, 2.1f),
                                 Vec4(0, 0, 0, 0)};
const char kCarDesignAutotestFolder[] = "gamedata/car_design/autotest/";
const char kSentenceDefTypeName[] = "SentenceDef";

u32 DefaultNameId() {
  static const u32 id = NameTable::Intern(StringView("default"));
  return id;
}
u32 OnNameId() {
  static const u32 id = NameTable::Intern(StringView("on"));
  return id;
}

const char* DefaultCustomHudMarker(i32 markerType, i32 targetType, i32 targetKind, i32 relationship) {
  for (const HudMarker& m : g_markers) {
    if (m.markerType != markerType || m.targetType != targetType) continue;
    // The range is tested before the shift, because shifting by a negative count is undefined. A
    // value out of range therefore fits no row, even one whose mask is −1.
    if (targetKind != 2 && (targetKind < 0 || targetKind > 1 || !(m.kinds & (1 << targetKind)))) continue;
    // "AttackCar" holds relationship mask 6: relationship 1 tests bit 2 and fits, while 0 tests
    // bit 1, fails, and ends in the error below.
    if (relationship != 3 && (relationship < 0 || relationship > 2 || !(m.relationships & (1 << relationship))))
      continue;
    return m.name;
  }
  CORE_LOG(LOG_ERROR, "CustomHudMarkers::GetDefaultDefInternal(): cannot find def for specified parameters");
  return nullptr;
}
}  // namespace GameModuleConstants
