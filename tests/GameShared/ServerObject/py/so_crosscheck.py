#!/usr/bin/env python3
"""Cross-check of server-object messages against the hand-written tables of so_tables.py.

    so_crosscheck.py DUMP OUT

DUMP holds one JSON object per line: {"set", "id", "bits", "hex", "json"} where "json" is the text of
the message's Dict form. Each message's bits are read with the tables and compared with its JSON.
OUT receives vectors written by this side, in the same line form, for the other side to read.
Exit status 0 when every message agreed, 1 otherwise (each disagreement printed).
"""

import json
import sys

import so_bits
import so_tables


def same(a, b):
    """Deep equality that keeps bools apart from integers."""
    if isinstance(a, bool) or isinstance(b, bool):
        return isinstance(a, bool) and isinstance(b, bool) and a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def principal_form(p):
    out = {k: v for k, v in p.items() if v != "" and k != "netObjId"}
    return out


def address_agrees(decoded, text):
    """An address on the wire against its text "id@peer"; the empty address may also be left out."""
    peer, id_type, number = decoded
    if id_type == 0 and number == 0 and peer == "" and text == "":
        return True
    if not isinstance(text, str):
        return False
    ident, at, at_peer = text.rpartition("@")
    return at == "@" and at_peer == peer and ident.endswith(":%d" % number)


def compare(kind, decoded, expected, where, errors):
    if isinstance(kind, tuple) and kind[0] in ("fixed", "capped"):
        if not isinstance(expected, list) or len(expected) != len(decoded):
            errors.append("%s: %d elements on the wire, JSON %r" % (where, len(decoded), expected))
            return
        for i, (d, e) in enumerate(zip(decoded, expected)):
            compare(kind[2] if kind[0] == "fixed" else kind[1], d, e, "%s[%d]" % (where, i), errors)
        return
    if kind == "objid":
        id_type, number = decoded
        ok = isinstance(expected, str) and expected.endswith(":%d" % number)
        if id_type == 0 and number == 0:
            ok = ok or expected == ""
        if not ok:
            errors.append("%s: id (%#x, %d) on the wire, JSON %r" % (where, id_type, number, expected))
        return
    if kind == "address":
        peer, id_type, number = decoded
        if not address_agrees(decoded, expected):
            errors.append("%s: address (%r, %#x, %d) on the wire, JSON %r" % (where, peer, id_type, number, expected))
        return
    if isinstance(kind, tuple) and kind[0] == "record":
        compare_rows(kind[1], decoded, expected if isinstance(expected, dict) else {}, where, errors)
        return
    if isinstance(kind, tuple) and kind[0] == "records":
        if not isinstance(expected, list) or len(expected) != len(decoded):
            errors.append("%s: %d records on the wire, JSON %r" % (where, len(decoded), expected))
            return
        for i, (d, e) in enumerate(zip(decoded, expected)):
            compare_rows(kind[1], d, e, "%s[%d]" % (where, i), errors)
        return
    if kind == "principal":
        decoded, expected = principal_form(decoded), principal_form(expected or {})
    if kind == "f32":  # the Dict form writes three decimals
        ok = isinstance(expected, (int, float)) and abs(decoded - expected) <= 5e-4
    else:
        ok = same(decoded, expected)
    if not ok:
        errors.append("%s: wire %r, JSON %r" % (where, decoded, expected))


def compare_rows(rows, decoded, expected, where, errors):
    for key, kind in rows:
        if so_bits.is_flat(kind):
            compare_rows(kind[1], decoded, expected, where, errors)
            continue
        if key not in expected:
            errors.append("%s.%s: missing from the JSON" % (where, key))
            continue
        compare(kind, decoded[key], expected[key], "%s.%s" % (where, key), errors)


def check_header(header, form, where, errors):
    rid = header.get("rid", 0)
    signed = rid - (1 << 32) if rid & 0x80000000 else rid
    if form.get("_rid", 0) != signed:
        errors.append("%s: rid %d on the wire, JSON %r" % (where, signed, form.get("_rid")))
    peer, id_type, number = header["dest"]
    text = form.get("_dest", "")
    if not address_agrees(header["dest"], text):
        errors.append("%s: dest (%r, %#x, %d) on the wire, JSON %r" % (where, peer, id_type, number, text))


