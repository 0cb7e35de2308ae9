/*
 * Holds at most one sound bank for the level's story character and picks the table for the battle
 * talk. At level setup the request yields a character name, Load follows it through the script
 * tables to a bank name, and the bank is swapped only when that name differs from the held one.
 * Both halves take their language from the same console setting. The system is reached through one
 * installed pointer, and level setup leaves out the character part while none is installed.
 */
#include "Game/Gameplay/Modes/CharacterSentences.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Localize/Localize.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Sound/SoundSystem.h"
#include "GameShared/OffersSettings.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
CharacterSentenceSystem* s_system = nullptr;

// The character's table of the language, English when that language has none; false (logged) when
// neither is there.
bool FindLanguageSettings(const ScriptTable& character, u32 language, ScriptTable& out) {
  char key[32];
  // The language indexes LanguageList directly, so it must be a valid language number;
  // GetSentenceLanguage returns just two fixed ones.
  const char* code = LanguageList[language].code;
  std::snprintf(key, sizeof key, "language_%s", code);
  if (character.GetTable(key, out)) return true;
  CORE_LOG(LOG_WARNING,
           "Character sentence system not found language settings for language '%s'. Use settings of default "
           "language",
           code);
  if (character.GetTable("language_en", out)) return true;
  CORE_LOG(LOG_ERROR, "Character sentence system not found language settings for language '%s'.", "en");
  return false;
}
}  // namespace

u32 GetSentenceLanguage() {
  const u32 language = Localize::FindLanguage(StringView(cl_sentenceLang.GetString()));
  return language == LANG_RUSSIAN ? LANG_RUSSIAN : LANG_ENGLISH;
}

CharacterSentenceSystem::~CharacterSentenceSystem() {
  UnloadBank();
  // The pointer is cleared only if it still names this object, so destroying a replaced system
  // does not uninstall its successor.
  if (s_system == this) s_system = nullptr;
}

bool CharacterSentenceSystem::Load(StringView character) {
  const u32 language = GetSentenceLanguage();
  const String name(character);
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable all, own, settings;
  if (!scripts || !scripts->Globals().GetTable("CharacterSentenceDef", all) || !all.GetTable(name.c_str(), own)) {
    CORE_LOG(LOG_ERROR, "Cannot accure table '%s' from global table 'CharacterSentenceDef'", name.c_str());
    return false;
  }
  if (!FindLanguageSettings(own, language, settings)) return false;
  const char* bank = nullptr;
  if (!settings.GetString("sound_bank", bank) || !bank || !bank[0]) {
    CORE_LOG(LOG_ERROR, "Sound bank hasn`t defined to `%s`", name.c_str());
    return false;
  }
  // All the lookups that can fail come before the first member is written, which is what keeps the
  // held state whole after a failed load.
  m_language = language;
  m_character = name;
  const u32 bankName = NameTable::Intern(StringView(bank));
  // The bank names are compared, not the characters: two characters that share a bank keep it
  // loaded, and a line being spoken is not cut off.
  if (m_bankName != bankName) {
    UnloadBank();
    if (cl_sentencesDebug.Int() != 0) CORE_LOG(LOG_INFO, "CharacterSentenceSystem: load bank '%s'", bank);
    SoundSystem* sound = SoundSystem::Get();
    m_bank = sound ? sound->LoadBank(bankName) : 0;
    // The name is recorded even when no sound service gave a reference, so UnloadBank goes by the
    // name and tests the reference on its own.
    m_bankName = bankName;
  }
  return true;
}

void CharacterSentenceSystem::UnloadBank() {
  if (!m_bankName) return;
  if (cl_sentencesDebug.Int() != 0)
    CORE_LOG(LOG_INFO, "CharacterSentenceSystem: unload bank '%s'", NameTable::GetText(m_bankName));
  // The line stops before its bank is released, so no live cue outlasts the recordings held for
  // it.
  Stop();
  if (m_bank)
    if (SoundSystem* sound = SoundSystem::Get()) sound->ReleaseBank(m_bank);
  m_bank = 0;
  m_bankName = 0;
}

void CharacterSentenceSystem::Stop() {
  if (m_cue == -1) return;
  // A cue may have ended by itself, so it is stopped only while live; the number is forgotten in
  // either case.
  if (SoundSystem* sound = SoundSystem::Get(); sound && sound->IsLive(m_cue)) sound->Stop(m_cue);
  m_cue = -1;
}

bool CharacterSentenceSystem::IsPlaying() const {
  const SoundSystem* sound = SoundSystem::Get();
  return m_cue != -1 && sound && sound->IsLive(m_cue);
}

CharacterSentenceSystem* CharacterSentenceSystem::Get() { return s_system; }
void CharacterSentenceSystem::Install(CharacterSentenceSystem* system) { s_system = system; }

namespace {
void SetupCharacterSentences(const LevelLoadRequest& request) {
  CharacterSentenceSystem* characters = CharacterSentenceSystem::Get();
  if (!characters) return;
  const char* name = IsHangarLevel(request) ? "Hangar" : request.extra.GetString("character_sentence_def", "");
  // An empty name goes straight to the unloading below, so a level without a character does not
  // log Load's missing table error.
  if (name && name[0] && characters->Load(StringView(name))) return;
  characters->UnloadBank();
  characters->ClearCharacterName();
}

// The battle talk's table: the level's "sentence_def" when it names a definition, else the default.
void SetupBattleSentences(const LevelLoadRequest& request) {
  SentenceSystem* sentences = SentenceSystem::Get();
  if (!sentences) return;
  const char* name = request.extra.Empty() ? nullptr : request.extra.GetString("sentence_def", nullptr);
  const bool named = name && IsDefinitionName(StringView(name));
  sentences->SelectDefinition(SharedString(named ? name : SentenceSystem::kDefaultDefinition), GetSentenceLanguage());
}
}  // namespace

void GameLogic::SetupLevelSentences(const LevelLoadRequest& request) {
  SetupCharacterSentences(request);
  SetupBattleSentences(request);
}
