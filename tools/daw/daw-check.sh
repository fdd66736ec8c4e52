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
# The write table runs under a call tracer (vst3-trace.cpp, built here with g++) that tells each
# failing case apart as host-bound or through the plug-in (classify-writes.py); only cases through
# the plug-in, reloads that end otherwise than their live read-back and checks that could not be
# made count as failed. T46_DAW_TRACE=0 plays it without the tracer: every failing case counts then.
# Exports are judged at the lag where their dry stretches equal the session's audio (wavcheck.py
# judge); a render shifted as a whole is exported again, and a shift that comes and goes, or that
# the same export without the plug-in shows as well, is reported as the host's, not counted.
# Needs: apt-get install ardour (brings ardour7-lua and ardour7-export), python3, g++.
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
trace="${T46_DAW_TRACE:-1}"
if [ "$trace" = 1 ] && [ "$what" != exports ] && { [ ! -d "$vst3_sdk" ] || [ ! -x /usr/bin/g++ ]; }; then
    echo "the tracer needs g++ and $vst3_sdk (or T46_DAW_TRACE=0: every failing case then counts)" >&2; exit 2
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

# Checks that failed through the plug-in, or could not be made at all; what the host alone did
# wrong is reported beside them and not counted.
failures=0

run_writes() {
    local log="$work/writes.log"
    # Under the call tracer Ardour's and the plug-in's calls are logged with the script's own
    # marks, and each failing case is classified afterwards (classify-writes.py).
    local preload=() trace_log="$work/writes-trace.log"
    if [ "$trace" = 1 ]; then
        g++ -std=c++17 -O1 -shared -fPIC -I "$vst3_sdk" "$here/vst3-trace.cpp" -o "$work/vst3-trace.so" -ldl
        preload=(/usr/bin/env LD_PRELOAD="$work/vst3-trace.so" T46_DAW_TRACE_FILE="$trace_log")
    fi
    T46_DAW_DIR="$work/writes" retry 900 "$work/writes" "${preload[@]}" /usr/bin/ardour7-lua "$here/write-table.lua" > "$log" 2>&1 || true
    grep -a '^case ' "$log" || true
    local live live_failed
    live="$(grep -a '^live:' "$log" || echo 'live: no result')"
    echo "$live"
    if [ "$live" = "live: no result" ]; then
        failures=$((failures + 1))
    else
        live_failed="$(sed -n 's/^live: [0-9]* passed, \([0-9]*\) failed$/\1/p' <<< "$live")"
        if [ "$trace" = 1 ]; then
            # Only the cases that failed through the plug-in count; host-bound ones are Ardour's.
            local classified through
            classified="$(python3 "$here/classify-writes.py" "$trace_log" | tee /dev/stderr | grep -a '^classified:' || true)"
            through="$(sed -n 's/.* \([0-9]*\) through the plug-in.*/\1/p' <<< "$classified")"
            if [ -z "$through" ]; then
                echo "the trace could not be classified" >&2
                failures=$((failures + 1))
            else
                failures=$((failures + through))
            fi
        else
            failures=$((failures + ${live_failed:-1}))
        fi
    fi

    # Each snapshot reloaded in an Ardour of its own, with its own time limit. A reload must end as
    # its live read-back did (saved and restored state); where that read-back was the host's wrong
    # value, the reload keeps it and only says so.
    local reloaded_ok=0 reloaded_as_live=0 reloaded_failed=0 early_ok=0 early_failed=0
    local snapshot want counted label live_values line
    while IFS=$'\t' read -r snapshot want counted live_values label; do
        line="$(T46_DAW_PHASE=reload T46_DAW_DIR="$work/writes" T46_DAW_SNAPSHOT="$snapshot" T46_DAW_WANT="$want" \
            T46_DAW_LIVE="$live_values" T46_DAW_LABEL="$label" \
            retry 90 "" /usr/bin/ardour7-lua "$here/write-table.lua" 2>&1 | grep -a '^case ' || true)"
        echo "${line:-case $label reloaded: no result}"
        if [ "$counted" != 1 ]; then
            if [[ "$line" == *" ok" ]]; then early_ok=$((early_ok + 1)); else early_failed=$((early_failed + 1)); fi
        elif [[ "$line" == *" ok" ]]; then
            reloaded_ok=$((reloaded_ok + 1))
        elif [[ "$line" == *" as live" ]]; then
            reloaded_as_live=$((reloaded_as_live + 1))
        else
            reloaded_failed=$((reloaded_failed + 1))
        fi
    done < <(cat "$work/writes/snapshots.txt" 2>/dev/null)
    echo "reloaded: $reloaded_ok ended on the last write, $reloaded_as_live as their live read-back (host-bound), $reloaded_failed otherwise"
    [ $((early_ok + early_failed)) -eq 0 ] || echo "saved 1 ms after the last write, reloaded (not counted): $early_ok passed, $early_failed failed"
    failures=$((failures + reloaded_failed))
    [ $((reloaded_ok + reloaded_as_live)) -gt 0 ] || failures=$((failures + 1))
}

