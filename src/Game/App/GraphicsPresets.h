// Graphics presets: eleven named sets of values for forty graphics console variables (four desktop
// levels, an ultra-low level, six console and handheld profiles), applied by index or by name
// (`Client.LoadGraphicsSettings <name>`), and the capture of the variables' current values into one
// shared record that the settings pages, the settings dump and the presets window compare with.
//
// The variables are found by name when the presets are registered (once, in the graphics adapter
// stage); a missing one, or one whose type does not fit its field, is a broken invariant. A captured
// record owns its texts: it stays valid however the variables change afterwards.
//
// Also here: the per-frame dump of changed settings to the graphics log, and the lowering of the
// texture quality for levels that the content settings name.
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Text/String.h"

class CVar;
struct LevelLoadRequest;

enum GraphicsFieldKind : u32 {
  GRAPHICS_FIELD_INT = 0,
  GRAPHICS_FIELD_BOOL = 1,
  GRAPHICS_FIELD_FLOAT = 2,
  GRAPHICS_FIELD_TEXT = 3,
};

// The settings record, in declared order (the variable of each field in its comment).
struct GraphicsSettings {
  i32 vsync = 0;                       // r_vsync
  f32 renderScale = 0;                 // MainView.RenderScale
  i32 textureQuality = 0;              // r_textureQuality
  i32 anisotropy = 0;                  // r_anisoLevel
  i32 skidMarks = 0;                   // car_skidmarks
  i32 debrisQuality = 0;               // cl_debrisQuality
  i32 shellsQuality = 0;               // cl_shellsQuality
  i32 lightsQuality = 0;               // Client.LightsQuality
  bool decalsOnlyLocalPlayer = false;  // car_decalsOnlyLocalPlayer
  bool impactDecals = false;           // Game.ImpactDecals
  i32 maxDistanceFactor = 0;           // MainView.MaxDistanceFactor
  f32 grassDensity = 0;                // g_grassDensity
  f32 grassMaxDistance = 0;            // MainView.GrassMaxDistance
  bool taa = false;                    // MainView.TAA
  f32 casSharpness = 0;                // MainView.CAS.Sharpness
  String postEffectAntiAliasing;       // Client.PostEffectAntiAliasing (an owned copy)
  bool shadows = false;                // MainView.EnableShadows
  bool shadowFiltering = false;        // MainView.EnableShadowsFiltering
  i32 shadowMapResolution = 0;         // MainView.ShadowMapResolution
  i32 lightsShadowsQuality = 0;        // MainView.LightsShadowsQuality
  i32 ssaoMethod = 0;                  // MainView.SSAO.Method
  i32 ssao = 0;                        // MainView.SSAO
  i32 particleRatePreset = 0;          // Particles.RateFactorPreset
  bool ultraLowQuality = false;        // Client.UltraLowQuality
  i32 lightShaft = 0;                  // MainView.LightShaft
  i32 fsr = 0;                         // MainView.FSR
  f32 fsrSharpness = 0;                // MainView.FSR.Sharpness
  i32 fsr3 = 0;                        // MainView.FSR3
  f32 fsr3Sharpness = 0;               // MainView.FSR3.Sharpness
  i32 dlssMode = 0;                    // MainView.DLSS.Mode
  f32 dlssRegularSharpness = 0;        // MainView.DLSS.RegularSharpness
  i32 gi = 0;                          // MainView.GI
  i32 volumetricFog = 0;               // MainView.VolumetricFog
  i32 sslr = 0;                        // MainView.SSLR
  i32 sslrMode = 0;                    // MainView.SSLR.Mode
  i32 contactShadows = 0;              // MainView.ContactShadows
  i32 motionBlur = 0;                  // MainView.MotionBlur
  f32 motionBlurIntensity = 0;         // MainView.MotionBlur.Intensity
  bool lensFlare = false;              // MainView.PostProcessing.LensFlare
  bool vignetting = false;             // MainView.PostProcessing.Vignetting
};

struct CVarBinding {
  CVar* variable;
  void* field;  // into the owner's settings record
  GraphicsFieldKind kind;
};

inline constexpr u32 kGraphicsPresetCount = 11;
inline constexpr u32 kGraphicsBoundVariableCount = 40;

class GraphicsPreset {
 public:
  GraphicsPreset(const char* name, const char* logName, i32 column)
      : m_name(name), m_logName(logName), m_column(column) {}
  virtual ~GraphicsPreset() = default;
  GraphicsPreset(const GraphicsPreset&) = delete;
  GraphicsPreset& operator=(const GraphicsPreset&) = delete;

  // Writes the preset's own values into its record (fields it leaves stay as registered).
  virtual void Fill();
  // Appends the forty bindings in binding order; a missing variable or a type that does not fit traps.
  void BindVariables();
  // Every bound field from its variable's default text.
  void SetFromDefaults();

  const char* Name() const { return m_name; }
  const char* LogName() const { return m_logName; }
  GraphicsSettings settings;
  const std::vector<CVarBinding>& Bindings() const { return m_bindings; }

 private:
  const char* m_name;
  const char* m_logName;
  i32 m_column;  // the preset's column of the value table; -1 for the captured record
  std::vector<CVarBinding> m_bindings;
};

// Builds the list and fills every preset with the defaults; a second call traps.
void RegisterGraphicsPresets();
// The list in index order (empty before registration).
const std::vector<GraphicsPreset*>& GraphicsPresetList();
// Applies the preset at `index` (0–10) to the variables and logs "LoadGraphicsSettings: <log name>".
void LoadGraphicsSettings(u32 index);
// The same without the log line (the presets benchmark applies presets silently).
void ApplyGraphicsPresetValues(u32 index);
// The shared record, filled from the variables' current values.
GraphicsPreset& CaptureGraphicsSettings();
// The adapter vendor the "DesktopFair" preset asks each time it is filled (2 = Intel); null: unknown.
void SetGraphicsPresetVendorQuery(u32 (*vendor)());
// For tests: forget the list (the objects stay for the process, as in the program).
void ResetGraphicsPresetsForTest();

// ---- the per-frame settings dump to the graphics log

// Every frame: when a tracked setting changed since the last dump (floats by more than 0.0001), the
// whole list goes to the graphics log, changed entries marked "*"; the first call always writes
// ("Initial settings"). Text longer than 2000 characters is cut.
class GraphicsSettingsDump {
 public:
  void DumpChangedGraphicsSettings();

 private:
  GraphicsSettings m_snapshot;
  bool m_first = true;
};

// ---- texture quality for the next level

class TextureQualityLoweringSettings;

class TextureQualityLowering {
 public:
  // Before a level loads (client only): when the level's match against the settings' conditions for
  // `platform` differs from the previous level's, lowers or restores the texture quality through
  // `setQuality`. No settings: nothing matches.
  void ChangeTextureQualityForNextLevel(const LevelLoadRequest& request, const TextureQualityLoweringSettings* settings,
                                        i32 platform, void (*setQuality)(i32));
  // The same with the live settings storage and the platform the client reports.
  void ChangeTextureQualityForNextLevel(const LevelLoadRequest& request, void (*setQuality)(i32));
  bool Lowered() const { return m_lowered; }

 private:
  bool m_lowered = false;
};
