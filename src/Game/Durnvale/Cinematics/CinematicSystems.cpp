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
