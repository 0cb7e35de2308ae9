/*
 * Loads preset lists from XML into in-memory tables of environment records and writes records back
 * as XML. Tables of key descriptors tie element names to fields, so reading and writing walk the
 * same lists and stay in step. A load opens the file, empties the table of that kind, then hands
 * each accepted entry to a callback that builds, fills and indexes a record. Entries that ask for
 * an id draw one from a separate random generator, which tests it against the table of its type.
 * The tables are process-wide, take no locks, and own their records until the next load or clear.
 */
#include "Engine/Renderer/EnvironmentPresets.h"

#include <sys/random.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Text/Random.h"
#include "Engine/Renderer/LightPresets.h"
#include "Engine/Renderer/XmlValues.h"

namespace {

enum class ValueKind : u8 { Color, Float, Bool, Vec3, Name, Path, Guid };

// One key of a record: its element name, kind and field (given the values it lives in).
struct KeyDesc {
  const char* key;
  ValueKind kind;
  void* (*field)(void* values);
};

// The lambda captures nothing, so it converts to the plain function pointer in KeyDesc. Its cast
// is unchecked: v must point to an Owner, and the kind must fit the member's type, as ReadKeys and
// WriteKeys cast the result by kind alone.
#define DURN_KEY(Owner, key, kind, member)                                                 \
  {                                                                                        \
    key, ValueKind::kind, [](void* v) -> void* { return &static_cast<Owner*>(v)->member; } \
  }

// The index here is also the switch bit in EnvironmentTogglePreset, so the order must match
// kSwitchKeys. FogDensity, for example, is entry 6, and its switch is bit 6, read from
// FogDensityOn. Both preset kinds use this table.
const KeyDesc kSwitchedKeys[] = {
    DURN_KEY(EnvironmentSwitchedValues, "SunColor", Color, sunColor),
    DURN_KEY(EnvironmentSwitchedValues, "SunIlluminance", Float, sunIlluminance),
    DURN_KEY(EnvironmentSwitchedValues, "DustCarSharpness", Float, dustCarSharpness),
    DURN_KEY(EnvironmentSwitchedValues, "DustCarHeight", Float, dustCarHeight),
    DURN_KEY(EnvironmentSwitchedValues, "FogColor", Color, fogColor),
    DURN_KEY(EnvironmentSwitchedValues, "FogLuminanceEv100", Float, fogLuminanceEv100),
    DURN_KEY(EnvironmentSwitchedValues, "FogDensity", Float, fogDensity),
    DURN_KEY(EnvironmentSwitchedValues, "FogNear", Float, fogNear),
    DURN_KEY(EnvironmentSwitchedValues, "FogExpMul", Float, fogExpMul),
    DURN_KEY(EnvironmentSwitchedValues, "FogHeight", Float, fogHeight),
    DURN_KEY(EnvironmentSwitchedValues, "FogSunNear", Float, fogSunNear),
    DURN_KEY(EnvironmentSwitchedValues, "FogSunPower", Float, fogSunPower),
    DURN_KEY(EnvironmentSwitchedValues, "TonemapToe", Float, tonemapToe),
    DURN_KEY(EnvironmentSwitchedValues, "WhiteTemperature", Float, whiteTemperature),
    DURN_KEY(EnvironmentSwitchedValues, "WhiteTint", Float, whiteTint),
};
// Guards the number of entries only; a reordering still compiles and would pair switches with the
// wrong values.
static_assert(sizeof kSwitchedKeys / sizeof kSwitchedKeys[0] == EnvironmentTogglePreset::kSwitchCount);

// The last entry matters beyond its own field: ReadKeys returns the result of the last key, so
// LightShaftExponent decides what EnvironmentPreset::Read returns.
const KeyDesc kOtherKeys[] = {
    DURN_KEY(EnvironmentValues, "DustColor", Color, dustColor),
    DURN_KEY(EnvironmentValues, "DustGloss", Float, dustGloss),
    DURN_KEY(EnvironmentValues, "DustMetalness", Float, dustMetalness),
    DURN_KEY(EnvironmentValues, "DustEnabled", Bool, dustEnabled),
    DURN_KEY(EnvironmentValues, "DustEnabledOnCar", Bool, dustEnabledOnCar),
    DURN_KEY(EnvironmentValues, "DustEnabledOnLand", Bool, dustEnabledOnLand),
    DURN_KEY(EnvironmentValues, "DustByNormals", Bool, dustByNormals),
    DURN_KEY(EnvironmentValues, "DustGlossDriven", Bool, dustGlossDriven),
    DURN_KEY(EnvironmentValues, "DustCarFromBelow", Bool, dustCarFromBelow),
    DURN_KEY(EnvironmentValues, "DustMaskEnabled", Bool, dustMaskEnabled),
    DURN_KEY(EnvironmentValues, "DustMin", Float, dustMin),
    DURN_KEY(EnvironmentValues, "DustMax", Float, dustMax),
    DURN_KEY(EnvironmentValues, "DustTransparency", Float, dustTransparency),
    DURN_KEY(EnvironmentValues, "DustSharpness", Float, dustSharpness),
    DURN_KEY(EnvironmentValues, "DustHeight", Float, dustHeight),
    DURN_KEY(EnvironmentValues, "DustLandSharpness", Float, dustLandSharpness),
    DURN_KEY(EnvironmentValues, "DustLandHeight", Float, dustLandHeight),
    DURN_KEY(EnvironmentValues, "DustLandscapeMaterial", Name, dustLandscapeMaterial),
    DURN_KEY(EnvironmentValues, "DustMaskScale", Float, dustMaskScale),
    DURN_KEY(EnvironmentValues, "DustMaskPath", Path, dustMaskPath),
    DURN_KEY(EnvironmentValues, "FogAerialGain", Float, fogAerialGain),
    DURN_KEY(EnvironmentValues, "SunDirVert", Float, sunDirVert),
    DURN_KEY(EnvironmentValues, "SunDirHor", Float, sunDirHor),
    DURN_KEY(EnvironmentValues, "SunShadowsEnabled", Bool, sunShadowsEnabled),
    DURN_KEY(EnvironmentValues, "EmissiveLumScale", Float, emissiveLumScale),
    DURN_KEY(EnvironmentValues, "ExposureCompensation", Float, exposureCompensation),
    DURN_KEY(EnvironmentValues, "MinEV100", Float, minEV100),
    DURN_KEY(EnvironmentValues, "MaxEV100", Float, maxEV100),
    DURN_KEY(EnvironmentValues, "WindYaw", Float, windYaw),
    DURN_KEY(EnvironmentValues, "WindForce", Float, windForce),
    DURN_KEY(EnvironmentValues, "ColorRemapPath", Path, colorRemapPath),
    DURN_KEY(EnvironmentValues, "AreaEffect", Path, areaEffect),
    DURN_KEY(EnvironmentValues, "AreaScreenEffect", Path, areaScreenEffect),
    DURN_KEY(EnvironmentValues, "SkyDomeModelPath", Path, skyDomeModelPath),
    DURN_KEY(EnvironmentValues, "AtmosphereId", Guid, atmosphereId),
    DURN_KEY(EnvironmentValues, "UseAtmosphereSunColor", Bool, useAtmosphereSunColor),
    DURN_KEY(EnvironmentValues, "UseAtmosphereSunIllum", Bool, useAtmosphereSunIllum),
    DURN_KEY(EnvironmentValues, "AtmosphereSunIllum", Vec3, atmosphereSunIllum),
    DURN_KEY(EnvironmentValues, "EnableLightShaft", Bool, enableLightShaft),
    DURN_KEY(EnvironmentValues, "LightShaftUseSunColor", Bool, lightShaftUseSunColor),
    DURN_KEY(EnvironmentValues, "LightShaftTint", Color, lightShaftTint),
    DURN_KEY(EnvironmentValues, "LightShaftSunLuminanceScale", Float, lightShaftSunLuminanceScale),
    DURN_KEY(EnvironmentValues, "LightShaftExponent", Float, lightShaftExponent),
};

const KeyDesc kDurationKeys[] = {
    DURN_KEY(EnvironmentTogglePreset, "OnDuration", Float, onDuration),
    DURN_KEY(EnvironmentTogglePreset, "OffDuration", Float, offDuration),
};
#undef DURN_KEY

const char* const kSwitchKeys[EnvironmentTogglePreset::kSwitchCount] = {
    "SunColorOn",          "SunIlluminanceOn", "DustCarSharpnessOn", "DustCarHeightOn",    "FogColorOn",
    "FogLuminanceEv100On", "FogDensityOn",     "FogNearOn",          "FogExpMulOn",        "FogHeightOn",
    "FogSunNearOn",        "FogSunPowerOn",    "TonemapToeOn",       "WhiteTemperatureOn", "WhiteTintOn"};

// N is deduced from the array, so a table can grow without a count to update. The result tells
// whether the last key was read, not whether all were.
template <size_t N>
bool ReadKeys(XmlNode element, const KeyDesc (&keys)[N], void* values) {
  bool last = false;
  for (const KeyDesc& k : keys) {
    void* f = k.field(values);
    switch (k.kind) {
      case ValueKind::Color: last = ReadColorValue(element, k.key, *static_cast<u32*>(f)); break;
      case ValueKind::Float: last = ReadFloatValue(element, k.key, *static_cast<f32*>(f)); break;
      case ValueKind::Bool: last = ReadBoolValue(element, k.key, *static_cast<bool*>(f)); break;
      case ValueKind::Vec3: last = ReadVec3Value(element, k.key, *static_cast<Vec3*>(f)); break;
      case ValueKind::Name: last = ReadNameValue(element, k.key, *static_cast<u32*>(f)); break;
      case ValueKind::Path: last = ReadPathValue(element, k.key, *static_cast<FilePath*>(f)); break;
      case ValueKind::Guid: last = ReadGuidValue(element, k.key, *static_cast<Guid*>(f)); break;
    }
  }
  return last;
}

template <size_t N>
void WriteKeys(XmlNode element, const KeyDesc (&keys)[N], const void* values) {
  for (const KeyDesc& k : keys) {
    const void* f = k.field(const_cast<void*>(values));
    switch (k.kind) {
      case ValueKind::Color: WriteColorValue(element, k.key, *static_cast<const u32*>(f)); break;
      case ValueKind::Float: WriteFloatValue(element, k.key, *static_cast<const f32*>(f)); break;
      case ValueKind::Bool: WriteBoolValue(element, k.key, *static_cast<const bool*>(f)); break;
      case ValueKind::Vec3: WriteVec3Value(element, k.key, *static_cast<const Vec3*>(f)); break;
      case ValueKind::Name: WriteNameValue(element, k.key, *static_cast<const u32*>(f)); break;
      case ValueKind::Path: WriteTextValue(element, k.key, static_cast<const FilePath*>(f)->c_str()); break;
      case ValueKind::Guid: WriteGuidValue(element, k.key, *static_cast<const Guid*>(f)); break;
    }
  }
}

// Compares bytes, so case counts. The length test comes first because s.len - n would wrap around
// for a string shorter than the tail.
bool EndsWith(StringView s, const char* tail) {
  const u32 n = static_cast<u32>(std::strlen(tail));
  return s.len >= n && std::memcmp(s.ptr + s.len - n, tail, n) == 0;
}

// Owns the records of one preset kind. The index maps an id to a position in records, so the two
// must change together.
template <class Record>
struct TableStorage {
  Vector<Record*> records;
  HashIndex index;
  FilePath lastFile;

