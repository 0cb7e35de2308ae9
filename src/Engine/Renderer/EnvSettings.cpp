/*
 * Reads a level's lighting variants and builds the probes of the one selected. Load fills the
 * variant list; Select then sets the environment state, releases the previous probes and requests
 * the new textures. After an asynchronous Select, the caller waits for AreLightProbeAssetsReady
 * and then runs CheckAndInitLightProbeAssets on each probe, because the effective textures stay
 * null until that call. Each texture reference is owned by its EnvTexture and must be given back
 * through Drop or an explicit release.
 */
#include "Engine/Renderer/EnvSettings.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Renderer/RenderTextures.h"

namespace {
// Gives an empty text rather than null for a missing attribute, so callers can test the first
// character or pass the result on unchecked.
const char* Attr(XmlNode n, const char* name) { return n.HasAttribute(name) ? n.GetAttribute(name) : ""; }

Vec3 HexVec3(XmlNode n, const char* name) {
  f32 v[3] = {};
  ReadHexFloats(Attr(n, name), v, 3);
  return Vec3(v[0], v[1], v[2]);
}

// Searches the top-level elements by name because a probe file holds its sky, fog and light probes
// side by side. The result is a null node when none matches.
XmlNode FirstTop(const XmlDocument& doc, const char* name) {
  for (XmlNode n = doc.Root().FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement())
    if (std::strcmp(n.Name(), name) == 0) return n;
  return XmlNode();
}

void Drop(EnvTexture& t) {
  // Without a manager there is nobody to return the reference to, so the pointer is simply
  // forgotten.
  if (t.texture)
    if (TextureManager* m = TextureManager::Get()) m->Release(t.texture);
  t.texture = nullptr;
  t.path.Clear();
}

bool Loaded(const EnvTexture& t) {
  TextureManager* m = TextureManager::Get();
  // A map that is absent, or that no manager can load, counts as loaded; otherwise readiness would
  // never be reached.
  return !t.texture || !m || m->IsLoaded(t.texture);
}
}  // namespace

Vec4 ReadHexVec4(XmlNode node, const char* attribute) {
  f32 v[4] = {};
  ReadHexFloats(Attr(node, attribute), v, 4);
  return Vec4(v[0], v[1], v[2], v[3]);
}

void ReadHexFloats(const char* text, f32* out, u32 count) {
  // Zeroed first so that the early returns below leave the remaining words at zero.
  for (u32 i = 0; i < count; ++i) out[i] = 0.0f;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  for (u32 i = 0; i < count; ++i) {
    while (*p && *p <= 32) ++p;
    if (!*p) return;
    u32 bits = 0;
    // Like an unsigned base-16 read: digits up to the first other character, saturating.
    bool any = false, over = false;
    for (;; ++p) {
      u32 d;
      if (*p >= '0' && *p <= '9')
        d = *p - '0';
      else if (*p >= 'a' && *p <= 'f')
        d = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F')
        d = *p - 'A' + 10;
      else
        break;
      any = true;
      // Tested before the shift, which would push the top digit out: in "123456789" the ninth
      // digit finds 0x12345678 and marks the word as overflowing.
      if (bits > 0x0FFFFFFFu) over = true;
      bits = bits << 4 | d;
    }
    if (over) bits = 0xFFFFFFFFu;
    // Copies the bits instead of converting the number: "42b40000" becomes 90.0.
    std::memcpy(&out[i], &bits, 4);
    // A character that is no separator and no digit ends the text.
    if (!any || (*p && *p > 32)) return;
  }
}

bool EnvSettings::Load(StringView levelFolder) {
  Clear();
  // Set after Clear, which empties the folder. It is kept even when the load fails.
  m_folder = levelFolder;
  char path[300];
  std::snprintf(path, sizeof path, "%senvsettings.mxml", m_folder.c_str());
  XmlDocument doc;
  if (!FileSystem::Exists(StringView(path)) || !doc.LoadFile(StringView(path))) {
    CORE_LOG(LOG_ERROR, "Scene:::LoadEnvSetting: Error read '%s' file. [Folder=%s]", "envsettings.mxml",
             m_folder.c_str());
    return false;
  }
  // A file that parses but has no EnvSettings element still counts as loaded, with no variants.
  const XmlNode top = FirstTop(doc, "EnvSettings");
  if (!top.IsNull()) LoadFromXml(top);
  if (!m_variants.Empty() && m_globalLightProbeId == Guid())
    CORE_LOG(LOG_ERROR, "Scene::LoadEnvSetting: Global LightProbe not set. [Level=%s]", m_folder.c_str());
  return true;
}

