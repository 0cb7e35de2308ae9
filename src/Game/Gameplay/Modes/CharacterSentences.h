// The voice lines of story characters: a level names a character (the hangar's is "Hangar"), whose
// sound bank of recordings is held while the level runs. The character's settings come from the
// script table "CharacterSentenceDef": per character a table "language_<code>" with its "sound_bank".
// The client makes one system for its lifetime and installs it; without one no character speaks.
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

struct LevelLoadRequest;

// The sentence language of `cl_sentenceLang`: Russian (5) when it names that language, otherwise
// English (0).
u32 GetSentenceLanguage();

class CharacterSentenceSystem {
 public:
  CharacterSentenceSystem() = default;
  // Gives the held bank back.
  ~CharacterSentenceSystem();
  CharacterSentenceSystem(const CharacterSentenceSystem&) = delete;
  CharacterSentenceSystem& operator=(const CharacterSentenceSystem&) = delete;

  // Names the character and holds its bank (the held one is kept when it is the same); false, logged
  // and nothing changed, when the character, its language settings or its bank name are missing.
  bool Load(StringView character);
  // Stops the line and gives the bank back.
  void UnloadBank();
  void Stop();
  bool IsPlaying() const;

  StringView CharacterName() const { return m_character.View(); }
  void ClearCharacterName() { m_character.Clear(); }
  u32 BankName() const { return m_bankName; }  // NameTable id, 0 while none is held
  u32 Language() const { return m_language; }

  static CharacterSentenceSystem* Get();
  static void Install(CharacterSentenceSystem* system);

 private:
  String m_character;
  u32 m_bankName = 0;
  u32 m_bank = 0;  // the sound service's reference
  i32 m_cue = -1;
  u32 m_language = 0;
};

namespace GameLogic {
// The level's character: "Hangar" in a hangar, else the level parameter "character_sentence_def";
// without one, or when it does not load, the bank is given back and the name cleared. Then the battle
// talk's table: the level parameter "sentence_def" when it is a definition name, else the default; a
// change of table restarts the sentence system.
void SetupLevelSentences(const LevelLoadRequest& request);
}  // namespace GameLogic
