#include "Core/Utils/BoolExpr/BooleanExpression.h"

#include <cstdio>
#include <cstring>

#include "Core/Text/Parse.h"
#include "Core/Text/String.h"

const char* CmpOpText(u32 op) {
  static const char* const kOps[] = {"<=", "<", ">=", ">", "==", "!="};
  return op < 6 ? kOps[op] : "?";
}

bool IsTrueLiteral(StringView text) { return text == StringView("true"); }
bool IsFalseLiteral(StringView text) { return text == StringView("false"); }

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

class Parser {
 public:
  Parser(StringView text, Vector<ExpressionNode>& nodes, Vector<StaticString512_t>& errors)
      : m_text(text), m_nodes(nodes), m_errors(errors) {}

  bool Run() {
    m_nodes.Reserve(32);
    const bool ok = ParseOrGroup();
    if (!ok) m_errors.EmplaceBack().Format("Parsing terminated at symbol %u", m_cursor);
    if (m_cursor < m_text.len) {
      StaticString512_t& e = m_errors.EmplaceBack();
      e.Assign("Unexpected leftovers: ");
      e.Append(m_text.Sub(m_cursor));
    }
    if (!m_errors.Empty()) {
      m_nodes.Clear();
      return false;
    }
    return true;
  }

 private:
  template <class... A>
  void AddError(const char* format, A... args) {
    // Past the nesting limit every enclosing level would fail in turn: one message says it all.
    if (m_tooDeep) return;
    m_errors.EmplaceBack().Format(format, args...);
  }
  template <class... A>
  void AddGroupError(const char* format, A... args) {
    if (m_errors.Empty()) AddError(format, args...);
  }

  bool At(const char* word) const {
    const u32 n = static_cast<u32>(std::strlen(word));
    return m_cursor + n <= m_text.len && std::memcmp(m_text.ptr + m_cursor, word, n) == 0;
  }
  char Peek() const { return m_cursor < m_text.len ? m_text.ptr[m_cursor] : '\0'; }

  // Advances by count, then over blanks; never beyond the end.
  void SkipBlanks(u32 count) {
    m_cursor = m_cursor + count < m_text.len ? m_cursor + count : m_text.len;
    while (m_cursor < m_text.len && IsBlank(m_text.ptr[m_cursor])) ++m_cursor;
  }

  u32 Append(u32 type) {
    ExpressionNode n;
    n.type = type;
    m_nodes.PushBack(n);
    return m_nodes.Size() - 1;  // nodes are referred to by index: the array may grow meanwhile
  }

  // One level of the grammar: a group of members joined by either of two keywords.
  struct Level {
    u32 groupType, tailType;
    bool (Parser::*member)();
    const char* word;    // "or", "and"
    const char* symbol;  // "||", "&&"
    const char* memberError;
    const char* tailError;
  };
  bool ParseOrGroup() {
    static constexpr Level kOr = {kExprOrGroup,
                                  kExprOrGroupTail,
                                  &Parser::ParseAndGroup,
                                  "or",
                                  "||",
                                  "Expected AndGroup at symbol %u;",
                                  "Expected OrGroupTail at symbol %u"};
    return ParseGroup(kOr);
  }
  bool ParseAndGroup() {
    static constexpr Level kAnd = {kExprAndGroup,
                                   kExprAndGroupTail,
                                   &Parser::ParseAndOperand,
                                   "and",
                                   "&&",
                                   "Expected AndOperand at symbol %u",
                                   "Expected AndGroupTail at symbol %u"};
    return ParseGroup(kAnd);
  }

  // A group and its tails. The tails are read in a loop, not by recursion, so that a long chain of
  // conditions costs no stack; only parentheses nest, and they are bounded.
  bool ParseGroup(const Level& level) {
    u32 index = Append(level.groupType);
    u32 start = m_cursor, previous = 0;  // where this member and the one before it began
    for (bool tail = false;; tail = true) {
      if (!(this->*level.member)()) {
        AddGroupError(level.memberError, start);
        if (tail) AddGroupError(level.tailError, previous);
        return false;
      }
      const bool word = At(level.word);
      if (!word && !At(level.symbol)) return true;
      SkipBlanks(static_cast<u32>(std::strlen(word ? level.word : level.symbol)));
      m_nodes[index].link = static_cast<i32>(m_nodes.Size() - index);
      index = Append(level.tailType);
      previous = start;
      start = m_cursor;
    }
  }

