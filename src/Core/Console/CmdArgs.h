// The arguments of one command line, as command handlers see them.
//
// Built from a line and an allocator (null = the default allocator): the line is copied, split at runs
// of blanks, tabs, CR and LF with quote handling — a token that starts with a double or single quote runs
// to the next equal quote and does not include the quotes (an empty "" is an empty argument), an unquoted
// token also ends at a quote character — and every argument is NUL-terminated in the private copy.
// The first argument is the command name. Owned by its user; one thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Console/CmdContext.h"

class IAllocator;

class CmdArgs {
 public:
  static constexpr u32 kReservedArgs = 8;

  CmdArgs(StringView line, IAllocator* allocator = nullptr, const CmdContext& context = CmdContext{});
  ~CmdArgs();
  CmdArgs(const CmdArgs&) = delete;
  CmdArgs& operator=(const CmdArgs&) = delete;

  u32 Count() const { return m_count; }
  // The argument, NUL-terminated; the empty view past the end.
  StringView Arg(u32 index) const { return index < m_count ? m_args[index] : StringView(); }
  const char* ArgText(u32 index) const { return index < m_count ? m_args[index].ptr : ""; }
  // The whole line.
  StringView Line() const { return m_line; }
  // The line after the first argument and one more character (the text a command like "echo" prints).
  StringView Rest() const { return m_rest; }
  const CmdContext& Context() const { return m_context; }

 private:
  void Push(StringView arg);

  IAllocator* m_allocator;
  char* m_storage = nullptr;  // the line copy, then the argument copy
  u32 m_storageSize = 0;
  StringView* m_args = nullptr;
  u32 m_count = 0;
  u32 m_capacity = 0;
  StringView m_line;
  StringView m_rest;
  CmdContext m_context;
};
