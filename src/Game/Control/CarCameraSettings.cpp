/*
 * Loads and saves the settings of the car camera, the free observer and the aim assist as XML,
 * driven by tables that tie attribute names to member pointers. Build and Apply walk the same
 * tables, so a new row is both written and read. Load parses a file and hands its root to Apply;
 * Write lets Build fill a document and saves it. Table order is also the attribute order on disk,
 * which AttributeCursor uses to read without searching. What a missing key does, keep the held
 * value or store a default, is decided field by field.
 */
#include "Game/Control/CarCameraSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/Base/Log.h"
#include "Core/Xml/XmlDocument.h"

namespace {
// [SECTION] Numbers without the locale

// What strtod would read, without its locale: leading blanks and one '+' skipped, no leading digits
// giving 0. False for a text that reads as infinity or NaN (the caller keeps its value then).
bool ParseNumber(const char* text, f32& out) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  // std::from_chars does not accept a leading plus sign, so it has to be skipped by hand.
  if (*text == '+') ++text;
  const char* end = text;
  while (*end) ++end;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(text, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return false;
  // Text without a number gives 0, so "abc" and an empty text both count as 0, while "12abc" gives
  // 12 because the rest is ignored.
  if (r.ec != std::errc()) value = 0.0;
  const f32 narrowed = static_cast<f32>(value);
  // Checked after narrowing, because 1e300 fits a double but becomes infinite as a float. The
  // words "inf" and "nan", which from_chars does read, are caught here too.
  if (!std::isfinite(narrowed)) return false;
  out = narrowed;
  return true;
}

// Only the first character counts: "1", "true" and "Yes" are true; "0", "false", "on", an empty
// text and a text with a leading blank are false.
bool ParseFlag(const char* text) {
  const char c = text[0];
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// "%f": six decimals, without the locale.
void AppendFixed(XmlNode element, const char* name, f32 value) {
  char text[64];
  // to_chars writes no terminator, so one byte is held back for it. The longest finite float takes
  // 47 characters (sign, 39 digits, point and six decimals), so the buffer is large enough.
  const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, static_cast<double>(value),
                                               std::chars_format::fixed, 6);
  *r.ptr = 0;
  element.AppendAttribute(name, text);
}

void AppendFloat(XmlNode element, const char* name, f32 value) { element.AppendAttribute(name, value); }

// ParseFlag reads both this form and the "1" and "0" that Build writes for group B, so either
// spelling loads.
void AppendBool(XmlNode element, const char* name, bool value) {
  element.AppendAttribute(name, value ? "true" : "false");
}

// [SECTION] Field tables, in file order

enum class Kind : u8 { Float, Bool };

// Just one of the two member pointers is set, and kind says which. Code must test kind before it
// goes through a pointer, as the other one is null. The value in absent counts only when
// keepWhenAbsent is false.
struct Field {
  const char* name;
  Kind kind;
  f32 CarCameraSettings::* f;
  bool CarCameraSettings::* b;
  bool keepWhenAbsent;
  f32 absent;  // group B: what a missing key stores (bools: non-zero is true)
};

// Group A rows keep the held value when the key is missing, so their absent value is never used.
// The overloads choose the kind from the member's type, so a row cannot pair a float with the bool
// kind.
constexpr Field A(const char* name, f32 CarCameraSettings::* f) { return {name, Kind::Float, f, nullptr, true, 0}; }
constexpr Field A(const char* name, bool CarCameraSettings::* b) { return {name, Kind::Bool, nullptr, b, true, 0}; }
constexpr Field B(const char* name, f32 CarCameraSettings::* f, f32 absent) {
  return {name, Kind::Float, f, nullptr, false, absent};
}
// The default of a bool travels as a float so that both kinds fit one row type; ReadFields turns
// it back by comparing with 0.
constexpr Field B(const char* name, bool CarCameraSettings::* b, f32 absent) {
  return {name, Kind::Bool, nullptr, b, false, absent};
}
constexpr Field Keep(const char* name, f32 CarCameraSettings::* f) {  // group B, but kept when missing
  return {name, Kind::Float, f, nullptr, true, 0};
}

using S = CarCameraSettings;
// The strings are the keys in the files, so they must stay letter for letter as they are, whatever
// their spelling. After a change, existing files would no longer reach the field, which would
// silently keep the value it held before the load.
constexpr Field kGroupA[] = {
    A("fovInit", &S::fovInit),
    A("minBackOffset", &S::minBackOffset),
    A("maxBackOffset", &S::maxBackOffset),
    A("backOffset", &S::backOffset),
    A("topOffset", &S::topOffset),
    A("originOffsetZ", &S::originOffsetZ),
    A("mouseFiltration", &S::mouseFiltration),
    A("minVertSizeCorrCoef", &S::minVertSizeCorrCoef),
    A("maxVertSizeCorrCoef", &S::maxVertSizeCorrCoef),
    A("vertSizeCorrCoef", &S::vertSizeCorrCoef),
    A("alternativeOffsetSettings", &S::alternativeOffsetSettings),
    A("killCamShowDeathTime", &S::killCamShowDeathTime),
    A("killCamShowKillerTime", &S::killCamShowKillerTime),
    A("killCamKillerOffset", &S::killCamKillerOffset),
    A("cruiseMissilePhaseAnimTime", &S::cruiseMissilePhaseAnimTime),
    A("cruiseMissilePhaseAnimCoef", &S::cruiseMissilePhaseAnimCoef),
    A("cruiseMissileOffsetBack", &S::cruiseMissileOffsetBack),
    A("cruiseMissileOffsetBack2", &S::cruiseMissileOffsetBack2),
    A("cruiseMissileOffsetUp", &S::cruiseMissileOffsetUp),
    A("cruiseMissileOffsetUp2", &S::cruiseMissileOffsetUp2),
    A("cruiseMissileAimOffsetUp", &S::cruiseMissileAimOffsetUp),
    A("cruiseMissileKillCamTime", &S::cruiseMissileKillCamTime),
    A("cruiseMissileFov", &S::cruiseMissileFov),
    A("cruiseMissileFov2", &S::cruiseMissileFov2),
    A("cruiseMissileSteerCoef", &S::cruiseMissileSteerCoef),
    A("artilleryWeaponAcceleraion", &S::artilleryWeaponAcceleraion),
    A("walkerViewChangeTime", &S::walkerViewChangeTime),
    A("walkerTopOffset", &S::walkerTopOffset),
    A("walkerVerticalOffset", &S::walkerVerticalOffset),
    A("walkerUseCompensationZone", &S::walkerUseCompensationZone),
    A("walkerJumpHeight", &S::walkerJumpHeight),
    A("walkerCompensationZone", &S::walkerCompensationZone),
    A("walkerMinSpeed", &S::walkerMinSpeed),
    A("walkerMaxVehOffsetDelta", &S::walkerMaxVehOffsetDelta),
    A("walkerLerpCoef", &S::walkerLerpCoef),
    A("aimPredAabbMaxScale", &S::aimPredAabbMaxScale),
    A("aimPredMaxScaleDistance", &S::aimPredMaxScaleDistance),
    A("aimPredMinScaleDistance", &S::aimPredMinScaleDistance),
    A("aimPredTargetLockTimeout", &S::aimPredTargetLockTimeout),
    A("aimPredTargetLostTimeout", &S::aimPredTargetLostTimeout),
    A("followCarMoveDirGamepadTresholdTime", &S::followCarMoveDirGamepadTresholdTime),
    A("followCarMoveDirGamepadTresholdTimeRelativeCamera", &S::followCarMoveDirGamepadTresholdTimeRelativeCamera),
    A("followCarMoveDirYawForce", &S::followCarMoveDirYawForce),
    A("followCarMoveDirPitchForce", &S::followCarMoveDirPitchForce),
    A("followCarMoveDirStrength", &S::followCarMoveDirStrength),
    A("offsetSettingsUseBoundSphere", &S::offsetSettingsUseBoundSphere),
    A("offsetSettingsBoundSphereScale", &S::offsetSettingsBoundSphereScale),
    A("DynamicBackOffsetSettingsIsActive", &S::DynamicBackOffsetSettingsIsActive),
    A("DynamicBackOffsetVelFovRatio", &S::DynamicBackOffsetVelFovRatio),
    A("DynamicBackOffsetApproachSpeed", &S::DynamicBackOffsetApproachSpeed),
    A("DynamicBackOffsetRetreatSpeed", &S::DynamicBackOffsetRetreatSpeed),
    A("DynamicBackOffsetMaxDistance", &S::DynamicBackOffsetMaxDistance),
    A("DynamicBackOffsetMinSpeedKmh", &S::DynamicBackOffsetMinSpeedKmh),
    A("DynamicBackOffsetMaxSpeedKmh", &S::DynamicBackOffsetMaxSpeedKmh),
    A("DynamicBackOffsetVertAngleMinDeg", &S::DynamicBackOffsetVertAngleMinDeg),
    A("DynamicBackOffsetVertAngleMaxDeg", &S::DynamicBackOffsetVertAngleMaxDeg),
    A("DynamicBackOffsetHorAngleMaxDeg", &S::DynamicBackOffsetHorAngleMaxDeg),
    A("floatingAimStickDeadzone", &S::floatingAimStickDeadzone),
    A("floatingAimStickHalfDeadzone", &S::floatingAimStickHalfDeadzone),
};

// Stored in the same element, after group A. A missing key here resets the field: without
// HistoryTime it becomes 0.1, whatever it held before. The floats are written with six decimals,
// so a value such as 0.0000004 comes back as 0.
constexpr Field kGroupB[] = {
    B("SpeedShaking", &S::SpeedShaking, 0.0f),
    B("AccelEffectForward", &S::AccelEffectForward, 2.0f),
    B("AccelEffectSide", &S::AccelEffectSide, 2.0f),
    B("AccelEffectUp", &S::AccelEffectUp, 2.0f),
    B("AccelLinear", &S::AccelLinear, 0.0f),
    B("AccelZone", &S::AccelZone, 1.6f),
    B("HistoryTime", &S::HistoryTime, 0.1f),
    B("ShootHistoryTime", &S::ShootHistoryTime, 0.3f),
    B("AccelReactionForward", &S::AccelReactionForward, 0.04f),
    B("AccelReactionSide", &S::AccelReactionSide, 0.04f),
    B("AccelReactionUp", &S::AccelReactionUp, 0.04f),
    B("AccelThresholdForward", &S::AccelThresholdForward, 0.25f),
    B("AccelThresholdSide", &S::AccelThresholdSide, 0.25f),
    B("AccelThresholdUp", &S::AccelThresholdUp, 0.25f),
    B("VelFovLinear", &S::VelFovLinear, 0.0f),
    B("VelFovEffect", &S::VelFovEffect, 0.0f),
    B("VelFovZone", &S::VelFovZone, 0.0f),
    B("VelFovReaction", &S::VelFovReaction, 0.001f),
    B("VelFovThreshold", &S::VelFovThreshold, 0.0f),
    B("AccelEnableFovEffect", &S::AccelEnableFovEffect, 0.0f),
    B("AccelFovEffect", &S::AccelFovEffect, 0.0f),
    B("AccelFovZone", &S::AccelFovZone, 0.0f),
    B("AccelFovReaction", &S::AccelFovReaction, 0.001f),
    B("AccelFovThreshold", &S::AccelFovThreshold, 0.0f),
    B("hitShakeDuration", &S::hitShakeDuration, 0.1f),
    B("hitShakeMinImpulse", &S::hitShakeMinImpulse, 0.0f),
    B("hitShakeMaxImpulse", &S::hitShakeMaxImpulse, 10.0f),
    B("hitShakeImpulseCoef", &S::hitShakeImpulseCoef, 0.0f),
    B("explosionShakeDuration", &S::explosionShakeDuration, 0.1f),
    B("shakeA1", &S::shakeA1, 0.0f),
    B("shakeK1", &S::shakeK1, 0.0f),
    B("shakeD1", &S::shakeD1, 0.0f),
    B("shakeA2", &S::shakeA2, 0.0f),
    B("shakeK2", &S::shakeK2, 0.0f),
    B("shakeD2", &S::shakeD2, 0.0f),
    Keep("shakeRollAxisX", &S::shakeRollAxisX),
    Keep("shakeRollAxisY", &S::shakeRollAxisY),
    Keep("shakeRollAxisZ", &S::shakeRollAxisZ),
    B("shakeDbgImpulsePow", &S::shakeDbgImpulsePow, 0.0f),
    B("shakeDbgImpulseFreq", &S::shakeDbgImpulseFreq, 0.0f),
    B("shakeDbgImpulseDur", &S::shakeDbgImpulseDur, 0.1f),
};

// Has no column for a missing key: Apply takes that value from a freshly constructed
// FreeObserverSettings.
struct ObserverField {
  const char* name;
  f32 FreeObserverSettings::* f;
};
constexpr ObserverField kObserver[] = {
    {"LerpCoef", &FreeObserverSettings::LerpCoef},
    {"HorKeyboardSens", &FreeObserverSettings::HorKeyboardSens},
    {"VertKeyboardSens", &FreeObserverSettings::VertKeyboardSens},
    {"HorGamepadSens", &FreeObserverSettings::HorGamepadSens},
    {"VertGamepadSens", &FreeObserverSettings::VertGamepadSens},
    {"DirMouseSens", &FreeObserverSettings::DirMouseSens},
    {"DirGamepadSens", &FreeObserverSettings::DirGamepadSens},
    {"DirMaxDelta", &FreeObserverSettings::DirMaxDelta},
    {"FastStepCoef", &FreeObserverSettings::FastStepCoef},
    {"FastLerpCoef", &FreeObserverSettings::FastLerpCoef},
};

// Preset values are never kept when their key is missing, so a row needs a default but no keep
// flag.
struct PresetField {
  const char* name;
  f32 AimAssistPreset::* f;
  f32 absent;
};
constexpr PresetField kPresetFloats[] = {
    {"frictionCoef", &AimAssistPreset::frictionCoef, 0.5f},
    {"frictionCoefToWeapon", &AimAssistPreset::frictionCoefToWeapon, 0.0f},
    {"frictionRadius", &AimAssistPreset::frictionRadius, 0.0f},
    {"frictionRadiusToWeapon", &AimAssistPreset::frictionRadiusToWeapon, 0.0f},
    {"joySenseDeltaCoef", &AimAssistPreset::joySenseDeltaCoef, 1.0f},
    {"movingFrictionCoef", &AimAssistPreset::movingFrictionCoef, 0.0f},
    {"assistFalloffStart", &AimAssistPreset::assistFalloffStart, 0.0f},
    {"assistFalloffLength", &AimAssistPreset::assistFalloffLength, 0.0f},
};

// One float by the load rule: a present key converts (a non-finite text keeps the value held), a
// missing one keeps or stores `absent`.
void ReadFloatAt(XmlAttribute a, const char* name, f32& field, bool keepWhenAbsent, f32 absent);

// An empty element is turned into an empty attribute, so a missing element acts just like one
// whose keys are all missing.
void ReadFloat(XmlNode element, const char* name, f32& field, bool keepWhenAbsent, f32 absent) {
  ReadFloatAt(element ? element.Attribute(name) : XmlAttribute(), name, field, keepWhenAbsent, absent);
}

// Same rule as for floats, except that no text can be refused: whatever ParseFlag does not take
// for true becomes false.
void ReadBool(XmlNode element, const char* name, bool& field, bool keepWhenAbsent, bool absent) {
  const XmlAttribute a = element ? element.Attribute(name) : XmlAttribute();
  if (!a) {
    if (!keepWhenAbsent) field = absent;
    return;
  }
  field = ParseFlag(a.Value());
}

// The first attribute of each name of one element, found by hash: the `CarCamera` element carries
// about a hundred attributes, and a search by name for each of them made a load 3.4 times pugixml's
// own reading of the same document (bench/cameras_bench.cpp); with this index 1.6 times.
// An element with more attributes than the table holds is searched by name as before.
class AttributeIndex {
 public:
  // The power of two lets a mask replace the remainder. Filling at most half the table guarantees
  // an empty slot, and that is what ends the probing loops for a name that is not there.
  static constexpr u32 kSlots = 256;  // a power of two, at least twice the attributes indexed
  explicit AttributeIndex(XmlNode element) {
    if (!element) return;
    u32 n = 0;
    // Counts before anything is stored: 128 attributes are still indexed, 129 leave the table
    // empty and send each lookup to the search by name.
    for (XmlAttribute a = element.FirstAttribute(); a; a = a.Next())
      if (++n > kSlots / 2) return;  // too many: m_valid stays false
    m_valid = true;
    for (XmlAttribute a = element.FirstAttribute(); a; a = a.Next()) {
      // A slot taken by another name sends the probe to the next one, wrapping from 255 to 0. The
      // loop stops at an empty slot or at the same name.
      u32 slot = Hash(a.Name()) & (kSlots - 1);
      while (m_slots[slot] && std::strcmp(m_slots[slot].Name(), a.Name()) != 0) slot = (slot + 1) & (kSlots - 1);
      if (!m_slots[slot]) m_slots[slot] = a;  // the first of a name wins
    }
  }
  // Must probe in the same way as the constructor. Nothing is ever removed from the table, so the
  // first empty slot proves that the name is absent. Without a valid index the element is
  // searched, and no element gives an empty attribute.
  XmlAttribute Find(XmlNode element, const char* name) const {
    if (!m_valid) return element ? element.Attribute(name) : XmlAttribute();
    u32 slot = Hash(name) & (kSlots - 1);
    while (m_slots[slot]) {
      if (std::strcmp(m_slots[slot].Name(), name) == 0) return m_slots[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    return XmlAttribute();
  }

 private:
  // 32-bit FNV-1a, whose multiplication is meant to wrap in unsigned arithmetic. The cast to u8
  // keeps characters above 127 from being sign-extended, so the hash does not depend on whether
  // char is signed.
  static u32 Hash(const char* text) {
    u32 h = 0x811c9dc5u;
    for (; *text; ++text) h = (h ^ static_cast<u8>(*text)) * 16777619u;
    return h;
  }
  XmlAttribute m_slots[kSlots];
  bool m_valid = false;
};

// A key that is present but empty is not a missing key: it stores 0, while a missing frictionCoef,
// for example, stores 0.5. A refused text leaves the field alone whatever keepWhenAbsent says, and
// is logged with the value kept.
void ReadFloatAt(XmlAttribute a, const char* name, f32& field, bool keepWhenAbsent, f32 absent) {
  if (!a) {
    if (!keepWhenAbsent) field = absent;
    return;
  }
  f32 v = field;
  if (ParseNumber(a.Value(), v))
    field = v;
  else
    CORE_LOG(LOG_WARNING, "CarCamera: '%s' = '%s' is not a finite number; %g kept", name, a.Value(),
             static_cast<double>(field));
}

// Files this program writes hold the attributes in table order: while each field finds its name at
// the next attribute, that attribute is the first of its name (every earlier one carried an earlier
// field's name), so no search is needed. The first field out of order builds the index.
struct AttributeCursor {
  XmlNode element;
  XmlAttribute next;
  // Goes from true to false once and never back; from then on each name is looked up in the index.
  bool inOrder = true;
  AttributeIndex* index = nullptr;
  // Room for the index inside the cursor, without building its 256 slots unless they are needed
  // and without a heap allocation. As index points into this storage, a cursor must not be copied:
  // the copy would point into the first one and destroy its index a second time.
  alignas(AttributeIndex) unsigned char storage[sizeof(AttributeIndex)];
  explicit AttributeCursor(XmlNode e) : element(e), next(e ? e.FirstAttribute() : XmlAttribute()) {}
  // The index was made with placement new, so its destructor has to be called by hand, and only if
  // it was built.
  ~AttributeCursor() {
    if (index) index->~AttributeIndex();
  }
  // With an unknown attribute in third place, the first two names come straight from the cursor
  // and the third builds the index. A missing key does the same, because the next attribute then
  // has another name. That costs time but does not change the result.
  XmlAttribute Find(const char* name) {
    if (inOrder) {
      if (next && std::strcmp(next.Name(), name) == 0) {
        const XmlAttribute found = next;
        next = next.Next();
        return found;
      }
      inOrder = false;
      // Covers the whole element, including the attributes already handed out, so a name is found
      // wherever it stands. For an empty element the index stays invalid and finds nothing.
      index = new (storage) AttributeIndex(element);
    }
    return index->Find(element, name);
  }
};

// The cursor comes in by reference and keeps its place between calls. Apply reads group A and then
// group B, the order in which Build writes them, so a saved file is read in one pass.
void ReadFields(AttributeCursor& cursor, const Field* fields, u32 count, CarCameraSettings& s) {
  for (u32 i = 0; i < count; ++i) {
    const Field& f = fields[i];
    const XmlAttribute a = cursor.Find(f.name);
    if (f.kind == Kind::Float)
      ReadFloatAt(a, f.name, s.*f.f, f.keepWhenAbsent, f.absent);
    else if (a)
      s.*f.b = ParseFlag(a.Value());
    else if (!f.keepWhenAbsent)
      s.*f.b = f.absent != 0.0f;
  }
}

// Children are found by exact name, the first of that name.
XmlNode FirstElement(XmlNode parent, const char* name) { return parent ? parent.Child(name) : XmlNode(); }

// Takes the array by reference, so its length is known at compile time and a plain pointer is
// rejected instead of being miscounted.
template <typename T, u32 N>
constexpr u32 CountOf(const T (&)[N]) {
  return N;
}
}  // namespace

// [SECTION] Presets

const char* AimAssistPresetName(u32 preset) {
  // These are also element names in the file, so their spelling must not change. The mask keeps
  // the index inside the table for any number: 5 gives the name of 1.
  static constexpr const char* kNames[] = {"Disabled", "Standart", "Precision", "Strong"};
  return kNames[preset & 3];
}

// The helicopter presets lie at 4 + i in the settings. Thanks to the mask both i and 4 + i give
// the same name, so 2 and 6 are both "PrecisionForHelicopter".
const char* AimAssistHelicopterPresetName(u32 preset) {
  static constexpr const char* kNames[] = {"Disabled", "StandartForHelicopter", "PrecisionForHelicopter",
                                           "StrongForHelicopter"};
  return kNames[preset & 3];
}

void AimAssistPreset::WriteAttributes(XmlNode element) const {
  for (const PresetField& f : kPresetFloats) AppendFloat(element, f.name, this->*f.f);
  AppendBool(element, "intelligentTargetSwitch", intelligentTargetSwitch);
}

// Each field is set, also from an empty element: a preset missing from the file goes back to
// friction 0.5, joySenseDeltaCoef 1, zeros elsewhere and no target switch.
void AimAssistPreset::ReadAttributes(XmlNode element) {
  for (const PresetField& f : kPresetFloats) ReadFloat(element, f.name, this->*f.f, false, f.absent);
  ReadBool(element, "intelligentTargetSwitch", intelligentTargetSwitch, false, false);
}

// With the alternative settings it blends between the two limits: 2 and 6 at 0.25 give 3. The
// parameter is not clamped, so values outside 0 to 1 go past the limits. Without them the
// parameter has no effect.
f32 CarCameraSettings::BackDistanceFactor(f32 lerp) const {
  return alternativeOffsetSettings ? minBackOffset + lerp * (maxBackOffset - minBackOffset) : backOffset;
}

// Follows the same switch as BackDistanceFactor, so distance and height correction are either both
// blended or both fixed.
f32 CarCameraSettings::VertSizeCorrection(f32 lerp) const {
  return alternativeOffsetSettings ? minVertSizeCorrCoef + lerp * (maxVertSizeCorrCoef - minVertSizeCorrCoef)
                                   : vertSizeCorrCoef;
}

// [SECTION] The file

void CarCameraSettingsFile::Build(const CarCameraSettings& s, const FreeObserverSettings& observer,
                                  XmlNode document) {
  // Elements are appended, not replaced, so the document should come in empty. In one that already
  // had a CarCamera element, Apply would read the older element, as it takes the first of a name.
  XmlNode camera = document.AppendChild("CarCamera");
  for (const Field& f : kGroupA) {
    if (f.kind == Kind::Float)
      AppendFloat(camera, f.name, s.*f.f);
    else
      AppendBool(camera, f.name, s.*f.b);
  }
  for (const Field& f : kGroupB) {
    if (f.kind == Kind::Float)
      AppendFixed(camera, f.name, s.*f.f);
    else
      camera.AppendAttribute(f.name, (s.*f.b) ? "1" : "0");
  }
  XmlNode free = document.AppendChild("FreeObserverMode");
  for (const ObserverField& f : kObserver) AppendFloat(free, f.name, observer.*f.f);
  XmlNode presets = document.AppendChild("Presets");
  // Slots 0 and 4, both named "Disabled", are not written, and Apply does not touch them either.
  // The plain presets use slots 1 to 3 and the helicopter ones 5 to 7.
  for (u32 i = 1; i <= 3; ++i) s.presets[i].WriteAttributes(presets.AppendChild(AimAssistPresetName(i)));
  for (u32 i = 1; i <= 3; ++i) s.presets[4 + i].WriteAttributes(presets.AppendChild(AimAssistHelicopterPresetName(i)));
  // The pitch limits and the stick acceleration belong to the settings but are stored under
  // Presets. Apply looks for them there, so both sides must move together.
  XmlNode pitch = presets.AppendChild("PitchConstraints");
  AppendFloat(pitch, "minPitch", s.minPitch);
  AppendFloat(pitch, "maxPitch", s.maxPitch);
  XmlNode accel = presets.AppendChild("AdditionalAcceleration");
  AppendFloat(accel, "joyAccelerationDelay", s.joyAccelerationDelay);
  AppendFloat(accel, "joyMaxDelta", s.joyMaxDelta);
  AppendFloat(accel, "joyTimeToMaxVelocity", s.joyTimeToMaxVelocity);
  AppendFloat(accel, "joyDeltaPow", s.joyDeltaPow);
}

// Cannot fail: missing elements and keys fall back field by field. The same file can still give
// different results, because fields that keep their value depend on what the settings held before.
void CarCameraSettingsFile::Apply(XmlNode document, CarCameraSettings& s, FreeObserverSettings& observer) {
  const XmlNode camera = FirstElement(document, "CarCamera");
  AttributeCursor cursor(camera);
  ReadFields(cursor, kGroupA, CountOf(kGroupA), s);
  ReadFields(cursor, kGroupB, CountOf(kGroupB), s);
  // The histories hold 2 s at most; a longer time would only be cut later.
  for (f32* t : {&s.HistoryTime, &s.ShootHistoryTime})
    *t = *t < 0.0f ? 0.0f : (*t > CarCameraSettings::kMaxHistoryTime ? CarCameraSettings::kMaxHistoryTime : *t);
  const XmlNode free = FirstElement(document, "FreeObserverMode");
  // Supplies the values for missing observer keys. They come from a new object, not from the
  // observer passed in, so nothing remains from an earlier load.
  const FreeObserverSettings defaults;
  for (const ObserverField& f : kObserver) ReadFloat(free, f.name, observer.*f.f, false, defaults.*f.f);
  const XmlNode presets = FirstElement(document, "Presets");
  for (u32 i = 1; i <= 3; ++i) s.presets[i].ReadAttributes(FirstElement(presets, AimAssistPresetName(i)));
  for (u32 i = 1; i <= 3; ++i)
    s.presets[4 + i].ReadAttributes(FirstElement(presets, AimAssistHelicopterPresetName(i)));
  const XmlNode pitch = FirstElement(presets, "PitchConstraints");
  // Without the key or its element the limits become -50 and 30. They are taken as read, with no
  // check that the minimum lies below the maximum.
  ReadFloat(pitch, "minPitch", s.minPitch, false, -50.0f);
  ReadFloat(pitch, "maxPitch", s.maxPitch, false, 30.0f);
  const XmlNode accel = FirstElement(presets, "AdditionalAcceleration");
  ReadFloat(accel, "joyAccelerationDelay", s.joyAccelerationDelay, false, 0.0f);
  ReadFloat(accel, "joyMaxDelta", s.joyMaxDelta, false, 1.2f);
  ReadFloat(accel, "joyTimeToMaxVelocity", s.joyTimeToMaxVelocity, false, 1.0f);
  ReadFloat(accel, "joyDeltaPow", s.joyDeltaPow, false, 2.0f);
}

// Writes to the path it is given, not to settings.path, and changes neither settings object. A
// failed save is logged and reported as false.
bool CarCameraSettingsFile::Write(StringView path, const CarCameraSettings& settings,
                                  const FreeObserverSettings& observer) {
  XmlDocument doc;
  Build(settings, observer, doc.Root());
  // The log needs a terminated string, which a StringView does not promise, so the path is copied
  // into a FilePath first.
  const FilePath where(path);
  if (!doc.SaveFile(path, "  ")) {
    CORE_LOG(LOG_ERROR, "CarCamera: failed to write file '%s'", where.c_str());
    return false;
  }
  CORE_LOG(LOG_INFO, "CarCamera: settings saved to '%s'", where.c_str());
  return true;
}

bool CarCameraSettingsFile::Load(const FilePath& path, CarCameraSettings& settings, FreeObserverSettings& observer) {
  // The path names the file even when it does not read, so a later save writes there.
  settings.path = path;
  XmlDocument doc;
  // On failure nothing but the path has changed, so the settings in use before the call stay in
  // force.
  if (!doc.LoadFile(path.View(), kXmlParseDefault)) {
    CORE_LOG(LOG_ERROR, "CarCamera: Failed to read file '%s'", path.c_str());
    return false;
  }
  Apply(doc.Root(), settings, observer);
  return true;
}

// Keeps only what follows the last slash of either kind, then puts it into the settings folder
// with the .xml extension: "cars/near" and "near" lead to the same file. A name without a slash is
// used whole.
FilePath MakeCarCameraSettingsPath(StringView name) {
  u32 start = 0;
  for (u32 i = 0; i < name.len; ++i)
    if (name.ptr[i] == '/' || name.ptr[i] == '\\') start = i + 1;
  FilePath path = PathJoin(CarCameraSettings::kFolder, StringView(name.ptr + start, name.len - start));
  path.SetExtension(".xml");
  return path;
}