  bool ParseAndOperand() {
    if (Peek() == '!') {
      SkipBlanks(1);
      Append(kExprNot);
      if (Peek() != '(') {
        AddError("Expected '(' at symbol %u", m_cursor);
        return false;
      }
    }
    if (Peek() == '(') {
      const u32 open = m_cursor;
      if (m_depth == BooleanExpressionParser::kMaxNestingDepth) {
        AddError("Parentheses nested deeper than %u levels at symbol %u", BooleanExpressionParser::kMaxNestingDepth,
                 open);
        m_tooDeep = true;
        return false;
      }
      SkipBlanks(1);
      ++m_depth;
      const bool inner = ParseOrGroup();
      --m_depth;
      if (!inner) {
        AddError("Expected OrGroup at symbol %u", open);
        return false;
      }
      if (Peek() != ')') {
        AddError("Expected ')' at symbol %u matching '(' at %u", m_cursor, open);
        return false;
      }
      SkipBlanks(1);
      return true;
    }
    const u32 start = m_cursor;
    if (!ParseTerminalCondition()) {
      AddError("Expected TerminalCondition at symbol %u", start);
      return false;
    }
    return true;
  }

  bool ParseTerminalCondition() {
    const u32 index = Append(kExprTerminal);
    SkipBlanks(0);
    const u32 idStart = m_cursor;
    if (IsLetter(Peek()) || Peek() == '_') {
      ++m_cursor;
      while (m_cursor < m_text.len) {
        const char c = m_text.ptr[m_cursor];
        if (!(IsLetter(c) || IsDigit(c) || c == '_' || c == '.')) break;
        ++m_cursor;
      }
    }
    if (m_cursor == idStart) {
      AddError("Expected Identifier at symbol %u", m_cursor);
      return false;
    }
    TerminalCondition& t = m_nodes[index].terminal;
    t.identifier = StringView(m_text.ptr + idStart, m_cursor - idStart);
    SkipBlanks(0);
    if (IsTrueLiteral(t.identifier) || IsFalseLiteral(t.identifier)) {
      t.valueKind = kValueBoolLiteral;
      t.value = t.identifier;
      t.op = IsTrueLiteral(t.identifier) ? kCmpEqual : kCmpNotEqual;
      return true;
    }
    u32 op = 6;
    for (u32 i = 0; i < 6 && op == 6; ++i)
      if (At(CmpOpText(i))) op = i;
    if (op == 6) {
      AddError("Expected CmpOp at symbol %u", m_cursor);
      return false;
    }
    SkipBlanks(static_cast<u32>(std::strlen(CmpOpText(op))));
    if (!ParseValue(index)) return false;
    m_nodes[index].terminal.op = op;
    return true;
  }

  bool ParseValue(u32 index) {
    TerminalCondition& t = m_nodes[index].terminal;
    const u32 start = m_cursor;
    const char c = Peek();
    if (c == '"' || c == '\'') {
      u32 end = start + 1;
      while (end < m_text.len && m_text.ptr[end] != c) ++end;
      if (end >= m_text.len) {
        AddError("Unmatched quotes at %u", start);
        return false;
      }
      t.value = StringView(m_text.ptr + start + 1, end - start - 1);
      t.valueKind = kValueString;
      m_cursor = end;
      SkipBlanks(1);
      return true;
    }
    if (At("null")) {
      t.value = StringView(m_text.ptr + start, 4);
      t.valueKind = kValueNull;
      SkipBlanks(4);
      return true;
    }
    u32 p = start;
    if (p < m_text.len && (m_text.ptr[p] == '+' || m_text.ptr[p] == '-')) ++p;
    u32 digits = 0;
    bool dot = false;
    while (p < m_text.len) {
      const char d = m_text.ptr[p];
      if (IsDigit(d)) {
        ++digits;
      } else if (d == '.' && !dot) {
        dot = true;
      } else {
        break;
      }
      ++p;
    }
    if (digits == 0) {
      AddError("Expected Value at symbol %u", start);
      return false;
    }
    t.value = StringView(m_text.ptr + start, p - start);
    t.valueKind = dot ? kValueFloat : kValueInteger;
    m_cursor = p;
    SkipBlanks(0);
    return true;
  }

  StringView m_text;
  u32 m_cursor = 0;
  Vector<ExpressionNode>& m_nodes;
  Vector<StaticString512_t>& m_errors;
  u32 m_depth = 0;  // parentheses open around the cursor
  bool m_tooDeep = false;
};

