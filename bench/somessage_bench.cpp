// Server-object messages coded from their field tables beside the same fields coded by hand, in one
// run: RPCP::Call (principal, method, a small argument tree) and SOContainerP::Replica (error, partial
// indexes, a record diff, a flag). The JSON form is measured beside RapidJSON writing the same keys.
// Read the figures as ratios: table against hand-written, our JSON against RapidJSON's.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"

namespace {

// Each benchmark codes one filled sample message over and over, so the figures cover coding only
// and not the filling. The coder is a template argument, which lets the table and the hand-written
// form run through the same timing loop. Write cases code into one stream that is rewound for each
// pass; read cases decode bytes produced once by the message's own Write, whichever reader is
// timed. The hand-written pairs therefore have to follow the tables' field order and forms
// exactly. The JSON pair takes the same call and ends in text, one through a Dict and the other
// straight into a buffer.
void FillCall(RPCP::Call& c) {
  c.dest.peerId = PeerID("node-3");
  c.dest.objId = ObjID{0x5937, 123456789};
  c.src.peerId = PeerID("client-1");
  c.src.objId = ObjID{9, 0};
  c.rid = 77;
  c.principal.pt = 3;
  c.principal.at = 1;
  c.principal.role = SharedString("user");
  c.principal.iss = "auth";
  c.principal.sub = "user-42";
  c.method.Assign("SetLoadout");
  c.params.SetInt("slot", 3);
  c.params.SetString("design", "interceptor-mk2");
  c.params.SetInt64("version", 1700000000123);
}

void FillReplica(SOContainerP::Replica& r) {
  r.dest.peerId = PeerID("client-1");
  r.dest.objId = ObjID{0x5937, 123456789};
  for (u8 i : {3, 7, 9}) r.partials.PushBack(i);
  r.content.SetInt("level", 12);
  r.content.SetInt64("xp", 987654321);
  r.content.SetString("title", "veteran");
}

// The call's fields in the same order and forms, written and read without the table.
void HandWrite(const RPCP::Call& c, BitStream& s) {
  // The qualified name runs only the base's part. A plain c.Write(s) is what TableWrite times, so
  // it would put the table coder inside its own reference.
  c.ProtoMessage::Write(s);
  c.principal.Write(s);
  s.WriteCString(c.method.c_str(), c.method.Length());
  WriteDict(s, c.params);
}

void HandRead(RPCP::Call& c, BitStream& s) {
  c.ProtoMessage::Read(s);
  c.principal.Read(s);
  s.ReadString(c.method);
  ReadDict(s, c.params);
}

void HandWrite(const SOContainerP::Replica& r, BitStream& s) {
  r.ProtoMessage::Write(s);
  s.WriteInt32(i32(r.error));
  // The count goes first so that the reader knows how many bytes follow: the sample gives 3, then
  // 3, 7, 9.
  s.WriteVarUInt32(r.partials.Size());
  for (u8 x : r.partials) s.WriteU8(x);
  WriteDict(s, r.content);
  s.WriteBool(r.originDied);
}

void HandRead(SOContainerP::Replica& r, BitStream& s) {
  r.ProtoMessage::Read(s);
  r.error = ErrorCode(s.ReadInt32Value());
  const u32 n = s.ReadVarUInt32();
  // BM_Read decodes into the same object on each pass; without the clear, the list would grow by
  // three entries a pass.
  r.partials.Clear();
  // The flag is tested before each element, so a count larger than the data ends the loop soon
  // after the first failed read.
  for (u32 i = 0; i < n && s.m_lastReadOK; ++i) r.partials.PushBack(s.ReadU8Value());
  ReadDict(s, r.content);
  r.originDied = s.ReadBool();
}

template <class M>
void TableWrite(const M& m, BitStream& s) {
  m.Write(s);
}
template <class M>
void TableRead(M& m, BitStream& s) {
  m.Read(s);
}

// The const M& in the type of Code also picks the right overload of HandWrite for the message.
template <class M, void (*Fill)(M&), void (*Code)(const M&, BitStream&)>
void BM_Write(benchmark::State& state) {
  M m;
  Fill(m);
  BitStream s;
  for (auto _ : state) {
    // Rewinding makes each pass overwrite the last message instead of appending to it.
    s.bitsUsed = 0;
    Code(m, s);
    benchmark::DoNotOptimize(s.data);
  }
}

template <class M, void (*Fill)(M&), void (*Code)(M&, BitStream&)>
void BM_Read(benchmark::State& state) {
  M m;
  Fill(m);
  BitStream w;
  m.Write(w);
  M out;
  for (auto _ : state) {
    BitStream in(w.data, w.BytesUsed());
    Code(out, in);
    benchmark::DoNotOptimize(in.m_allReadOk);
  }
}

// The Dict is built anew on each pass, so the time covers both fields to tree and tree to text.
void BM_CallJson_Table(benchmark::State& state) {
  RPCP::Call c;
  FillCall(c);
  String out;
  for (auto _ : state) {
    Dict d;
    c.WriteToDict(d);
    out.Clear();
    d.WriteJson(out);
    benchmark::DoNotOptimize(out.c_str());
  }
}

void BM_CallJson_RapidJson(benchmark::State& state) {
  RPCP::Call c;
  FillCall(c);
  rapidjson::StringBuffer buffer;
  for (auto _ : state) {
    buffer.Clear();
    // A RapidJSON writer takes one root value, so each document needs a fresh writer; only the
    // buffer is reused.
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("_dest");
    w.String(c.dest.ToString().c_str());
    w.Key("_src");
    w.String(c.src.ToString().c_str());
    w.Key("_rid");
    w.Int64(c.rid);
    w.Key("principal");
    w.StartObject();
    w.Key("pt");
    w.Int(c.principal.pt);
    w.Key("at");
    w.Int(c.principal.at);
    w.Key("role");
    w.String(c.principal.role.c_str());
    w.Key("iss");
    w.String(c.principal.iss.c_str());
    w.Key("sub");
    w.String(c.principal.sub.c_str());
    w.EndObject();
    w.Key("method");
    w.String(c.method.c_str());
    w.Key("params");
    w.StartObject();
    w.Key("slot");
    // The argument values are literals here, not read from c.params, so a change in FillCall must
    // be repeated here.
    w.Int(3);
    w.Key("design");
    w.String("interceptor-mk2");
    w.Key("version");
    w.Int64(1700000000123);
    w.EndObject();
    w.EndObject();
    benchmark::DoNotOptimize(buffer.GetString());
  }
}

}  // namespace

using Call = RPCP::Call;
using Replica = SOContainerP::Replica;
BENCHMARK(BM_Write<Call, FillCall, TableWrite<Call>>)->Name("Call/Write/Table");
BENCHMARK(BM_Write<Call, FillCall, HandWrite>)->Name("Call/Write/Hand");
BENCHMARK(BM_Read<Call, FillCall, TableRead<Call>>)->Name("Call/Read/Table");
BENCHMARK(BM_Read<Call, FillCall, HandRead>)->Name("Call/Read/Hand");
BENCHMARK(BM_Write<Replica, FillReplica, TableWrite<Replica>>)->Name("Replica/Write/Table");
BENCHMARK(BM_Write<Replica, FillReplica, HandWrite>)->Name("Replica/Write/Hand");
BENCHMARK(BM_Read<Replica, FillReplica, TableRead<Replica>>)->Name("Replica/Read/Table");
BENCHMARK(BM_Read<Replica, FillReplica, HandRead>)->Name("Replica/Read/Hand");
BENCHMARK(BM_CallJson_Table)->Name("Call/Json/Table");
BENCHMARK(BM_CallJson_RapidJson)->Name("Call/Json/RapidJson");

BENCHMARK_MAIN();
