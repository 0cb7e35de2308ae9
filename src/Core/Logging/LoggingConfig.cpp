/*
 * Reads a logging configuration, checks it and applies it to a logging system. Two syntaxes, XML
 * and a line format, are parsed into the same `LoggingConfig` of sink definitions and rules, whose
 * names and parameters are views into the configuration's own text. Parsing, validation and
 * `Apply` must run in that order, and an error in the first two keeps the third from happening.
 * `LoadLoggingConfigFile` takes this path once, while `LoggingConfigWatch` takes it again when the
 * file's text has changed.
 */
#include "Core/Logging/LoggingConfig.h"

#include <fmt/format.h>

#include <pugixml.hpp>

#include "Core/FileSystem/FileSystem.h"
#include "Core/Logging/LoggingSystem.h"

namespace {

// Limits of one token split; characters and tokens beyond them are ignored without an error. The
// heading, name and type of a sink line count too, which leaves it 29 parameters, while an XML
// `params` attribute may hold 32.
constexpr u32 kMaxLineChars = 512;
constexpr u32 kMaxTokens = 32;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsTrimmed(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

StringView Trim(StringView s) {
  u32 b = 0, e = s.len;
  while (b < e && IsTrimmed(s.ptr[b])) ++b;
  while (e > b && IsTrimmed(s.ptr[e - 1])) --e;
  return s.Sub(b, e - b);
}

bool StartsWith(StringView s, const char* prefix) {
  u32 n = static_cast<u32>(std::strlen(prefix));
  return s.len >= n && std::memcmp(s.ptr, prefix, n) == 0;
}

void LineError(LogConfigError& error, const char* what, u32 line) {
  error.Format("parsing error on line %u: %s", line, what);
}

bool ReadNative(StringView path, LogText& out) {
  FileHandle file = FileSystem::OpenNative(path, 0);
  if (!file) return false;
  u64 size = file.Size64();
  // Keeps `size + 1` below within 32 bits. The extra byte means that an empty file still asks for
  // a buffer of one byte, not zero.
  if (size > 0xFFFFFFF0ull) return false;
  LogLineBuffer data;
  char* room = data.Room(static_cast<u32>(size) + 1);
  u32 got = size ? file.Read(room, static_cast<u32>(size)) : 0;
  // Only the bytes actually read are committed, so a short read gives a shorter text. An empty
  // file counts as read; its empty text is turned down later by `ParseLoggingConfig`.
  data.Commit(got);
  out.Assign(data.View());
  return true;
}

bool ReadVirtual(StringView path, LogText& out) {
  u8* buffer = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &buffer, &size)) return false;
  bool ok = size <= 0xFFFFFFF0ull;
  if (ok) out.Assign(StringView(reinterpret_cast<const char*>(buffer), static_cast<u32>(size)));
  // The block belongs to this function once the read has succeeded, so it is freed for an
  // oversized file too.
  GlobalHeap::Free(buffer);
  return ok;
}