  void Destroy() {
    for (Record* r : records) delete r;
    records.Clear();
    index.Clear();
  }
  ~TableStorage() { Destroy(); }
};

template <class Record>
TableStorage<Record>& Storage() {
  static TableStorage<Record> s;
  return s;
}

// The preset ids' own generator: the game's Lehmer step on a state of its own.
LehmerRandom s_ids;
// Also set by PresetIds::Seed, so an explicit seed given before the first draw is not replaced by
// a random one.
bool s_idsSeeded = false;

LehmerRandom& Ids() {
  if (!s_idsSeeded) {
    u32 seed = 0;
    // getrandom returns the number of bytes written or -1. Anything but the full four falls back
    // to a fixed seed, which makes the id sequence repeatable.
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) seed = 12345;
    PresetIds::Seed(seed);
  }
  return s_ids;
}

// Each preset type has its own id space, so one id may exist in several tables. An unknown type
// reports every id as free.
bool IdTaken(u32 type, u32 id) {
  if (type == kEnvironmentPresetType) return EnvironmentPresets::Find(id) >= 0;
  if (type == kEnvironmentTogglePresetType) return EnvironmentTogglePresets::Find(id) >= 0;
  if (type == LightPresets::kPresetType) return LightPresets::Find(static_cast<i32>(id)) >= 0;
  return false;
}
}  // namespace

