#!/usr/bin/env python3
"""An independent proto link peer for the tests, written from the link format's description.

It plays the connecting side on stdin/stdout (a socketpair the test hands it):
  1. sends SYS_HELLO with its own identity and ephemeral keys and one message set;
  2. reads SYS_HELLO_ACK, checks the accepting side's identity proof, agrees the shared secret and
     derives both link keys (HKDF-SHA256 over the secret, salted with SHA-256 of Hello + HelloAck);
  3. sends SYS_FIN with its own proof and the name the accepting side gave it;
  4. reads one enciphered channel message, checks its tag, deciphers and decompresses it, decodes it
     as a test message (routing header, u32 value, text), and answers with an enciphered message whose
     value is one more, sent to the sender's address (as the answer to it, request id with bit 31
     set, when it carried a request id).
Usage: proto_peer.py SET_ID SET_VERSION SERVICE_TYPE [HOST:PORT]
With HOST:PORT it connects there over TCP instead of using stdin/stdout, and after its answer it
waits for the other side to close.
Exit status 0 when every check passed; a message on stderr otherwise.
"""
import hashlib
import os
import struct
import sys

import lz4.block
from cryptography.hazmat.primitives import hashes, poly1305
from cryptography.hazmat.primitives.asymmetric import ed25519, x25519
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives import serialization

HANDSHAKE_SIGNATURE = 0xAEAEAEAE
SYSTEM_FLAG = 0x80000000
COMPRESSED_FLAG = 0x40000000
SIZE_MASK = 0x3FFFFFFF
SYSTEM_CHANNEL = 255
SYS_HELLO, SYS_HELLO_ACK, SYS_FIN = 0, 1, 2
LABEL_C2S = b"proto link key: connecting -> accepting"
LABEL_S2C = b"proto link key: accepting -> connecting"


def fail(text):
    sys.stderr.write("proto_peer: " + text + "\n")
    sys.exit(1)