// Native are drive paths such as "C:/x" or "C:\x", paths with two leading slashes of either kind,
// and "./x". Everything else, such as "cfg/x", "/x" with its single slash or "C:x", is looked up
// in the virtual file system.
bool IsNativePath(StringView p) {
  if (p.len >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':' &&
      (p[2] == '/' || p[2] == '\\')) {
    return true;
  }
  if (p.len >= 2 && (p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\')) return true;
  return StartsWith(p, "./");
}

}  // namespace

// `format` is interpreted at run time, so its placeholders must be matched to the arguments by
// hand; a text with a single "{}" simply leaves `b` unused.
void FormatConfigError(LogConfigError& error, const char* format, StringView a, StringView b) {
  char text[LogConfigError::kCapacity];
  auto result = fmt::format_to_n(text, sizeof(text), fmt::runtime(format), a.sv(), b.sv());
  // `result.size` is the length before cutting and may exceed the buffer, hence the clamp.
  u32 n = result.size > sizeof(text) ? static_cast<u32>(sizeof(text)) : static_cast<u32>(result.size);
  error.Assign(text, n);
}

// A quote ends an unquoted token and starts a new one without a blank between them: a"b c"d gives
// the three tokens a, b c and d. The tokens are views into `text`, which must outlive them.
void SplitConfigTokens(StringView text, LogArray<StringView>& tokens) {
  tokens.Clear();
  StringView s = text.Sub(0, kMaxLineChars);
  u32 i = 0;
  while (i < s.len && tokens.Size() < kMaxTokens) {
    while (i < s.len && IsBlank(s[i])) ++i;
    if (i >= s.len) break;
    char c = s[i];
    if (c == '"' || c == '\'') {
      // Only the same quote character closes the token, so "it's" keeps its apostrophe, and there
      // are no escapes. An empty pair of quotes gives an empty token; a missing closing quote
      // takes the rest of the text.
      u32 start = ++i;
      while (i < s.len && s[i] != c) ++i;
      tokens.Push(s.Sub(start, i - start));
      if (i < s.len) ++i;  // the closing quote
    } else {
      u32 start = i;
      while (i < s.len && !IsBlank(s[i]) && s[i] != '"' && s[i] != '\'') ++i;
      tokens.Push(s.Sub(start, i - start));
    }
  }
}

LogConfigError ParseLoggingConfigText(StringView text, LoggingConfig& config) {
  LogConfigError error;
  config.sinks.Clear();
  config.rules.Clear();
  // Copied before parsing because the definitions will point into this copy; assigning
  // `config.text` again would leave them dangling.
  config.text.Assign(text);
  StringView all = config.text.View();
  if (all.len > 2 && static_cast<u8>(all[0]) == 0xEF && static_cast<u8>(all[1]) == 0xBB &&
      static_cast<u8>(all[2]) == 0xBF) {
    all = all.Sub(3);
  }
  LogArray<StringView> tokens;
  u32 lineNo = 0;
  u32 at = 0;
  while (at < all.len) {
    u32 end = at;
    while (end < all.len && all[end] != '\n' && all[end] != '\r') ++end;
    StringView line = all.Sub(at, end - at);
    // Without this case a CR LF file would count each line end twice, and the error messages would
    // give wrong line numbers.
    if (end < all.len && all[end] == '\r' && end + 1 < all.len && all[end + 1] == '\n') {
      at = end + 2;  // CR LF counts as one end
    } else {
      at = end < all.len ? end + 1 : end;
    }
    ++lineNo;

    u32 lead = 0;
    while (lead < line.len && IsBlank(line[lead])) ++lead;
    StringView rest = line.Sub(lead);
    // Comment marks count only at the start of a line. Further on they are ordinary tokens: "sink
    // a b # x" passes "#" and "x" as parameters.
    if (rest.empty() || rest[0] == '#' || StartsWith(rest, "//") || StartsWith(rest, "--")) continue;

    SplitConfigTokens(Trim(line), tokens);
    // A line of nothing but form feeds or vertical tabs gets past the test above, yet is empty
    // once trimmed.
    if (tokens.Empty()) continue;
    StringView head = tokens[0];
    if (head == StringView("sink")) {
      if (tokens.Size() < 3) {
        LineError(error, "sink definition contains less than 3 required tokens", lineNo);
        return error;
      }
      LogSinkDefinition def;
      def.name = tokens[1];
      def.type = tokens[2];
      for (u32 t = 3; t < tokens.Size(); ++t) def.params.Push(tokens[t]);
      config.sinks.Push(std::move(def));
    } else if (head == StringView("loggers")) {
      if (tokens.Size() < 4) {
        LineError(error, "loggers rule contains less than 4 required tokens", lineNo);
        return error;
      }
      // "loggers * info main" gives pattern "*", severity Info and sink "main"; further tokens are
      // ignored. An unknown severity word becomes None here and is reported by
      // `ValidateLoggingConfig`.
      config.rules.Push(LogRuleDefinition{tokens[1], ParseLogSeverity(tokens[2]), tokens[3]});
    } else {
      LineError(error, "unknown line heading, should be 'sink' or 'loggers'", lineNo);
      return error;
    }
  }
  return error;
}

LogConfigError ParseLoggingConfigXml(StringView text, LoggingConfig& config) {
  LogConfigError error;
  config.sinks.Clear();
  config.rules.Clear();
  // The parser writes into its buffer, so it works on this copy, which afterwards no longer equals
  // the file's text.
  config.text.Assign(text);
  if (config.text.Empty()) {
    error = "empty configuration";
    return error;
  }
  pugi::xml_document doc;
  // In place and as UTF-8, so that every name and value stays inside the configuration's own text.
  pugi::xml_parse_result result = doc.load_buffer_inplace(config.text.MutableData(), config.text.Length(),
                                                          pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    error.Format("xml parsing error: %s", result.description());
    return error;
  }
  // Only the first top-level element of the name is used. When there is none, the null node makes
  // the `if` around the call false, so a missing section is no parsing error.
  auto firstElement = [&](const char* name) {
    for (pugi::xml_node n : doc.children()) {
      if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
    }
    return pugi::xml_node();
  };
  // A missing attribute reads as an empty string, so the checks below treat missing and empty
  // alike.
  auto attr = [](pugi::xml_node n, const char* name) { return StringView(n.attribute(name).value()); };

  if (pugi::xml_node sinks = firstElement("sinks")) {
    // The element names of the children are not checked, only their attributes. XML comments do
    // not show up here, because `parse_default` leaves them out of the tree.
    for (pugi::xml_node n : sinks.children()) {
      LogSinkDefinition def;
      def.name = attr(n, "name");
      def.type = attr(n, "type");
      if (def.name.empty() || def.type.empty()) {
        error = "parsing error: sink should have a 'name' and 'type' attributes (and 'params', optionally)";
        return error;
      }
      SplitConfigTokens(attr(n, "params"), def.params);
      config.sinks.Push(std::move(def));
    }
  }
  if (pugi::xml_node loggers = firstElement("loggers")) {
    for (pugi::xml_node n : loggers.children()) {
      LogRuleDefinition rule{attr(n, "wildcard"), ParseLogSeverity(attr(n, "severity")), attr(n, "sink")};
      if (rule.pattern.empty() || rule.sink.empty()) {
        error = "parsing error: logger rule should have a 'wildcard' and 'sink' attributes";
        return error;
      }
      config.rules.Push(rule);
    }
  }
  return error;
}

LogConfigError ParseLoggingConfig(StringView text, LoggingConfig& config) {
  if (text.empty()) {
    config.sinks.Clear();
    config.rules.Clear();
    config.text.Reset();
    LogConfigError error;
    error = "empty configuration";
    return error;
  }
  // The very first character decides, so XML must start with '<' without a blank before it. The
  // empty text was handled above, which makes `text[0]` valid.
  return text[0] == '<' ? ParseLoggingConfigXml(text, config) : ParseLoggingConfigText(text, config);
}

// Stops at the first error, with sinks checked before rules. A sink "a" of unknown type "foo"
// gives: validation error for sink 'a': unknown sink type 'foo'.
LogConfigError ValidateLoggingConfig(const LoggingConfig& config) {
  LogConfigError error;
  for (const LogSinkDefinition& def : config.sinks) {
    LogConfigError inner;
    if (const LogSinkType* type = FindLogSinkType(def.type)) {
      type->check(inner, def.Params(), config);
    } else {
      FormatConfigError(inner, "unknown sink type '{}'", def.type);
    }
    if (!inner.Empty()) {
      FormatConfigError(error, "validation error for sink '{}': {}", def.name, inner.View());
      return error;
    }
  }
  if (config.rules.Empty()) {
    error = "no logging rules defined, consider having a '*' rule";
    return error;
  }
  for (const LogRuleDefinition& rule : config.rules) {
    // `ParseLogSeverity` gives None for any word it does not know, including "Info" with a
    // capital, so misspelt severities end up here.
    if (rule.pattern.empty() || rule.severity == LogSeverity::None) {
      FormatConfigError(error, "invalid minimal severity for logging rule '{}'", rule.pattern);
      return error;
    }
    bool found = false;
    for (const LogSinkDefinition& def : config.sinks) found = found || def.name == rule.sink;
    if (!found) {
      FormatConfigError(error, "sink not found for logging rule '{}'", rule.pattern);
      return error;
    }
  }
  return error;
}

bool ReadLoggingConfigFile(StringView path, LogText& out) {
  FilePath p(path);
  if (p.Empty()) return false;
  return IsNativePath(p.View()) ? ReadNative(p.View(), out) : ReadVirtual(p.View(), out);
}

// The system is touched only by the final `Apply`, so a failure at any earlier step leaves the
// running configuration in force, and the error is logged through it.
bool LoadLoggingConfigFile(LoggingSystem& system, StringView path) {
  static constexpr char kFile[] = "src/Core/Logging/Logger";
  FilePath p(path);
  LogText text;
  if (!ReadLoggingConfigFile(p.View(), text)) {
    LogField f[] = {{"filename", p.View()}};
    LogTo(RootLogger, LogSeverity::Error, "Logging.LoadCfg: failed to open file",
          LogLocation{kFile, sizeof(kFile) - 1, 595}, f, 1);
    return false;
  }
  LoggingConfig config;
  LogConfigError error = ParseLoggingConfig(text.View(), config);
  // Validated only after a clean parse, since a parse error leaves `config` partly filled.
  if (error.Empty()) error = ValidateLoggingConfig(config);
  if (!error.Empty()) {
    LogField f[] = {{"filename", p.View()}, {"validationError", error.View()}};
    LogTo(RootLogger, LogSeverity::Error, "Logging.LoadCfg: failed validation",
          LogLocation{kFile, sizeof(kFile) - 1, 610}, f, 2);
    return false;
  }
  system.Apply(config);
  return true;
}

void LoggingLoadCfgCommand(StringView firstArgument) { LoadLoggingConfigFile(LoggingSystem::Global(), firstArgument); }

void LoggingConfigWatch::Poll(i64 nowMs) {
  // More than 30 seconds must have passed: after a check at 1000 ms, a poll at 31000 does nothing
  // and one at 31001 checks.
  if (system && periodicRecheck && nowMs - lastCheckMs > 30000) Check(nowMs);
}

void LoggingConfigWatch::Check(i64 nowMs) {
  static constexpr char kFile[] = "src/Core/Logging/LoggingConfig";
  // Set before any return, so an unreadable file also waits a full interval before `Poll` tries it
  // again.
  lastCheckMs = nowMs;
  if (!system) return;
  LogText text;
  if (!ReadLoggingConfigFile(path.View(), text)) return;
  if (text.View() == lastText.View()) return;
  LoggingConfig config;
  LogConfigError error = ParseLoggingConfig(text.View(), config);
  if (error.Empty()) error = ValidateLoggingConfig(config);
  if (error.Empty()) {
    LogField f[] = {{"configFilePath", path.View()}};
    // Logged before `Apply`, so the message still goes to the sinks of the old configuration.
    LogTo(RootLogger, LogSeverity::Info, "Logging: .logcfg changed, reapplying",
          LogLocation{kFile, sizeof(kFile) - 1, 193}, f, 1);
    system->Apply(config);
  } else {
    LogField f[] = {{"configFilePath", path.View()}, {"error", error.View()}};
    LogTo(RootLogger, LogSeverity::Error, "Logging: .logcfg changed, but contains errors",
          LogLocation{kFile, sizeof(kFile) - 1, 198}, f, 2);
  }
  // Remembered after a failure as well, so a faulty file is reported once and not again until its
  // text changes.
  lastText = std::move(text);
}
