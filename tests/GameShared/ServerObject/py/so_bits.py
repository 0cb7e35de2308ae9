"""An independent reader and writer of server-object messages: the bit stream (most significant bit
first, integers as little-endian bytes), the common header and the field kinds, driven by tables of
(key, kind) rows. Written apart from the C++ code, so the two check each other.

A kind is a string ("i32", "i64", "text", ...) or a tuple: ("record", rows), ("records", rows),
("text_cap", n), ("fixed", n, kind) (n elements, no count), ("capped", kind, n) (a counted list of
which the first n are kept), ("flat", rows) (a record whose keys sit in the enclosing object). Decoded values are in the Dict form the messages write (bools as 0/1, goods as
their object, principals as their object).
"""

import random
import struct


class Short(Exception):
    """The stream ended before a field was complete."""


class BitWriter:
    def __init__(self):
        self.bits = []

    def bit(self, b):
        self.bits.append(1 if b else 0)

    def uint(self, value, nbits):
        for i in range(nbits - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def byte(self, v):
        self.uint(v & 0xFF, 8)

    def le(self, value, nbytes):
        value &= (1 << (8 * nbytes)) - 1
        for i in range(nbytes):
            self.byte(value >> (8 * i))

    def compact(self, v):
        v &= 0xFFFFFFFF
        if v < 256:
            self.bit(0)
            self.le(v, 1)
        elif v < 65536:
            self.uint(0b10, 2)
            self.le(v, 2)
        else:
            self.uint(0b11, 2)
            self.le(v, 4)

    def text(self, s):
        data = s.encode("utf-8") if isinstance(s, str) else bytes(s)
        cut = data.find(b"\0")
        if cut >= 0:
            data = data[:cut]
        for c in data:
            self.byte(c)
        self.byte(0)

    def to_bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            if b:
                out[i // 8] |= 0x80 >> (i % 8)
        return bytes(out)


class BitReader:
    def __init__(self, data, nbits):
        self.data = data
        self.nbits = nbits
        self.pos = 0

    def left(self):
        return self.nbits - self.pos

    def bit(self):
        if self.pos >= self.nbits:
            raise Short()
        b = (self.data[self.pos // 8] >> (7 - self.pos % 8)) & 1
        self.pos += 1
        return b

    def uint(self, nbits):
        if self.left() < nbits:
            raise Short()
        v = 0
        for _ in range(nbits):
            v = (v << 1) | self.bit()
        return v

    def le(self, nbytes):
        v = 0
        for i in range(nbytes):
            v |= self.uint(8) << (8 * i)
        return v

    def signed_le(self, nbytes):
        v = self.le(nbytes)
        top = 1 << (8 * nbytes - 1)
        return v - (top << 1) if v & top else v

    def compact(self):
        if self.bit() == 0:
            return self.le(1)
        if self.bit() == 0:
            return self.le(2)
        return self.le(4)

    def text(self, cap=None):
        out = bytearray()
        while True:
            c = self.uint(8)
            if c == 0:
                break
            out.append(c)
        if cap is not None:
            out = out[:cap]
        return out.decode("utf-8", errors="surrogateescape")


def _signed(v, nbits):
    v &= (1 << nbits) - 1
    return v - (1 << nbits) if v >> (nbits - 1) else v


# An enumeration travels as its names; the platform families a leaderboard request names.
PLATFORM_FAMILIES = ["Unknown", "Pc", "Xbox", "Playstation"]


# Tagged values of a binary Dict: kind byte 0 null, 1 bool, 2 integer, 3 float, 4 string, 5 object,
# 6 array. Integers use a prefix code on their unsigned 64-bit value.
_PREFIX = [  # (limit, first byte, trailing bytes)
    (0x80, 0x00, 0),
    (0x4000, 0x80, 1),
    (0x200000, 0xC0, 2),
    (0x10000000, 0xE0, 3),
    (0x800000000, 0xF0, 4),
    (0x40000000000, 0xF8, 5),
    (0x2000000000000, 0xFC, 6),
    (0x100000000000000, 0xFE, 7),
]


def write_prefix_int(w, value):
    v = value & 0xFFFFFFFFFFFFFFFF
    for limit, first, n in _PREFIX:
        if v < limit:
            w.byte(first | (v >> (8 * n)))
            w.le(v, n)
            return
    w.byte(0xFF)
    w.le(v, 8)


def read_prefix_int(r):
    first = r.uint(8)
    if first == 0xFF:
        return _signed(r.le(8), 64)
    for limit, lead, n in _PREFIX:
        mask = (0xFF << (7 - n)) & 0xFF
        if (first & mask) == lead:
            high = first & ~mask & 0xFF
            return _signed((high << (8 * n)) | r.le(n), 64)
    raise ValueError("bad integer prefix %#x" % first)


def write_value(w, v):
    if v is None:
        w.byte(0)
    elif isinstance(v, bool):
        w.byte(1)
        w.byte(1 if v else 0)
    elif isinstance(v, int):
        w.byte(2)
        write_prefix_int(w, v)
    elif isinstance(v, float):
        w.byte(3)
        w.le(struct.unpack("<I", struct.pack("<f", v))[0], 4)
    elif isinstance(v, str):
        w.byte(4)
        w.text(v)
    elif isinstance(v, dict):
        w.byte(5)
        write_dict(w, v)
    elif isinstance(v, list):
        w.byte(6)
        w.le(len(v), 4)
        for e in v:
            write_value(w, e)
    else:
        raise TypeError(type(v))


def read_value(r, depth=0):
    if depth > 64:
        raise ValueError("nested too deep")
    kind = r.uint(8)
    if kind == 0:
        return None
    if kind == 1:
        return r.uint(8) != 0
    if kind == 2:
        return read_prefix_int(r)
    if kind == 3:
        return struct.unpack("<f", struct.pack("<I", r.le(4)))[0]
    if kind == 4:
        return r.text()
    if kind == 5:
        return read_dict(r, depth + 1)
    if kind == 6:
        n = r.le(4)
        if n > r.left() // 8:
            raise Short()
        return [read_value(r, depth + 1) for _ in range(n)]
    raise ValueError("bad value kind %d" % kind)


def write_dict(w, d):
    w.le(len(d), 4)
    for k, v in d.items():
        w.text(k)
        write_value(w, v)


def read_dict(r, depth=0):
    n = r.le(4)
    if n > r.left() // 16:
        raise Short()
    out = {}
    for _ in range(n):
        k = r.text()
        out[k] = read_value(r, depth)
    return out


# Addresses: the peer as text, the 16-bit id type, a mask byte with bit i for each non-zero byte i of
# the 64-bit number, then those bytes, low byte first.
def write_address(w, addr):
    peer, id_type, number = addr
    w.text(peer)
    write_obj_id(w, id_type, number)


def write_obj_id(w, id_type, number):
    w.le(id_type, 2)
    mask = 0
    for i in range(8):
        if (number >> (8 * i)) & 0xFF:
            mask |= 1 << i
    w.byte(mask)
    for i in range(8):
        if mask & (1 << i):
            w.byte(number >> (8 * i))


def read_obj_id(r):
    id_type = r.le(2)
    mask = r.uint(8)
    number = 0
    for i in range(8):
        if mask & (1 << i):
            number |= r.uint(8) << (8 * i)
    return id_type, number


def read_address(r):
    peer = r.text()
    id_type, number = read_obj_id(r)
    return peer, id_type, number


# Principals: "pt" in 8 bits; when not 0, "at" in 8 bits and the role; for pt 3 "iss" and "sub";
# otherwise the address and, when at is 2, "iss". The Dict form keeps the principal only when pt
# and at both lie in 1..3, and leaves empty texts out.
def write_principal(w, p):
    pt = p.get("pt", 0)
    at = p.get("at", 0)
    if not (1 <= pt <= 3 and 1 <= at <= 3):
        w.byte(0)
        return
    w.byte(pt)
    w.byte(at)
    w.text(p.get("role", ""))
    if pt == 3:
        w.text(p.get("iss", ""))
        w.text(p.get("sub", ""))
    else:
        write_address(w, p.get("netObjId", ("", 0, 0)))
        if at == 2:
            w.text(p.get("iss", ""))


def read_principal(r):
    pt = r.uint(8)
    if pt == 0 or pt >= 4:
        return {}
    at = r.uint(8)
    out = {"pt": pt, "at": at}
    role = r.text(63)
    if role:
        out["role"] = role
    if pt == 3:
        iss, sub = r.text(63), r.text(63)
    else:
        out["netObjId"] = read_address(r)
        iss, sub = (r.text(63) if at == 2 else ""), ""
    if iss:
        out["iss"] = iss
    if sub:
        out["sub"] = sub
    return out


# Goods: 1 bit; 1 then an item (flags byte: 1 name, 2 qualifier, 4 time, 8 absolute; the name and
# the qualifier as texts and the time in 64 bits, each when flagged), 0 then the resource type in 8
# bits and the pack index in 32 bits. Dict form: {"def": name} for an item, {"resType", "count"} for
# tradeable resource packs, {} otherwise.
RESOURCES = ["Scrap_Common", "Scrap_Rare", "Scrap_Epic", "Gasoline", "Platinum", "Supply", "GermanMoney",
             "ClanMoney", "ChinaMoney", "HalloweenMoney", "NewYearMoney", "FirestartersMoney", "Accumulators",
             "Plastic", "Badge", "TokenZone1", "FootballMoney", "DecorationDust", "Glory", "Bearings",
             "ContestTickets", "ClassicResource", "ClassicMoney"]
PACKS = [10, 100, 1000]
_TRADE = {0: (1, 2), 1: (1, 2), 3: (1, 2), 4: (1, 2), 5: (1, 2), 13: (1, 2), 15: (1, 2),
          2: (0, 1), 7: (0, 1), 12: (0, 1)}


def goods_dict(res_type, pack, name):
    tradeable = pack in _TRADE.get(res_type, ())
    if name:
        return {} if tradeable else {"def": name}
    return {"resType": RESOURCES[res_type], "count": PACKS[pack]} if tradeable else {}


def write_goods(w, g):
    if "def" in g and g["def"]:
        w.bit(1)
        w.byte(1)
        w.text(g["def"])
        return
    w.bit(0)
    if "resType" in g:
        w.byte(RESOURCES.index(g["resType"]))
        w.le(PACKS.index(g["count"]), 4)
    else:
        w.byte(23)
        w.le(3, 4)


def read_goods(r):
    if r.bit():
        flags = r.uint(8)
        name = r.text() if flags & 1 else ""
        if flags & 2:
            r.text()
        if flags & 4:
            r.le(8)
        return goods_dict(23, 3, name)
    res_type = r.uint(8)
    pack = r.signed_le(4)
    return goods_dict(res_type, pack, "")


# Item references as texts: the flags byte as in goods; in a Dict a text "name[:qualifier][:[:]time]", one
# colon more before an absolute time.
def item_text(name, qualifier, time, absolute):
    out = name + (":" + qualifier if qualifier else "")
    if time:
        out += (":" if qualifier else "::") + (":" if absolute else "") + str(time)
    return out


def read_item_text(r):
    flags = r.uint(8)
    name = r.text() if flags & 1 else ""
    qualifier = r.text() if flags & 2 else ""
    time = r.signed_le(8) if flags & 4 else 0
    return item_text(name, qualifier, time, bool(flags & 8) and time != 0)


def write_item_text(w, text):
    parts = text.replace(";", ":").split(":") if text else [""]
    parts += [""] * (4 - len(parts))
    name, qualifier = parts[0], parts[1]
    time, absolute = (int(parts[3]), True) if parts[3] else (int(parts[2]) if parts[2] else 0, False)
    flags = (1 if name else 0) | (2 if qualifier else 0) | (4 if time else 0) | (8 if absolute and time else 0)
    w.byte(flags)
    if name:
        w.text(name)
    if qualifier:
        w.text(qualifier)
    if time:
        w.le(time, 8)


def random_item_text(rng):
    name = "item_%d" % rng.randrange(100)
    qualifier = rng.choice(["", "gold", "q%d" % rng.randrange(9)])
    time = rng.choice([0, rng.randrange(1, 1 << 40), -rng.randrange(1, 1000)])
    return item_text(name, qualifier, time, rng.random() < 0.5)


# Chat decorations: one byte 0 for none; else 1, the prefix (31 characters kept) and the colour
# 0xAARRGGBB in 32 bits. In a Dict {"prefix", "color": "#rrggbbaa"}.
def color_text(c):
    return "#%02x%02x%02x%02x" % ((c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24)


def read_decoration(r):
    if r.uint(8) == 0:
        return {"prefix": "", "color": color_text(0)}
    prefix = r.text(31)
    return {"prefix": prefix, "color": color_text(r.le(4))}


def write_decoration(w, d):
    h = d["color"][1:]
    r, g, b, a = (int(h[i:i + 2], 16) for i in range(0, 8, 2))
    color = a << 24 | r << 16 | g << 8 | b
    if not d["prefix"] and not color:
        w.byte(0)
        return
    w.byte(1)
    w.text(d["prefix"])
    w.le(color, 4)


# The common header: a flags byte (bit 0 src present, bit 1 rid present), dest, then src and rid.
# An item reference: a flags byte (1 name, 2 qualifier, 4 time, 8 absolute), then the name, the
# qualifier and the 64-bit time, each only when flagged. Its Dict form names all four.
def write_item_ref(w, v):
    flags = (1 if v["name"] else 0) | (2 if v["qualifier"] else 0) | (4 if v["time"] else 0) | \
        (8 if v["absolute"] else 0)
    w.byte(flags)
    if flags & 1:
        w.text(v["name"])
    if flags & 2:
        w.text(v["qualifier"])
    if flags & 4:
        w.le(v["time"], 8)


def read_item_ref(r):
    flags = r.uint(8)
    name = r.text() if flags & 1 else ""
    qualifier = r.text() if flags & 2 else ""
    time = r.signed_le(8) if flags & 4 else 0
    return {"name": name, "qualifier": qualifier, "time": time, "absolute": 1 if flags & 8 else 0}


def read_header(r):
    flags = r.uint(8)
    out = {"dest": read_address(r)}
    if flags & 1:
        out["src"] = read_address(r)
    if flags & 2:
        out["rid"] = r.le(4)
    return out


def write_header(w, rid=0):
    w.byte(2 if rid else 0)
    write_address(w, ("", 0, 0))
    if rid:
        w.le(rid, 4)


def _int_kind(kind):
    return {"i32": (4, True), "err": (4, True), "i64": (8, True), "u8": (1, False), "u16": (2, False)}.get(kind)


def read_field(r, kind):
    if isinstance(kind, tuple):
        tag = kind[0]
        if tag == "record":
            return read_fields(r, kind[1])
        if tag == "records":
            n = r.compact()
            return [read_fields(r, kind[1]) for _ in range(n)]
        if tag == "text_cap":
            return r.text(kind[1])
        if tag == "fixed":
            return [read_field(r, kind[2]) for _ in range(kind[1])]
        if tag == "capped":
            n = r.compact()
            if n > r.left():
                raise Short()
            items = [read_field(r, kind[1]) for _ in range(n)]
            return items[: kind[2]]
        if tag == "flat":
            return read_fields(r, kind[1])
        raise ValueError(tag)
    ik = _int_kind(kind)
    if ik:
        return r.signed_le(ik[0]) if ik[1] else r.le(ik[0])
    if kind == "objid":
        return read_obj_id(r)
    if kind == "address":
        return read_address(r)
    if kind == "itemtext":
        return read_item_text(r)
    if kind == "decoration":
        return read_decoration(r)
    if kind == "bool":
        return r.bit()
    if kind == "f32":
        return struct.unpack("<f", struct.pack("<I", r.le(4)))[0]
    if kind in ("text", "stext", "etext"):
        return r.text()
    if kind == "dict":
        return read_dict(r)
    if kind == "value":
        return read_value(r)
    if kind in ("list_i64", "list_u8", "list_u16"):
        width = {"list_i64": 8, "list_u8": 1, "list_u16": 2}[kind]
        n = r.compact()
        if n > r.left() // (8 * width):
            raise Short()
        return [r.signed_le(8) if width == 8 else r.le(width) for _ in range(n)]
    if kind == "list_stext":
        n = r.compact()
        return [r.text(2047) for _ in range(n)]
    if kind == "principal":
        return read_principal(r)
    if kind == "compact":
        return r.compact()
    if kind == "compact_i32":
        return _signed(r.compact(), 32)
    if kind == "goods":
        return read_goods(r)
    if kind == "itemref":
        return read_item_ref(r)
    raise ValueError(kind)


def is_flat(kind):
    return isinstance(kind, tuple) and kind[0] == "flat"


def read_fields(r, rows):
    out = {}
    for key, kind in rows:
        v = read_field(r, kind)
        if is_flat(kind):
            out.update(v)
        else:
            out[key] = v
    return out


def write_field(w, kind, v):
    if isinstance(kind, tuple):
        tag = kind[0]
        if tag == "record":
            write_fields(w, kind[1], v)
        elif tag == "records":
            w.compact(len(v))
            for e in v:
                write_fields(w, kind[1], e)
        elif tag == "text_cap":
            w.text(v[: kind[1]])
        elif tag == "fixed":
            for e in v:
                write_field(w, kind[2], e)
        elif tag == "capped":
            w.compact(len(v))
            for e in v:
                write_field(w, kind[1], e)
        elif tag == "flat":
            write_fields(w, kind[1], v)
        return
    ik = _int_kind(kind)
    if ik:
        w.le(v, ik[0])
    elif kind == "objid":
        write_obj_id(w, SERVICE_ID, id_number(v))
    elif kind == "address":
        ident, _, peer = v.rpartition("@")
        write_address(w, (peer, SERVICE_ID, id_number(ident)) if ident else ("", 0, 0))
    elif kind == "itemtext":
        write_item_text(w, v)
    elif kind == "decoration":
        write_decoration(w, v)
    elif kind == "bool":
        w.bit(v)
    elif kind == "f32":
        w.le(struct.unpack("<I", struct.pack("<f", v))[0], 4)
    elif kind in ("text", "stext", "etext"):
        w.text(v)
    elif kind == "dict":
        write_dict(w, v)
    elif kind == "value":
        write_value(w, v)
    elif kind in ("list_i64", "list_u8", "list_u16"):
        width = {"list_i64": 8, "list_u8": 1, "list_u16": 2}[kind]
        w.compact(len(v))
        for e in v:
            w.le(e, width)
    elif kind == "list_stext":
        w.compact(len(v))
        for e in v:
            w.text(e)
    elif kind == "principal":
        write_principal(w, v)
    elif kind in ("compact", "compact_i32"):
        w.compact(v)
    elif kind == "goods":
        write_goods(w, v)
    elif kind == "itemref":
        write_item_ref(w, v)
    else:
        raise ValueError(kind)


def write_fields(w, rows, values):
    for key, kind in rows:
        write_field(w, kind, values if is_flat(kind) else values[key])


# Object ids in a Dict are texts "kind:name:number"; this side writes ids of the service "SOService"
# (type 8).
SERVICE_ID = 8


def id_text(number):
    return ":svc:SOService:%d" % number


def address_text(number, peer):
    return "%s@%s" % (id_text(number), peer)


def id_number(text):
    return int(text.rpartition(":")[2])


# Seeded random values in the Dict form, for the vectors this side writes.
def random_text(rng, n=10):
    return "".join(rng.choice("abcXYZ019 _-:@/") for _ in range(rng.randrange(n)))


def random_value(rng, depth):
    c = rng.randrange(6 if depth else 4)
    if c == 0:
        return None
    if c == 1:
        return rng.getrandbits(64) - (1 << 63) >> rng.randrange(64)
    if c == 2:
        return rng.random() < 0.5
    if c == 3:
        return random_text(rng)
    if c == 4:
        return random_dict(rng, depth - 1)
    return [random_value(rng, depth - 1) for _ in range(rng.randrange(4))]


def random_dict(rng, depth=2):
    return {"k%d" % rng.randrange(1000): random_value(rng, depth) for _ in range(rng.randrange(5))}


def random_field(rng, kind):
    if isinstance(kind, tuple):
        if kind[0] == "record":
            return random_fields(rng, kind[1])
        if kind[0] == "records":
            return [random_fields(rng, kind[1]) for _ in range(rng.randrange(4))]
        if kind[0] == "fixed":
            return [random_field(rng, kind[2]) for _ in range(kind[1])]
        if kind[0] == "capped":
            return [random_field(rng, kind[1]) for _ in range(rng.randrange(min(kind[2], 6) + 1))]
        if kind[0] == "flat":
            return random_fields(rng, kind[1])
        return random_text(rng, 80)[: kind[1]]
    ranges = {"i32": 32, "err": 32, "i64": 64, "u8": 8, "u16": 16}
    if kind in ranges:
        n = ranges[kind]
        v = rng.getrandbits(n)
        return _signed(v, n) if kind in ("i32", "err", "i64") else v
    if kind == "bool":
        return rng.randrange(2)
    if kind == "objid":
        return id_text(rng.getrandbits(64) >> rng.randrange(64))
    if kind == "address":
        if rng.random() < 0.2:
            return ""
        return address_text(rng.getrandbits(64) >> rng.randrange(64), rng.choice(["node1", "mm", "ds-7", "reg_0"]))
    if kind == "itemtext":
        return random_item_text(rng)
    if kind == "decoration":
        if rng.random() < 0.3:
            return {"prefix": "", "color": color_text(0)}
        return {"prefix": random_text(rng, 31), "color": color_text(rng.getrandbits(32))}
    if kind == "f32":
        return rng.randrange(-4000, 4000) / 4.0  # exact in 32 bits and in three decimals
    if kind == "etext":
        return rng.choice(PLATFORM_FAMILIES)
    if kind in ("text", "stext"):
        return random_text(rng)
    if kind == "dict":
        return random_dict(rng)
    if kind == "value":
        return random_value(rng, 2)
    if kind == "list_i64":
        return [_signed(rng.getrandbits(64), 64) for _ in range(rng.randrange(7))]
    if kind == "list_u8":
        return [rng.randrange(256) for _ in range(rng.randrange(7))]
    if kind == "list_u16":
        return [rng.randrange(65536) for _ in range(rng.randrange(7))]
    if kind == "list_stext":
        return [random_text(rng) for _ in range(rng.randrange(5))]
    if kind == "principal":
        p = {"pt": 3, "at": rng.randrange(1, 4), "role": rng.choice(["admin", "user", ""]),
             "iss": "issuer", "sub": "user-%d" % rng.randrange(100000)}
        return {k: v for k, v in p.items() if v != ""}
    if kind == "compact":
        return rng.choice([rng.randrange(256), rng.randrange(65536), rng.getrandbits(32)])
    if kind == "compact_i32":
        return _signed(rng.choice([rng.randrange(256), rng.randrange(65536), rng.getrandbits(32)]), 32)
    if kind == "itemref":
        return {"name": random_text(rng), "qualifier": random_text(rng),
                "time": rng.choice([0, _signed(rng.getrandbits(64), 64)]), "absolute": rng.randrange(2)}
    if kind == "goods":
        c = rng.randrange(3)
        if c == 0:
            return {}
        if c == 1:
            return {"def": "item_%d" % rng.randrange(100)}
        t = rng.choice(sorted(_TRADE))
        return {"resType": RESOURCES[t], "count": PACKS[rng.choice(_TRADE[t])]}
    raise ValueError(kind)


def random_fields(rng, rows):
    out = {}
    for key, kind in rows:
        v = random_field(rng, kind)
        if is_flat(kind):
            out.update(v)
        else:
            out[key] = v
    return out


def rng_for(seed):
    return random.Random(seed)
