/*
 * Makes typed text harmless to the markup reader by copying it byte by byte.
 */
#include "Game/UI/UiText.h"

namespace UiText {

void EscapeMarkup(StringView text, String& out) {
  for (u32 i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    // "a#b" becomes "a##b": the escape character is itself escaped.
    if (c == '#' || c == '@' || c == '^' || c == '|') out.Append(StringView("#", 1));
    out.Append(StringView(&c, 1));
  }
}

}  // namespace UiText
