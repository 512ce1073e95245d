#!/usr/bin/env bash
# Builds and runs the test suite. Non-zero on any failure or sanitizer report.
#
#   ./test.sh            everything CI runs, in this order:
#                          quick     the plain suite (GCC, JUCE's assertions and leak detector on), with a
#                                    desktop's X server on :0 as on a user's machine
#                          valgrind  the host tests (the VST3 bundle loaded through JUCE) under memcheck
#                          asan      the suite and the fuzz corpus with Address- and UndefinedBehaviorSanitizer
#                                    (clang), with a desktop's X server on :0 as the quick stage
#                          fuzz      each libFuzzer harness for FUZZ_SECONDS (60), all at once
#                          tsan      the concurrency tests under ThreadSanitizer (clang)
#                          package   only in CI (CI set) or when named: the Debian package made,
#                                    checked by lintian, installed, found and removed for real
#   ./test.sh STAGE...   only those stages, e.g. ./test.sh quick, ./test.sh asan fuzz
#   FUZZ_SECONDS=3600 ./test.sh fuzz    a longer fuzzing run (reuses build/asan)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
source scripts/env.sh

stages=("$@")
((${#stages[@]})) || stages=(quick valgrind asan fuzz tsan)
# Installing a package changes the machine: on a user's desktop only when asked for by name.
if (($# == 0)) && [ -n "${CI:-}" ]; then stages+=(package); fi
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"

# Sanitizer builds: clang, optimised lightly with line tables only, which compiles JUCE far
# faster than -O2 -g and is all a sanitizer report needs.
san_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_FORCE_JUCE_DEBUG=ON -DZA_BUILD_BENCH=OFF
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
# Any report ends the program with an error; leaks are reports too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}"

# Tests never touch the real user's files, whatever runs them.
test_home() {
  local home="$1/test-home"
  rm -rf "$home" && mkdir -p "$home/.config"
  echo "HOME=$home XDG_CONFIG_HOME=$home/.config"
}

# Runs a command as on a user's desktop: with an X server on display :0 and DISPLAY pointing at it
# (the window tests still start virtual displays of their own). Where there is none, as on CI
# machines, one is started for the command, so that CI sees what a desktop makes of the tests that
# reach a display (an X connection left open is a leak to the sanitizer). The stages that open no
# window (valgrind's host tests, fuzz, tsan) run without any display.
on_a_desktop() {
  local server=""
  if [ -z "${DISPLAY:-}" ] && [ ! -e /tmp/.X11-unix/X0 ] && command -v Xvfb >/dev/null; then
    Xvfb :0 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 100); do [ -e /tmp/.X11-unix/X0 ] && break; sleep 0.1; done
  fi
  local status=0
  DISPLAY="${DISPLAY:-:0}" "$@" || status=$?
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  return "$status"
}

stage_quick() {
  configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_FORCE_JUCE_DEBUG=ON -DZA_BUILD_BENCH=OFF
  on_a_desktop ctest --test-dir build/test --output-on-failure --parallel "$JOBS" --timeout 600
}

stage_valgrind() {
  configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_FORCE_JUCE_DEBUG=ON -DZA_BUILD_BENCH=OFF
  env $(test_home build/test) valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes \
    --suppressions=tests/valgrind.supp --gen-suppressions=all \
    build/test/tests/za_host_tests --gtest_filter='HostedPlugin.Vst3*'
}

stage_asan() {
  CC=clang CXX=clang++ configure_and_build build/asan "${san_flags[@]}" \
    -DZA_SANITIZE=address,undefined -DZA_FUZZ=ON
  on_a_desktop ctest --test-dir build/asan --output-on-failure --parallel "$JOBS" --timeout 900
}

# One harness: new inputs go to a corpus kept in the build folder (it grows from run to run on
# the same machine); the seeds in the repository are only read. A crash leaves its input in
# build/asan/fuzz/NAME-crash-... and fails the stage.
fuzz_one() {
  local name="$1" dir=build/asan/fuzz
  mkdir -p "$dir/corpus-$name"
  env $(test_home "$dir/$name") "build/asan/tests/fuzz/za_fuzz_$name" \
    -max_total_time="$FUZZ_SECONDS" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$dir/$name-" "$dir/corpus-$name" "tests/fuzz/corpus/$name" >"$dir/$name.log" 2>&1
}

stage_fuzz() {
  [ -x build/asan/tests/fuzz/za_fuzz_state ] || stage_asan
  cmake --build build/asan --parallel "$JOBS" --target za_fuzz_state za_fuzz_audio za_fuzz_containers
  mkdir -p build/asan/fuzz
  local failed=0 pids=() names=(state audio containers)
  for name in "${names[@]}"; do fuzz_one "$name" & pids+=($!); done
  for i in "${!names[@]}"; do
    local name="${names[$i]}"
    if wait "${pids[$i]}"; then
      echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "build/asan/fuzz/$name.log" | grep -o '[0-9]*$') executions in ${FUZZ_SECONDS} s, no failure"
    else
      failed=1
      echo "fuzz $name FAILED; the end of build/asan/fuzz/$name.log:"
      grep -v '^JUCE Assertion' "build/asan/fuzz/$name.log" | tail -40
    fi
  done
  return "$failed"
}

stage_tsan() {
  # Only the shared code and the concurrency tests, without JUCE's plug-in hosting.
  CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja "${san_flags[@]}" \
    -DZA_SANITIZE=thread -DZA_PLUGIN_HOSTING=OFF >/dev/null
  cmake --build build/tsan --parallel "$JOBS" --target za_concurrency_tests
  env $(test_home build/tsan) build/tsan/tests/za_concurrency_tests
}

# The Debian package as scripts/make-package.sh makes it (CPack, lintian without errors), then
# installed with dpkg, found by a host's scan, lv2ls and man, and removed again. It packs the quick
# stage's build rather than compiling JUCE once more in Release: the install rules are the same.
stage_package() {
  configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_FORCE_JUCE_DEBUG=ON -DZA_BUILD_BENCH=OFF
  ./scripts/make-package.sh build/test
  tests/package/install-test.sh build/test/za-de-esser_*.deb build/test/tools/za_scan
}

report=()
for stage in "${stages[@]}"; do
  declare -F "stage_$stage" >/dev/null || { echo "unknown stage: $stage (quick valgrind asan fuzz tsan package)"; exit 2; }
  echo "=== $stage"
  start=$(date +%s)
  "stage_$stage"
  report+=("$stage: $(( $(date +%s) - start )) s")
done
echo "=== all passed: ${report[*]}"