bool Contains(StringView text, char c) {
  for (u32 i = 0; i < text.len; ++i)
    if (text.ptr[i] == c) return true;
  return false;
}

}  // namespace

bool BooleanExpressionParser::Parse(StringView text, Vector<ExpressionNode>& nodes, Vector<StaticString512_t>& errors) {
  nodes.Clear();
  errors.Clear();
  u32 b = 0, e = text.len;
  while (b < e && IsSpace(text.ptr[b])) ++b;
  while (e > b && IsSpace(text.ptr[e - 1])) --e;
  if (b == e) return true;
  Parser parser(StringView(text.ptr + b, e - b), nodes, errors);
  return parser.Run();
}

bool BooleanExpression::Parse(StringView text) {
  const bool ok = BooleanExpressionParser::Parse(text, nodes, errors);
  if (ok) Prune();
  return ok;
}

void BooleanExpression::Prune() {
  // One pass to count the removed nodes before each index, one to compact: a link only ever leads
  // to a tail, which stays, so it shrinks by the number of nodes removed between its two ends.
  const u32 n = nodes.Size();
  Vector<u32> removedBefore;
  removedBefore.Resize(n + 1);
  u32 removed = 0;
  for (u32 i = 0; i < n; ++i) {
    removedBefore[i] = removed;
    const ExpressionNode& m = nodes[i];
    if ((m.type == kExprOrGroup || m.type == kExprAndGroup) && m.link == 0) ++removed;
  }
  removedBefore[n] = removed;
  if (removed == 0) return;
  u32 out = 0;
  for (u32 i = 0; i < n; ++i) {
    if (removedBefore[i + 1] != removedBefore[i]) continue;
    ExpressionNode m = nodes[i];
    if (m.type >= kExprOrGroup && m.type <= kExprAndGroupTail && m.link > 0) {
      const u32 target = i + static_cast<u32>(m.link) < n ? i + static_cast<u32>(m.link) : n;
      m.link -= static_cast<i32>(removedBefore[target] - removedBefore[i]);
    }
    nodes[out++] = m;
  }
  nodes.Truncate(out);
}

bool BooleanExpression::Evaluate(Evaluator evaluator, void* user, u32 index) const {
  if (index >= nodes.Size()) return false;
  const ExpressionNode& n = nodes[index];
  switch (n.type) {
    case kExprOrGroup:
    case kExprOrGroupTail: {
      if (Evaluate(evaluator, user, index + 1)) return true;
      for (u32 j = index + n.link, link = static_cast<u32>(n.link); link != 0 && j < nodes.Size();) {
        if (nodes[j].type == kExprOrGroupTail && Evaluate(evaluator, user, j + 1)) return true;
        link = static_cast<u32>(nodes[j].link);
        j += link;
      }
      return false;
    }
    case kExprAndGroup:
    case kExprAndGroupTail: {
      if (!Evaluate(evaluator, user, index + 1)) return false;
      for (u32 j = index + n.link, link = static_cast<u32>(n.link); link != 0;) {
        if (j >= nodes.Size() || nodes[j].type != kExprAndGroupTail) return false;
        if (!Evaluate(evaluator, user, j + 1)) return false;
        link = static_cast<u32>(nodes[j].link);
        j += link;
      }
      return true;
    }
    case kExprNot: return !Evaluate(evaluator, user, index + 1);
    case kExprTerminal:
      if (IsTrueLiteral(n.terminal.identifier)) return true;
      if (IsFalseLiteral(n.terminal.identifier)) return false;
      return evaluator(user, n.terminal);
    default: return false;
  }
}

bool BooleanExpression::EvaluateWith(const TerminalValueLookup& values) const {
  return Evaluate(
      [](void* user, const TerminalCondition& c) {
        return EvaluateTerminal(c, *static_cast<const TerminalValueLookup*>(user));
      },
      const_cast<TerminalValueLookup*>(&values), 0);
}

void BooleanExpression::ToText(String& out) const {
  if (!nodes.Empty()) WriteNode(out, 0);
}

