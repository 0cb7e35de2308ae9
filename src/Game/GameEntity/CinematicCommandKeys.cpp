/*
 * Maps the text of cinematic command keys to enumeration values and declares the editor's command
 * wrapper to reflection. The parse functions share Match, whose answer for unknown text is the
 * length of the name list, the same number as the enumeration's Unknown.
 */
#include "Game/GameEntity/CinematicCommandKeys.h"

#include <cstddef>

#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"

namespace {
using Game::Cinematic::EditorCommand;

TypeInfo* DeclareEditorCommand(TypeRegistry& reg) {
  const TypeKey self = TypeKey::Make(kCinematicEditorCommandTypeName, sizeof(EditorCommand));
  // Only these two members are reflected; the owned command pointer and the selection flag stay
  // out. The count given to SetFields must follow the array.
  const FieldDecl fields[] = {
      FieldDecl::Make("layer", offsetof(EditorCommand, layer), TypeKey::Make("int32_t", 4), self),
      FieldDecl::Make("comment", offsetof(EditorCommand, comment), TypeKey::Make("String", sizeof(String)), self)};
  TypeInfo* t = reg.FindOrCreate(self);
  t->SetFields(fields, 2, reg);
  t->SetDescription("Обёртка на командами для редактора.");
  return t;
}
TypeDeclaration s_editorCommandType(&DeclareEditorCommand,
                                    TypeKey::Make(kCinematicEditorCommandTypeName, sizeof(EditorCommand)));

// The index of the text among the names, or `count` when none matches.
template <u32 N>
u32 Match(StringView text, const char* const (&names)[N]) {
  for (u32 i = 0; i < N; ++i)
    if (text == StringView(names[i])) return i;
  return N;
}
}  // namespace

CinematicGateAction ParseCinematicGateAction(StringView text) {
  // The order must be that of the enumeration, because the index is cast directly: "Close" gives
  // 1, while "close" matches nothing and gives 2, Unknown.
  static const char* const kNames[] = {"Open", "Close"};
  return static_cast<CinematicGateAction>(Match(text, kNames));
}

CinematicListenerType ParseCinematicListenerType(StringView text) {
  static const char* const kNames[] = {"Camera", "Entity", "Point"};
  return static_cast<CinematicListenerType>(Match(text, kNames));
}

CinematicSoundType ParseCinematicSoundType(StringView text) {
  static const char* const kNames[] = {"SoundSingle", "SoundLoop"};
  return static_cast<CinematicSoundType>(Match(text, kNames));
}

CinematicSoundPosType ParseCinematicSoundPosType(StringView text) {
  static const char* const kNames[] = {"Entity", "Point"};
  return static_cast<CinematicSoundPosType>(Match(text, kNames));
}
