// The text-valued keys of cinematic commands that choose between fixed alternatives. Values match by
// exact length and bytes (case-sensitive, no trimming); any other text, also a missing key (read as
// the empty text), gives the value one past the last named one.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

enum class CinematicGateAction : u32 { Open = 0, Close = 1, Unknown = 2 };
enum class CinematicListenerType : u32 { Camera = 0, Entity = 1, Point = 2, Unknown = 3 };
enum class CinematicSoundType : u32 { SoundSingle = 0, SoundLoop = 1, Unknown = 2 };
enum class CinematicSoundPosType : u32 { Entity = 0, Point = 1, Unknown = 2 };

// The shared result of the two-valued enumerations for other text.
constexpr u32 CinematicEnumUnknown2() { return 2; }

CinematicGateAction ParseCinematicGateAction(StringView text);
CinematicListenerType ParseCinematicListenerType(StringView text);
CinematicSoundType ParseCinematicSoundType(StringView text);
CinematicSoundPosType ParseCinematicSoundPosType(StringView text);

class CinematicCmd_Base;

// The cinematic editor's wrapper of a command: its layer and a comment (reflected as
// "Game::Cinematic::EditorCommand" with the members "layer" and "comment"), the command it owns and
// whether the entry is selected in the editor.
namespace Game::Cinematic {
struct EditorCommand {
  i32 layer = 0;
  String comment;
  CinematicCmd_Base* command = nullptr;  // owned
  bool selected = false;
};
}  // namespace Game::Cinematic
constexpr const char* kCinematicEditorCommandTypeName = "Game::Cinematic::EditorCommand";
