#!/usr/bin/env python3
"""Every entity and action of a level names itself by a GUID that its level's links (an action's Target, a
filter_guid) look up: two elements that share one make the link pick either. Checks that no GUID stands
twice in a map's level files (scene.mxml and props.mxml of each data/levels/maps/<map>/).

    python3 scripts/check-scene-guids.py [--data data]

Exit 0 when every map's GUIDs are its elements' own, 1 with each repeat listed (file:line) otherwise.
"""
import argparse
import os
import re
import sys

GUID = re.compile(r'\bGuid="([0-9A-Fa-f-]+)"')


def repeats(files):
    """(guid, [(file, line), ...]) for every GUID that more than one element of the files takes."""
    seen = {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                for m in GUID.finditer(text):
                    seen.setdefault(m.group(1).lower(), []).append((path, number))
    return [(g, where) for g, where in sorted(seen.items()) if len(where) > 1]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--data", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
    args = ap.parse_args()
    maps = os.path.join(args.data, "levels", "maps")
    if not os.path.isdir(maps):
        print(f"check-scene-guids: no maps folder at {maps}", file=sys.stderr)
        return 1
    bad = 0
    count = 0
    for name in sorted(os.listdir(maps)):
        files = [os.path.join(maps, name, f) for f in ("scene.mxml", "props.mxml")]
        files = [f for f in files if os.path.isfile(f)]
        if not files:
            continue
        count += 1
        for g, where in repeats(files):
            bad += 1
            places = ", ".join(f"{os.path.relpath(p, args.data)}:{n}" for p, n in where)
            print(f"check-scene-guids: map '{name}': GUID {g} stands {len(where)} times: {places}")
    if bad:
        return 1
    print(f"check-scene-guids: {count} maps, every GUID its element's own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
