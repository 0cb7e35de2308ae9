/*
 * Loads cinematics and camera paths from XML and plays them by name and clock, and chooses the
 * sound banks for spoken lines. The cinematic manager keeps one current name; the net state passes
 * it a replicated name whenever that changes, and a callback hears of starts and ends. A loaded
 * sequence keeps its own copy of the document, since its commands refer to elements inside it.
 * Camera animations come from up to three files into one list and are evaluated between keys. The
 * sentence system reads bank names from a script table, then loads those banks.
 */
#include "Game/Durnvale/Cinematics/CinematicSystems.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Localize/Localize.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameModuleConsole.h"

// Starts from time 0 even when the same name is already current. The sequence is not looked up or
// loaded here, and a cinematic that gets replaced brings no callback(false) first.
void CinematicManager::Play(const SharedString& name) {
  m_current = name;
  m_time = 0.0;
  if (m_callback) m_callback(true);
}

// Looks only among sequences already loaded, so a current cinematic whose file was not loaded
// counts as not using the playlist.
bool CinematicManager::CurrentUsesMusicPlaylist() const {
  if (m_current.Empty()) return false;
  const CinematicSequence* sequence = FindSequence(m_current.View());
  return sequence && sequence->useMusicPlaylist;
}

void CinematicManager::Update(f32 dt) {
  if (HasCurrentCinematic()) m_time += dt;
}

void CinematicManager::Reset() {
  // Taken before the name is cleared, so that a second Reset in a row stays silent. The callback
  // comes last and finds the manager already idle.
  const bool running = !m_current.Empty();
  m_current = SharedString();
  m_time = 0.0;
  m_holdsWorld = false;
  m_holdsMusic = false;
  m_takes = Takeover();
  if (running && m_callback) m_callback(false);
}

// A name's place plus one is its command type: "FadeOut" is 1, "SpawnCar" 5 and "ConsoleCommand"
// 23. The order must therefore follow the command type constants, and the texts are matched
// exactly, case included.
const char* const kCinematicCommandTypeNames[kCinematicCommandTypeCount] = {
    "FadeOut",      "FadeIn",        "CameraAnimation", "SpawnPlayerCar",   "SpawnCar",   "CarMovement",
    "ReplaceCar",   "ActionEvent",   "LockTargetAndFire", "GateAtion",      "BeamEffect", "Phrase",
    "Listener",     "Sound",         "BattleMusic",     "SpawnEntity",      "ApplyMutator", "AnimateGlow",
    "CameraShake",  "DepthOfField",  "SoundLoop3D",     "Calcination",      "ConsoleCommand"};

// 0 stands for a null or unknown name; Load leaves such commands out.
u32 CinematicCommandTypeOf(const char* text) {
  if (!text) return 0;
  for (u32 i = 0; i < kCinematicCommandTypeCount; ++i)
    if (std::strcmp(text, kCinematicCommandTypeNames[i]) == 0) return i + 1;
  return 0;
}

namespace {
// The file's numbers: decimal text read as a double and kept as a float; no number gives 0 (a
// missing attribute its default).
f32 SequenceNumber(const XmlNode& element, const char* name, f32 missing = 0.0f) {
  const XmlAttribute a = element.Attribute(name);
  if (!a) return missing;
  return static_cast<f32>(std::strtod(a.Value(), nullptr));
}
// True when the value starts with 1, t, T, y or Y.
bool SequenceBool(const XmlNode& element, const char* name) {
  // An empty value yields its terminating zero here and so reads as false, like a missing
  // attribute.
  const char c = element.Attribute(name) ? element.GetAttribute(name)[0] : 0;
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}
XmlNode FirstCinematicElement(const XmlDocument& document) {
  for (XmlNode n = document.Root().FirstChild(); n; n = n.NextSibling())
    if (n.IsElement() && std::strcmp(n.Name(), "Cinematic") == 0) return n;
  return XmlNode();
}
// A writer that gathers a saved document's text (the parser works in place, so a parsed document's
// kept text is no longer the file's).
struct TextGather final : IXmlWriter {
  String text;
  void Write(const void* data, size_t length) override {
    text.Append(StringView(static_cast<const char*>(data), static_cast<u32>(length)));
  }
};
// Copies by saving to text and parsing that again, which gives `to` nodes of its own that don't
// depend on `from`.
bool CopyDocument(const XmlDocument& from, XmlDocument& to) {
  TextGather gather;
  from.Save(gather);
  return to.LoadBuffer(gather.text.c_str(), gather.text.Length());
}
// Load and FindSequence both cut names this way, so a name longer than kMaxPath still finds the
// sequence stored under its cut form.
StringView CutName(StringView name) {
  return StringView(name.ptr, name.len > kMaxPath ? kMaxPath : name.len);
}
}  // namespace

