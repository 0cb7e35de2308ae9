// The standard evaluator of boolean expressions: terminal conditions answered from the values of a
// `Dict`. The Dict must outlive the evaluator and stay unchanged while an expression is evaluated;
// evaluation reads it only, on the caller's thread.
#pragma once
#include "Core/Utils/BoolExpr/BooleanExpression.h"

class Dict;
class DictValue;

// The Dict value as a terminal condition sees it (objects carry no lookup; the Dict walk below
// follows them itself).
TerminalValue ToTerminalValue(const DictValue& value);

// The identifier as a whole key first, then as a "."-separated path through nested objects; a
// missing value matches only "== null".
bool EvaluateTerminalInDict(const TerminalCondition& condition, const Dict& values);

class DictTerminalEvaluator {
 public:
  explicit DictTerminalEvaluator(const Dict& values) : m_values(&values) {}

  bool operator()(const TerminalCondition& condition) const { return EvaluateTerminalInDict(condition, *m_values); }
  // The BooleanExpression::Evaluator form; user is the evaluator.
  static bool Evaluate(void* user, const TerminalCondition& condition) {
    return (*static_cast<const DictTerminalEvaluator*>(user))(condition);
  }

 private:
  const Dict* m_values;
};