// ---- records ----

void PresetRecord::SetName(StringView name) {
  // The buffer holds one byte more than kPresetNameMax, so the terminator fits: a name of 100
  // characters keeps 79 and ends at index 79. An empty name skips the copy, as its pointer may be
  // null.
  const u32 n = name.len < kPresetNameMax ? name.len : kPresetNameMax;
  if (n) std::memcpy(m_name, name.ptr, n);
  m_name[n] = '\0';
}

void EnvironmentPreset::Write(XmlNode element) const {
  WriteKeys(element, kSwitchedKeys, &values.switched);
  WriteKeys(element, kOtherKeys, &values);
}

bool EnvironmentPreset::Read(XmlNode element) {
  ReadKeys(element, kSwitchedKeys, &values.switched);
  return ReadKeys(element, kOtherKeys, &values);
}

void EnvironmentTogglePreset::Write(XmlNode element) const {
  WriteKeys(element, kSwitchedKeys, &values);
  WriteKeys(element, kDurationKeys, this);
  for (u32 bit = 0; bit < kSwitchCount; ++bit) WriteBoolValue(element, kSwitchKeys[bit], IsOn(bit));
}

bool EnvironmentTogglePreset::Read(XmlNode element) {
  ReadKeys(element, kSwitchedKeys, &values);
  ReadKeys(element, kDurationKeys, this);
  bool last = false;
  for (u32 bit = 0; bit < kSwitchCount; ++bit) {
    bool on = false;
    last = ReadBoolValue(element, kSwitchKeys[bit], on);
    // A missing switch is off, whatever the record held before.
    const u16 mask = static_cast<u16>(1u << bit);
    // Sets or clears just this bit. For bit 6 the mask is 0x40: switches of 0x41 become 0x01 when
    // the element is missing or false, and stay 0x41 when it is true.
    switches = static_cast<u16>(last && on ? (switches | mask) : (switches & ~mask));
  }
  return last;
}

