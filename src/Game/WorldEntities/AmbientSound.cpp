/*
 * Plays one cue on a fixed channel of an entity and, if asked, measures how much of its
 * surroundings is hidden from the listener. Set-up checks the cue and builds a shuffled dome of
 * sample points. Start marks the entity as playing and clears old results, and each think then
 * compares that mark with the real sound event before it tests one point. The points and their
 * results are parallel lists that must be filled and cleared together. Changing the cue or an
 * obstruction setting needs the set-up to run again before the next start.
 */
#include "Game/WorldEntities/AmbientSound.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameRpc.h"
#include "Game/WorldEntities/Services/AmbientSoundServices.h"

DURN_RTTI_CLASS_RECYCLED(AmbientSound, BaseEntity, "AmbientSound");

namespace {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
constexpr f32 kTwoPi = 6.2831853f;
constexpr u32 kPlayingColour = 0xFF00FF00u;
constexpr u32 kSilentColour = 0xFFC7C7C7u;
constexpr u32 kRadiusColour = 0xFFCC00FFu;
constexpr u32 kBlockedColour = 0xFFFF0000u;

const PropertyRow kAmbientRows[] = {
    {"start_silent", kLoaded, nullptr, "m_startSilent", DURN_FIELD(AmbientSound, m_startSilent), PropertyKind::Bool},
    {"obstruction_test", kLoaded, nullptr, "m_testObstruction", DURN_FIELD(AmbientSound, m_testObstruction),
     PropertyKind::Bool},
    {"obstruction_radius", kLoaded, nullptr, "m_obstructionRadius", DURN_FIELD(AmbientSound, m_obstructionRadius),
     PropertyKind::Float},
    {"Play", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { static_cast<AmbientSound*>(self)->Start(); }, "ActionPlay"},
    {"Stop", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { static_cast<AmbientSound*>(self)->Stop(); }, "ActionStop"},
};

u32 ObstructionParam() { return NameTable::Intern(StringView("obstruction")); }

bool SoundOn() {
  const SoundSystem* s = SoundSystem::Get();
  return s && s->Enabled();
}

const char* CueText(u32 cue) { return cue ? NameTable::GetText(cue) : ""; }

AmbientSound::Figures s_figures;

// Null, empty and a lone "@" all mean no cue; "@wind" would count as a name.
bool IsNone(const char* text) { return !text || !text[0] || (text[0] == '@' && !text[1]); }

// A client that receives the call plays the sound too; it sends nothing on.
RpcHandlerCell s_playByNameCell{[](const RpcCall& call) { AmbientSound::PlayByName(call.strings[0].View()); }};
GameRpcRegistration s_playByNameCall("PlayAmbientSoundByName", RpcSide::ToClient, "S", nullptr, &s_playByNameCell);

i32 PlayAmbientSoundByNameScript(ScriptArgs& args) {
  AmbientSoundServices* services = AmbientSoundServices::Get();
  // On a client the script call does nothing, because the client plays when the server's call
  // reaches s_playByNameCell. Playing here as well would start the sound twice.
  if (services && services->IsClient()) return 0;
  const char* name = args.Count() > 0 ? args.GetString(0) : nullptr;
  if (name) AmbientSound::PlayByName(StringView(name));
  return 0;
}
const ScriptFunctionDesc kPlayByNameDesc = {"PlayAmbientSoundByName", "void PlayAmbientSoundByName(string name)", "",
                                            &PlayAmbientSoundByNameScript};
ScriptFunctionLink s_playByNameLink(&kPlayByNameDesc);
}  // namespace

// The 5 is the number of rows in kAmbientRows and has to change with them.
const PropertyTable AmbientSound::s_properties = {kAmbientRows, 5, &kBaseEntityActions};

AmbientSound::AmbientSound() { SetThinkEnabled(true); }

// Stores only the id. The sample points and hearing distance still belong to the old cue until
// SetupSound runs.
void AmbientSound::SetSound(StringView name) {
  m_sound = name.size() == 0 || name == StringView("@") ? 0 : NameTable::Intern(name);
}

