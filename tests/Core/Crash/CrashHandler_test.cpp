/*
 * Fills CrashHandler records by hand and checks the two forms in which they describe the
 * reporter's start: one line of text and a list of separate arguments. Both builders read the same
 * members, so options appear in a fixed order and unset ones are left out. The other tests probe
 * the record's fixed limits: 16 attachments, 64 fields, 2048 bytes of field text and 4096
 * characters of command line. Input beyond a limit is dropped or cut without an error result, so
 * the tests look at counts and contents afterwards.
 */
#include "Core/Crash/CrashHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Core_Crash_CrashHandler_test {
namespace {

// Builds first, then copies the text, so the result stays usable after the record is changed,
// rebuilt or destroyed.
std::string Line(CrashHandler& r, const char* id = "ID") {
  r.BuildReporterCommandLine(id);
  return std::string(r.CommandLine().sv());
}

TEST(CrashRecord, CommandLineInOrder) {
  auto r = std::make_unique<CrashHandler>();
  r->reporterCommand.Assign("reporter.exe");
  r->productName.Assign("Durnvale");
  r->dumpPath.Assign("dumps/x.dmp");
  EXPECT_EQ(Line(*r), "reporter.exe --id \"ID\" --dump-path \"dumps/x.dmp\" --product \"Durnvale\"");

  r->language.Assign("english");
  r->silent = true;
  r->criticalIo = true;
  r->launcherPath.Assign("C:/launcher.exe");
  // The folder part is not passed on: the expected option below holds just "script.txt".
  r->scriptErrorsPath.Assign("logs/errors/script.txt");
  r->userPath.Assign("C:\\Users\\u");
  r->AddAttachment("logs/*.log");
  r->AddAttachment("user/*.xml");
  const char* comments = "it \"broke\"";
  r->comments = comments;
  // The length is given apart from the text: it "broke" has ten characters, its two quotes
  // included.
  r->commentsLength = 10;
  r->SetField("a", "1");
  r->SetField("b", "2");
  EXPECT_EQ(
      Line(*r, "G-1"),
      "reporter.exe --id \"G-1\" --dump-path \"dumps/x.dmp\" --product \"Durnvale\" --lang \"english\" --silent"
      " --io-crash --launcher-path \"C:/launcher.exe\" --script-errors \"script.txt\" --user-path \"C:\\Users\\u\""
      " --wc \"logs/*.log\" --wc \"user/*.xml\" --comments \"it \"broke\"\" --additional \"a=1;b=2\"");

  // The same arguments one by one for the process start: quotes inside values stay inside one argument.
  char* const* argv = r->BuildReporterArgv("G-1");
  // The list ends with a null pointer, so the loop needs no count.
  std::vector<std::string> args;
  for (u32 i = 0; argv[i]; ++i) args.emplace_back(argv[i]);
  EXPECT_EQ(args, (std::vector<std::string>{"reporter.exe",
                                            "--id",
                                            "G-1",
                                            "--dump-path",
                                            "dumps/x.dmp",
                                            "--product",
                                            "Durnvale",
                                            "--lang",
                                            "english",
                                            "--silent",
                                            "--io-crash",
                                            "--launcher-path",
                                            "C:/launcher.exe",
                                            "--script-errors",
                                            "script.txt",
                                            "--user-path",
                                            "C:\\Users\\u",
                                            "--wc",
                                            "logs/*.log",
                                            "--wc",
                                            "user/*.xml",
                                            "--comments",
                                            "it \"broke\"",
                                            "--additional",
                                            "a=1;b=2"}));
}

TEST(CrashRecord, AttachmentsStopAtSixteen) {
  auto r = std::make_unique<CrashHandler>();
  for (int i = 0; i < 17; ++i) r->AddAttachment(("f" + std::to_string(i)).c_str());
  // Indices 0 to 15 are kept; the 17th call leaves the list as it was.
  EXPECT_EQ(r->AttachmentCount(), 16u);
  const std::string line = Line(*r);
  EXPECT_NE(line.find("--wc \"f0\" --wc \"f1\""), std::string::npos);
  EXPECT_NE(line.find("--wc \"f15\""), std::string::npos);
  EXPECT_EQ(line.find("f16"), std::string::npos);
  EXPECT_EQ(line.find("--additional"), std::string::npos);  // no fields, no option
}

TEST(CrashRecord, FieldsReplaceWithoutRegardToCase) {
  auto r = std::make_unique<CrashHandler>();
  r->SetField("version", "1.0.0");
  r->SetField("Version", "2.0");  // shorter: copied over the old value
  ASSERT_EQ(r->FieldCount(), 1u);
  EXPECT_EQ(r->FindField("VERSION").sv(), "2.0");
  r->SetField("version", "3.0.0-long");  // longer: stored anew
  EXPECT_EQ(r->FieldCount(), 1u);
  EXPECT_EQ(r->FindField("version").sv(), "3.0.0-long");
  EXPECT_EQ(std::string(r->GetField(0).key), "version");  // the first spelling of the key stays
  // A key must match in full, so a prefix finds nothing, and a missing key yields an empty view.
  EXPECT_TRUE(r->FindField("vers").empty());
}

TEST(CrashRecord, TextStoreAndFieldLimits) {
  auto r = std::make_unique<CrashHandler>();
  // 64 entries at most.
  for (int i = 0; i < 70; ++i) r->SetField(("k" + std::to_string(i)).c_str(), "v");
  // The last six calls add no entry.
  EXPECT_EQ(r->FieldCount(), 64u);

  auto s = std::make_unique<CrashHandler>();
  const std::string v1000(1000, 'a');
  // Key and value are each stored with a terminating zero: 3 + 1 and 1000 + 1 bytes. Two such
  // fields take 2010 bytes and leave 38. The key "three" needs 6 of them, which leaves 32, too few
  // for the 36 + 1 bytes of its value.
  s->SetField("one", v1000.c_str());                             // 4 + 1001 bytes
  s->SetField("two", v1000.c_str());                             // 4 + 1001 bytes: 2010 of 2048 used
  s->SetField("three", "0123456789abcdefghijklmnopqrstuvwxyz");  // key fits, value does not: no entry
  EXPECT_EQ(s->FieldCount(), 2u);
  EXPECT_TRUE(s->FindField("three").empty());
  s->SetField("one", (v1000 + "b").c_str());  // longer and the store is full: the value becomes empty
  // FindField gives an empty view both for a missing key and for an emptied value, so the count
  // shows which it is: "one" still has its entry.
  EXPECT_EQ(s->FieldCount(), 2u);
  EXPECT_TRUE(s->FindField("one").empty());
  EXPECT_EQ(s->FindField("two").len, 1000u);
}

TEST(CrashRecord, CommandLineIsCutAt4096) {
  auto r = std::make_unique<CrashHandler>();
  r->reporterCommand.Assign("r");
  const std::string c(5000, 'c');
  // The text is handed over as a pointer and a length, so c has to stay alive through both builds
  // below.
  r->comments = c.c_str();
  r->commentsLength = static_cast<u32>(c.size());
  r->BuildReporterCommandLine("id");
  // The limit counts characters without the terminating zero, which then stands at index 4096.
  EXPECT_EQ(r->CommandLine().len, 4096u);
  EXPECT_EQ(r->CommandLine().ptr[4096], 0);
  // The argument form keeps every argument whole within its own (larger) area.
  char* const* argv = r->BuildReporterArgv("id");
  u32 n = 0;
  while (argv[n]) ++n;
  // No fields are set, so no --additional follows and the comment text is the last argument.
  EXPECT_EQ(std::string(argv[n - 1]), c);
}

}  // namespace
}  // namespace Core_Crash_CrashHandler_test