// ---- tables ----

template <class Record>
i32 PresetTable<Record>::Find(u32 id) {
  // All ones is the request for a generated id, which ForEach replaces before anything is stored,
  // so no record from a list carries it.
  if (id == 0xFFFFFFFFu) return -1;
  const TableStorage<Record>& s = Storage<Record>();
  for (u32 i = s.index.First(id); i != HashIndex::kNone; i = s.index.Next(i))
    if (s.records[i]->Id() == id) return static_cast<i32>(i);
  return -1;
}

// The pointer stays valid until the table is loaded again or cleared, since both delete the
// records.
template <class Record>
const Record* PresetTable<Record>::Get(u32 id) {
  const i32 at = Find(id);
  return at < 0 ? nullptr : Storage<Record>().records[static_cast<u32>(at)];
}

template <class Record>
u32 PresetTable<Record>::Count() {
  return Storage<Record>().records.Size();
}

template <class Record>
const Record& PresetTable<Record>::At(u32 position) {
  CORE_CHECK(position < Count());
  return *Storage<Record>().records[position];
}

template <class Record>
const FilePath& PresetTable<Record>::LastFile() {
  return Storage<Record>().lastFile;
}

template <class Record>
void PresetTable<Record>::Clear() {
  Storage<Record>().Destroy();
  Storage<Record>().lastFile.Clear();
}

template <class Record>
bool PresetTable<Record>::LoadList(FilePath& path) {
  XmlDocument document;
  if (!PresetListFile::Open(path, document)) return false;
  LoadDocument(document, path.View());
  // Open may have changed the extension, so this names the file that was really parsed.
  Storage<Record>().lastFile = path;
  return true;
}

template <class Record>
void PresetTable<Record>::LoadDocument(const XmlDocument& document, StringView source) {
  // The old records must go first, because the duplicate test below looks in this same table and
  // would reject ids that are loaded again. A document without a fitting list therefore leaves the
  // table empty.
  Storage<Record>().Destroy();
  PresetListFile::ForEach(
      document, source, Record::kType, [](u32 id) { return Find(id) >= 0; },
      [](u32 id, const XmlNode& preset, StringView name, StringView, void*) {
        TableStorage<Record>& s = Storage<Record>();
        // The type is widened before the shift, as shifting a 32-bit value by 32 is undefined.
        // Type 200 with id 120000 puts 200 in the high half and 120000 in the low one.
        Record* r = new Record((static_cast<u64>(Record::kType) << 32) | id);
        if (name.len) r->SetName(name);
        r->Read(preset);
        // Size is the position the record is about to get, so the index entry must be added before
        // the push. Indexing at once also lets the duplicate test see earlier entries of the same
        // list, so the first of two equal ids wins.
        s.index.Add(id, s.records.Size());
        s.records.PushBack(r);
      },
      nullptr);
}