// Appends to the variants already stored, so the limit covers the whole list and not just this
// element.
void EnvSettings::LoadFromXml(XmlNode element) {
  m_globalLightProbeId = Guid::FromString(StringView(Attr(element, "GlobalLightProbeID")));
  for (XmlNode item = element.Child("Item"); !item.IsNull(); item = item.NextSibling("Item")) {
    if (m_variants.Size() >= kMaxEnvVariants) {
      CORE_LOG(LOG_ERROR,
               "Scene::LoadEnvSettingFromXML: The maximum allowed number of EnvSettings has been reached. [Folder=%s]",
               m_folder.c_str());
      break;
    }
    // Held in 64 bits so that -1 can mean "no id" beside unsigned 32-bit ids. The name is searched
    // only when there is no Id attribute.
    i64 id = item.HasAttribute("Id") ? static_cast<i64>(item.GetUIntAttribute("Id", 0)) : -1;
    if (id == -1) {
      const StringView name(Attr(item, "Name"));
      for (u32 i = 0; i < EnvironmentPresets::Count(); ++i) {
        const EnvironmentPreset& p = EnvironmentPresets::At(i);
        if (StringView(p.Name()) == name) {
          id = p.Id();
          break;
        }
      }
    }
    // An unknown preset skips only its own item; the later ones are still read.
    if (id == -1 || EnvironmentPresets::Find(static_cast<u32>(id)) < 0) {
      CORE_LOG(LOG_ERROR,
               "Scene::LoadEnvSettingFromXML: Preset not found or invalid, File = \"%s\", Id = \"%s\", Name = \"%s\". "
               "[Folder=%s]",
               "envsettings.mxml", Attr(item, "Id"), Attr(item, "Name"), m_folder.c_str());
      continue;
    }
    EnvSettingsVariant v;
    v.id = static_cast<i32>(id);
    v.position = ReadHexVec4(item, "PosHex");
    v.rotation = HexVec3(item, "RotHex");
    if (item.HasAttribute("NodeGuid")) v.nodeGuid = Guid::FromString(StringView(item.GetAttribute("NodeGuid")));
    // Optional texts are copied only when present, so a missing Festivals attribute keeps the
    // default "NONE" instead of becoming empty.
    if (item.HasAttribute("Gameplays")) v.gameplays = String(item.GetAttribute("Gameplays"));
    if (item.HasAttribute("Festivals")) v.festivals = String(item.GetAttribute("Festivals"));
    if (item.HasAttribute("Flags")) v.flags = String(item.GetAttribute("Flags"));
    m_variants.PushBack(static_cast<EnvSettingsVariant&&>(v));
  }
}

u32 EnvSettings::PositionOfId(i32 id) const {
  for (u32 i = 0; i < m_variants.Size(); ++i)
    if (m_variants[i].id == id) return i;
  // Position 0 is also a real answer, so a caller cannot tell "not found" from the first variant.
  // Passing it to Select picks the first variant, or does nothing when the list is empty.
  return 0;
}

void EnvSettings::LoadTexture(EnvTexture& out, const char* relative, bool asDds) {
  // Gives back the reference held so far before it is overwritten.
  Drop(out);
  FilePath path = PathJoin(m_folder.View(), StringView(relative));
  // Changes only the extension: "probe.png" is requested as "probe.dds".
  if (asDds) path.SetExtension(StringView("dds"));
  out.path = path;
  if (TextureManager* m = TextureManager::Get()) out.texture = m->Request(NameTable::Intern(path.View()));
}

