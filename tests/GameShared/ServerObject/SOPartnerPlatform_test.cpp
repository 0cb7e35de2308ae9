// The partner platform's records and its web check of player texts: the session in the user record,
// gifts, the signed request URL, the answer's readings, and the check and the filter against a local
// HTTPS server (a certificate of the test's own, verified by the client).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/FileSystem/TempDir.h"
#include "Core/Types/Json.h"
#include "GameShared/ServerObject/SOPartnerPlatform.h"
#include "Net/HTTPClient.h"
#include "Net/HttpTestSupport.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOPartnerPlatform_test {
using namespace nettest;

using so_test_kit::ParseDict;

namespace {

// Copies by the stated length, so the comparison covers the whole text.
std::string Json(const Dict& d) {
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

// Stands in for a successful answer without any network. The body is filled byte by byte, so a
// zero byte inside it is kept, which the last check of AnswerReadings needs.
HTTPResponse ResponseWith(const std::string& body) {
  HTTPResponse r;
  r.error = 0;
  r.httpStatus = 200;
  for (char c : body) r.body.PushBack(u8(c));
  return r;
}

// The space in the id and the tilde in the nick are there to be escaped: they appear as "acc%201"
// and "Nick%7E" in the request URL, but unescaped in the text that is signed.
QuorrinSessionRef Session() {
  QuorrinSessionRef s = QuorrinSessionRef::Make();
  s->id = "acc 1";
  s->nick = "Nick~";
  s->chc = "ch";
  return s;
}

// Answers with the filter's JSON: "bad" in the words is sensitive, "odd" an unknown type, "fail" code
// 200, else acceptable; the replacement is the words with "bad" starred. Each query is recorded, with
// the signature the server computes itself from the arguments and the key it was given.
const char* const kFilterScript = R"PY(
import hashlib, json, sys, urllib.parse
from http.server import BaseHTTPRequestHandler
out, sign_key = sys.argv[4], sys.argv[5]
class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        raw = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
        args = {k: urllib.parse.unquote_to_bytes(v) for k, v in raw.items()}
        signed = (b"words" + args["words"] + b"accountid" + args["accountid"] + b"playername" +
                  args["playername"] + b"playerid" + args["playerid"] + b"areaid" + args["areaid"] +
                  b"channelcode" + args["channelcode"] + b"signkey" + sign_key.encode())
        words = args["words"].decode("utf-8", "replace")
        with open(out, "a") as f:
            f.write(json.dumps({"path": path, "gamekey": raw.get("gamekey", ""), "words_len": len(args["words"]),
                                "sign_ok": hashlib.md5(signed).hexdigest() == raw.get("sign", ""),
                                "words": words[:64]}) + "\n")
        if "fail" in words:
            reply = {"code": 200}
        else:
            kind = ("kRailDirtyWordsTypeSensitive" if "bad" in words else
                    "kRailDirtyWordsTypeSomethingElse" if "odd" in words else "kRailDirtyWordsTypeNormalAllowWords")
            reply = {"code": 100, "data": {"enumRailDirtyWordsType": kind,
                                           "replace_string": words.replace("bad", "***")}}
        body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
)PY";

}  // namespace