# One session at RATE whose range starts at START, with or without the plug-in (In/Out INOUT,
# switched off by its automation at sample OFF when given); prints its folder, or nothing.
make_session() {
    local rate="$1" start="$2" plugin="$3" inout="$4" off="${5:-}"
    local name="r${rate}_s${start}_p${plugin}_io${inout}"
    local dir="$work/$name"
    rm -rf "$dir"
    T46_DAW_DIR="$dir" T46_DAW_NAME="$name" T46_DAW_RATE="$rate" T46_DAW_START="$start" \
        T46_DAW_LENGTH="$rate" T46_DAW_PLUGIN="$plugin" T46_DAW_INOUT="$inout" T46_DAW_INOUT_OFF="$off" \
        retry 300 "$dir" /usr/bin/ardour7-lua "$here/export-session.lua" > "$dir.make.log" 2>&1 || return 0
    local source
    for source in "$dir"/interchange/"$name"/audiofiles/*.wav; do
        python3 "$here/wavcheck.py" sine "$source" 100
    done
    echo "$dir"
}

# Exports the session DIR and judges the render as KIND (wavcheck.py judge: plain, off, on). A
# render shifted as a whole is exported again, up to the tries: a shift that comes and goes is the
# host's delivery. Prints the judge's lines; sets `verdict` to ok, shifted (every try, `shift` the
# lags seen), failed or missing.
verdict="" shift=""
export_and_judge() {
    local dir="$1" start="$2" kind="$3"
    local name source n status line
    name="$(basename "$dir")"
    source="$(ls "$dir"/interchange/*/audiofiles/*%L.wav 2>/dev/null | head -n 1)"
    verdict=missing shift=""
    for n in $(seq 1 "$tries"); do
        rm -f "$dir.wav"
        retry 120 "" /usr/bin/ardour7-export -b float -o "$dir.wav" "$dir" "$name" > "$dir.export.log" 2>&1 || {
            echo "  $name: the export failed $tries times (see $dir.export.log)"
            return
        }
        status=0
        line="$(python3 "$here/wavcheck.py" judge "$source" "$dir.wav" "$start" "$kind")" || status=$?
        echo "  $line"
        case "$status" in
            0) verdict=ok; return ;;
            3) verdict=shifted; shift="$shift $(sed -n 's/.*; lag \(-\{0,1\}[0-9]*\);.*/\1/p' <<< "$line")" ;;
            *) verdict=failed; return ;;
        esac
    done
}

# Every export must hold the session's audio, judged at the lag where its dry stretches equal it:
# without the plug-in from the end of Ardour's start ramp (with nothing in the session to pre-roll,
# Ardour silences its first 256 samples and fades in over some 4,000), with the plug-in and In/Out
# off from the first sample. With In/Out on the render starts with the circuit's sound, which must
# have no step at the start that a gap in its input would make; In/Out's automation switches it off
# halfway, so the render's last quarter is the session's audio again, at the render's lag. Ardour 7.3 now and then delivers a render shifted as a whole
# (16 samples early), with or without the plug-in: such a render is exported again, and a shift in
# every try counts only when the export without the plug-in did not show the same.
run_exports() {
    local rate start kind plain_shift dir
    local host_shifts=0
    for rate in ${T46_DAW_RATES:-44100 48000 96000}; do
        for start in 0 "$rate"; do
            echo "== $rate Hz, range from sample $start"
            plain_shift=""
            for kind in plain off on; do
                case "$kind" in
                    plain) dir="$(make_session "$rate" "$start" 0 0)" ;;
                    off) dir="$(make_session "$rate" "$start" 1 0)" ;;
                    on) dir="$(make_session "$rate" "$start" 1 1 $((start + rate / 2)))" ;;
                esac
                if [ -z "$dir" ]; then
                    echo "  $kind: the session could not be made (see $work/r${rate}_s${start}_*.make.log)"
                    failures=$((failures + 1))
                    continue
                fi
                export_and_judge "$dir" "$start" "$kind"
                case "$verdict" in
                    ok)
                        [ -z "$shift" ] || { echo "  $kind: the host shifted the render by$shift sample(s) before an exact one"; host_shifts=$((host_shifts + 1)); }
                        ;;
                    shifted)
                        if [ "$kind" = plain ]; then
                            plain_shift="$shift"
                            echo "  $kind: the host shifted every render (by$shift); no plug-in in the session"
                            host_shifts=$((host_shifts + 1))
                        elif [ -n "$plain_shift" ] && [ "${shift##* }" = "${plain_shift##* }" ]; then
                            echo "  $kind: shifted in every try (by$shift), as the export without the plug-in was: the host's"
                            host_shifts=$((host_shifts + 1))
                        else
                            echo "  $kind: shifted in every try (by$shift), and the export without the plug-in was not: FAILED"
                            failures=$((failures + 1))
                        fi
                        ;;
                    *)
                        echo "  $kind: FAILED"
                        failures=$((failures + 1))
                        ;;
                esac
            done
        done
    done
    echo "exports: renders the host shifted (not counted): $host_shifts"
}

case "$what" in
    writes) run_writes ;;
    exports) run_exports ;;
    all) run_writes; run_exports ;;
    *) echo "usage: $0 [writes|exports|all] [BUNDLE]" >&2; exit 2 ;;
esac

echo "checks failed: $failures"
[ "$failures" -eq 0 ]
