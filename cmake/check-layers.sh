#!/usr/bin/env bash
# The layers point down only: every `#include "folder/..."` of a source file
# must name its own folder or one that the table below lets it use. Tests (and
# their helpers) may also use the writer, the cataloguer and testing/, and
# under app/ any program folder, to compare with its output. Nothing outside
# app/ includes a window toolkit, and windows.h only in the store's platform
# back end and in tests.
#
#   cmake/check-layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

libraries="store text stats rows catalogue writer cataloguer maintain across explore"

# folder: the folders its files may include (besides its own).
declare -A may=(
  [store]=""
  [text]="store"
  [stats]="store text"
  [rows]="store text stats"
  [catalogue]="store text stats"
  [writer]="store text stats catalogue"
  [cataloguer]="store text stats catalogue writer"
  [maintain]="store text stats rows catalogue writer cataloguer"
  [across]="store text stats rows catalogue"
  [explore]="store text stats rows catalogue writer cataloguer maintain across"
  [testing]="store text stats rows catalogue writer cataloguer app/common"
  [app/common]="$libraries"
  [app]="$libraries app/common"
  [app/qt]="$libraries app/common app"
  [app/win32]="$libraries app/common app"
  [app/kvbstats-cli]="$libraries app/common app"
  [app/kvbfind]="$libraries app/common"
  [app/kvbdups]="$libraries app/common"
  [app/kvbdiff]="$libraries app/common"
  [app/kvbcat]="$libraries app/common"
  [app/kvbgen]="$libraries app/common testing"
  [app/kvbexplore/qt]="$libraries app/common"
  [app/kvbexplore/win32]="$libraries app/common"
)

faults=0
fault() {
  echo "$1" >&2
  faults=$((faults + 1))
}

while IFS= read -r -d '' file; do
  folder=$(dirname "$file")
  if [[ -z ${may[$folder]+set} ]]; then
    fault "$file: the folder $folder has no row in the table of cmake/check-layers.sh"
    continue
  fi
  allowed=" $folder ${may[$folder]} "
  is_test=0
  case $file in
    *_test.cpp | *_testing.h | *test_main.cpp) is_test=1 ;;
  esac
  if ((is_test)); then
    allowed+=" testing writer cataloguer "
  fi
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    [[ $target == */* ]] || continue
    used=$(dirname "$target")
    if [[ $allowed == *" $used "* ]]; then
      continue
    fi
    if ((is_test)) && [[ $folder == app* && $used == app* ]]; then
      continue
    fi
    fault "$file includes $target: $folder may not use $used (cmake/check-layers.sh)"
  done < <(grep -E '^#include "' "$file" || true)
  if [[ $folder != app* ]]; then
    if grep -qE '^#include <Q[A-Za-z]*>' "$file"; then
      fault "$file includes Qt: only app/ knows a window toolkit"
    fi
    if ((!is_test)) && [[ $file != store/platform_win32* ]] && grep -qiE '^#include <windows\.h>' "$file"; then
      fault "$file includes windows.h: only the store's platform back end and app/ do"
    fi
  fi
done < <(find store text stats rows catalogue writer cataloguer maintain across explore testing app \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ((faults > 0)); then
  echo "check-layers: $faults include(s) point the wrong way" >&2
  exit 1
fi
echo "check-layers: every include points down"
