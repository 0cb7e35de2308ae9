// A level's environment-settings variants and the light probes of the selected one. A level may be
// lit in several ways (day, night, a festival look): each variant in "envsettings.mxml" names an
// environment preset by id or by name, places the environment and carries the texts the game chooses
// variants by. Each variant has a baked probe file "light_probes/<preset id>.xml" in the level
// folder: a sky probe, a fog lighting probe and local light probes, one of them the global probe.
//
//   <EnvSettings GlobalLightProbeID="...">
//     <Item Id="120000" PosHex="0 0 0 0" RotHex="42b40000 0 0" Gameplays="..." Festivals="NONE"/>
//   </EnvSettings>
//
// Hex vectors hold the bit patterns of single-precision floats ("3f800000" is 1.0). Textures are
// counted references of the installed texture manager; without one only the paths are kept. Bad or
// missing files are logged and leave the level without variants or probes. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Xml/XmlDocument.h"

struct RenderTexture;

constexpr u32 kMaxEnvVariants = 64;

struct EnvSettingsVariant {
  i32 id = -1;  // the preset id; never -1 in a stored variant
  String gameplays;
  String festivals{"NONE"};
  String flags;
  Vec4 position;
  Vec3 rotation{0.0f, 0.0f, 0.0f};  // degrees, in yaw-pitch-roll order
  Guid nodeGuid{};
};

// A texture of the level: its path and, with a texture manager, the counted reference.
struct EnvTexture {
  FilePath path;
  RenderTexture* texture = nullptr;
};

struct LightProbe {
  Guid probeId{};
  bool isGlobal = false;
  Vec4 center;
  Matrix4 rotation = Matrix4::Identity();
  Vec4 halfExtentsMin;
  Vec4 halfExtentsMax;
  Vec4 envColor;
  EnvTexture diffuseMap;
  EnvTexture specularMap;
  // What the renderer draws with: the map, or null for the renderer's default environment texture
  // when the probe has none that fits.
  RenderTexture* effectiveDiffuse = nullptr;
  RenderTexture* effectiveSpecular = nullptr;
};

// The GI environment map is a GPU buffer of this many bytes; a file of another size is refused.
constexpr u32 kGiEnvironmentMapBytes = 5120;

struct SkyProbeAssets {
  EnvTexture irradiance;
  EnvTexture reflection;
  FilePath giEnvironment;
  // The bytes of the GI environment map, waiting for the render device layer to make the buffer.
  Vector<u8> giEnvironmentData;
  bool hasGiEnvironmentMap = false;
};

struct SceneEnvironmentState {
  i32 presetId = -1;
  FilePath presetName{"default"};
  Vec4 position;
  Vec3 rotation{0.0f, 0.0f, 0.0f};
};

// Reads up to `count` hex float words of `text` into `out`; missing words stay zero.
void ReadHexFloats(const char* text, f32* out, u32 count);
// The node's attribute of that name as four hex float words (a missing attribute or word is zero).
Vec4 ReadHexVec4(XmlNode node, const char* attribute);

class EnvSettings {
 public:
  EnvSettings() = default;
  ~EnvSettings() { Clear(); }
  EnvSettings(const EnvSettings&) = delete;
  EnvSettings& operator=(const EnvSettings&) = delete;

  // Reads levelFolder + "envsettings.mxml" (the folder ends in '/'); false when it cannot be read.
  bool Load(StringView levelFolder);
  void LoadFromXml(XmlNode envSettings);
  // Activates the variant at that position: the environment state and the variant's probe file.
  // Synchronous selection checks the probes' maps at once.
  void Select(u32 position, bool asynchronous);
  // The position of the first variant of that preset id, 0 when none has it.
  u32 PositionOfId(i32 id) const;
  // Verifies the probe's maps (they must have loaded) and chooses its effective textures.
  void CheckAndInitLightProbeAssets(LightProbe& probe);
  bool AreLightProbeAssetsReady() const;
  // Takes the bytes of the GI environment map file; false (logged, nothing kept) without bytes or
  // when their count is not the map's.
  bool LoadGiEnvironmentMap(const u8* bytes, u64 size);
  void Clear();

  const FilePath& Folder() const { return m_folder; }
  const Guid& GlobalLightProbeId() const { return m_globalLightProbeId; }
  const Vector<EnvSettingsVariant>& Variants() const { return m_variants; }
  Vector<LightProbe>& LightProbes() { return m_lightProbes; }
  const Vector<LightProbe>& LightProbes() const { return m_lightProbes; }
  i32 GlobalLightProbeIndex() const { return m_globalLightProbeIndex; }
  const SkyProbeAssets& SkyProbe() const { return m_sky; }
  const EnvTexture& FogInscattering() const { return m_fogInscattering; }
  const SceneEnvironmentState& EnvironmentState() const { return m_state; }

 private:
  void ClearProbes();
  // levelFolder joined with `relative`, requested from the texture manager.
  void LoadTexture(EnvTexture& out, const char* relative, bool asDds);

  FilePath m_folder;
  Guid m_globalLightProbeId{};
  Vector<EnvSettingsVariant> m_variants;
  Vector<LightProbe> m_lightProbes;
  i32 m_globalLightProbeIndex = -1;
  SkyProbeAssets m_sky;
  EnvTexture m_fogInscattering;
  SceneEnvironmentState m_state;
};