TEST(QuorrinSessionRecord, DictFormAndSharing) {
  EnsureConsole();
  // Six bytes longer than the 64 that the session's id keeps, so the reader has to cut it.
  const std::string seventy(70, 'i');
  QuorrinSessionRef s;
  ReadQuorrinSession(s, ParseDict("{\"qnSession\":{\"id\":\"" + seventy + "\",\"nick\":\"N\",\"tok\":7}}"));
  ASSERT_TRUE(s);
  EXPECT_EQ(std::string(s->id.c_str()), seventy.substr(0, 64));
  EXPECT_STREQ(s->nick.c_str(), "N");
  EXPECT_STREQ(s->tok.c_str(), "7");  // a non-text value as its text
  EXPECT_STREQ(s->un.c_str(), "");

  Dict record;
  WriteQuorrinSession(s, record);
  // Pins the order in which the fields are written, and that empty ones such as chc and un are
  // written too instead of being left out.
  EXPECT_EQ(Json(*record.FindDict("qnSession")),
            "{\"chc\":\"\",\"nick\":\"N\",\"un\":\"\",\"tok\":\"7\",\"id\":\"" + seventy.substr(0, 64) + "\"}");

  // A shared session is never written into: the reader takes a fresh one.
  QuorrinSessionRef other = s;
  // With two holders, a read in place would change the nick seen through the other reference. The
  // reader therefore gives s a session of its own, after which each reference is the sole holder
  // of its object.
  EXPECT_EQ(s.Holders(), 2);
  ReadQuorrinSession(s, ParseDict("{\"qnSession\":{\"nick\":\"M\"}}"));
  EXPECT_STREQ(other->nick.c_str(), "N");
  EXPECT_STREQ(s->nick.c_str(), "M");
  EXPECT_EQ(other.Holders(), 1);
  EXPECT_EQ(s.Holders(), 1);
  // The bare pointer is kept only to compare addresses: a sole holder's session is refilled, not
  // replaced.
  QuorrinSession* same = s.Get();
  ReadQuorrinSession(s, ParseDict("{\"qnSession\":{\"nick\":\"K\"}}"));
  EXPECT_EQ(s.Get(), same);  // held alone: filled in place

  // No object: no session, and nothing written.
  for (const char* json : {"{}", "{\"qnSession\":\"x\"}", "{\"qnSession\":[1]}"}) {
    // Starts with a session already held, so the check shows that the reader lets go of it when
    // the key is missing or is not an object.
    QuorrinSessionRef t = QuorrinSessionRef::Make();
    ReadQuorrinSession(t, ParseDict(json));
    EXPECT_FALSE(t) << json;
    Dict none;
    WriteQuorrinSession(t, none);
    EXPECT_FALSE(none.Contains("qnSession"));
  }
}

// The five elements cover a known module, an unknown name, an empty object, a bare number and
// fields of the wrong type. A missing gameModule keeps the default, durnvale, while one that is
// present but names no module becomes Num, so the two cases stay apart.
TEST(QuorrinGiftRecord, ModulesAndRewards) {
  QuorrinGift g;
  SOReadFieldsFromDict(QuorrinGift::Fields(), &g,
                       ParseDict("{\"content\":[{\"gameModule\":\"classic\",\"reward\":{\"items\":[1]}},"
                             "{\"gameModule\":\"arcade\"},{},5,{\"gameModule\":2,\"reward\":3}]}"));
  // The bare 5 still takes a place in the array, so the elements after it keep their positions.
  // The size is asserted because the lines below index up to 4.
  ASSERT_EQ(g.content.Size(), 5u);
  EXPECT_EQ(g.content[0].gameModule, EGameModule::classic);
  EXPECT_TRUE(g.content[0].reward.Contains("items"));
  EXPECT_EQ(g.content[1].gameModule, EGameModule::Num);  // names no module
  EXPECT_EQ(g.content[2].gameModule, EGameModule::durnvale);
  EXPECT_EQ(g.content[3].gameModule, EGameModule::durnvale);  // not an object: an empty one
  EXPECT_EQ(g.content[4].gameModule, EGameModule::Num);
  EXPECT_TRUE(g.content[4].reward.Empty());

  Dict d;
  SOWriteFieldsToDict(QuorrinGift::Fields(), &g, d);
  const std::string json = Json(d);
  // 59 is the length of the expected text, which ends with the first element's closing brace. Only
  // that prefix is compared as text; the later elements are checked by reading the result back.
  EXPECT_EQ(json.substr(0, 59), "{\"content\":[{\"gameModule\":\"classic\",\"reward\":{\"items\":[1]}}");
  QuorrinGift back;
  SOReadFieldsFromDict(QuorrinGift::Fields(), &back, ParseDict(json));
  ASSERT_EQ(back.content.Size(), 5u);
  // Num has to survive being written and read again; if it were left out of the text, the element
  // would come back as durnvale.
  EXPECT_EQ(back.content[1].gameModule, EGameModule::Num);
  EXPECT_EQ(back.content[2].gameModule, EGameModule::durnvale);
  // A content that is not an array empties the five elements already there instead of leaving them
  // in place.
  SOReadFieldsFromDict(QuorrinGift::Fields(), &back, ParseDict("{\"content\":{}}"));
  EXPECT_TRUE(back.content.Empty());
}