class Reader:
    """The stream form of whole-byte fields: little-endian integers, zero-terminated texts."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            fail("message ends early")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def text(self):
        end = self.data.index(b"\0", self.pos)
        out = self.data[self.pos:end]
        self.pos = end + 1
        return out

    def obj_id(self):
        id_type = self.u16()
        mask = self.u8()
        value = 0
        for i in range(8):
            if mask & (1 << i):
                value |= self.u8() << (8 * i)
        return id_type, value

    def net_obj_id(self):
        peer = self.text()
        return peer, self.obj_id()


def write_obj_id(id_type, value):
    mask, tail = 0, b""
    for i in range(8):
        byte = (value >> (8 * i)) & 0xFF
        if byte:
            mask |= 1 << i
            tail += bytes([byte])
    return struct.pack("<HB", id_type, mask) + tail


def write_net_obj_id(peer, id_type, value):
    return peer + b"\0" + write_obj_id(id_type, value)


def header(signature, size, code, channel, filler=0):
    return struct.pack("<IIHBB", signature, size, code, channel, filler)


def read_exact(stream, n):
    out = b""
    while len(out) < n:
        chunk = stream.read(n - len(out))
        if not chunk:
            fail("stream closed after %d of %d bytes" % (len(out), n))
        out += chunk
    return out


def read_message(stream):
    raw = read_exact(stream, 12)
    signature, size, code, channel, filler = struct.unpack("<IIHBB", raw)
    payload = read_exact(stream, size & SIZE_MASK)
    return raw, signature, size, code, channel, payload


def keystream(key, counter_nonce, n):
    """ChaCha20 with a 64-bit block counter (0) and a 64-bit nonce: the 16-byte initial value is the
    counter then the nonce, both little-endian."""
    iv = struct.pack("<QQ", 0, counter_nonce & 0xFFFFFFFFFFFFFFFF)
    enc = Cipher(algorithms.ChaCha20(key, iv), mode=None).encryptor()
    return enc.update(b"\0" * n)


def tag_word(key, counter, head, payload):
    mac_key = keystream(key, ~counter, 32)
    p = poly1305.Poly1305(mac_key)
    p.update(b"\0\0\0\0" + head[4:12] + payload)
    return struct.unpack("<I", p.finalize()[:4])[0]


def crypt(key, counter, head, payload):
    """Header bytes 8-11 with the first 4 bytes of keystream block 0, the payload from block 1 on."""
    ks = keystream(key, counter, 64 + len(payload))
    head = head[:8] + bytes(a ^ b for a, b in zip(head[8:12], ks[:4]))
    body = bytes(a ^ b for a, b in zip(payload, ks[64:]))
    return head, body


def main():
    set_id, set_version, service_type = int(sys.argv[1], 0), int(sys.argv[2], 0), int(sys.argv[3], 0)
    inp, out = sys.stdin.buffer, sys.stdout.buffer
    if len(sys.argv) > 4:
        import socket
        host, port = sys.argv[4].rsplit(":", 1)
        conn = socket.create_connection((host, int(port)), timeout=20)
        inp, out = conn.makefile("rb"), conn.makefile("wb")
    raw_pub = serialization.Encoding.Raw, serialization.PublicFormat.Raw

    identity = ed25519.Ed25519PrivateKey.generate()
    identity_pub = identity.public_key().public_bytes(*raw_pub)
    ephemeral = x25519.X25519PrivateKey.generate()
    ephemeral_pub = ephemeral.public_key().public_bytes(*raw_pub)
    sent = received = 0

    hello = struct.pack("<I", 0) + identity_pub + ephemeral_pub + struct.pack("<III", 1, set_id, set_version)
    hello += struct.pack("<I", 0)
    out.write(header(HANDSHAKE_SIGNATURE, SYSTEM_FLAG | len(hello), SYS_HELLO, SYSTEM_CHANNEL) + hello)
    out.flush()
    sent += 1

    _, signature, size, code, channel, ack = read_message(inp)
    received += 1
    if signature != HANDSHAKE_SIGNATURE or not size & SYSTEM_FLAG or code != SYS_HELLO_ACK or channel != SYSTEM_CHANNEL:
        fail("expected a HelloAck, got code %d channel %d" % (code, channel))
    r = Reader(ack)
    role = r.u32()
    server_identity = r.take(32)
    proof = r.take(64)
    server_ephemeral = r.take(32)
    try:
        ed25519.Ed25519PublicKey.from_public_bytes(server_identity).verify(proof, identity_pub + server_ephemeral)
    except Exception:
        fail("accepting side's identity proof does not verify")
    channels = [(r.u32(), r.u8()) for _ in range(r.u32())]
    if channels != [(set_id, 0)]:
        fail("unexpected channel list %r" % channels)
    served = [r.obj_id() for _ in range(r.u32())]
    server_peer, given_peer = r.text(), r.text()
    if r.pos != len(ack):
        fail("HelloAck has %d bytes left over" % (len(ack) - r.pos))

    shared = ephemeral.exchange(x25519.X25519PublicKey.from_public_bytes(server_ephemeral))
    if shared == b"\0" * 32:
        fail("all-zero shared secret")
    salt = hashlib.sha256(hello + ack).digest()
    send_key = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=LABEL_C2S).derive(shared)
    recv_key = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=LABEL_S2C).derive(shared)

    fin = identity.sign(server_identity + ephemeral_pub) + given_peer + b"\0"
    out.write(header(HANDSHAKE_SIGNATURE, SYSTEM_FLAG | len(fin), SYS_FIN, SYSTEM_CHANNEL) + fin)
    out.flush()
    sent += 1

    head, signature, size, code, channel, payload = read_message(inp)
    received += 1
    if size & SYSTEM_FLAG:
        fail("expected a channel message")
    if tag_word(recv_key, received, head, payload) != signature:
        fail("tag of the channel message does not match (counter %d)" % received)
    head, payload = crypt(recv_key, received, head, payload)
    _, _, code, channel, _ = struct.unpack("<IIHBB", head)
    if size & COMPRESSED_FLAG:
        raw_size = struct.unpack("<I", payload[:4])[0]
        payload = lz4.block.decompress(payload[4:], uncompressed_size=raw_size)
        if len(payload) != raw_size:
            fail("block decoded to %d bytes, %d announced" % (len(payload), raw_size))
    r = Reader(payload)
    flags = r.u8()
    dest = r.net_obj_id()
    src = r.net_obj_id() if flags & 1 else (b"", (0, 0))
    rid = r.u32() if flags & 2 else 0
    value = r.u32()
    text = r.text()
    if r.pos != len(payload):
        fail("message has %d bytes left over" % (len(payload) - r.pos))
    sys.stderr.write("proto_peer: got code %d on channel %d, value %d, %d-byte text, %s\n"
                     % (code, channel, value, len(text), "compressed" if size & COMPRESSED_FLAG else "plain"))

    # The answer: to the sender's address, from the address the message was sent to; a request's
    # answer carries its id with bit 31 set.
    body = bytes([1 | (2 if rid else 0)])
    body += write_net_obj_id(src[0], *src[1]) + write_net_obj_id(dest[0], *dest[1])
    if rid:
        body += struct.pack("<I", rid | 0x80000000)
    body += struct.pack("<I", value + 1) + b"answer from python\0"
    sent += 1
    head = header(0, len(body), code, channel, 0x5A)
    head, body = crypt(send_key, sent, head, body)
    word = tag_word(send_key, sent, head, body)
    out.write(struct.pack("<I", word) + head[4:] + body)
    out.flush()
    if len(sys.argv) > 4:
        # Over TCP the other side closes first; what it sends meanwhile (its goodbye) is not read.
        while inp.read(4096):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
