// Which publisher this copy of the program belongs to: the main publisher (0, "bramor"), the partner
// store and account platform (1, "quorrin") or the regional partner (2, "ostrevik"). The answer decides
// the publisher's extra configuration file read after "config.cfg", its services and its data.
//
// Detection runs once per process, from the installation folder and the command line, in this order
// (each later step overrides the earlier ones):
//   1. "fenpartner.blk" in the install folder (the folder holding the program's folder): the first line
//      holding `partner:t="` decides; the quoted value exactly "ostrevik" gives 2. A UTF-8 byte-order
//      mark is skipped; a file of 4 GB or more is not read.
//   2. A file or folder named "quorrin" in the program folder, or else in the install folder, gives 1.
//   3. "--publisher <name>": the first such option with a value; a name of the table gives its id, any
//      other value changes nothing.
// Nothing is logged for a missing or odd input: the id stays as it was.
//
// Main thread during start-up; the id and the done flag are plain variables.
#pragma once
#include "Core/Base/StringView.h"

class CommandLineTokens;

enum EPublisher : i32 { PUBLISHER_BRAMOR = 0, PUBLISHER_QUORRIN = 1, PUBLISHER_OSTREVIK = 2 };

// Runs the detection unless it has run; every reader of the id calls it first.
void DetectPublisher();
// DetectPublisher, then the id.
i32 GetPublisherId();
// DetectPublisher, then the table's name of the id ("bramor", "quorrin", "ostrevik"), or empty.
StringView GetPublisherName();

// The detection's steps over a given executable path and command line, starting from the main
// publisher; what DetectPublisher runs on the process's own.
i32 DeterminePublisher(StringView executablePath, const CommandLineTokens& args);
// The partner file's test: whether the first line holding `partner:t="` quotes exactly "ostrevik".
bool PartnerFileNamesRegional(StringView text);
// The extra configuration file of a publisher, or empty for the main one.
StringView PublisherConfigFile(i32 publisher);
// Runs that file through the configuration reader (after "config.cfg", so its assignments win).
void LoadPublisherConfig(i32 publisher);