bool PresetListFile::Open(FilePath& path, XmlDocument& document) {
  const StringView p = path.View();
  const bool xml = p.len > 3 && EndsWith(p, ".xml");
  const bool mxml = p.len >= 5 && EndsWith(p, ".mxml");
  if (!xml && !mxml) return false;
  // For an .mxml path this checks the .mxml file itself, so the fallback below is reached only
  // when that file exists but does not parse.
  if (!FileSystem::Exists(p)) return false;
  if (document.LoadFile(p)) return true;
  if (!mxml) return false;
  path.SetExtension(StringView("xml"));
  return document.LoadFile(path.View());
}

void PresetListFile::ForEach(const XmlDocument& document, StringView source, u32 type, bool (*taken)(u32 id),
                             void (*take)(u32 id, const XmlNode& preset, StringView name, StringView file, void* user),
                             void* user) {
  const FilePath file(source);
  XmlNode list;
  for (XmlNode n = document.Root().FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) {
    // The lists carry no version: a list with one is for another reader.
    if (std::strcmp(n.Name(), "List") == 0 && n.GetAttribute("version")[0] == '\0') {
      list = n;
      break;
    }
  }
  if (list.IsNull()) return;
  for (XmlNode child = list.FirstChildElement(); !child.IsNull(); child = child.NextSiblingElement()) {
    if (std::strcmp(child.Name(), "Preset") != 0) {
      CORE_LOG(LOG_ERROR, "Loading '%s': skipped the element '%s' (not a Preset)", file.c_str(), child.Name());
      continue;
    }
    if (!child.HasAttribute("id")) continue;
    // The reader's unsigned conversion: a negative id reads as 0, one beyond 32 bits as all ones.
    u32 id = child.GetUIntAttribute("id", 0);
    // This test must precede the range check, since the marker lies above kPresetIdMax. Generated
    // ids fall in 100000 to 999999 and so need no range check.
    if (id == kPresetIdGenerate) {
      const i64 generated = PresetIds::Generate(type);
      if (generated < 0) {
        CORE_LOG(LOG_ERROR, "Loading '%s': Skip duplicate with id '%d'.", file.c_str(), -1);
        continue;
      }
      id = static_cast<u32>(generated);
    } else if (id < kPresetIdMin || id > kPresetIdMax) {
      CORE_LOG(LOG_ERROR, "Loading '%s': skipped the preset with the invalid id %u", file.c_str(), id);
      continue;
    }
    if (taken(id)) {
      CORE_LOG(LOG_ERROR, "Loading '%s': Skip duplicate with id '%d'.", file.c_str(), static_cast<int>(id));
      continue;
    }
    // Lives for one round of the loop only; take gets a view of it and must copy what it keeps, as
    // SetName does.
    FilePath name;
    if (child.HasAttribute("name")) {
      name = FilePath(StringView(child.GetAttribute("name")));
      name.ToForwardSlashes();
    }
    take(id, child, name.View(), file.View(), user);
  }
}

// The member templates are defined in this source file, so other units link against these two
// instantiations; another record type needs its own line here.
template class PresetTable<EnvironmentPreset>;
template class PresetTable<EnvironmentTogglePreset>;

// ---- generated ids ----

void PresetIds::Seed(u32 seed) {
  s_ids.Seed(seed);
  s_idsSeeded = true;
}

i64 PresetIds::Generate(u32 type) {
  LehmerRandom& ids = Ids();
  for (u32 attempt = 0; attempt < 30; ++attempt) {
    // Next returns at least 1, so the subtraction cannot wrap. The first step yields a value from
    // 65536 to 0xFFFEFFFF and the second folds it into six digits: a draw of 1 gives 65536 and
    // then 165536, and a draw of 900001 gives 965536 and again 165536.
    const u32 r = (ids.Next() - 1u) % 0xFFFE0000u + 65536u;
    const u32 id = r % 900000u + 100000u;
    if (!IdTaken(type, id)) return id;
  }
  return -1;
}
