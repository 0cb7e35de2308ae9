// The crash report record: what the rest of the program fills in advance for a crash report (product,
// language, paths, attachments, free-form fields), and the reporter's command line built from it.
//
// One instance, made on first use by Get (thread-safe). The attachment list and the report fields are
// guarded by the record's lock and may be added from any thread. The single-value members are written
// by their owners at start-up without the lock. The command line and the reporter arguments are built by
// the crash path while the process is stopped; they use only memory inside the record.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/StaticString.h"

class CrashHandler {
 public:
  static constexpr u32 kMaxFields = 64;
  static constexpr u32 kFieldStoreBytes = 2048;
  static constexpr u32 kMaxAttachments = 16;
  static constexpr u32 kCommandLineChars = 4096;
  static constexpr u32 kMaxReporterArgs = 2 * (12 + kMaxAttachments) + 2;

  struct Field {
    char* key = nullptr;
    u32 keyLength = 0;
    char* value = nullptr;  // in the record's text store
    u32 valueLength = 0;
  };

  // The process's record. Other instances exist only in tests.
  static CrashHandler& Get();
  CrashHandler() = default;

  void AddAttachment(StringView pathOrMask);
  // Sets one report field; keys compare without regard to case.
  void SetField(StringView key, StringView value);
  // Fills the command line for the reporter with the given report id; every append is cut at 4096.
  void BuildReporterCommandLine(StringView id);

  // The same arguments as the command line, one per entry, for starting the reporter without a shell:
  // a value cannot be read as another argument whatever quotes it holds. argv[0] is the reporter
  // command; the list ends with null. Built into memory of the record (no allocation).
  char* const* BuildReporterArgv(StringView id);

  // Read access for the crash path and tests.
  u32 FieldCount() const { return m_fieldCount; }
  Field GetField(u32 i) const { return i < m_fieldCount ? m_fields[i] : Field{}; }
  StringView FindField(StringView key);
  u32 AttachmentCount() const { return m_attachmentCount; }
  const FilePath& Attachment(u32 i) const { return m_attachments[i]; }
  StringView CommandLine() const { return StringView(m_commandLine, m_commandLineLength); }

  StaticString64_t productName;
  StaticString64_t language;
  bool reportEnabled = true;
  bool silent = false;
  bool criticalIo = false;
  const char* comments = nullptr;
  u32 commentsLength = 0;
  void (*criticalIoCallback)() = nullptr;
  FilePath dumpPath;
  FilePath userPath;
  FilePath scriptErrorsPath;
  FilePath launcherPath;
  FilePath reporterCommand;  // empty: no reporter is started
  char16_t wideBuffer[kCommandLineChars + 1] = {};

 private:
  char* StoreText(StringView text);
  template <class Emit>
  void EmitArguments(StringView id, Emit&& emit);

  CriticalSection m_lock{500};
  Field m_fields[kMaxFields];
  u32 m_fieldCount = 0;
  char m_store[kFieldStoreBytes];
  u32 m_storeUsed = 0;
  FilePath m_attachments[kMaxAttachments];
  u32 m_attachmentCount = 0;
  char m_commandLine[kCommandLineChars + 1] = {};
  u32 m_commandLineLength = 0;
  // Argument texts and pointers for BuildReporterArgv.
  char m_argText[16384];
  char* m_argv[kMaxReporterArgs + 1] = {};
};

// Ends the process through the crash handler as a critical file-IO failure.
[[noreturn]] void RaiseCriticalIoCrash();
