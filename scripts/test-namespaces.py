#!/usr/bin/env python3
"""Keeps every test file's own names in a namespace of its own.

The test executables are unity builds: several test files are compiled as one translation unit, so two
files' file-local helpers (an anonymous-namespace `Fixture`, a `static` function, a `using namespace`)
would meet. Each `*_test.cpp` therefore holds its code inside `namespace <Folder>_<File>_test { ... }`,
opened after each block of includes and closed before the next. A block that reopens a namespace a header
declares (a shared fixture's namespace) keeps its place and gets the file's namespace inside it.

  test-namespaces.py            wraps the test files that are not wrapped yet (idempotent)
  test-namespaces.py --check    lists unwrapped test files and exits 1 when there is one
  test-namespaces.py FILE...    only these files
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests"
# Files whose definitions must stay global: a program's main().
KEEP_GLOBAL = re.compile(r"^\s*int main\(", re.M)
PREPROC = re.compile(r"^\s*#")
OPEN_NS = re.compile(r"^namespace ([A-Za-z_][\w:]*) \{\s*(//.*)?$")
INCLUDE = re.compile(r"^\s*#\s*include")
# Top-level lines that name the program's own globals: declarations of variables defined elsewhere, and
# class registrations of classes a header declares (a registration of the file's own class stays with it).
EXTERN = re.compile(r'^extern (?!"C")')
RTTI = re.compile(r"^DURN_RTTI_CLASS(?:_NAMED)?\(((?:\w+::)*)(\w+)")
# A definition of a type; kept global when a header declares the type forward.
GLOBAL_DEF = re.compile(r"^(?:struct|class) (\w+)\b(?! *;)")


def wrapper_name(path: pathlib.Path) -> str:
    rel = path.relative_to(TESTS).with_suffix("")
    return "_".join(re.sub(r"\W", "_", p) for p in rel.parts)


def header_namespaces() -> set:
    names = set()
    for folder in (ROOT / "src", TESTS):
        for h in folder.rglob("*.h"):
            for m in re.finditer(r"^\s*namespace ([A-Za-z_]\w*)", h.read_text(errors="replace"), re.M):
                names.add(m.group(1))
    return names


def forward_declared() -> set:
    names = set()
    for h in (ROOT / "src").rglob("*.h"):
        names.update(re.findall(r"^(?:struct|class) (\w+);", h.read_text(errors="replace"), re.M))
    return names


def befriended_names() -> set:
    names = set()
    for h in (ROOT / "src").rglob("*.h"):
        for m in re.finditer(r"friend (?:struct|class) (\w+);", h.read_text(errors="replace")):
            names.add(m.group(1))
    return names


def depth_changes(line: str, state: dict) -> int:
    """Brace balance of one line, skipping comments, string, character and raw string literals."""
    d, i, n = 0, 0, len(line)
    while i < n:
        if state.get("raw"):
            end = line.find(state["raw"], i)
            if end < 0:
                return d
            i = end + len(state["raw"])
            state["raw"] = None
            continue
        if state.get("block"):
            end = line.find("*/", i)
            if end < 0:
                return d
            i = end + 2
            state["block"] = False
            continue
        c = line[i]
        if line.startswith("//", i):
            return d
        if line.startswith("/*", i):
            state["block"] = True
            i += 2
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', line[i:])
        if m and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
            state["raw"] = ")" + m.group(1) + '"'
            i += m.end()
            continue
        if c == '"' or (c == "'" and not (i > 0 and line[i - 1].isalnum())):
            q, i = c, i + 1
            while i < n and line[i] != q:
                i += 2 if line[i] == "\\" else 1
            i += 1
            continue
        if c == "{":
            d += 1
        elif c == "}":
            d -= 1
        i += 1
    return d


def registers_own_class(m, text: str, shared: set) -> bool:
    """A class registration names the file's own class: one it defines, or one in a namespace it opens."""
    outer = m.group(1).split("::")[0]
    if outer and outer not in shared and re.search(rf"^namespace {outer} \{{", text, re.M):
        return True
    return re.search(rf"\b(?:struct|class) {m.group(2)}\b", text) is not None


def wrap(text: str, name: str, shared: set, forward: set):
    """Returns the wrapped text, or None with a reason when the file cannot be wrapped safely."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    out, state = [], {}
    depth = 0          # braces open in the file
    base = 0           # depth our namespace lives at: 0, or 1 inside a shared namespace's block
    wrapped = False    # our namespace is open at that depth
    in_extern = False  # inside an extern "C" block of includes
    opening = f"namespace {name} {{"
    closing = f"}}  // namespace {name}"

    def close():
        nonlocal wrapped
        if wrapped:
            while out and out[-1].strip() == "":
                out.pop()
            out.append(closing)
            out.append("")
            wrapped = False

    def include_block(i):
        return lines[i].strip() == 'extern "C" {' and i + 1 < len(lines) and INCLUDE.match(lines[i + 1])

    for i, ln in enumerate(lines):
        s = ln.strip()
        if depth != base or state.get("raw") or state.get("block"):
            depth += depth_changes(ln, state)
            if depth < base:
                return None, f"unbalanced braces at line {i + 1}"
            out.append(ln)
            continue
        if in_extern:
            out.append(ln)
            in_extern = s != "}"
            continue
        if INCLUDE.match(ln) or include_block(i):
            if base:
                return None, f"an include inside a shared namespace block at line {i + 1}"
            close()
            out.append(ln)
            in_extern = include_block(i)
            continue
        if PREPROC.match(ln) or s == "" or s.startswith("//"):
            out.append(ln)
            continue
        m = OPEN_NS.match(ln)
        if base == 0 and m and m.group(1).split("::")[0] in shared:
            close()
            out.append(ln)
            depth, base = 1, 1
            continue
        if base == 1 and s.startswith("}") and depth_changes(ln, dict(state)) == -1:
            close()
            out.append(ln)
            depth, base = 0, 0
            continue
        m = GLOBAL_DEF.match(ln)
        r = RTTI.match(ln)
        if EXTERN.match(ln) or (r and not registers_own_class(r, text, shared)) \
                or (base == 0 and m and m.group(1) in forward):
            close()  # defines or declares what the rest of the program names
        elif not wrapped:
            out.append(opening)
            wrapped = True
        depth += depth_changes(ln, state)
        out.append(ln)
    if depth != 0 or state.get("raw") or state.get("block"):
        return None, "braces do not balance at the end"
    close()
    while out and out[-1].strip() == "":
        out.pop()
    return "\n".join(out) + "\n", None


def main(argv):
    check = "--check" in argv
    files = [pathlib.Path(a).resolve() for a in argv if not a.startswith("--")]
    if not files:
        files = sorted(TESTS.rglob("*_test.cpp"))
    shared = header_namespaces()
    friends = befriended_names()
    forward = forward_declared()
    bad = 0
    for f in files:
        text = f.read_text()
        name = wrapper_name(f)
        if f"namespace {name} {{" in text or KEEP_GLOBAL.search(text):
            continue
        if any(re.search(rf"^(?:struct|class) {re.escape(fr)}\b", text, re.M) for fr in friends):
            continue  # defines a class that production code befriends: it must stay global
        if check:
            print(f"not in its own namespace: {f.relative_to(ROOT)} (run scripts/test-namespaces.py)")
            bad = 1
            continue
        new, why = wrap(text, name, shared, forward)
        if new is None:
            print(f"left as it is: {f.relative_to(ROOT)}: {why}")
            bad = 1
            continue
        f.write_text(new)
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