void EnvSettings::ClearProbes() {
  // LightProbe has no destructor that releases its maps, so they must be dropped before the vector
  // is cleared.
  for (LightProbe& p : m_lightProbes) {
    Drop(p.diffuseMap);
    Drop(p.specularMap);
  }
  m_lightProbes.Clear();
  m_globalLightProbeIndex = -1;
  Drop(m_sky.irradiance);
  Drop(m_sky.reflection);
  m_sky.giEnvironment.Clear();
  m_sky.giEnvironmentData.Clear();
  // LoadGiEnvironmentMap checks that this flag is down, so it has to be reset before the next
  // selection.
  m_sky.hasGiEnvironmentMap = false;
  Drop(m_fogInscattering);
}

void EnvSettings::Select(u32 position, bool asynchronous) {
  if (m_variants.Empty()) return;
  CORE_CHECK(m_folder.Length() != 0);
  // A bad position returns before anything changes, so the earlier selection stays active.
  if (position >= m_variants.Size()) {
    CORE_LOG(LOG_ERROR, "Scene::SelectEnvSettings: Invalid EnvSettingsVariant index '%u'.", position);
    return;
  }
  const EnvSettingsVariant& v = m_variants[position];
  CORE_CHECK(v.id != -1);
  // The preset was known when the variant was stored, but the table is asked again here; if it is
  // gone, the state falls back to "default".
  if (const EnvironmentPreset* p = EnvironmentPresets::Get(static_cast<u32>(v.id))) {
    m_state.presetId = v.id;
    m_state.presetName = p->Name();
  } else {
    m_state.presetId = -1;
    m_state.presetName = "default";
  }
  m_state.position = v.position;
  m_state.rotation = v.rotation;

  ClearProbes();
  // Reserved up front so that the first 64 probes are added without the vector growing.
  if (m_lightProbes.Capacity() < kMaxEnvVariants) m_lightProbes.Reserve(kMaxEnvVariants);
  char relative[64];
  std::snprintf(relative, sizeof relative, "light_probes/%d.xml", v.id);
  const FilePath path = PathJoin(m_folder.View(), StringView(relative));
  XmlDocument doc;
  if (!FileSystem::Exists(path.View()) || !doc.LoadFile(path.View())) {
    CORE_LOG(LOG_ERROR,
             "Scene::SelectEnvSettings: Error read '%s' file, run light probes build.[Folder=%s, PresetId=%d]",
             relative, m_folder.c_str(), v.id);
    // The new environment state stands at this point, but the earlier probes are already released,
    // so the variant is active without any.
    return;
  }
  const XmlNode sky = FirstTop(doc, "SkyProbe");
  if (!sky.IsNull()) {
    LoadTexture(m_sky.irradiance, Attr(sky, "Irradiance"), false);
    if (Attr(sky, "Reflection")[0]) LoadTexture(m_sky.reflection, Attr(sky, "Reflection"), false);
    if (Attr(sky, "GiEnvironment")[0]) {
      // Read at once; the buffer itself is the render device layer's to make.
      m_sky.giEnvironment = PathJoin(m_folder.View(), StringView(Attr(sky, "GiEnvironment")));
      u8* bytes = nullptr;
      u64 size = 0;
      // The result is judged by `bytes`: when it stays null, LoadGiEnvironmentMap logs the
      // failure. That call copies the data, so the buffer is freed here.
      FileSystem::ReadWholeFile(m_sky.giEnvironment.View(), &bytes, &size);
      LoadGiEnvironmentMap(bytes, size);
      if (bytes) GlobalHeap::Free(bytes);
    }
  }
  const XmlNode fog = FirstTop(doc, "FogLightingProbe");
  if (!fog.IsNull()) LoadTexture(m_fogInscattering, Attr(fog, "Inscattering"), false);
  for (XmlNode n = doc.Root().FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) {
    if (std::strcmp(n.Name(), "LightProbe") != 0) continue;
    m_lightProbes.PushBack(LightProbe());
    LightProbe& p = m_lightProbes.Back();
    p.probeId = Guid::FromString(StringView(Attr(n, "ProbeID")));
    // A default Guid means that no global probe was configured. Without the first test, a probe
    // whose own id is also unset would match it.
    p.isGlobal = !(m_globalLightProbeId == Guid()) && m_globalLightProbeId == p.probeId;
    p.center = ReadHexVec4(n, "Center");
    const Vec3 angles = HexVec3(n, "Rotation");
    MatrixFromYawPitchRoll(p.rotation, angles.x, angles.y, angles.z);
    p.halfExtentsMin = ReadHexVec4(n, "HalfExtendsMin");
    p.halfExtentsMax = ReadHexVec4(n, "HalfExtendsMax");
    p.envColor = ReadHexVec4(n, "EnvColor");
    LoadTexture(p.diffuseMap, Attr(n, "Diffuse"), true);
    LoadTexture(p.specularMap, Attr(n, "Specular"), true);
    // The check requires loaded maps, so it runs here only for synchronous selection.
    if (!asynchronous) CheckAndInitLightProbeAssets(p);
    // Kept as an index because a growing vector may move its elements. If several probes carry the
    // global id, the last one wins.
    if (p.isGlobal) m_globalLightProbeIndex = static_cast<i32>(m_lightProbes.Size() - 1);
  }
  if (m_globalLightProbeIndex == -1)
    CORE_LOG(LOG_ERROR, "Scene::SelectEnvSettings: Global light probe not found, select one.[Folder=%s, PresetId=%d]",
             m_folder.c_str(), v.id);
}