void AmbientSound::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  const bool hasTable = defTable && defTable->IsValid();
  bool silent = false;
  if (hasTable) defTable->GetBool("start_silent", silent);
  m_startSilent = silent;
  const char* defSound = nullptr;
  m_sound = hasTable && defTable->GetString("sound", defSound) && defSound && defSound[0]
                ? NameTable::Intern(StringView(defSound))
                : 0;
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (xmlNode) {
    // When there is a level node, it decides alone: a node without "soundname" clears the cue
    // taken from the definition. The definition's cue survives only for an entity spawned without
    // a node.
    const char* level = xmlNode->HasAttribute("soundname") ? xmlNode->GetAttribute("soundname") : nullptr;
    m_sound = IsNone(level) ? 0 : NameTable::Intern(StringView(level));
  }
  // Skipped without a cue, since with sound on SetupSound would report an empty cue name as
  // missing.
  if (m_sound) SetupSound();
  if (!m_startSilent) {
    Start();
    // Think takes a missing sound event for the end of the cue, so the first check waits 0.1 s
    // rather than the usual 0.05 s.
    SetThinkDelay(kFirstThink);
  }
}

void AmbientSound::Save(XmlNode* xmlNode, bool transformOmitted) {
  BaseEntity::Save(xmlNode, transformOmitted);
  // Spawn reads "@" back as no cue, so an entity without sound survives a save and a load.
  if (xmlNode) xmlNode->SetAttribute("soundname", m_sound ? CueText(m_sound) : "@");
}

bool AmbientSound::SpawnReadsAttribute(StringView name) const {
  return name == StringView("soundname") || BaseEntity::SpawnReadsAttribute(name);
}

bool AmbientSound::SetAttribute(StringView name, StringView text) {
  if (name == StringView("soundname")) {
    // The new id is in place before SetupSound calls Stop. Clearing the cue therefore takes the
    // branch of Stop that silences the whole entity, not just the channel.
    SetSound(text);
    SetupSound();
  } else if (name == StringView("start_silent") || name == StringView("obstruction_test") ||
             name == StringView("obstruction_radius")) {
    Stop();
    if (!BaseEntity::SetAttribute(name, text)) return false;
    // Silence at start has no bearing on the sample points, so only the two obstruction settings
    // rebuild them.
    if (name != StringView("start_silent")) InitObstruction();
  } else {
    return BaseEntity::SetAttribute(name, text);
  }
  if (!m_startSilent) Start();
  return true;
}

bool AmbientSound::GetAttribute(StringView name, PropertyValue& value) {
  if (name == StringView("soundname")) {
    // No cue reads as empty text here, whereas Save writes "@".
    value.SetText(StringView(CueText(m_sound)));
    return true;
  }
  if (name == StringView("relationship")) {
    value.SetInt(RelationshipGroup());
    return true;
  }
  return EngineEntity::GetAttribute(name, value);
}

void AmbientSound::SetupSound() {
  Stop();
  m_samplePoints.Clear();
  m_sampleResults.Clear();
  m_hearingDistance = 1.0f;
  // With sound off the cue cannot be checked, so that case is not reported as an error.
  // InitObstruction makes its own check of the cue before it builds anything.
  if (!SoundOn() || (m_sound && SoundSystem::Get()->CueExists(m_sound))) {
    InitObstruction();
    return;
  }
  CORE_LOG(LOG_ERROR, "AmbientSound::SetupSound: the sound cue doesn't exist {cue name: %s}", CueText(m_sound));
}

