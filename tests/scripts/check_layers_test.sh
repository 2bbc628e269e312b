#!/usr/bin/env bash
# check_layers_test.sh SOURCE_DIR: runs scripts/check_layers.sh on a small tree
# of its own (with the real layer table) and expects exactly the faults listed
# below, then nothing once they are gone.
set -euo pipefail
src=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/cmake"
cp "$src/cmake/KalvarLayers.cmake" "$tree/cmake/"

# put FILE LINE...: a source file of the tree.
put() {
  local f=$tree/$1
  shift
  mkdir -p "$(dirname "$f")"
  printf '%s\n' "$@" >"$f"
}

# What may be included: down the layers, Qt in forms, qt, the program's entry,
# the tests' support and the benchmarks.
put platform/messages/messages.h '#pragma once'
put platform/messages/qt/pump.cpp '#include <QObject>' '#include "platform/messages/messages.h"'
put foundation/ok.cpp '#include "platform/messages/messages.h"' '#include <string>'
put engine/forms/view.cpp '#include <QWidget>' '#include <QtWidgets/QLabel>' '#include "foundation/forms/w.h"'
put foundation/forms/w.h '#pragma once'
put shell/forms/w.h '#pragma once'
put shell/app/main.cpp '#include <QApplication>' '#include "shell/forms/w.h"'
put shell/ok.cpp '#include "services/s.h"' '#include "watch/w.h"' '#include "mail/m.h"'
put tests/support/modal.h '#include <QDialog>' '#include "services/s.h"'
put tests/engine/forms/view_test.cpp '#include <QWidget>' '#include "../../foundation/forms/w.h"'
put tests/foundation/forms/w.h '#pragma once'
put tests/engine/ok_test.cpp '#include "support/modal.h"' '#include "engine/e.h"'
put bench/paint_bench.cpp '#include <QImage>' '#include "shell/forms/w.h"'
put tests/e2e/run_test.cpp '#include "shell/s.h"' '#include "e2e/e2e_fixture.h"'
put tests/fuzz/ok_fuzz.cpp '#include "rasd/c.h"' '#include "fuzz_memfile.h"'
out=$("$src/scripts/check_layers.sh" "$tree" 2>&1) || {
  echo "a clean tree was refused:"
  echo "$out"
  exit 1
}

# What may not: one fault per line, found with its file and line.
put foundation/up.cpp '#include "platform/messages/messages.h"' '#include "engine/e.h"'
put platform/ras/ras.cpp '#include "shell/s.h"'
put mail/forms/m.h '#include <QWidget>' '#include "shell/dialer_wizards.h"'
put engine/qt_in_logic.cpp '#include <string>' '#  include <QString>'
put watch/lower_qt.cpp '#include <qglobal.h>'
put shell/logic.cpp '#include "forms/w.h"'
put tests/engine/up_test.cpp '#include "services/s.h"'
put tests/engine/qt_test.cpp '#include <QtCore/QObject>'
put tests/shell/logic_test.cpp '#include "../foundation/forms/w.h"'
put tests/fuzz/qt_fuzz.cpp '#include <QByteArray>'
put hooklib/up.cpp '#include "engine/e.h"'
put stray/x.cpp '#include <string>'
expected=$(sort <<'EOF'
engine/qt_in_logic.cpp:2:
foundation/up.cpp:2:
hooklib/up.cpp:1:
mail/forms/m.h:2:
platform/ras/ras.cpp:1:
shell/logic.cpp:1:
stray/x.cpp:1:
tests/engine/qt_test.cpp:1:
tests/engine/up_test.cpp:1:
tests/fuzz/qt_fuzz.cpp:1:
tests/shell/logic_test.cpp:1:
watch/lower_qt.cpp:1:
EOF
)
rc=0
out=$("$src/scripts/check_layers.sh" "$tree" 2>/dev/null) || rc=$?
if [ "$rc" != 1 ]; then
  echo "expected exit 1 on the broken tree, got $rc"
  exit 1
fi
got=$(printf '%s\n' "$out" | sed -E 's/^([^:]+:[0-9]+:).*/\1/' | sort)
if [ "$got" != "$expected" ]; then
  echo "faults differ; reported:"
  echo "$out"
  diff <(echo "$expected") <(echo "$got") || true
  exit 1
fi
echo "$out"
