/*
 * Checks the error codes from three sides: code to text, position to code, and name back to code.
 * Text lookups accept an ErrorCode or its plain number, and a number without an entry gets fixed
 * "unknown" texts instead of a null pointer. The walk by position tests that names are unique and
 * lead back to their codes, while the quoted list compares messages with literals kept here. The
 * last two tests cover ErrorCodeFromName: which spellings it takes, and whether eight threads
 * calling it together get right answers. Adding, removing or rewording a code can therefore need a
 * change here too.
 */
#include "Core/ErrorCode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Core_ErrorCode_test {
namespace {

TEST(ErrorCode, KnownAndUnknownTexts) {
  // One code has three texts: the full name with its "ErrorCode::" prefix, the short name without
  // it, and the message.
  EXPECT_STREQ(ErrorCodeName(ErrorCode::OK), "ErrorCode::OK");
  EXPECT_STREQ(ErrorCodeShortName(ErrorCode::OK), "OK");
  EXPECT_STREQ(ErrorCodeMessage(ErrorCode::OK), "no error");
  // This code has an entry of its own although its message says it should not occur, so its name
  // is found and does not fall back to UNKNOWN.
  EXPECT_STREQ(ErrorCodeName(ErrorCode::INVALID_ERROR_CODE), "ErrorCode::INVALID_ERROR_CODE");
  // The plain number leads to the same entry as the enumerator; the next check ties 10001 to
  // PROMISE_BROKEN. Numeric values are pinned because other lookups here go by number alone.
  EXPECT_STREQ(ErrorCodeMessage(10001), "some promise wasn't fulfilled at all");
  EXPECT_EQ(static_cast<i32>(ErrorCode::PROMISE_BROKEN), 10001);
  EXPECT_EQ(static_cast<i32>(ErrorCode::INVALID_ERROR_CODE), INT_MAX);

  // Numbers without an entry: 1, which is also what a failed name lookup returns, gaps between
  // used codes such as 19 and 34, a large unused one, and negative values down to INT_MIN. The
  // lookup has to cope with the whole i32 range, not just with the span of the table.
  for (i32 v : {1, 19, 34, 201101, -1, INT_MIN}) {
    SCOPED_TRACE(v);
    EXPECT_STREQ(ErrorCodeName(v), "ErrorCode::UNKNOWN");
    EXPECT_STREQ(ErrorCodeShortName(v), "UNKNOWN");
    EXPECT_STREQ(ErrorCodeMessage(v), "unknown error");
  }
}

TEST(ErrorCode, TableIsCompleteAndNamesAreUnique) {
  // An exact count, so a code added to or taken from the table fails here until the number is
  // adjusted. It is an assertion because the walk below depends on the same count.
  ASSERT_EQ(ErrorCodeCount(), 598u);
  std::set<std::string> names;
  for (u32 i = 0; i < ErrorCodeCount(); ++i) {
    // The argument is a position from 0 to ErrorCodeCount() - 1, not a code value: the values have
    // gaps and reach INT_MAX, so they cannot serve as a loop range.
    ErrorCode c = ErrorCodeAt(i);
    std::string full = ErrorCodeName(c);
    // The prefix has 11 characters, hence substr(11) on the next line. The assertion comes first
    // because substr throws when the text is shorter than that.
    ASSERT_EQ(full.rfind("ErrorCode::", 0), 0u);
    EXPECT_EQ(full.substr(11), ErrorCodeShortName(c));
    // A missing message would show as an empty text; the wording itself is checked in the quoted
    // list.
    EXPECT_GT(std::strlen(ErrorCodeMessage(c)), 0u);
    // insert reports false in second when the name is already in the set. Uniqueness matters
    // because a name must lead back to a single code; with a duplicate, one of the two codes could
    // not be recovered.
    EXPECT_TRUE(names.insert(ErrorCodeShortName(c)).second) << full;
    // Both name forms turn back into the code.
    EXPECT_EQ(ErrorCodeFromName(full.c_str()), c);
    // The full and the short form must give the same code, so text written in either form can be
    // read back.
    EXPECT_EQ(ErrorCodeFromName(ErrorCodeShortName(c)), c);
  }
}

// Every message with a fixed wording (the shared ones included), written out here rather than taken
// from the table under test: logs, data checks and screens show these texts as they stand.
TEST(ErrorCode, QuotedMessages) {
  // Pairs a plain number with its text, so the list does not depend on enumerator names. Messages,
  // unlike names, may repeat: "user not found" belongs to 524, 804, 1205 and 2000, and
  // "insufficient money" to 100, 200353 and 200601. A message therefore cannot be turned back into
  // a code.
  struct Case {
    i32 code;
    const char* message;
  } cases[] = {
      {0, "no error"},
      {2, "generic error"},
      {3, "async operation in progress"},
      {4, "not logged in"},
      {5, "access denied"},
      {6, "action timed out"},
      {7, "server is not responding"},
      {8, "parsing error"},
      {9, "invalid parameters"},
      {10, "invalid function name"},
      {11, "unimplemented (yet)"},
      {12, "some kind of network error"},
      {13, "this Server Object doesn't exist or not found"},
      {14, "this Server Object failed to load"},
      {15, "invalid/unexpected protocol response"},
      {16, "nobody awaits for protocol response"},
      {17, "server disconnected before responding"},
      {18, "some database error occurred"},
      {20, "manual access confirmation required"},
      {21, "bramor api error occurred"},
      {22, "bramor credentials are invalid"},
      {23, "bramor 2-step auth required"},
      {24, "bramor 2-step auth failed"},
      {25, "bramor account is frozen"},
      {26, "error in game data"},
      {27, "game version doesn't match server ones"},
      {28, "cheats are disabled"},
      {29, "bad credentials entered"},
      {30, "proto peer duplication"},
      {31, "proto version incompatible"},
      {32, "you've been kicked"},
      {33, "token is somehow invalid"},
      {35, "server at maintenance"},
      {37, "you have been banned"},
      {38, "you have been placed in a login queue"},
      {40, "something isn't found"},
      {41, "you've been kicked for AFK"},
      {42, "you've been kicked for being a bad boy"},
      {43, "you've been kicked due to double log-in"},
      {44,
       "you've been kicked cause you refunded something ($url href=\"$store_link$\" text=\"$bundle$\"$), go seek user "
       "support"},
      {46, "auth method you are trying to use is disabled"},
      {47, "this region (country) are forbidden for auth"},
      {48, "server still loads required data and will be ready soon"},
      {50, "client gentle quit"},
      {51, "server is shutting down"},
      {52, "internal server error"},
      {53, "server thinks you are doing something wrong"},
      {55, "connection to server was lost"},
      {56, "undefined user role"},
      {57, "your ip has been banned"},
      {58, "enter captcha"},
      {59, "no need to submit captcha"},
      {60, "persistable game data not found"},
      {62, "server certificate can't be trusted, it's probably spoofed by antivirus/provider/etc"},
      {63, "account kicked by copy account operation"},
      {64, "client went into reconnecting mode"},
      {65, "game client suspended and therefore disconnects"},
      {66, "game client is shutting down"},
      {67, "proto was disconnected because of inactivity"},
      {69, "operation is restricted due to platform mismatch"},
      {70, "user blocked"},
      {100, "insufficient money"},
      {103, "insufficient crystals"},
      {105, "CarDesign not exist"},
      {106, "wrong UserBlueprint index"},
      {123, "too much parts of restricted type used"},
      {124, "require bramor 2-step auth to access this stuff"},
      {125, "user has not this dye in inventory"},
      {126, "user has not this item skin in inventory"},
      {127, "user has not this item in inventory"},
      {128, "car has not cabin"},
      {129, "cabin or carpart is expired"},
      {130, "invalid or unknown item identifier"},
      {131, "too much gear level required"},
      {132, "too much power required"},
      {133, "too much parts of restricted type used"},
      {134, "some part is unwelded"},
      {135, "vehicle is overweight"},
      {136, "it is not enough gear level for leviathan"},
      {137, "it is not enough universal rating for leviathan"},
      {138, "leviathan not allowed to play"},
      {139, "vehicle doesn't have enough torgue points"},
      {140, "car has part with wrong orientation"},
      {141, "vehicle has wrong chassis height"},
      {142, "vehicle has weapon collision"},
      {143, "vehicle has carpart collision"},
      {144, "vehicle is invalid"},
      {145, "car hero is not owned"},
      {146, "car heroes are forbidden for leviathan"},
      {147, "car hero is already owned"},
      {148, "leviathan has not cabin"},
      {149, "too high UR delta between selected blueprints"},
      {157, "craft process is active"},
      {172, "require greater faction level"},
      {191, "Selected mission require higher gearLevel"},
      {194, "Require to select mission"},
      {199, "autobuild failed for some reason"},
      {200, "mm: invalid user"},
      {220, "mm: party is too big for selected mission"},
      {231, "cannot use this feature in customGame"},
      {239, "mm: china ranking queue banned"},
      {301, "ds farm: failed to spawn server"},
      {304, "ds farm: limits exceed"},
      {305, "failed to allocate gs from k8s"},
      {401, "you don't own (enough of) this to sell"},
      {404, "this item is not tradeable"},
      {409, "this price is out of allowed range"},
      {419, "prohibited resale of goods that was recently purchased at a higher price"},
      {420, "operation canceled to prevent trading goods with yourself"},
      {421, "wrong leviathan state for this operation"},
      {423, "leviathan: service is temporarily unavailable"},
      {443, "exhibition: service is temporarily unavailable"},
      {446, "exhibition: user doesn't have all blueprint parts"},
      {451, "can't make more than one upvote for a blueprint"},
      {457, "can't modify design with a flag editBlocked"},
      {458, "brawl not found at exhibition"},
      {509, "this player is offline"},
      {513, "party: service is temporarily unavailable"},
      {517, "you need to complete tutorial"},
      {524, "user not found"},
      {600, "leaderboards are not available (yet?)"},
      {651, "leader doesn't exist (yet?)"},
      {701, "this feature is allowed only for promo-accounts"},
      {803, "user id not your friend"},
      {804, "user not found"},
      {923, "client has reached roll_count maximum"},
      {945, "New fusion active has started"},
      {947, "Can't buy more than one."},
      {948, "Collection fusion event has changed."},
      {949, "helicopter is not allowed"},
      {950, "car is not allowed"},
      {951, "CarDesign has forbidden parts"},
      {952, "CarDesign doesn't have required parts"},
      {953, "CarDesign doesn't have required parts subtype"},
      {1103, "this player is offline"},
      {1116, "MOTD is too long"},
      {1118, "clan name obscenity filter fail"},
      {1131, "can't invite player who have not reached the minimum level"},
      {1205, "user not found"},
      {1218, "some members does not accept invitation"},
      {1229, "you need to complete tutorial"},
      {1233, "can't invite player who have not reached the minimum level"},
      {2000, "user not found"},
      {2003, "invalid gsid"},
      {3000, "invalid game module"},
      {4000, "transfering rule wasn't found"},
      {5000, "wrong UserBrawlDesign index"},
      {5019, "win condition is unreacheable"},
      {5021, "helicopters must be allowed in a brawl to add propellers in a required items list"},
      {10001, "some promise wasn't fulfilled at all"},
      {10002, "some operation was canceled"},
      {10011, "raft is not ready to apply changes"},
      {10012, "raft failed to apply your change"},
      {10020, "object registry error: member is not a leader"},
      {10021, "object registry error: registry isn't ready yet"},
      {10022, "object registry error: you are not the owner"},
      {10201, "some steam api error"},
      {10205, "this is new steam account, maybe you want to attach it to existing one?"},
      {10207, "this bramor/steam account is already linked to another steam/bramor account"},
      {10209, "You need to finish your Bramor account registration through email"},
      {10212, "This Bramor account is migrated to different publisher, use publisher account instead"},
      {10255, "some quorrin api error"},
      {10260,
       "According to national regulations, minors can only be on Friday, Saturday, Sunday and the evening of statutory "
       "holidays Login from 8am to 9pm"},
      {10301, "admin service is not fully up yet"},
      {10401, "unknown PSN error"},
      {10407, "cannot join to lobby session from invitation"},
      {10408, "can't acquire info about the product"},
      {10516, "cannot join to lobby session from invitation"},
      {10518, "xbox error encoded in meta"},
      {10520, "can't acquire info about the product"},
      {10600, "some DMM API error"},
      {10700, "gfn token is invalid"},
      {20001, "generic error for content update process"},
      {20002, "probably insufficient space to download update"},
      {30003, "giveaway requirements not fulfilled"},
      {40101, "websocket server won't allow 2 connections from same ip:port"},
      {40105, "websocket frame is in form we don't support (fragmented?)"},
      {40200, "generic k8s error"},
      {60000, "empty replay path"},
      {60001, "failed to open replay file"},
      {60002, "invalid signature or file corrupted"},
      {60003, "wrong replay file format"},
      {60004, "game version doesn't match replay ones"},
      {60005, "game data version doesn't match replay ones"},
      {60006, "require to stop active multiplayer game first"},
      {70003, "Collectable is not defined as local, therefore it cannot be unlocked by user request"},
      {70005, "Collectable is defined as temporary, but is not linked to any WeeekendEvent"},
      {80000, "Poll has missing localization entries"},
      {90000, "Jam: not available"},
      {90009, "Jam: player did't win any prizes"},
      {90011, "Jam: design name should begin with jam tag"},
      {90050, "Faction war in progress"},
      {90102, "One-time ingame offer can't be activated once more"},
      {100000, "not enough space for crafting result"},
      {100002, "craft process is active"},
      {100201, "not enough inventory space to give refound items"},
      {100250, "not enough inventory space to buy item"},
      {100251, "not enough money to buy item"},
      {100252, "not enough malachite to buy item"},
      {100401, "not enough money to buy item"},
      {100402, "not enough inventory space to buy item"},
      {200000, "invalid spaceship for battle"},
      {200353, "insufficient money"},
      {200413, "too many parts of the same type for this cabin"},
      {200501, "this item is not tradeable"},
      {200502, "this price is out of allowed range"},
      {200601, "insufficient money"},
      {200604, "insufficient crystals"},
      {2147483647, "special value that should never occur anywhere"},
  };
  for (const Case& c : cases) {
    // Failures in the loop come from the same source line, so the trace adds the code that tells
    // them apart.
    SCOPED_TRACE(c.code);
    // Compares the characters, not the pointers, so it does not matter whether codes with equal
    // wording share one string. The match is exact: case, punctuation and spelling count, and the
    // $...$ marks in the text of code 44 must come back unreplaced. A reworded message has to be
    // changed in both places.
    EXPECT_STREQ(ErrorCodeMessage(c.code), c.message);
  }
}

// A name must match exactly, with at most one "ErrorCode::" in front. Lower case, a space before
// or after, and a prefix in another case are refused. "ErrorCode::" alone leaves an empty name,
// and the doubled prefix still leaves one in front after the first is taken off, so neither finds
// a code.
TEST(ErrorCode, FromNameRefusesNearMisses) {
  struct Case {
    const char* text;
    // The value 1 means that no code was found. "UNKNOWN" gives 1 as well, so a caller cannot tell
    // that text from a refused one by the result. The last row, with 4, is a valid name, so the
    // test would notice a lookup that refuses everything.
    i32 expected;
  } cases[] = {
      {"UNKNOWN", 1},
      {"ErrorCode::UNKNOWN", 1},
      {"INVALID_ERROR_CODE", INT_MAX},
      {"not_logged_in", 1},
      {" NOT_LOGGED_IN", 1},
      {"NOT_LOGGED_IN ", 1},
      {"ErrorCode::", 1},
      {"", 1},
      {nullptr, 1},
      {"errorcode::NOT_LOGGED_IN", 1},
      {"ErrorCode::ErrorCode::NOT_LOGGED_IN", 1},
      {"NOT_LOGGED_IN", 4},
  };
  for (const Case& c : cases) {
    // One row holds a null pointer, which ErrorCodeFromName must accept; the trace gets a readable
    // word in its place.
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // The cast lets the result be compared with plain numbers, among them 1, which the texts above
    // treat as unknown.
    EXPECT_EQ(static_cast<i32>(ErrorCodeFromName(c.text)), c.expected);
  }
}

TEST(ErrorCode, ConcurrentFirstReverseLookups) {
  // Runs in its own process under CTest, so the name index is built here for the first time.
  std::vector<std::thread> threads;
  // Each thread counts its errors in its own element. Different elements of a std::vector<int> may
  // be written at the same time without a lock, which would not hold for std::vector<bool>.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while threads run. wrong is
    // captured by reference, which holds because the threads are joined before it goes out of
    // scope.
    threads.emplace_back([t, &wrong] {
      // The threads all begin at position 0 and walk the whole table, so their first lookups can
      // overlap. With 598 codes this makes 8 x 598 = 4784 lookups, and a single wrong answer
      // leaves a non-zero count.
      for (u32 i = 0; i < ErrorCodeCount(); ++i)
        if (ErrorCodeFromName(ErrorCodeShortName(ErrorCodeAt(i))) != ErrorCodeAt(i)) ++wrong[t];
    });
  }
  // Joining comes before the counts are read, so the threads' writes are visible here and none is
  // still running. It is also required: destroying a std::thread that is still joinable ends the
  // program.
  for (auto& th : threads) th.join();
  // The check runs after the joins and on the main thread, one count for each worker.
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace Core_ErrorCode_test
