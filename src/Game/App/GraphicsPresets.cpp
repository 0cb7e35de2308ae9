/*
 * Moves graphics settings between a table of preset values, settings records and console
 * variables. ForEachField ties each variable name to a field, and BindVariables turns those ties
 * into the bindings that every later copy walks. Loading a preset fills its record from one table
 * column and pushes it to the variables; capturing goes the other way, into one shared current
 * record, which the settings dump compares with its last snapshot. The variables must be
 * registered before RegisterGraphicsPresets runs, and that before a preset is loaded. The texture
 * quality switch at the end works on its own, from the next level's request.
 */
#include "Game/App/GraphicsPresets.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <type_traits>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Logging/Logger.h"
#include "Core/Text/Parse.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "GameShared/ClientPlatform.h"
#include "GameShared/DataStorage.h"
#include "GameShared/TextureQualityLoweringSettings.h"

namespace {

// ---- [SECTION] fields in binding order

template <class F>
void ForEachField(GraphicsSettings& s, F f) {
  // Each call passes a typed pointer, so a visitor taking auto* can compare by type while the
  // bindings keep only void* and the kind. The order here becomes the order of the bindings, and
  // the dump matches its change flags to them by position.
  f("r_vsync", &s.vsync, GRAPHICS_FIELD_INT);
  f("MainView.RenderScale", &s.renderScale, GRAPHICS_FIELD_FLOAT);
  f("r_textureQuality", &s.textureQuality, GRAPHICS_FIELD_INT);
  f("r_anisoLevel", &s.anisotropy, GRAPHICS_FIELD_INT);
  f("car_skidmarks", &s.skidMarks, GRAPHICS_FIELD_INT);
  f("cl_debrisQuality", &s.debrisQuality, GRAPHICS_FIELD_INT);
  f("cl_shellsQuality", &s.shellsQuality, GRAPHICS_FIELD_INT);
  f("Client.LightsQuality", &s.lightsQuality, GRAPHICS_FIELD_INT);
  f("car_decalsOnlyLocalPlayer", &s.decalsOnlyLocalPlayer, GRAPHICS_FIELD_BOOL);
  f("Game.ImpactDecals", &s.impactDecals, GRAPHICS_FIELD_BOOL);
  f("MainView.MaxDistanceFactor", &s.maxDistanceFactor, GRAPHICS_FIELD_INT);
  f("g_grassDensity", &s.grassDensity, GRAPHICS_FIELD_FLOAT);
  f("MainView.GrassMaxDistance", &s.grassMaxDistance, GRAPHICS_FIELD_FLOAT);
  f("Client.PostEffectAntiAliasing", &s.postEffectAntiAliasing, GRAPHICS_FIELD_TEXT);
  f("MainView.EnableShadows", &s.shadows, GRAPHICS_FIELD_BOOL);
  f("MainView.EnableShadowsFiltering", &s.shadowFiltering, GRAPHICS_FIELD_BOOL);
  f("MainView.ShadowMapResolution", &s.shadowMapResolution, GRAPHICS_FIELD_INT);
  f("MainView.LightsShadowsQuality", &s.lightsShadowsQuality, GRAPHICS_FIELD_INT);
  f("MainView.SSAO.Method", &s.ssaoMethod, GRAPHICS_FIELD_INT);
  f("MainView.SSAO", &s.ssao, GRAPHICS_FIELD_INT);
  f("Particles.RateFactorPreset", &s.particleRatePreset, GRAPHICS_FIELD_INT);
  f("Client.UltraLowQuality", &s.ultraLowQuality, GRAPHICS_FIELD_BOOL);
  f("MainView.LightShaft", &s.lightShaft, GRAPHICS_FIELD_INT);
  f("MainView.FSR", &s.fsr, GRAPHICS_FIELD_INT);
  f("MainView.FSR.Sharpness", &s.fsrSharpness, GRAPHICS_FIELD_FLOAT);
  f("MainView.FSR3", &s.fsr3, GRAPHICS_FIELD_INT);
  f("MainView.FSR3.Sharpness", &s.fsr3Sharpness, GRAPHICS_FIELD_FLOAT);
  f("MainView.TAA", &s.taa, GRAPHICS_FIELD_BOOL);
  f("MainView.CAS.Sharpness", &s.casSharpness, GRAPHICS_FIELD_FLOAT);
  f("MainView.GI", &s.gi, GRAPHICS_FIELD_INT);
  f("MainView.VolumetricFog", &s.volumetricFog, GRAPHICS_FIELD_INT);
  f("MainView.SSLR", &s.sslr, GRAPHICS_FIELD_INT);
  f("MainView.SSLR.Mode", &s.sslrMode, GRAPHICS_FIELD_INT);
  f("MainView.ContactShadows", &s.contactShadows, GRAPHICS_FIELD_INT);
  f("MainView.MotionBlur", &s.motionBlur, GRAPHICS_FIELD_INT);
  f("MainView.MotionBlur.Intensity", &s.motionBlurIntensity, GRAPHICS_FIELD_FLOAT);
  f("MainView.PostProcessing.LensFlare", &s.lensFlare, GRAPHICS_FIELD_BOOL);
  f("MainView.PostProcessing.Vignetting", &s.vignetting, GRAPHICS_FIELD_BOOL);
  f("MainView.DLSS.Mode", &s.dlssMode, GRAPHICS_FIELD_INT);
  f("MainView.DLSS.RegularSharpness", &s.dlssRegularSharpness, GRAPHICS_FIELD_FLOAT);
}

// ---- [SECTION] the value table

// Columns: DesktopLow, DesktopFair, DesktopGood, DesktopHigh, UltraLowQuality, PS4, PS5, XboxOne,
// XboxScarlettLockhart, XboxScarlettAnaconda, SteamDeck. `keep` marks the columns (bit = column) whose
// field the preset leaves at the registered default.
struct PresetRow {
  const char* variable;
  // Integers and flags share the float columns. The largest entry, 2048, is exact in a float, so
  // StoreNumber gets the same integer back.
  f32 values[kGraphicsPresetCount];
  u16 keep;
};
// Eleven low bits, one for each preset column.
constexpr u16 kAllColumns = 0x7FF;

// Fill finds fields by name, so rows need not follow the order of ForEachField. The numbers in a
// column marked in keep are placeholders that are not read.
const PresetRow kPresetRows[] = {
    {"r_vsync", {0, 0, 3, 3, 0, 2, 1, 2, 1, 1, 3}, 0},
    {"MainView.RenderScale", {0.75f, 1, 1, 1, 0.75f, 1, 1, 1, 0.82f, 1, 1}, 0},
    {"r_textureQuality", {0, 1, 2, 2, 0, 2, 2, 2, 2, 2, 1}, 0},
    {"r_anisoLevel", {2, 4, 8, 8, 0, 8, 8, 8, 8, 8, 8}, 0},
    {"car_skidmarks", {1, 1, 2, 2, 0, 2, 2, 2, 2, 2, 2}, 0},
    {"cl_debrisQuality", {1, 1, 2, 3, 0, 2, 3, 2, 3, 3, 2}, 0},
    {"cl_shellsQuality", {0, 1, 2, 2, 0, 2, 2, 2, 2, 2, 2}, 0},
    {"Client.LightsQuality", {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"car_decalsOnlyLocalPlayer", {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 0},
    {"Game.ImpactDecals", {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.MaxDistanceFactor", {100, 100, 100, 150, 100, 100, 100, 100, 100, 100, 100}, 0},
    {"g_grassDensity", {0.35f, 0.5f, 0.75f, 1, 0.35f, 1, 1, 1, 1, 1, 0.75f}, 0},
    {"MainView.GrassMaxDistance", {300, 500, 650, 800, 300, 650, 800, 650, 800, 800, 650}, 0},
    {"MainView.TAA", {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.CAS.Sharpness", {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f}, 0},
    {"MainView.EnableShadows", {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.EnableShadowsFiltering", {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.ShadowMapResolution", {512, 768, 1024, 2048, 256, 1024, 2048, 1024, 2048, 2048, 1024}, 0},
    {"MainView.LightsShadowsQuality", {0, 1, 2, 3, 0, 3, 3, 2, 3, 3, 2}, 0},
    {"MainView.SSAO.Method", {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.SSAO", {0, 0, 1, 2, 0, 1, 2, 1, 2, 2, 1}, 0},
    {"Particles.RateFactorPreset", {0, 1, 1, 2, 0, 2, 2, 2, 2, 2, 1}, 0},
    {"Client.UltraLowQuality", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 0},
    {"MainView.LightShaft", {0, 2, 3, 3, 0, 2, 3, 1, 3, 3, 2}, 0},
    {"MainView.FSR", {0, 0, 0, 0, 0, 0, 2, 2, 1, 2, 0}, 0},
    {"MainView.FSR.Sharpness", {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, 1u << 3},
    {"MainView.FSR3", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0},
    {"MainView.FSR3.Sharpness", {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f}, 0},
    {"MainView.DLSS.Mode", {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"MainView.DLSS.RegularSharpness", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"MainView.GI", {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.VolumetricFog", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kAllColumns & ~u16((1u << 0) | (1u << 4))},
    {"MainView.SSLR", {0, 0, 2, 3, 0, 1, 3, 1, 2, 3, 2}, 0},
    {"MainView.SSLR.Mode", {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.ContactShadows", {0, 0, 2, 1, 0, 2, 1, 2, 1, 1, 2}, 0},
    {"MainView.MotionBlur", {0, 1, 2, 3, 0, 1, 3, 1, 3, 3, 2}, 0},
    {"MainView.MotionBlur.Intensity", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 0},
    {"MainView.PostProcessing.LensFlare", {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1}, 0},
    {"MainView.PostProcessing.Vignetting", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kAllColumns},
};
// This compares counts only. A row whose name matches no field is caught by the check in Fill.
static_assert(sizeof(kPresetRows) / sizeof(kPresetRows[0]) == kGraphicsBoundVariableCount - 1,
              "every bound variable but the anti-aliasing text has a row");

constexpr u32 kFairColumn = 1;
constexpr u32 kVendorIntel = 2;

// The name is what the console command matches and completes; the log name appears only in the
// message printed after a load.
struct PresetName {
  const char* name;
  const char* logName;
};
// The position is the column: RegisterGraphicsPresets passes the index on as the preset's column.
// A reordering must be repeated in the value rows, their keep bits, the anti-aliasing texts and
// kFairColumn.
const PresetName kPresetNames[kGraphicsPresetCount] = {
    {"DesktopLow", "Low"},
    {"DesktopFair", "Fair"},
    {"DesktopGood", "Good"},
    {"DesktopHigh", "High"},
    {"UltraLowQuality", "UltraLowQuality"},
    {"PS4", "PS4"},
    {"PS5", "PS5"},
    {"XboxOne", "XboxOne"},
    {"XboxScarlettLockhart", "XboxScarlettLockhart"},
    {"XboxScarlettAnaconda", "XboxScarlettAnaconda"},
    {"SteamDeck", "SteamDeck"},
};
// The one text setting cannot live in the float rows, so it has its own array in the same column
// order.
const char* const kAntiAliasingColumn[kGraphicsPresetCount] = {"FxaaLow", "SmaaMedium", "Disable", "Disable",
                                                               "Disable", "Disable",    "Disable", "Disable",
                                                               "Disable", "Disable",    "Disable"};

// While this is null, the DesktopFair preset keeps its table text, SmaaMedium.
u32 (*g_vendorQuery)() = nullptr;
std::vector<GraphicsPreset*> g_presets;
// Owns what the list points at, for the life of the process.
std::vector<std::unique_ptr<GraphicsPreset>> g_presetStorage;

// Column -1 makes Fill do nothing, so this record holds only captured values. Being a function
// static, it keeps its bindings when the preset list is cleared.
GraphicsPreset& Current() {
  static GraphicsPreset current("CurrentGraphicsSettings", "", -1);
  return current;
}

// A flag is bound to an integer variable, and an integer field also accepts a colour variable.
// Nothing else is converted at binding time, so a float field on an integer variable fails the
// check in BindVariables.
bool KindFits(GraphicsFieldKind kind, CVarType type) {
  switch (kind) {
    case GRAPHICS_FIELD_INT: return type == CVAR_INT || type == CVAR_COLOR;
    case GRAPHICS_FIELD_BOOL: return type == CVAR_INT;
    case GRAPHICS_FIELD_FLOAT: return type == CVAR_FLOAT;
    case GRAPHICS_FIELD_TEXT: return type == CVAR_STRING;
  }
  return false;
}

// The kind is written only on a match, so test the result for null before using it. The visit
// cannot be stopped early; the first match is kept while the remaining fields are passed over.
void* FieldByName(GraphicsSettings& s, const char* name, GraphicsFieldKind* kindOut) {
  void* found = nullptr;
  ForEachField(s, [&](const char* n, auto* field, GraphicsFieldKind kind) {
    if (!found && std::strcmp(n, name) == 0) {
      found = field;
      *kindOut = kind;
    }
  });
  return found;
}

// The kind must be the one ForEachField gave with the pointer, since it alone tells the type
// behind the void pointer. Integers are cut toward zero and any nonzero number sets a flag. The
// value table has no text row, so the text case is not reached from Fill.
void StoreNumber(void* field, GraphicsFieldKind kind, f32 value) {
  switch (kind) {
    case GRAPHICS_FIELD_INT: *static_cast<i32*>(field) = static_cast<i32>(value); break;
    case GRAPHICS_FIELD_BOOL: *static_cast<bool*>(field) = value != 0; break;
    case GRAPHICS_FIELD_FLOAT: *static_cast<f32*>(field) = value; break;
    case GRAPHICS_FIELD_TEXT: CORE_CHECK(false);
  }
}

// Each cast relies on the field and the kind having been stored together by BindVariables. A
// mismatched pair would read the wrong type from the record.
void ApplyBinding(const CVarBinding& b) {
  switch (b.kind) {
    case GRAPHICS_FIELD_INT: b.variable->SetInt(*static_cast<const i32*>(b.field)); break;
    case GRAPHICS_FIELD_BOOL: b.variable->SetBool(*static_cast<const bool*>(b.field)); break;
    case GRAPHICS_FIELD_FLOAT: b.variable->SetFloat(*static_cast<const f32*>(b.field)); break;
    case GRAPHICS_FIELD_TEXT: b.variable->SetString(static_cast<const String*>(b.field)->View()); break;
  }
}

void CaptureBinding(const CVarBinding& b) {
  CVar* v = b.variable;
  switch (b.kind) {
    case GRAPHICS_FIELD_INT:
      *static_cast<i32*>(b.field) = v->Type() == CVAR_FLOAT ? static_cast<i32>(v->value.f) : v->value.i;
      break;
    // Only zero or nonzero survives: a variable moved from 1 to 2 gives true both times, so the
    // dump sees no change.
    case GRAPHICS_FIELD_BOOL: *static_cast<bool*>(b.field) = v->Int() != 0; break;
    case GRAPHICS_FIELD_FLOAT:
      *static_cast<f32*>(b.field) = v->Type() == CVAR_FLOAT ? v->value.f : static_cast<f32>(v->value.i);
      break;
    case GRAPHICS_FIELD_TEXT: *static_cast<String*>(b.field) = StringView(v->GetString()); break;
  }
}

// ---- [SECTION] the console command

void LoadGraphicsSettingsCommand(const CmdArgs& args) {
  // The count includes the command's own name, so a count below 2 means no preset was given. The
  // usage text is built from the registered list, as in "<DesktopLow|DesktopFair|...>".
  if (args.Count() < 2) {
    String usage(args.Arg(0));
    usage.Append(" <");
    for (u32 i = 0; i < g_presets.size(); ++i) {
      if (i) usage.Append("|");
      usage.Append(StringView(g_presets[i]->Name()));
    }
    usage.Append(">");
    CORE_LOG(LOG_INFO, "Usage: %s", usage.c_str());
    return;
  }
  const StringView wanted = args.Arg(1);
  for (u32 i = 0; i < g_presets.size(); ++i) {
    if (StringView(g_presets[i]->Name()) == wanted) {
      // The position in the list is the preset index that LoadGraphicsSettings expects.
      LoadGraphicsSettings(i);
      return;
    }
  }
  CORE_LOG(LOG_ERROR, "Unknown preset name: %s", args.ArgText(1));
}

void CompletePresetNames(CmdCompletionRequest& request) {
  for (GraphicsPreset* p : g_presets)
    if (!request.Report(p->Name())) return;
}

// This object is constructed during static initialization, before the presets exist. Until they
// are registered, the command knows no names and completion offers none.
ConsoleCommand g_loadGraphicsSettingsCommand("Client.LoadGraphicsSettings", LoadGraphicsSettingsCommand,
                                             CompletePresetNames);

}  // namespace

// ---- [SECTION] presets

void GraphicsPreset::Fill() {
  // The current record has no column and must keep what was captured.
  if (m_column < 0) return;
  const u32 column = static_cast<u32>(m_column);
  for (const PresetRow& row : kPresetRows) {
    // Example: the row of MainView.FSR.Sharpness has keep 1 << 3 = 8. For DesktopHigh, column 3, 8
    // & 8 is nonzero and the field keeps its default; for DesktopGood, column 2, 8 & 4 is 0 and
    // 0.2 is stored.
    if (row.keep & (1u << column)) continue;
    GraphicsFieldKind kind;
    void* field = FieldByName(settings, row.variable, &kind);
    CORE_CHECK(field != nullptr);
    StoreNumber(field, kind, row.values[column]);
  }
  const char* aa = kAntiAliasingColumn[column];
  // The query runs at each fill of column 1, and only its answer of kVendorIntel replaces
  // SmaaMedium with SmaaLow. Other columns do not ask.
  if (column == kFairColumn && g_vendorQuery && g_vendorQuery() == kVendorIntel) aa = "SmaaLow";
  settings.postEffectAntiAliasing = aa;
}

// Appends without clearing, so a second call would double the bindings; callers bind once or test
// for an empty list first. The bindings point into this object's own settings, so it must stay at
// its address afterwards.
void GraphicsPreset::BindVariables() {
  ForEachField(settings, [this](const char* name, auto* field, GraphicsFieldKind kind) {
    CVar* variable = CVar::Find(StringView(name));
    if (!variable) CORE_LOG(LOG_FATAL, "GraphicsPreset: the variable '%s' is not registered", name);
    CORE_CHECK(variable != nullptr);
    CORE_CHECK(KindFits(kind, variable->Type()));
    m_bindings.push_back(CVarBinding{variable, field, kind});
  });
}

// Walks the bindings, so it does nothing before BindVariables. Its results are what Fill leaves in
// the fields that a column keeps.
void GraphicsPreset::SetFromDefaults() {
  for (const CVarBinding& b : m_bindings) {
    const char* text = b.variable->DefaultText();
    switch (b.kind) {
      // Base 0 accepts prefixes: "0x10" gives 16 and "010" gives 8. Text without a leading number
      // gives 0, as does a missing default.
      case GRAPHICS_FIELD_INT:
        *static_cast<i32*>(b.field) = text ? static_cast<i32>(std::strtoul(text, nullptr, 0)) : 0;
        break;
      // Only "1", "true" and "yes" count as true, in any letter case. Other text, "2" included,
      // gives false.
      case GRAPHICS_FIELD_BOOL:
        *static_cast<bool*>(b.field) =
            text && (strcasecmp(text, "1") == 0 || strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0);
        break;
      case GRAPHICS_FIELD_FLOAT: *static_cast<f32*>(b.field) = text ? StrToFloat(text) : 0.0f; break;
      case GRAPHICS_FIELD_TEXT: *static_cast<String*>(b.field) = StringView(text ? text : ""); break;
    }
  }
}

// Runs once per filled list: a second call fails the check unless the list was cleared between.
void RegisterGraphicsPresets() {
  CORE_CHECK(g_presets.empty());
  for (u32 i = 0; i < kGraphicsPresetCount; ++i) {
    // Each preset gets its own allocation, so growth of the vector moves only the owning pointers
    // and the addresses held by the list and the bindings stay valid.
    g_presetStorage.push_back(
        std::make_unique<GraphicsPreset>(kPresetNames[i].name, kPresetNames[i].logName, static_cast<i32>(i)));
    g_presets.push_back(g_presetStorage.back().get());
  }
  for (GraphicsPreset* p : g_presets) {
    p->BindVariables();
    // Defaults have to be in the record before the first Fill, which skips the kept fields.
    p->SetFromDefaults();
  }
  // The current record outlives a cleared list and may have been bound by an earlier capture, so
  // it is bound only while empty.
  if (Current().Bindings().empty()) Current().BindVariables();
}

const std::vector<GraphicsPreset*>& GraphicsPresetList() { return g_presets; }

// Every binding is pushed, kept fields included. Keeping a field therefore sets its variable to
// the registered default rather than leaving the present value: loading any preset resets
// MainView.PostProcessing.Vignetting, which all columns keep.
void ApplyGraphicsPresetValues(u32 index) {
  CORE_CHECK(index < g_presets.size());
  GraphicsPreset* preset = g_presets[index];
  preset->Fill();
  for (const CVarBinding& b : preset->Bindings()) ApplyBinding(b);
}

void LoadGraphicsSettings(u32 index) {
  ApplyGraphicsPresetValues(index);
  GfxLogPrint(0, "LoadGraphicsSettings: %s", g_presets[index]->LogName());
}

// Returns the one shared record, which the next capture overwrites; copy the settings to keep
// them. It binds on first use, so it needs the variables registered but not the presets.
GraphicsPreset& CaptureGraphicsSettings() {
  GraphicsPreset& current = Current();
  if (current.Bindings().empty()) current.BindVariables();
  for (const CVarBinding& b : current.Bindings()) CaptureBinding(b);
  return current;
}

// Only Fill reads the query, so a new one takes effect at the next preset load. Passing null
// removes it.
void SetGraphicsPresetVendorQuery(u32 (*vendor)()) { g_vendorQuery = vendor; }

void ResetGraphicsPresetsForTest() {
  // The plain pointers go before their owner, so the list at no point holds a deleted preset.
  g_presets.clear();
  g_presetStorage.clear();
}

// ---- [SECTION] settings dump

namespace {

constexpr u32 kDumpCapacity = 2000;
// Example: 0.75 and 0.75005 count as equal, 0.75 and 0.7502 do not.
constexpr f32 kDumpFloatTolerance = 0.0001f;

// The branch is picked at compile time for each field type, so the tolerance touches floats only
// and text is compared by length and bytes.
template <class T>
bool Same(const T& a, const T& b, bool tolerant) {
  if constexpr (std::is_same_v<T, f32>)
    return tolerant ? std::fabs(a - b) <= kDumpFloatTolerance : a == b;
  else if constexpr (std::is_same_v<T, String>)
    return a.Length() == b.Length() && std::memcmp(a.c_str(), b.c_str(), a.Length()) == 0;
  else
    return a == b;
}

// The field of `other` at the place `field` has in `base` (both records of one type).
template <class T>
const T& SamePlace(const GraphicsSettings& base, const GraphicsSettings& other, const T* field) {
  // The byte offset of the field in one record finds it in the other, so the pointer must lie
  // inside base. The visitor can thus walk one record and still reach its twin in the snapshot.
  const ptrdiff_t at = reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&base);
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&other) + at);
}

}  // namespace

// Runs every frame: the comparison with the snapshot allocates nothing, only a change's dump does.
void GraphicsSettingsDump::DumpChangedGraphicsSettings() {
  GraphicsPreset& current = CaptureGraphicsSettings();
  GraphicsSettings& now = current.settings;
  auto differs = [&](auto* field, bool tolerant) { return !Same(*field, SamePlace(now, m_snapshot, field), tolerant); };
  // The first call has no snapshot to compare with and goes straight to the dump.
  if (!m_first) {
    bool any = false;
    // The tolerance applies only to the decision whether to dump at all.
    ForEachField(now, [&](const char*, auto* field, GraphicsFieldKind) { any = any || differs(field, true); });
    if (!any) return;
  }
  bool changed[kGraphicsBoundVariableCount] = {};
  u32 field = 0;
  ForEachField(now, [&](const char*, auto* f, GraphicsFieldKind) {
    // The marks use exact comparison, so once some field triggers a dump, a float that moved less
    // than the tolerance is starred too. The bound keeps the writes inside the array if the field
    // count and the constant ever differ.
    if (field < kGraphicsBoundVariableCount) changed[field] = differs(f, false);
    ++field;
  });
  const std::vector<CVarBinding>& bindings = current.Bindings();
  String text;
  for (u32 i = 0; i < bindings.size(); ++i) {
    CVar* v = bindings[i].variable;
    // The first dump stars nothing, since every value in it is new.
    const bool marked = !m_first && i < kGraphicsBoundVariableCount && changed[i];
    // The text comes from the variable, not the captured record, so it shows the value as the
    // console has it.
    text.AppendFormat("  %c %s = %s\r\n", marked ? '*' : ' ', v->Name(), v->GetString());
  }
  // A longer dump loses its tail, so the last variables in binding order go first.
  if (text.Length() > kDumpCapacity) text.SetLength(kDumpCapacity);
  GfxLogPrint(0, "%s:\r\n%s", m_first ? "Initial settings" : "New settings", text.c_str());
  // The snapshot moves only after a dump, so slow drift adds up. Two steps of 0.00006 from the
  // same snapshot make 0.00012, which passes the tolerance on the second step.
  m_snapshot = now;
  m_first = false;
}

// ---- [SECTION] texture quality for the next level

void TextureQualityLowering::ChangeTextureQualityForNextLevel(const LevelLoadRequest& request,
                                                              void (*setQuality)(i32)) {
  // Supplies the live settings and this client's platform; the overload below takes both as
  // arguments and makes the decision.
  ChangeTextureQualityForNextLevel(
      request, LiveStorage<TextureQualityLoweringSettings>("texture_quality_lowering_settings"),
      i32(GetClientPlatform()), setQuality);
}

void TextureQualityLowering::ChangeTextureQualityForNextLevel(const LevelLoadRequest& request,
                                                              const TextureQualityLoweringSettings* settings,
                                                              i32 platform, void (*setQuality)(i32)) {
  // Missing settings count as no match, which brings back the user's quality if it was lowered
  // before.
  const bool matched = settings && settings->LowersQuality(platform, SharedString(LevelBaseName(request.mapPath.View())),
                                                           SharedString(request.gameplay.View()));
  // Only a change of state acts. Going from one matching level to another does not lower the
  // quality a second time.
  if (matched == m_lowered) return;
  // The state is stored before the callback and also without one, so a change made with a null
  // setQuality counts as done and is not repeated.
  m_lowered = matched;
  CVar* quality = CVar::Find("r_textureQuality");
  CORE_CHECK(quality && (quality->Type() == CVAR_INT || quality->Type() == CVAR_FLOAT));
  // The variable is read as the user's choice in both directions. The callback must therefore not
  // write the lowered number into r_textureQuality, or the way back would pass on that number
  // instead of the user's.
  const i32 user = quality->Type() == CVAR_FLOAT ? static_cast<i32>(quality->value.f) : quality->value.i;
  if (matched) {
    // One step down, with 0 as the floor: 2 gives 1, while 1 and 0 give 0. Any value other than 2
    // also ends at 0.
    const i32 lowered = user == 2 ? 1 : 0;
    CORE_LOG(LOG_INFO, "GameAppBase::ChangeTextureQualityForNextLevel. switch to lower quality (%d)", lowered);
    if (setQuality) setQuality(lowered);
  } else {
    CORE_LOG(LOG_INFO, "GameAppBase::ChangeTextureQualityForNextLevel. switch to user's setting (%d)", user);
    if (setQuality) setQuality(user);
  }
}