void AmbientSound::InitObstruction() {
  // A negative distance together with empty lists means that there is no obstruction test; Think
  // returns early on either. The early return below leaves the entity in this state.
  m_hearingDistance = -1.0f;
  m_samplePoints.Clear();
  m_sampleResults.Clear();
  const SoundSystem* sound = SoundSystem::Get();
  if (!m_testObstruction || !m_sound || !sound || !sound->CueExists(m_sound)) return;
  m_hearingDistance = sound->CueMaximumDistance(m_sound);
  if (m_hearingDistance == 0.0f)
    CORE_LOG(LOG_WARNING, "AmbientSound::InitObstruction: invalid cue hearing distance {cue name: %s}",
             CueText(m_sound));
  // Not greater than 0 covers NaN too: a radius that places no point is replaced.
  if (!(m_obstructionRadius > 0.0f) || !std::isfinite(m_obstructionRadius)) {
    CORE_LOG(LOG_WARNING, "AmbientSound::InitObstruction: invalid obstruction radius {cue name: %s, value: %f}",
             CueText(m_sound), static_cast<double>(m_obstructionRadius));
    m_obstructionRadius = 1.0f;
  }
  const f32 radius = m_obstructionRadius;
  // One layer per two units of radius, between 1 and 4, with a ring at the bottom of each layer
  // and one at the top. Radius 5 gives 2 layers of 2.5 and rings at heights 0, 2.5 and 5. These
  // hold 8, 8 and 1 points, 17 in all. Heights are never negative, so the points form a dome above
  // the entity.
  i32 layers = static_cast<i32>(std::floor(radius * 0.5f));
  layers = layers < 1 ? 1 : layers > 4 ? 4 : layers;
  const f32 step = radius / static_cast<f32>(layers);
  for (i32 i = 0; i <= layers; ++i) {
    const f32 h = static_cast<f32>(i) * step;
    // Rounding may lift the top layer a hair above the radius: its ring is then the single point on top.
    const f32 ringSq = radius * radius - h * h;
    const f32 r = ringSq > 0.0f ? std::sqrt(ringSq) : 0.0f;
    // About one point per unit of circumference, from 1 to 8. At radius 1 the lowest ring has
    // floor(6.28) = 6 points and the top has 1.
    i32 n = static_cast<i32>(std::floor(kTwoPi * r));
    n = n < 1 ? 1 : n > 8 ? 8 : n;
    for (i32 j = 0; j < n; ++j) {
      // Adding i turns each ring by one more radian, so that points of different rings do not line
      // up in columns.
      const f32 a = static_cast<f32>(j) * kTwoPi / static_cast<f32>(n) + static_cast<f32>(i);
      m_samplePoints.PushBack(Vec3(r * std::cos(a), h, r * std::sin(a)));
      m_sampleResults.PushBack(kUntested);
    }
  }
  const u32 count = m_samplePoints.Size();
  // Shuffles the points so that successive thinks test scattered ones, and an early share is not
  // drawn from the bottom ring alone. The results need no shuffling, since they are all still
  // kUntested.
  for (u32 i = 1; i < count; ++i) {
    const u32 j = (SharedRandom::Step() - 1u) % (i + 1);
    const Vec3 t = m_samplePoints[i];
    m_samplePoints[i] = m_samplePoints[j];
    m_samplePoints[j] = t;
  }
  if (count > 1) {
    const Vec3 t = m_samplePoints[0];
    m_samplePoints[0] = m_samplePoints[count - 1];
    m_samplePoints[count - 1] = t;
  }
  m_nextSample = 0;
}

void AmbientSound::Start() {
  if (!m_sound) return;
  // Set even if no sound can be played, for example with sound off. The next think finds no event
  // and clears it again.
  m_playing = true;
  ++s_figures.started;
  if (SoundOn() && Handle() != kNoEntityHandle) {
    const i32 instance = PlaySound(kChannel, m_sound);
    const SoundSystem* sound = SoundSystem::Get();
    // A cue without the parameter is only reported; it goes on playing, but the test cannot muffle
    // it.
    if (m_testObstruction && instance != kNoCueInstance && sound->IsEventValid(instance) &&
        !sound->HasParam(instance, ObstructionParam()))
      CORE_LOG(LOG_ERROR, "AmbientSound::Start: the required parameter 'obstruction' is missed {cue name: %s}",
               CueText(m_sound));
  }
  m_nextSample = 0;
  // Forgets the results of the previous run, which may come from a different listener position, so
  // the share is built up afresh.
  for (i32& result : m_sampleResults) result = kUntested;
}

void AmbientSound::Stop() {
  m_playing = false;
  // Without a cue id the sound still running may belong to a cue that was just cleared, so
  // everything on the entity is stopped. Otherwise only this channel is released.
  if (!m_sound) {
    StopAllSounds();
  } else if (GetSoundEmitter()) {
    ReleaseChannelSounds(kChannel);
  }
}