FilePath CinematicManager::MakeSequencePath(StringView name) const {
  FilePath path = PathJoinFixed(m_mapFolder, "cinematics");
  path.AppendPath(name);
  path.Append(".xml");
  return path;
}

CinematicSequence* CinematicManager::FindSequence(StringView name) const {
  name = CutName(name);
  for (const std::unique_ptr<CinematicSequence>& s : m_sequences)
    if (s->name == name) return s.get();
  return nullptr;
}

CinematicSequence* CinematicManager::Load(StringView name, const XmlDocument& document) {
  name = CutName(name);
  const XmlNode root = FirstCinematicElement(document);
  if (!root) {
    CORE_LOG(LOG_ERROR, "CinematicManager::Load. Wrong file '%.*s' format", static_cast<int>(name.len), name.ptr);
    return nullptr;
  }
  // Loading a name again refills its existing entry, so pointers to the sequence stay good, while
  // its old commands are replaced. Entries are held by unique_ptr, so growth of the list doesn't
  // move them either.
  CinematicSequence* sequence = FindSequence(name);
  if (!sequence) {
    m_sequences.PushBack(std::make_unique<CinematicSequence>());
    sequence = m_sequences.Back().get();
  }
  sequence->name = String(name);
  sequence->length = SequenceNumber(root, "length");
  sequence->soundSnapshot = String(StringView(root.GetAttribute("soundSnapshot")));
  sequence->useMusicPlaylist = SequenceBool(root, "useMusicPlaylist");
  sequence->fadeInDelayAfterStop = SequenceNumber(root, "fadeInDelayAfterStop");
  // The old commands hold elements of the old document, so they go before that document is
  // replaced.
  sequence->commands.Clear();
  CopyDocument(document, sequence->document);
  // Only room: the count is never checked against the commands there are.
  if (root.HasAttribute("commandsCount")) {
    const u32 count = root.GetUIntAttribute("commandsCount", 0);
    // The file's count is only a hint, so it is capped: a commandsCount of 1000000 reserves 4096
    // places, and the list can still grow past that.
    constexpr u32 kMostReserved = 4096;
    sequence->commands.Reserve(count < kMostReserved ? count : kMostReserved);
  }
  // Commands must take their elements from the kept copy. The document passed in may be a local of
  // the caller, as in LoadFile, and end soon after this returns.
  const XmlNode kept = FirstCinematicElement(sequence->document);
  for (XmlNode e = kept.FirstChildElement(); e; e = e.NextSiblingElement()) {
    const u32 type = CinematicCommandTypeOf(e.Attribute("type") ? e.GetAttribute("type") : nullptr);
    if (!type) continue;
    sequence->commands.PushBack(CinematicCommand{type, SequenceNumber(e, "startTime"), e});
  }
  return sequence;
}

CinematicSequence* CinematicManager::LoadFile(StringView name, bool report) {
  const FilePath path = MakeSequencePath(name);
  XmlDocument document;
  if (!document.LoadFile(path.View())) {
    if (report) CORE_LOG(LOG_ERROR, "Cinematics::Load. Failed to read file '%s'", path.c_str());
    return nullptr;
  }
  return Load(name, document);
}