bool EnvSettings::LoadGiEnvironmentMap(const u8* bytes, u64 size) {
  if (!bytes) {
    CORE_LOG(LOG_ERROR, "Failed to load GI environment map!");
    return false;
  }
  // One map per selection: ClearProbes must have run since the last successful call.
  CORE_CHECK(!m_sky.hasGiEnvironmentMap);
  if (size != kGiEnvironmentMapBytes) {
    // The buffer is made with its fixed size from these bytes: any other count would read past them
    // or leave the map half filled.
    CORE_LOG(LOG_ERROR, "Failed to load GI environment map! '%s' holds %llu bytes, the map takes %u",
             m_sky.giEnvironment.c_str(), static_cast<unsigned long long>(size), kGiEnvironmentMapBytes);
    return false;
  }
  m_sky.giEnvironmentData.Resize(kGiEnvironmentMapBytes, 0);
  std::memcpy(m_sky.giEnvironmentData.Data(), bytes, kGiEnvironmentMapBytes);
  m_sky.hasGiEnvironmentMap = true;
  return true;
}

void EnvSettings::CheckAndInitLightProbeAssets(LightProbe& probe) {
  TextureManager* m = TextureManager::Get();
  EnvTexture* maps[2] = {&probe.diffuseMap, &probe.specularMap};
  const char* const what[2] = {"DiffuseEnvMap", "SpecularEnvMap"};
  for (u32 i = 0; i < 2; ++i) {
    EnvTexture& t = *maps[i];
    // Nothing to verify; the effective texture below becomes whatever the map holds, null when it
    // is absent.
    if (!t.texture || !m) continue;
    CORE_CHECK(m->IsLoaded(t.texture));
    if (m->IsCubeMap(t.texture)) continue;
    CORE_LOG(LOG_ERROR, "Scene::CheckAndInitLightProbeAssets: %s '%s' is not a cubemap.", what[i], t.path.c_str());
    m->Release(t.texture);
    // Nulled after the release so that a later Drop does not release it a second time. The path
    // stays.
    t.texture = nullptr;
  }
  // Borrowed pointers without a count of their own, valid only while the probe's maps keep their
  // references.
  probe.effectiveDiffuse = probe.diffuseMap.texture;
  probe.effectiveSpecular = probe.specularMap.texture;
}

bool EnvSettings::AreLightProbeAssetsReady() const {
  for (const LightProbe& p : m_lightProbes)
    if (!Loaded(p.diffuseMap) || !Loaded(p.specularMap)) return false;
  // True also when nothing is selected. It reports loading only, not whether the effective
  // textures have been chosen.
  return Loaded(m_sky.irradiance) && Loaded(m_sky.reflection) && Loaded(m_fogInscattering);
}

void EnvSettings::Clear() {
  // Textures go first, while their pointers are still held. The destructor takes this route too.
  ClearProbes();
  m_folder.Clear();
  m_globalLightProbeId = Guid();
  m_variants.Clear();
  m_state = SceneEnvironmentState();
}
