// `ApplyRegexSubstitutions`: a chain of regular-expression substitutions written as one text, used to
// rewrite service and download URLs from settings.
//
// Rules: each rule is a delimiter byte, an expression, the delimiter, a replacement and the delimiter
// again ("|old|new|"); rules follow one another separated by blanks and are applied in order, each to
// the result of the one before. Text that lacks a rule's second or third delimiter ends the chain.
// Expressions use the ECMAScript grammar as the PCRE2 engine reads it; replacements the ECMAScript
// format: "$&" the whole match, "$1".."$99" the groups (two digits only when such a group exists), "$$"
// a dollar sign, any other "$" itself. Every match of a rule is replaced.
//
// The rules come from settings, so a rule that does not compile, uses "$`" or "$'" (not supported),
// exceeds the engine's match limit (a pattern that backtracks without end) or makes a text over 64 KiB
// is reported in the log with the rule, and the target is left entirely unchanged. Pure function of its inputs, any
// thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/String.h"

// False, with target untouched, when a rule cannot be applied; true otherwise (also for rules that end
// early for lack of delimiters: the rules before them apply).
bool ApplyRegexSubstitutions(String& target, StringView rules);