TEST(QuorrinDirtyWords, RequestUrlAndSignature) {
  EnsureConsole();
  SetVar("Quorrin.DirtyFilterUrl", "https://f.example/game-api/DirtyWordsFilterGetV2");
  SetVar("Quorrin.DirtyFilterGameKey", "gamekey~1");
  SetVar("Quorrin.DirtyFilterSignKey", "sk");
  SetVar("Quorrin.AreadId", "3");
  // The signature is MD5 in lower-case hex, shown here by the well-known digest of "abc".
  EXPECT_STREQ(SignDirtyWordsRequest(String("abc")).c_str(), "900150983cd24fb0d6963f7d28e17f72");

  // The reference is held in a local for the whole test because s points into the session it owns;
  // taken from a temporary, s would dangle.
  const QuorrinSessionRef held = Session();
  const QuorrinSession& s = *held.Get();
  // Mixes bytes that are escaped (space, tilde and 0xE9 become %20, %7E and %E9) with ones that
  // pass through: letters, digits, hyphen, dot and underscore. The game key goes into the URL as
  // it is, so its own tilde stays.
  const std::string text = "a b~c\xE9-._Zz9";
  const String url = BuildDirtyWordsRequestUrl(42, s, StringView(text.data(), u32(text.size())));
  // The signed text runs names and unescaped values together without separators, in this fixed
  // order, and ends with the sign key. The game key is in the URL but takes no part in the
  // signature.
  const std::string sign = "words" + text + "accountidacc 1playernameNick~playerid42areaid3channelcodechsignkeysk";
  EXPECT_EQ(std::string(url.c_str()),
            "https://f.example/game-api/DirtyWordsFilterGetV2?words=a%20b%7Ec%E9-._Zz9&gamekey=gamekey~1"
            "&accountid=acc%201&playername=Nick%7E&playerid=42&areaid=3&channelcode=ch&sign=" +
                std::string(SignDirtyWordsRequest(String(sign.c_str())).c_str()));

  // An empty text: "words=" with nothing after it, and "words" straight before "accountid" when signed.
  const String empty = BuildDirtyWordsRequestUrl(42, s, StringView("", 0));
  EXPECT_NE(std::string(empty.c_str()).find("?words=&gamekey="), std::string::npos);
  const std::string emptySign = "wordsaccountidacc 1playernameNick~playerid42areaid3channelcodechsignkeysk";
  EXPECT_NE(std::string(empty.c_str()).find(SignDirtyWordsRequest(String(emptySign.c_str())).c_str()),
            std::string::npos);
  // The text need not end in a zero byte: only its length counts.
  const String cut = BuildDirtyWordsRequestUrl(42, s, StringView("abcdef", 2));
  EXPECT_NE(std::string(cut.c_str()).find("?words=ab&"), std::string::npos);
}

// In the kind column 0 is acceptable, 1 is sensitive and 2 is undecided. Each failing row keeps
// kind 2, so a failed answer cannot be taken for an acceptable one. An empty body, a code other
// than 100 or data that is not an object gives QUORRIN_API with a warning; broken JSON gives
// PARSE_ERROR with an error line.
TEST(QuorrinDirtyWords, AnswerReadings) {
  struct Case {
    const char* body;
    ErrorCode code;
    i32 kind;
    const char* replace;
    int warnings, errors;
  } cases[] = {
      {"{\"code\":100,\"data\":{\"enumRailDirtyWordsType\":\"kRailDirtyWordsTypeSensitive\"}}", ErrorCode::OK, 1, "", 0,
       0},
      {"{\"code\":100,\"data\":{\"enumRailDirtyWordsType\":\"kRailDirtyWordsTypeNormalAllowWords\","
       "\"replace_string\":\"hi\"}}",
       ErrorCode::OK, 0, "hi", 0, 0},
      {"{\"code\":100,\"data\":{}}", ErrorCode::OK, 2, "", 0, 0},
      {"{\"code\":100,\"data\":{\"replace_string\":12}}", ErrorCode::OK, 2, "12", 0, 0},
      {"{\"code\":200}", ErrorCode::QUORRIN_API, 2, "", 1, 0},
      {"", ErrorCode::QUORRIN_API, 2, "", 1, 0},
      {"{\"code\":100}", ErrorCode::QUORRIN_API, 2, "", 1, 0},
      {"{\"code\":100,\"data\":[1]}", ErrorCode::QUORRIN_API, 2, "", 1, 0},
      {"{\"code\":", ErrorCode::PARSE_ERROR, 2, "", 0, 1},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row, so the counts below hold only the lines that this answer
    // caused.
    LogCapture log;
    const DirtyWordsResult r = ParseDirtyWordsResponse(ResponseWith(c.body));
    EXPECT_EQ(r.code, c.code) << c.body;
    EXPECT_EQ(r.kind, c.kind) << c.body;
    EXPECT_STREQ(r.replaceString.c_str(), c.replace) << c.body;
    int warnings = 0, errors = 0;
    for (const auto& l : log.lines) {
      warnings += l.first == LOG_WARNING && l.second.find("Quorrin ParseDirtyWordsResponse") != std::string::npos;
      errors += l.first == LOG_ERROR && l.second.find("Quorrin ParseDirtyWordsResponse") != std::string::npos;
    }
    EXPECT_EQ(warnings, c.warnings) << c.body;
    EXPECT_EQ(errors, c.errors) << c.body;
  }
  // The body ends at a zero byte inside it.
  std::string withZero = "{\"code\":100,\"data\":{\"replace_string\":\"x\"}}";
  // The zero byte is added as a string of length 1, since a literal holding it would be cut there
  // when converted. Were the parser to read on, "garbage" would spoil the JSON and the code would
  // not be OK.
  withZero += std::string(1, '\0') + "garbage";
  EXPECT_EQ(ParseDirtyWordsResponse(ResponseWith(withZero)).code, ErrorCode::OK);
}