// Three command types name something to preload: a car design, an effect and an entity definition.
// Empty names, definitions that aren't found and a missing car hook are passed over without a
// message.
void CinematicManager::CollectAssets(const CinematicSequence& sequence, PreservedAssetSet& collector) {
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const CinematicCommand& c : sequence.commands) {
    if (c.type == CINEMATIC_CMD_SPAWN_CAR) {
      const char* design = c.element.GetAttribute("design");
      if (design[0] && ScriptPrecacheHooks().carDesign) ScriptPrecacheHooks().carDesign(collector, StringView(design));
    } else if (c.type == CINEMATIC_CMD_BEAM_EFFECT) {
      const char* effect = c.element.GetAttribute("effectName");
      if (effect[0]) collector.AddEffect(NameTable::Intern(StringView(effect)));
    } else if (c.type == CINEMATIC_CMD_SPAWN_ENTITY) {
      const char* defName = c.element.GetAttribute("defName");
      const EntityDef* def = defs && defName[0] ? defs->Find(NameTable::Intern(StringView(defName))) : nullptr;
      if (def) PrecacheHandlerTable::Precache(collector, *def, nullptr);
    }
  }
}

void PrecacheCinematicSequence(PreservedAssetSet& collector, StringView name) {
  CinematicManager* manager = CinematicManager::Get();
  if (!manager) return;
  const CinematicSequence* sequence = manager->FindSequence(name);
  // A sequence loaded here stays in the manager, so a later request for the same name finds it
  // without reading the file again.
  if (!sequence) sequence = manager->LoadFile(name, true);
  if (sequence) CinematicManager::CollectAssets(*sequence, collector);
}

void CinematicManager::UnloadAll() {
  // Goes first, so that a running cinematic ends, callback included, while its sequence still
  // exists.
  Reset();
  m_sequences.Clear();
}

void CinematicNetState::Update(CinematicManager& manager) {
  // Acts only when the name differs from the one last passed on. Repeated calls with the same name
  // therefore don't rewind the running cinematic.
  if (m_cinematic == m_applied) return;
  m_applied = m_cinematic;
  if (m_cinematic.Empty())
    manager.Reset();
  else
    manager.Play(m_cinematic);
}

// Measured from the first to the last key in list order: times 1, 2.5 and 4 give 3 s. A single key
// lasts no time.
f32 CameraAnimation::Duration() const { return keys.Size() < 2 ? 0.0f : keys[keys.Size() - 1].time - keys[0].time; }

f32 CameraAnimation::PlayTime(f64 clock) const {
  // While paused, pauseTime replaces the clock and the result stands still. With start 10, clock
  // 14 and scale 0.5 it is 2; reversed, with a duration of 5, it is 3. The subtraction is done in
  // f64 so a large clock keeps its fractions.
  const f32 t = static_cast<f32>(((paused ? pauseTime : clock) - startTime) * static_cast<f64>(timeScale));
  return reversed ? Duration() - t : t;
}

