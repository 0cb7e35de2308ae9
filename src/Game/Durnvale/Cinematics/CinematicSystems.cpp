#include "Game/Durnvale/Cinematics/CinematicSystems.h"

#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Localize/Localize.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/GameModuleConsole.h"

void CinematicManager::Play(const SharedString& name) {
  m_current = name;
  m_time = 0.0;
  if (m_callback) m_callback(true);
}

void CinematicManager::Update(f32 dt) {
  if (HasCurrentCinematic()) m_time += dt;
}

void CinematicManager::Reset() {
  const bool running = !m_current.Empty();
  m_current = SharedString();
  m_time = 0.0;
  m_holdsWorld = false;
  if (running && m_callback) m_callback(false);
}

void CinematicNetState::Update(CinematicManager& manager) {
  if (m_cinematic == m_applied) return;
  m_applied = m_cinematic;
  if (m_cinematic.Empty())
    manager.Reset();
  else
    manager.Play(m_cinematic);
}

f32 CameraAnimation::Duration() const { return keys.Size() < 2 ? 0.0f : keys[keys.Size() - 1].time - keys[0].time; }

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
  if (n == 1 || time <= keys[0].time) return poseOf(keys[0]);
  if (time >= keys[n - 1].time) return poseOf(keys[n - 1]);
  // The segment [i, i + 1] that holds the time; keys out of order leave the first one that does.
  u32 i = 0;
  while (i + 1 < n - 1 && !(keys[i].time <= time && time < keys[i + 1].time)) ++i;
  const CameraAnimationKey& a = keys[i];
  const CameraAnimationKey& b = keys[i + 1];
  const f32 span = b.time - a.time;
  f32 u = span > 0.0f ? (time - a.time) / span : 1.0f;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  if (a.catmullRom) {
    const Vec3& p0 = keys[i == 0 ? 0 : i - 1].position;
    const Vec3& p3 = keys[i + 2 < n ? i + 2 : i + 1].position;
    const f32 u2 = u * u, u3 = u2 * u;
    pose.position =
        (a.position * 2.0f + (b.position - p0) * u + (p0 * 2.0f - a.position * 5.0f + b.position * 4.0f - p3) * u2 +
         (a.position * 3.0f - p0 - b.position * 3.0f + p3) * u3) *
        0.5f;
  } else {
    pose.position = a.position + (b.position - a.position) * u;
  }
  pose.rotation = Quat::Slerp(a.rotation, b.rotation, u).Normalized();
  pose.fov = a.fov + (b.fov - a.fov) * u;
  return pose;
}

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
  if (!(start < replayTime && replayTime < start + animation->Duration())) return false;
  animation->SetTime(static_cast<f32>(replayTime - start));
  out = animation->Evaluate();
  return true;
}

void CameraAnimations::Load(const char* path, Source source) {
  File file;
  file.path = SharedString(path);
  file.source = source;
  m_files.PushBack(file);
}

void VoiceLineGroup::StopGroup(const SharedString& group, u32) {
  for (u32 i = 0; i < m_playing.Size(); ++i)
    if (m_playing[i] == group) {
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
  if (!Playing(group)) m_playing.PushBack(group);
  if (m_callback) m_callback(group);
}

SentenceSystem::~SentenceSystem() { ReleaseBanks(); }

bool SentenceSystem::SelectDefinition(const SharedString& definition, u32 language) {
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
    m_banks.PushBack(sound ? sound->LoadBank(name) : 0);
  }
}