// One server and one directory serve the whole suite, while the HTTP client, its variables and the
// query log are set up anew for each test.
class QuorrinFilterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureConsole();
    s_dir = new TempDir;
    // Both certificates name the same address. The server presents "filter"; "stranger" is used
    // only as the wrong thing to trust. They are made before the server starts because it is given
    // the first one's files.
    ASSERT_TRUE(MakeCertificate(s_dir->path(), "filter", "IP:127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(s_dir->path(), "stranger", "IP:127.0.0.1"));
    // The last argument holds two words, the query log's path and the sign key, which the script
    // reads as argv 4 and 5. The key must equal the Quorrin.DirtyFilterSignKey set in SetUp, or
    // sign_ok comes out false.
    s_server = new PythonHttps(*s_dir / "filter.py", kFilterScript, *s_dir / "filter.pem", *s_dir / "filter.key",
                               *s_dir / "queries.jsonl" + " signkey-1");
  }
  static void TearDownTestSuite() {
    // The server goes before the directory that holds its script, certificate and log.
    delete s_server;
    delete s_dir;
  }
  void SetUp() override {
    ASSERT_TRUE(s_server->ready) << "the filter server did not start";
    // The server appends to this log across tests, so it is removed and m_seen goes back to 0
    // together; otherwise queries of an earlier test would be counted here.
    std::remove((*s_dir / "queries.jsonl").c_str());
    m_seen = 0;
    SetVar("Curl.PerformInThread", "0");
    // The server's own certificate is the only bundle given to the client, which is how a
    // self-made certificate passes verification. It is set before Create.
    SetVar("Curl.CABundle", (*s_dir / "filter.pem").c_str());
    SetVar("Quorrin.DirtyFilterUrl", s_server->Url("/game-api/DirtyWordsFilterGetV2").c_str());
    SetVar("Quorrin.DirtyFilterGameKey", "gk");
    SetVar("Quorrin.DirtyFilterSignKey", "signkey-1");
    SetVar("Quorrin.AreadId", "1");
    ASSERT_TRUE(HTTPClient::Create());
  }
  void TearDown() override { HTTPClient::Destroy(); }
  std::vector<Dict> Queries(size_t expected) { return NewJsonLines(*s_dir / "queries.jsonl", m_seen, expected); }

  static TempDir* s_dir;
  static PythonHttps* s_server;
  size_t m_seen = 0;
};
TempDir* QuorrinFilterService::s_dir = nullptr;
PythonHttps* QuorrinFilterService::s_server = nullptr;