CameraAnimationPose CameraAnimation::Evaluate() const {
  CameraAnimationPose pose;
  const u32 n = keys.Size();
  if (n == 0) return pose;
  const auto poseOf = [](const CameraAnimationKey& k) {
    CameraAnimationPose p;
    p.position = k.position;
    p.rotation = k.rotation;
    p.fov = k.fov;
    return p;
  };
  // Outside the keys' times the end poses hold; the path is not extrapolated.
  if (n == 1 || time <= keys[0].time) return poseOf(keys[0]);
  if (time >= keys[n - 1].time) return poseOf(keys[n - 1]);
  // The segment starts at the last key (in list order) whose time is not past `time`; the list is not
  // sorted, so the bound keeps a following key.
  u32 i = 0;
  for (u32 j = 0; j + 1 < n; ++j)
    if (keys[j].time <= time) i = j;
  const CameraAnimationKey& a = keys[i];
  const CameraAnimationKey& b = keys[i + 1];
  const f32 span = b.time - a.time;
  // Keys out of order can leave a segment of no length: its first key holds.
  if (!(span > 0.0f)) return poseOf(a);
  // Keys at 0, 2 and 5 with time 3 give i = 1 and u = (3 - 2) / (5 - 2) = 1/3.
  f32 u = (time - a.time) / span;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  // The first key of a segment decides how the whole segment is interpolated; the second key's
  // setting counts only for the segment it starts.
  if (!a.catmullRom) {
    pose.position = a.position + (b.position - a.position) * u;
    pose.rotation = Quat::Slerp(a.rotation, b.rotation, u).Normalized();
    pose.fov = a.fov + (b.fov - a.fov) * u;
    return pose;
  }
  // The curve needs a key on either side of the segment; at the ends of the path the segment's own
  // key is repeated. With four keys, segment 0 uses keys 0, 0, 1, 2 and segment 2 uses keys 1, 2,
  // 3, 3.
  const CameraAnimationKey& k0 = keys[i == 0 ? 0 : i - 1];
  const CameraAnimationKey& k3 = keys[i + 2 < n ? i + 2 : i + 1];
  const f32 u2 = u * u, u3 = u2 * u;
  // These are Catmull-Rom weights times two, hence the 0.5f below. They add up to 2 for any u: at
  // u = 0 they are 0, 2, 0, 0, which is exactly `a`, and at u = 0.5 they are -0.125, 1.125, 1.125,
  // -0.125.
  const f32 w0 = -u3 + 2.0f * u2 - u, w1 = 3.0f * u3 - 5.0f * u2 + 2.0f;
  const f32 w2 = -3.0f * u3 + 4.0f * u2 + u, w3 = u3 - u2;
  // Two keys at the same place (or fov) hold it: the neighbours must not swing the curve through it.
  pose.position = (a.position - b.position).Length() >= 1e-4f
                      ? (k0.position * w0 + a.position * w1 + b.position * w2 + k3.position * w3) * 0.5f
                      : a.position;
  pose.fov = std::fabs(a.fov - b.fov) >= 1e-4f ? (k0.fov * w0 + a.fov * w1 + b.fov * w2 + k3.fov * w3) * 0.5f : a.fov;
  const Quat& q1 = a.rotation;
  const Quat& q2 = b.rotation;
  const f32 dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
  // A dot product near 1 or -1 means the same orientation, as q and -q turn alike; the first key's
  // rotation then holds, as with position and fov.
  pose.rotation = (std::fabs(dot) > 0.9999997f ? q1 : Quat::CatmullRom(u, k0.rotation, q1, q2, k3.rotation)).Normalized();
  return pose;
}

// Indices handed out by Add or Find mean nothing after this, and the current one is reset along
// with the list.
void CameraAnimations::Clear() {
  m_files.Clear();
  m_animations.Clear();
  m_current = kNone;
}

u32 CameraAnimations::Add(const CameraAnimation& animation) {
  m_animations.PushBack(animation);
  return m_animations.Size() - 1;
}

bool CameraAnimations::PoseForReplay(f64 replayTime, CameraAnimationPose& out) {
  CameraAnimation* animation = Current();
  if (!animation || !animation->forReplays) return false;
  const f64 start = animation->replayStartTime;
  // Both ends are excluded: with start 20 and a duration of 5, replay time 22 gives animation time
  // 2, while 20 and 25 give no pose. On false `out` is left as it was; on true the animation's own
  // time has been moved too.
  if (!(start < replayTime && replayTime < start + animation->Duration())) return false;
  animation->SetTime(static_cast<f32>(replayTime - start));
  out = animation->Evaluate();
  return true;
}

