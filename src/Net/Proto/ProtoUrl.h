// The parts of a link URL ("proto://", "ws://", "wss://") that connecting needs, taken with the URL
// parser of http-parser. Views point into the text given.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Utils/Net/NetAddress.h"

// "a.b.c.d:port" of an address (host order), the form of link names.
void FormatIPv4Address(char (&out)[32], Net::NetAddress address);

struct ProtoUrl {
  // The longest link URL taken, and the longest host in it (a DNS name is at most 253 characters).
  // Everything built from a URL (link names, the upgrade request, the TLS server name) holds these
  // whole.
  static constexpr u32 kMaxLength = 2048;
  static constexpr u32 kMaxHostLength = 255;

  StringView scheme;
  StringView host;
  StringView port;   // empty when the URL has none
  StringView path;   // empty when the URL has none
  bool ws = false;   // "ws" or "wss"
  bool tls = false;  // "wss"

  // False when http-parser refuses the text, or when the text or its host is longer than the limits
  // above. The scheme is not checked here.
  static bool Parse(StringView text, ProtoUrl& out);
  // The scheme is one of "proto", "ws", "wss" (letter case counts).
  bool KnownScheme() const;
  // "80" for ws, "443" for wss, empty for proto.
  StringView DefaultPort() const;
};