TEST_F(QuorrinFilterService, CheckAnswersByTheServicesKind) {
  const QuorrinSessionRef held = Session();
  const QuorrinSession& s = *held.Get();
  struct Case {
    std::string text;
    ErrorCode code;
    bool dirty;
  } cases[] = {
      {"hello there", ErrorCode::OK, false},
      {"a bad word", ErrorCode::OK, true},
      {"odd one", ErrorCode::OK, true},  // a type the check does not know is not clean
      {"fail me", ErrorCode::QUORRIN_API, false},
      {std::string(kDirtyWordsMaxText, 'x'), ErrorCode::OK, false},  // the longest text still asked
  };
  for (const Case& c : cases) {
    Future<bool> f = CheckDirtyWords(s, 42, c.text.data(), u32(c.text.size()));
    ASSERT_TRUE(Pump(f)) << c.text.substr(0, 20);
    EXPECT_EQ(f.Code(), c.code) << c.text.substr(0, 20);
    // The value is read only on success; the "fail me" row carries a code and has no answer to
    // compare.
    if (c.code == ErrorCode::OK) {
      EXPECT_EQ(f.GetResult().value, c.dirty) << c.text.substr(0, 20);
    }
  }
  // Each request is finished before the next is sent, so the log follows the order of the cases
  // and seen[4] is the longest text. The refused "fail me" counts too, since it did reach the
  // server.
  const std::vector<Dict> seen = Queries(5);
  ASSERT_EQ(seen.size(), 5u);
  for (const Dict& q : seen) {
    EXPECT_TRUE(q.GetBool("sign_ok", false)) << Json(q);
    EXPECT_STREQ(q.GetString("path", ""), "/game-api/DirtyWordsFilterGetV2");
    EXPECT_STREQ(q.GetString("gamekey", ""), "gk");
  }
  // The length is compared through words_len because the script logs only the first 64 characters
  // of the words.
  EXPECT_EQ(seen[4].GetInt("words_len", 0), i32(kDirtyWordsMaxText));
}

TEST_F(QuorrinFilterService, TooLongTextsFailClosedWithoutARequest) {
  const QuorrinSessionRef held = Session();
  const QuorrinSession& s = *held.Get();
  const std::string longer(kDirtyWordsMaxText + 1, 'x');
  Future<bool> f = CheckDirtyWords(s, 42, longer.data(), u32(longer.size()));
  // Ready without being pumped: the text is refused on the spot, before any request is made.
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::INVALID_PARAMS);  // never "OK, clean"
  // The next request is the first the server sees.
  Future<bool> ok = CheckDirtyWords(s, 42, "fine", 4);
  ASSERT_TRUE(Pump(ok));
  const std::vector<Dict> seen = Queries(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_STREQ(seen[0].GetString("words", ""), "fine");
}

TEST_F(QuorrinFilterService, FilterSendsAtMostTheLimitAndGivesTheReplacement) {
  const QuorrinSessionRef held = Session();
  const QuorrinSession& s = *held.Get();
  Future<String> f = FilterDirtyWords(s, 7, "so bad", 6);
  ASSERT_TRUE(Pump(f));
  ASSERT_EQ(f.Code(), ErrorCode::OK);
  EXPECT_STREQ(f.GetResult().value.c_str(), "so ***");

  // The filter shortens a text that is too long, where the check refuses it. The server sends
  // these words back unchanged, so the replacement's length equals the limit and not the limit
  // plus 500.
  const std::string longer(kDirtyWordsMaxText + 500, 'y');
  Future<String> cut = FilterDirtyWords(s, 7, longer.data(), u32(longer.size()));
  ASSERT_TRUE(Pump(cut));
  EXPECT_EQ(cut.Code(), ErrorCode::OK);
  EXPECT_EQ(cut.GetResult().value.Length(), kDirtyWordsMaxText);

  Future<String> failed = FilterDirtyWords(s, 7, "fail", 4);
  ASSERT_TRUE(Pump(failed));
  EXPECT_EQ(failed.Code(), ErrorCode::QUORRIN_API);
  const std::vector<Dict> seen = Queries(3);
  ASSERT_EQ(seen.size(), 3u);
  // Index 1 is the shortened text, so this confirms on the server's side that the cut was made
  // before sending.
  EXPECT_EQ(seen[1].GetInt("words_len", 0), i32(kDirtyWordsMaxText));
}

TEST_F(QuorrinFilterService, AServerTheClientCannotVerifyIsRefused) {
  // The client is taken down and created again around the change, so that the new one works with
  // the other bundle.
  HTTPClient::Destroy();
  SetVar("Curl.CABundle", (*s_dir / "stranger.pem").c_str());
  ASSERT_TRUE(HTTPClient::Create());
  const QuorrinSessionRef held = Session();
  const QuorrinSession& s = *held.Get();
  Future<bool> f = CheckDirtyWords(s, 42, "hello", 5);
  ASSERT_TRUE(Pump(f));
  // Only failure is required, not a particular code. The empty query list then shows that the
  // request never got as far as the server's handler.
  EXPECT_NE(f.Code(), ErrorCode::OK);
  EXPECT_TRUE(Queries(0).empty());
}
}  // namespace GameShared_ServerObject_SOPartnerPlatform_test
