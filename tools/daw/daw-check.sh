#!/usr/bin/env bash
# Plays the plug-in in a real DAW (Debian's Ardour 7, headless on its Dummy backend) and checks
# what a DAW user would: the In/Out and Bypass write table (live, saved, reloaded) and renders from
# the start of the session. A manual verification tool: not part of the test suite.
#
#   tools/daw/daw-check.sh [writes|exports|all] [BUNDLE]
#
# BUNDLE defaults to build/T46Vuzuzazed_artefacts/Release/VST3/T46 Vuzuzazed.vst3. Work files go
# to T46_DAW_WORK (default: a new folder under /tmp); HOME points there too, so Ardour's
# settings, plug-in cache and the plug-in's own files stay out of the user's home.
# T46_DAW_TRACE=1 plays the write table under a call tracer (vst3-trace.cpp, built here with g++)
# and tells each failing case apart as host-bound or through the plug-in (classify-writes.py).
# Needs: apt-get install ardour (brings ardour7-lua and ardour7-export), python3; g++ for the tracer.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
what="${1:-all}"
bundle="${2:-$root/build/T46Vuzuzazed_artefacts/Release/VST3/T46 Vuzuzazed.vst3}"
work="${T46_DAW_WORK:-$(mktemp -d /tmp/t46-daw.XXXXXX)}"
tries="${T46_DAW_TRIES:-4}"

[ -d "$bundle" ] || { echo "no bundle at $bundle" >&2; exit 2; }
for tool in /usr/bin/ardour7-lua /usr/bin/ardour7-export /usr/lib/ardour7/ardour-vst3-scanner /usr/bin/python3; do
    [ -x "$tool" ] || { echo "missing $tool (apt-get install ardour python3)" >&2; exit 2; }
done
# The tracer's interfaces come from the VST3 SDK that JUCE ships (juce-modules-source).
vst3_sdk=/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
if [ "${T46_DAW_TRACE:-0}" = 1 ] && { [ ! -d "$vst3_sdk" ] || [ ! -x /usr/bin/g++ ]; }; then
    echo "the tracer needs g++ and $vst3_sdk" >&2; exit 2
fi

mkdir -p "$work/home" "$work/vst3"
ln -sfn "$bundle" "$work/vst3/T46 Vuzuzazed.vst3"
export HOME="$work/home" VST3_PATH="$work/vst3"
echo "work folder: $work"

# Ardour finds VST3 plug-ins through its scan cache, which it ignores when the module looks newer
# than the cache (the cache keeps whole seconds): scan once the module's second has passed.
sleep 2
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$work/vst3/T46 Vuzuzazed.vst3"

# Ardour's exports (and now and then its sessions) hang or abort on their own, with or without
# this plug-in: every run gets a time limit and a few tries.
# retry LIMIT FOLDER COMMAND...: FOLDER (a session the command makes) is removed before each try.
retry() {
    local limit="$1" folder="$2"; shift 2
    local n
    for n in $(seq 1 "$tries"); do
        [ -z "$folder" ] || rm -rf "$folder"
        if timeout "$limit" "$@"; then return 0; fi
        echo "  (try $n of $tries failed: $*)" >&2
    done
    return 1
}

failures=0

