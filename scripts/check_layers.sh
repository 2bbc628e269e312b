#!/usr/bin/env bash
# check_layers.sh [ROOT]: fails (exit 1) when an include breaks the layering,
# printing file:line and the include:
# - an include "X/..." of a top folder that the including folder may not see
#   (the table in cmake/KalvarLayers.cmake, which also gives every library its
#   include root, so the build refuses the same includes later and slower);
# - a Qt header (<QWidget>, <QtCore/...>, <qglobal.h>) outside the forms/ and
#   qt/ folders and the program's entry (shell/app/), and an include of forms
#   code from logic.
# Tests: tests/<folder>/ follows the rules of <folder> (its forms/ and qt/
# folders included); tests/support/ holds helpers for every layer's tests and
# may include anything, Qt too (each test compiles only the helpers its layer
# reaches). tests/e2e/, tests/fuzz/ and tests/vm/ (the real-line VM tests)
# stand above every layer and use no Qt; tests/layout/ (every window of the
# program) stands above every layer with Qt.
# bench/ stands above every layer; its benchmarks measure forms too, so it may
# use Qt. rasd/ (the dial-up service) and sim/ (the simulated peers and the
# tools) are layers of their own.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 - "$root" <<'PY'
import os
import re
import sys

root = os.path.realpath(sys.argv[1])
table_file = os.path.join(root, "cmake", "KalvarLayers.cmake")
try:
    with open(table_file, encoding="utf-8") as f:
        table = f.read()
except OSError as e:
    sys.exit(f"check_layers: cannot read the layer table: {e}")

m = re.search(r"^\s*set\(KALVAR_LAYERS\s+([^)]*)\)", table, re.M)
if not m:
    sys.exit(f"check_layers: {table_file} names no KALVAR_LAYERS")
folders = m.group(1).split()
sees = {name: set(items.split()) for name, items in
        re.findall(r"^\s*set\(KALVAR_SEES_(\w+)\s+([^)]*)\)", table, re.M)}
missing = [f for f in folders + ["top"] if f not in sees]
if missing:
    sys.exit(f"check_layers: {table_file} gives no KALVAR_SEES_ for {', '.join(missing)}")

SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".cxx")
QT_DIRS = {"forms", "qt"}
QT_FOLDERS = ("shell/app/",)  # the program's entry: the Qt application itself
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]*(/.*)?|q[a-z0-9_]+\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
ANY = "*"


def classify(rel):
    """(layer, Qt allowed) of a repository path; layer None: no layer."""
    parts = rel.split("/")
    if parts[0] == "tests":
        sub = parts[1] if len(parts) > 2 else ""
        if sub in sees and sub != "top":
            return sub, is_forms(parts[2:-1])
        if sub == "support":
            return ANY, True
        if sub in ("e2e", "fuzz", "vm"):
            return "top", False
        if sub == "layout":
            return "top", True
        return None, False
    if parts[0] == "bench":
        return "top", True
    if parts[0] in folders:
        return parts[0], is_forms(parts[1:-1]) or rel.startswith(QT_FOLDERS)
    return None, False


def is_forms(dirs):
    return any(d in QT_DIRS for d in dirs)


def target_of(rel, name):
    """(layer, forms code) of what an include names; layer None: nothing to check."""
    if "/" not in name:
        return None, False
    here = os.path.dirname(os.path.join(root, rel))
    path = os.path.normpath(os.path.join(here, name))
    if os.path.isfile(path) and path.startswith(root + os.sep):
        t = os.path.relpath(path, root)
        layer, forms = classify(t)
        return (None if layer == ANY else layer), forms
    parts = name.split("/")
    if parts[0] in folders:
        return parts[0], is_forms(parts[1:-1]) or name.startswith(QT_FOLDERS)
    return None, False


def sources():
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top.startswith("build"):
            continue
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for d, subdirs, files in os.walk(base):
            subdirs[:] = sorted(s for s in subdirs if not s.startswith("."))
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(d, f), root)


faults = []
for rel in sources():
    layer, qt_ok = classify(rel)
    if layer is None:
        faults.append(f"{rel}:1: no layer for this folder in cmake/KalvarLayers.cmake")
        continue
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for no, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            text = line.strip()
            if kind == "<":
                if QT_HEADER.match(name) and not qt_ok:
                    faults.append(f"{rel}:{no}: {text}  (Qt outside forms/ and qt/)")
                continue
            target, forms = target_of(rel, name)
            if target is None:
                continue
            if layer != ANY and target not in sees[layer]:
                faults.append(f"{rel}:{no}: {text}  ({layer} may not include {target})")
            elif forms and not qt_ok:
                faults.append(f"{rel}:{no}: {text}  (logic includes forms code)")

for fault in faults:
    print(fault)
if faults:
    print(f"check_layers: {len(faults)} include(s) break the layering (cmake/KalvarLayers.cmake)",
          file=sys.stderr)
    sys.exit(1)
PY