namespace {
f32 FloatOfBits(u32 bits) {
  f32 f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Up to `count` components of the attribute `name`, or of `name`_hex (the float bits, so that a tool
// can write values that read back exactly) when that one is on the element, whatever it holds.
// Components the list does not give stay 0. False when neither attribute is there.
bool ReadFloats(XmlNode element, const char* name, f32* out, u32 count) {
  char hexName[32];
  std::snprintf(hexName, sizeof hexName, "%s_hex", name);
  // Zeroed before anything is read, so callers may use the values even after false: a keyframe
  // without "pos" lands at the origin.
  for (u32 i = 0; i < count; ++i) out[i] = 0.0f;
  if (const XmlAttribute hex = element.Attribute(hexName)) {
    // Room for four values, so `count` must not be above 4.
    u32 bits[4] = {};
    const u32 n = ParseHexList(hex.Value(), bits, count);
    for (u32 i = 0; i < n; ++i) out[i] = FloatOfBits(bits[i]);
    return true;
  }
  if (const XmlAttribute plain = element.Attribute(name)) {
    ParseFloatList(plain.Value(), out, count);
    return true;
  }
  return false;
}

bool ReadMovementType(const char* text, RelativeMovementType& out) {
  // The position in this list is cast straight to the enum, so both must keep the same order.
  static constexpr const char* kNames[] = {"OnlyPosition", "OnlyYawRotation", "FullRotation", "BoxSizeYawRotation"};
  for (u32 i = 0; i < 4; ++i)
    if (std::strcmp(text, kNames[i]) == 0) {
      out = static_cast<RelativeMovementType>(i);
      return true;
    }
  return false;
}

u32 LineOf(const XmlDocument& doc, XmlNode node) {
  u32 line = 0, column = 0;
  doc.GetLineColumn(node, &line, &column);
  return line;
}
}  // namespace

bool CameraAnimation::ReadFromXml(const XmlDocument& doc, XmlNode element, const char* where, CameraAnimation& out) {
  out = CameraAnimation();
  out.name = SharedString(element.GetAttribute("name"));
  // A missing attribute keeps the default movement; an unknown one refuses the whole animation.
  const XmlAttribute movement = element.Attribute("relative_movement_type");
  if (movement && !ReadMovementType(movement.Value(), out.relativeMovement)) {
    CORE_LOG(LOG_ERROR, "%s:%u: camera animation '%s': unknown relative_movement_type '%s'; the animation is skipped",
             where, LineOf(doc, element), out.name.c_str(), movement.Value());
    return false;
  }
  out.rollLocked = XmlTextIsTrue(element.GetAttribute("is_roll_locked"));
  out.version = element.GetIntAttribute("version", 0);
  u32 index = 0;
  // `index` advances for dropped keyframes too, so the number in a message is the keyframe's place
  // in the file, not in `keys`.
  for (XmlNode k = element.Child("keyframe"); k; k = k.NextSibling("keyframe"), ++index) {
    CameraAnimationKey key;
    const char* problem = nullptr;
    const char* interpolation = k.GetAttribute("interpolation");
    if (std::strcmp(interpolation, "CatmullRom") == 0)
      key.catmullRom = true;
    else if (std::strcmp(interpolation, "Linear") != 0)
      problem = k.HasAttribute("interpolation") ? "interpolation is neither CatmullRom nor Linear"
                                                : "interpolation is missing";
    ReadFloats(k, "time", &key.time, 1);
    f32 v[4];
    if (!ReadFloats(k, "pos", v, 3)) CORE_LOG(LOG_ERROR, "Can't parse '%s' as vec3", "pos");
    key.position = Vec3(v[0], v[1], v[2]);
    if (ReadFloats(k, "rot", v, 4))
      key.rotation = Quat(v[0], v[1], v[2], v[3]);
    else
      CORE_LOG(LOG_ERROR, "Can't parse '%s' as quat", "rot");
    // The hexadecimal form is taken bit for bit, already in radians; only the plain attribute is
    // converted.
    if (k.HasAttribute("fov_hex"))
      ReadFloats(k, "fov", &key.fov, 1);
    else
      key.fov = k.GetFloatAttribute("fov", 0.0f) * FloatOfBits(0x3C8EFA36u);  // degrees to radians
    if (problem) {
      CORE_LOG(LOG_ERROR, "%s:%u: camera animation '%s' keyframe %u: %s; the animation is skipped", where,
               LineOf(doc, k), out.name.c_str(), index, problem);
      // `out` may already hold earlier keys at this point, so a caller must discard it on false,
      // as LoadDocument does.
      return false;
    }
    // Cameras are placed from these values: a key that would trap there is dropped, the rest of the
    // path stays.
    const f32 lengthSq = key.rotation.LengthSq();
    if (!(std::isfinite(key.time) && std::isfinite(key.fov) && key.position.IsValid()))
      problem = "a value is not a finite number";
    else if (!(std::isfinite(lengthSq) && lengthSq > 1e-12f))
      problem = "the rotation has no length or no finite one";
    if (problem) {
      CORE_LOG(LOG_ERROR, "%s:%u: camera animation '%s' keyframe %u: %s; the keyframe is dropped", where,
               LineOf(doc, k), out.name.c_str(), index, problem);
      continue;
    }
    // Written values round to 9 digits: only a rotation clearly off unit length is rescaled, so that
    // hexadecimal ones read back bit for bit.
    if (!key.rotation.IsUnitSq(1e-3f)) key.rotation = key.rotation.Normalized();
    out.keys.PushBack(key);
  }
  return true;
}

u32 CameraAnimations::Find(const char* name) const {
  // The first match wins. Reload reads the level's file first, then the game's, then the user's,
  // so a level's animation hides later ones of the same name.
  for (u32 i = 0; i < m_animations.Size(); ++i)
    if (std::strcmp(m_animations[i].name.c_str(), name) == 0) return i;
  return kNone;
}

void CameraAnimations::Reload(StringView levelFolder) {
  Clear();
  LoadFile(PathJoin(levelFolder, kFileName).View(), SOURCE_DATA_ROOT);
  LoadFile(PathJoin("gamedata", kFileName).View(), SOURCE_GAME_DATA);
  // Before start-up has found the user folder (tools, tests) there is no user file to read.
  if (Platform::UserPathsReady()) LoadFile(PathJoin(Platform_GetGameUserDir().View(), kFileName).View(), SOURCE_USER);
}

bool CameraAnimations::LoadFile(StringView path, Source source) {
  File file;
  file.path = SharedString(SharedStringKey(path.data(), path.size()));
  file.source = source;
  // Recorded before the file is looked for, so m_files also lists files that are missing or
  // unreadable. A missing file is no error and logs nothing.
  m_files.PushBack(file);
  if (!FileSystem::Exists(path)) return false;
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    // The same text for all three files, as players and tools know it; the next line says where.
    CORE_LOG(LOG_ERROR, "Can't read '%s'", kFileName);
    CORE_LOG(LOG_ERROR, "Context: %s", doc.Context());
    CORE_LOG(LOG_ERROR, "%s: %s at offset %lld; none of its camera animations were read", file.path.c_str(),
             doc.StatusDescription(), static_cast<long long>(doc.ErrorOffset()));
    return false;
  }
  LoadDocument(doc, file.path.c_str(), source);
  return true;
}

u32 CameraAnimations::LoadDocument(const XmlDocument& doc, const char* where, Source source) {
  u32 added = 0;
  const XmlNode root = doc.Child("camera_animations");
  for (XmlNode e = root.Child("animation"); e; e = e.NextSibling("animation")) {
    CameraAnimation animation;
    // One refused animation doesn't stop the rest of the file, and the returned count leaves it
    // out.
    if (!CameraAnimation::ReadFromXml(doc, e, where, animation)) continue;
    animation.source = static_cast<i32>(source);
    m_animations.PushBack(static_cast<CameraAnimation&&>(animation));
    ++added;
  }
  return added;
}

void VoiceLineGroup::StopGroup(const SharedString& group, u32) {
  for (u32 i = 0; i < m_playing.Size(); ++i)
    if (m_playing[i] == group) {
      // Removing one entry is enough because Play lists a group at most once. EraseSwap doesn't
      // keep the order, which nothing here relies on.
      m_playing.EraseSwap(i);
      return;
    }
}

void VoiceLineGroup::ReleaseGroup(const SharedString& group) { StopGroup(group, 1); }

bool VoiceLineGroup::Playing(const SharedString& group) const {
  for (const SharedString& g : m_playing)
    if (g == group) return true;
  return false;
}

void VoiceLineGroup::Play(const SharedString& group) {
  // Only the listing is skipped for a group already playing; the callback is told every time.
  if (!Playing(group)) m_playing.PushBack(group);
  if (m_callback) m_callback(group);
}

SentenceSystem::~SentenceSystem() { ReleaseBanks(); }

namespace sentencesystem {
// One player for the whole process, shared by all sentence systems. Until it is set, lines are
// silently not played.
SentenceSystem::LinePlayer s_linePlayer;
}  // namespace sentencesystem
using sentencesystem::s_linePlayer;

void SentenceSystem::SetLinePlayer(const LinePlayer& player) { s_linePlayer = player; }

void SentenceSystem::Play(u32 number, const ScriptTable& params) {
  if (s_linePlayer.play) s_linePlayer.play(number, params);
}

void SentenceSystem::PlayCommander(const char* name, const ScriptTable& params) {
  if (s_linePlayer.playCommander && name && *name) s_linePlayer.playCommander(name, params);
}

bool SentenceSystem::SelectDefinition(const SharedString& definition, u32 language) {
  // Only the definition is compared, so the same definition with another language changes nothing.
  // Otherwise the order matters: LoadSettings reads the table named by m_definition, and LoadBanks
  // then loads the names it found.
  if (definition == m_definition) return false;
  StopAll();
  m_definition = definition;
  Reset();
  LoadSettings(language);
  LoadBanks();
  return true;
}

void SentenceSystem::LoadSettings(u32 language) {
  m_language = language;
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return;  // a process without scripts has no settings to read
  ScriptTable table;
  const char* name = m_definition.c_str();
  if (!scripts->Globals().GetTable(name, table)) {
    CORE_LOG(LOG_ERROR, "Cannot acquire global table '%s'", name);
    return;
  }
  m_bankNames.Clear();
  char key[32];
  // A language number outside the list falls back to "en", and a language without a table of its
  // own falls back to "language_en". With neither table there, the bank list stays empty.
  const char* code = language < kLanguageCount ? LanguageList[language].code : "en";
  std::snprintf(key, sizeof key, "language_%s", code);
  ScriptTable settings;
  if (!table.GetTable(key, settings)) {
    CORE_LOG(LOG_WARNING,
             "Sentence system not found language settings for language '%s'. Use settings of default language", code);
    if (!table.GetTable("language_en", settings)) {
      CORE_LOG(LOG_WARNING, "Sentence system not found language settings for language '%s'. Use default settings",
               "en");
      return;
    }
  }
  const char* one = nullptr;
  ScriptTable list;
  // "sound_bank" may be a single name or a list of names; empty names are left out in both forms.
  if (settings.GetString("sound_bank", one)) {
    if (one && one[0]) m_bankNames.PushBack(NameTable::Intern(StringView(one)));
  } else if (settings.GetTable("sound_bank", list)) {
    for (i32 i = 0; i < list.Length(); ++i) {
      const char* bank = nullptr;
      if (list.GetStringAt(i, bank) && bank && bank[0]) m_bankNames.PushBack(NameTable::Intern(StringView(bank)));
    }
  }
}

void SentenceSystem::ReleaseBanks() {
  SoundSystem* sound = SoundSystem::Get();
  for (u32 i = 0; i < m_banks.Size(); ++i) {
    // 0 marks a place whose bank was never loaded, so there is nothing to release.
    if (!m_banks[i]) continue;
    if (cl_sentencesDebug.Int() != 0 && i < m_bankNames.Size())
      CORE_LOG(LOG_INFO, "SentenceSystem: unload bank '%s'", NameTable::GetText(m_bankNames[i]));
    if (sound) sound->ReleaseBank(m_banks[i]);
  }
  m_banks.Clear();
}

void SentenceSystem::LoadBanks() {
  ReleaseBanks();
  SoundSystem* sound = SoundSystem::Get();
  for (u32 name : m_bankNames) {
    if (cl_sentencesDebug.Int() != 0) CORE_LOG(LOG_INFO, "SentenceSystem: load bank '%s'", NameTable::GetText(name));
    // A 0 is stored when there is no sound system, so that m_banks[i] still belongs to
    // m_bankNames[i].
    m_banks.PushBack(sound ? sound->LoadBank(name) : 0);
  }
}