run_writes() {
    local log="$work/writes.log"
    # Under the call tracer (T46_DAW_TRACE=1) Ardour's and the plug-in's calls are logged with the
    # script's own marks, and each failing case is classified afterwards (classify-writes.py).
    local preload=() trace="$work/writes-trace.log"
    if [ "${T46_DAW_TRACE:-0}" = 1 ]; then
        g++ -std=c++17 -O1 -shared -fPIC -I "$vst3_sdk" "$here/vst3-trace.cpp" -o "$work/vst3-trace.so" -ldl
        preload=(/usr/bin/env LD_PRELOAD="$work/vst3-trace.so" T46_DAW_TRACE_FILE="$trace")
    fi
    T46_DAW_DIR="$work/writes" retry 900 "$work/writes" "${preload[@]}" /usr/bin/ardour7-lua "$here/write-table.lua" > "$log" 2>&1 || true
    grep -a '^case ' "$log" || true
    local live
    live="$(grep -a '^live:' "$log" || echo 'live: no result')"
    [[ "$live" == *" 0 failed" ]] || failures=$((failures + 1))

    # Each snapshot reloaded in an Ardour of its own, with its own time limit.
    local reloaded_ok=0 reloaded_failed=0 early_ok=0 early_failed=0
    local snapshot want counted label line
    while IFS=$'\t' read -r snapshot want counted label; do
        line="$(T46_DAW_PHASE=reload T46_DAW_DIR="$work/writes" T46_DAW_SNAPSHOT="$snapshot" T46_DAW_WANT="$want" \
            T46_DAW_LABEL="$label" retry 90 "" /usr/bin/ardour7-lua "$here/write-table.lua" 2>&1 | grep -a '^case ' || true)"
        echo "${line:-case $label reloaded: no result}"
        if [[ "$line" == *" ok" ]]; then
            if [ "$counted" = 1 ]; then reloaded_ok=$((reloaded_ok + 1)); else early_ok=$((early_ok + 1)); fi
        else
            if [ "$counted" = 1 ]; then reloaded_failed=$((reloaded_failed + 1)); else early_failed=$((early_failed + 1)); fi
        fi
    done < <(cat "$work/writes/snapshots.txt" 2>/dev/null)
    echo "$live"
    if [ "${T46_DAW_TRACE:-0}" = 1 ]; then
        python3 "$here/classify-writes.py" "$trace" || failures=$((failures + 1))
    fi
    echo "reloaded: $reloaded_ok passed, $reloaded_failed failed"
    [ $((early_ok + early_failed)) -eq 0 ] || echo "saved 1 ms after the last write, reloaded (not counted): $early_ok passed, $early_failed failed"
    [ "$reloaded_failed" -eq 0 ] && [ "$reloaded_ok" -gt 0 ] || failures=$((failures + 1))
}

# One export: a session at RATE whose range starts at START, with or without the plug-in.
export_case() {
    local rate="$1" start="$2" plugin="$3" inout="$4"
    local name="r${rate}_s${start}_p${plugin}_io${inout}"
    local dir="$work/$name"
    rm -rf "$dir"
    T46_DAW_DIR="$dir" T46_DAW_NAME="$name" T46_DAW_RATE="$rate" T46_DAW_START="$start" \
        T46_DAW_LENGTH="$rate" T46_DAW_PLUGIN="$plugin" T46_DAW_INOUT="$inout" \
        retry 300 "$dir" /usr/bin/ardour7-lua "$here/export-session.lua" > "$dir.make.log" 2>&1 || {
        echo "$name: the session could not be made (see $dir.make.log)"
        failures=$((failures + 1))
        return
    }
    local source
    for source in "$dir"/interchange/"$name"/audiofiles/*.wav; do
        python3 "$here/wavcheck.py" sine "$source" 100
    done
    rm -f "$dir.wav"
    retry 120 "" /usr/bin/ardour7-export -b float -o "$dir.wav" "$dir" "$name" > "$dir.export.log" 2>&1 || {
        echo "$name: the export failed $tries times (see $dir.export.log)"
        failures=$((failures + 1))
        return
    }
    echo "$dir.wav"
}

# With In/Out off the export must be the session's own audio, bit for bit from its first sample.
# The same session's export without the plug-in is shown beside it: Ardour silences its first 256
# samples and fades in over some 4,000 when nothing in the session has latency to pre-roll.
run_exports() {
    local rate start
    for rate in 44100 48000 96000; do
        for start in 0 "$rate"; do
            local plain off on
            plain="$(export_case "$rate" "$start" 0 0 | tail -1)"
            off="$(export_case "$rate" "$start" 1 0 | tail -1)"
            on="$(export_case "$rate" "$start" 1 1 | tail -1)"
            echo "== $rate Hz, range from sample $start"
            if [ ! -f "$plain" ] || [ ! -f "$off" ] || [ ! -f "$on" ]; then
                echo "  exports missing: $plain | $off | $on"
                failures=$((failures + 1))
                continue
            fi
            python3 "$here/wavcheck.py" compare "$(ls "${off%.wav}"/interchange/*/audiofiles/*%L.wav)" "$off" "$start" 0 || failures=$((failures + 1))
            python3 "$here/wavcheck.py" compare "$(ls "${plain%.wav}"/interchange/*/audiofiles/*%L.wav)" "$plain" "$start" 0 || true
            python3 "$here/wavcheck.py" compare "$(ls "${on%.wav}"/interchange/*/audiofiles/*%L.wav)" "$on" "$start" 1
        done
    done
}

case "$what" in
    writes) run_writes ;;
    exports) run_exports ;;
    all) run_writes; run_exports ;;
    *) echo "usage: $0 [writes|exports|all] [BUNDLE]" >&2; exit 2 ;;
esac

echo "checks failed: $failures"
[ "$failures" -eq 0 ]
