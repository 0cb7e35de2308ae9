// The parts of a link URL ("proto://", "ws://", "wss://") that connecting needs, taken with the URL
// parser of http-parser. Views point into the text given.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Utils/Net/NetAddress.h"

// "a.b.c.d:port" of an address (host order), the form of link names.
void FormatIPv4Address(char (&out)[32], Net::NetAddress address);

struct ProtoUrl {
  StringView scheme;
  StringView host;
  StringView port;   // empty when the URL has none
  StringView path;   // empty when the URL has none
  bool ws = false;   // "ws" or "wss"
  bool tls = false;  // "wss"

  // False when http-parser refuses the text. The scheme is not checked here.
  static bool Parse(StringView text, ProtoUrl& out);
  // The scheme is one of "proto", "ws", "wss" (letter case counts).
  bool KnownScheme() const;
  // "80" for ws, "443" for wss, empty for proto.
  StringView DefaultPort() const;
};
