// Texts shown through the UI's markup: what a user typed (a nickname, a chat line) must not be read as
// markup, so each markup character ('#', '@', '^', '|') is escaped by a leading '#'.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/String.h"

namespace UiText {
// `text` with every markup character escaped, appended to `out`.
void EscapeMarkup(StringView text, String& out);
}  // namespace UiText
