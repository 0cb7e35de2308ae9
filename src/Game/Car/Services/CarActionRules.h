// What a part's action test asks of the gameplay rules: whether the rules keep AI cars from acting
// (a custom game whose bots do not think). Neutral: nothing kept back (no rules, tools, tests); the
// rules install their answer at start-up. Main thread only.
#pragma once

struct CarActionRuleHooks {
  bool (*aiActionsRestricted)() = nullptr;
};

CarActionRuleHooks& CarActionRules();