void AmbientSound::Think() {
  // Set before any return, so the entity keeps thinking every 0.05 s even while silent or out of
  // range.
  SetThinkDelay(kThinkInterval);
  const bool eventPlaying = IsSoundEventPlaying(kChannel);
  // The entity was stopped but its event is still heard, so the stop is repeated.
  if (!m_playing && eventPlaying) {
    Stop();
    return;
  }
  // The cue ended by itself. The mark is cleared and nothing is restarted, so a cue that does not
  // loop plays once per Start.
  if (m_playing && !eventPlaying) {
    m_playing = false;
    return;
  }
  if (EngineFlags::EditorMode() && m_playing && !m_testObstruction) {
    SetSoundParameter(kChannel, ObstructionParam(), 0.0f);
    return;
  }
  if (!m_playing || m_samplePoints.Empty()) return;
  AmbientSoundServices* services = AmbientSoundServices::Get();
  const SoundSystem* sound = SoundSystem::Get();
  const Vec3 listener = sound ? sound->ListenerPosition() : Vec3();
  const Vec3 position = GetTransform().position;
  // A cue that carries nowhere is never in range, not even for a listener standing on the entity.
  if (!(m_hearingDistance > 0.0f) || (listener - position).LengthSq() > m_hearingDistance * m_hearingDistance) return;
  if (m_nextSample >= m_samplePoints.Size()) m_nextSample = 0;
  // Without the services no ray is cast and the point counts as clear.
  const bool hit = services && services->RayTestAny(listener, position + m_samplePoints[m_nextSample],
                                                    kRayCollisionMask, m_layerMask);
  m_sampleResults[m_nextSample] = hit ? kBlocked : kClear;
  m_nextSample = (m_nextSample + 1) % m_samplePoints.Size();
  u32 blocked = 0;
  u32 tested = 0;
  for (const i32 result : m_sampleResults) {
    if (result != kUntested) ++tested;
    if (result == kBlocked) ++blocked;
  }
  // Only tested points count, so the share is usable from the first ray: one blocked out of four
  // tested gives 0.25, even with 17 points. A full round of 17 takes about 0.85 s, after which
  // each ray replaces the oldest result.
  const f32 obstruction = tested ? static_cast<f32>(blocked) / static_cast<f32>(tested) : 0.0f;
  SetSoundParameter(kChannel, ObstructionParam(), obstruction);
}

void AmbientSound::Remove() {
  StopAllSounds();
  BaseEntity::Remove();
}

void AmbientSound::PlayByName(StringView name) {
  for (EntityWorld* world : EntityWorld::All()) {
    if (!world->HasContainer()) continue;
    // The search is limited to this class, which the cast below relies on. Worlds are tried in
    // order and the first match ends the search.
    if (EngineEntity* e = world->Container().FindEntityByName(name, AmbientSound::s_class)) {
      static_cast<AmbientSound*>(e)->Start();
      ++s_figures.playedByName;
      break;
    }
  }
  AmbientSoundServices* services = AmbientSoundServices::Get();
  // Sent even if no entity was found here. A client does not send, which keeps the call from being
  // passed on again.
  if (services && !services->IsClient()) services->SendPlayAmbientSoundByName(name);
}

const AmbientSound::Figures& AmbientSound::RunFigures() { return s_figures; }

void AmbientSound::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void AmbientSound::Draw(DebugDrawView& view) const {
  const Vec3 position = GetTransform().position;
  const u32 colour = m_playing ? kPlayingColour : kSilentColour;
  view.AddWireSphere(position, 1.0f, colour);
  if (!m_testObstruction) return;
  view.AddWireSphere(position, m_hearingDistance, colour);
  view.AddWireSphere(position, m_obstructionRadius, kRadiusColour);
  // Points not yet tested also get kBlockedColour, so right after a start the whole dome looks
  // blocked.
  for (u32 i = 0; i < m_samplePoints.Size(); ++i)
    view.AddWireSphere(position + m_samplePoints[i], 0.05f,
                       m_sampleResults[i] == kClear ? kPlayingColour : kBlockedColour);
}