void BooleanExpression::WriteNode(String& out, u32 index) const {
  if (index >= nodes.Size()) return;
  const ExpressionNode& n = nodes[index];
  switch (n.type) {
    case kExprOrGroup:
    case kExprOrGroupTail:
    case kExprAndGroup:
    case kExprAndGroupTail: {
      const bool isOr = n.type <= kExprOrGroupTail;
      out.Append("(");
      WriteNode(out, index + 1);
      for (u32 j = index + n.link, link = static_cast<u32>(n.link); link != 0 && j < nodes.Size();) {
        out.Append(isOr ? " or " : " and ");
        WriteNode(out, j + 1);
        link = static_cast<u32>(nodes[j].link);
        j += link;
      }
      out.Append(")");
      break;
    }
    case kExprNot:
      out.Append("!");
      WriteNode(out, index + 1);
      break;
    case kExprTerminal: {
      const TerminalCondition& t = n.terminal;
      out.Append(t.identifier);
      if (t.valueKind == kValueBoolLiteral) break;
      out.Append(" ");
      out.Append(CmpOpText(t.op));
      out.Append(" ");
      if (t.valueKind == kValueString) out.Append("\"");
      out.Append(t.value);
      if (t.valueKind == kValueString) out.Append("\"");
      break;
    }
    default: break;
  }
}

namespace {

template <class T>
bool CompareBy(T value, u32 op, T literal) {
  switch (op) {
    case kCmpLessEqual: return value <= literal;
    case kCmpLess: return value < literal;
    case kCmpGreaterEqual: return value >= literal;
    case kCmpGreater: return value > literal;
    case kCmpEqual: return value == literal;
    case kCmpNotEqual: return value != literal;
    default: return false;
  }
}

}  // namespace

bool TerminalCondition::CompareFloat(f32 value, u32 op, f32 literal) { return CompareBy(value, op, literal); }

bool TerminalCondition::CompareInt(i64 value, u32 op, i64 literal) { return CompareBy(value, op, literal); }

bool TerminalCondition::Matches(const TerminalValue& v) const {
  if (valueKind == kValueNull) {
    if (op == kCmpEqual) return v.kind == kLookupNull;
    if (op == kCmpNotEqual) return v.kind != kLookupNull;
    return false;
  }
  if (v.kind != kLookupInt && v.kind != kLookupFloat && v.kind != kLookupString) return false;
  if (valueKind == kValueString) {
    if (op != kCmpEqual && op != kCmpNotEqual) return false;
    char scratch[64];
    StringView text = v.text;
    if (v.kind == kLookupInt) {
      text = StringView(scratch, static_cast<u32>(std::snprintf(scratch, sizeof(scratch), "%lld",
                                                                static_cast<long long>(v.integer))));
    } else if (v.kind == kLookupFloat) {
      const int n = std::snprintf(scratch, sizeof(scratch), "%5.3f", v.number);
      text = StringView(scratch, n < static_cast<int>(sizeof(scratch)) ? static_cast<u32>(n) : sizeof(scratch) - 1);
    }
    const bool equal = text == value;
    return op == kCmpEqual ? equal : !equal;
  }
  if (valueKind != kValueInteger && valueKind != kValueFloat) return false;
  const bool asFloat =
      valueKind == kValueFloat || v.kind == kLookupFloat || (v.kind == kLookupString && Contains(v.text, '.'));
  if (asFloat) {
    const f64 current = v.kind == kLookupInt     ? static_cast<f64>(v.integer)
                        : v.kind == kLookupFloat ? v.number
                                                 : ParseDouble(v.text);
    return CompareFloat(static_cast<f32>(current), op, static_cast<f32>(ParseDouble(value)));
  }
  // Only integers and strings without a "." arrive here.
  const i64 current = v.kind == kLookupInt ? v.integer : ParseInt64(v.text);
  return CompareInt(current, op, ParseInt64(value));
}

bool EvaluateTerminal(const TerminalCondition& c, const TerminalValueLookup& values) {
  TerminalValue v;
  if (values.Find(c.identifier, v)) return c.Matches(v);
  if (Contains(c.identifier, '.')) {
    const TerminalValueLookup* current = &values;
    StringView rest = c.identifier;
    bool walked = true;
    for (;;) {
      u32 dot = 0;
      while (dot < rest.len && rest.ptr[dot] != '.') ++dot;
      if (dot == rest.len) break;
      TerminalValue part;
      if (!current->Find(StringView(rest.ptr, dot), part) || part.kind != kLookupObject || !part.object) {
        walked = false;
        break;
      }
      current = part.object;
      rest = rest.Sub(dot + 1);
    }
    if (walked && current->Find(rest, v)) return c.Matches(v);
  }
  return c.op == kCmpEqual && c.valueKind == kValueNull;
}