def read_message(rows, data, nbits):
    r = so_bits.BitReader(data, nbits)
    header = so_bits.read_header(r)
    body = so_bits.read_fields(r, rows)
    return header, body, r.pos


def check_dump(path, errors):
    seen = 0
    with open(path) as f:
        for line in f:
            m = json.loads(line)
            set_name, mid = m["set"], m["id"]
            where = "%s::%d" % (set_name, mid)
            if set_name not in so_tables.SETS:
                errors.append("%s: set not in the tables" % where)
                continue
            set_id, count, rows = so_tables.SETS[set_name]
            if mid not in rows:
                errors.append("%s: message not in the tables" % where)
                continue
            name, fields = rows[mid]
            where = "%s::%s" % (set_name, name)
            data = bytes.fromhex(m["hex"])
            try:
                header, body, used = read_message(fields, data, m["bits"])
            except so_bits.Short:
                errors.append("%s: the bits end before the fields" % where)
                continue
            except ValueError as e:  # a row out of step with the wire reads garbage: say where, go on
                errors.append("%s: the bits do not read as the table's fields (%s)" % (where, e))
                continue
            if used != m["bits"]:
                errors.append("%s: %d bits read of %d" % (where, used, m["bits"]))
            form = json.loads(m["json"])
            check_header(header, form, where, errors)
            compare_rows(fields, body, form, where, errors)
            seen += 1
    return seen


def write_vectors(path):
    with open(path, "w") as out:
        for set_name, (set_id, count, rows) in sorted(so_tables.SETS.items()):
            for mid, (name, fields) in sorted(rows.items()):
                for seed in range(6):
                    rng = so_bits.rng_for((set_id ^ (mid << 8) ^ seed) & 0xFFFFFFFF)
                    values = so_bits.random_fields(rng, fields)
                    rid = rng.randrange(1, 0x7ffffffd) if seed % 2 else 0
                    if seed == 3:
                        rid |= 0x80000000  # an answer
                    w = so_bits.BitWriter()
                    so_bits.write_header(w, rid)
                    so_bits.write_fields(w, fields, values)
                    form = dict(values)
                    if rid:
                        # The text form holds the 32-bit word sign-extended: an answer's is negative.
                        form["_rid"] = rid - (1 << 32) if rid & 0x80000000 else rid
                    out.write(json.dumps({"set": set_name, "id": mid, "bits": len(w.bits),
                                          "hex": w.to_bytes().hex(), "json": json.dumps(form)}) + "\n")


def self_check(errors):
    # A result addressed to peer "a", type 0x4001, number 5, request 7, result 0: fifteen bytes.
    w = so_bits.BitWriter()
    w.byte(2)
    so_bits.write_address(w, ("a", 0x4001, 5))
    w.le(7, 4)
    so_bits.write_fields(w, so_tables.SETS["SOContainerP"][2][9][1], {"result": 0})
    if w.to_bytes().hex() != "026100014001050700000000000000":
        errors.append("self check: result bytes %s" % w.to_bytes().hex())
    # Integers through the prefix code and back, at every boundary.
    for v in [0, 0x7F, 0x80, 0x3FFF, 0x4000, 0x1FFFFF, 0x200000, 0xFFFFFFF, 0x10000000, 0x7FFFFFFFF,
              0x800000000, (1 << 42) - 1, 1 << 42, (1 << 49) - 1, 1 << 49, (1 << 56) - 1, 1 << 56, -1, -(1 << 63)]:
        w = so_bits.BitWriter()
        so_bits.write_prefix_int(w, v)
        back = so_bits.read_prefix_int(so_bits.BitReader(w.to_bytes(), len(w.bits)))
        if back != v:
            errors.append("self check: integer %d came back as %d" % (v, back))


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    errors = []
    self_check(errors)
    seen = check_dump(argv[1], errors)
    write_vectors(argv[2])
    for e in errors[:50]:
        print(e)
    print("checked %d messages, %d disagreements" % (seen, len(errors)))
    return 1 if errors or seen == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
