// Placeholders and plural groups in localised texts.
//
// A plural group "{head;form0;form1;...}" (separators ";" and " ", runs count as one, forms may be
// quoted with ' or ") is replaced by its head, with the key replaced by the value text, and the form
// that agrees with the number in the language. Key occurrences outside groups get the value text.
//
// Thread: the language-less variants read the current language and the lookups read the string
// tables, which belong to the main thread. Everything else is pure.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"

// Russian (5): 0 for 1, 21, 101...; 1 for 2-4, 22-24...; 2 for the rest (11-14 and negatives included).
// Every other language: 0 for 1, 1 otherwise.
u32 LocPluralFormIndex(i64 number, u32 language);

// Resolves every plural group whose head holds the key, then every other occurrence of the key.
// Nothing for an empty key or value text; a "{" without a later "}" stops the work where it stands.
void LocFormatPlural(String& text, StringView key, StringView valueText, i64 number, u32 language);
// The same; every intermediate text is cut at 512 characters.
void LocFormatPluralStatic(StaticString512_t& text, StringView key, StringView valueText, i64 number, u32 language);

// Value text "%lld" of the number; the current language unless one is given.
void LocFormatPluralInt(String& text, StringView key, i64 number);
void LocFormatPluralIntLang(String& text, StringView key, i64 number, u32 language);
void LocFormatPluralIntStatic(StaticString512_t& text, StringView key, i64 number);
void LocFormatPluralIntStaticLang(StaticString512_t& text, StringView key, i64 number, u32 language);

// Display text of a text that may be a localisation reference: a leading "#" is dropped from the
// caller's view; an empty view or one above 63 characters is returned as it is; otherwise the text of
// the key (current language, then language 0, then the key itself in a rotating scratch buffer).
const char* LocResolveText(StringView& text);
