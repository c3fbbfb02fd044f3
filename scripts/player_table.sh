#!/bin/bash
# The playback chains table of docs/players.md: three corpus programs converted at F16 and with -s,
# played through each sox chain of tests/support/playback_chains.cpp (same names, same commands),
# then judged by brisktone-check with the real ROMs (both ROMs, every start phase). A cell says
# "loads" when every program loads surely, else the worst verdict and which program, on which ROM.
# Usage: ORIC_ROMS=DIR scripts/player_table.sh [BUILD_DIR]   (default build; JOBS files at once,
# default every core)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
if [ -z "${ORIC_ROMS:-}" ]; then
  echo "player_table: set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom" >&2
  exit 2
fi
corpus=$(cd "$(dirname "$0")/../../shared/corpus" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
jobs=${JOBS:-$(nproc)}
programs="rl.bas flappy combat"

# name|sox effects|codec|quality, as in tests/support/playback_chains.cpp
chains='rate_48k_v|rate -v 48k||
rate_48k_q|rate -q 48k||
rate_96k_v|rate -v 96k||
rate_96k_q|rate -q 96k||
rate_32k_v|rate -v 32k||
rate_32k_q|rate -q 32k||
rate_22k_v|rate -v 22050||
rate_22k_q|rate -q 22050||
speed_0_97|speed 0.97 rate -v 44100||
speed_1_01|speed 1.01 rate -v 44100||
lowpass_12k|lowpass 12000||
lowpass_8k|lowpass 8000||
highpass_100|highpass 100||
highpass_1k|highpass 1000||
gain_minus_30|gain -30||
gain_plus_12_clipped|gain 12||
inverted|vol -1||
dc_shifted|dcshift 0.2||
mp3_320||mp3|320
mp3_128||mp3|128
mp3_64||mp3|64
vorbis_q8||ogg|8
vorbis_q3||ogg|3'

for program in $programs; do
  "$build/brisktone" "$corpus/$program.tap" "$tmp/$program.F16.wav" >/dev/null
  "$build/brisktone" -s "$corpus/$program.tap" "$tmp/$program.-s.wav" >/dev/null
done

# One file: chain, program, option -> $tmp/chain.program.option.json (the checker's report).
play_and_check() {
  local line=$1 program=$2 option=$3 name effects codec quality
  IFS='|' read -r name effects codec quality <<<"$line"
  local in=$tmp/$program.$option.wav out=$tmp/$name.$program.$option
  # shellcheck disable=SC2086  # the effects are words for sox
  if [ -z "$codec" ]; then
    sox -V1 "$in" -b 16 "$out.wav" $effects
  else
    sox -V1 "$in" -C "$quality" "$out.$codec" $effects && sox -V1 "$out.$codec" -b 16 "$out.wav"
  fi
  "$build/brisktone-check" --jobs 1 --json --roms "$ORIC_ROMS" "$out.wav" >"$out.json" || true
  rm -f "$out.wav" "$out.$codec"
}
export -f play_and_check
export tmp build ORIC_ROMS

while IFS= read -r line; do
  for program in $programs; do
    for option in F16 -s; do printf '%s\0%s\0%s\0' "$line" "$program" "$option"; done
  done
done <<<"$chains" | xargs -0 -n 3 -P "$jobs" bash -c 'set -e; play_and_check "$@"' _

python3 - "$tmp" "$programs" "$chains" <<'EOF'
import json, sys
tmp, programs = sys.argv[1], sys.argv[2].split()
chains = [line.split("|") for line in sys.argv[3].splitlines()]

def report(name, program, option):
    with open(f"{tmp}/{name}.{program}.{option}.json") as f:
        return json.loads(f.readline())

def roms_text(roms):
    return "both" if len(roms) == 2 else " and ".join(r.replace("ROM ", "") for r in roms)

def cell(name, option):
    fails, may, just = [], [], []
    for program in programs:
        r = report(name, program, option)
        if r["status"] == "loads":
            continue
        if r["status"] == "may fail" and r.get("all_load"):
            just.append(program)
            continue
        if r["status"] == "may fail":
            t = [p for p in r["phases"] if p["loaded"] < p["tried"]]
            counts = {(p["loaded"], p["tried"]) for p in t}
            if len(counts) == 1:
                (n, m), = counts
                may.append(f"{program}: {n} of {m} on {roms_text([p['rom'] for p in t])}")
            else:
                may.append(f"{program}: " + ", ".join(f"{p['loaded']} of {p['tried']} on {p['rom'].replace('ROM ', '')}" for p in t))
            continue
        # the ROMs a failing block does not load on; no block found at all fails on every ROM judged
        roms = []
        for b in r["blocks"]:
            if b["verdict"] in ("will not load", "not reached"):
                roms += [p["rom"] for p in b.get("phases") or [] if p["loaded"] < p["tried"] and p["rom"] not in roms]
                if not b.get("phases") and b.get("cause") and b["cause"].get("emulated") and b["cause"]["emulated"]["on"] not in roms:
                    roms.append(b["cause"]["emulated"]["on"])
        if not r["blocks"]:
            roms = r["roms"]["judged"]
        fails.append((program, roms))
    if not (fails or may or just):
        return "loads"
    parts = []
    if fails:
        if len(fails) == len(programs) and all(len(roms) == 2 for _, roms in fails):
            parts.append("no")
        else:
            by = {}
            for program, roms in fails:
                by.setdefault(roms_text(roms) if roms else "", []).append(program)
            parts.append("no (" + "; ".join(", ".join(ps) + (f" on {k}" if k else "") for k, ps in by.items()) + ")")
    if may:
        parts.append("may fail (" + "; ".join(may) + ")")
    if just:
        parts.append("only just (" + ", ".join(just) + ")")
    return ", ".join(parts)

def pct(x):
    return f"{x * 100:.1f}%"

def margins(name, option):
    m = report(name, "flappy", option)["margins"]
    if m["state"] != "found":
        return None
    # the JSON gives the speed asked as a fraction off 1 (0: none asked)
    around = f" around speed {1 + m['around_speed']:.4g}" if m["around_speed"] != 0 else ""
    return (f"{pct(m['slow'])} slow to {pct(m['fast'])} fast{around}",
            f"hysteresis {m['hysteresis_from'] * 100:.0f}–{m['hysteresis_to'] * 100:.0f}%")

def margins_cell(name):
    f16, s = margins(name, "F16"), margins(name, "-s")
    if f16 is None and s is None:
        return ""
    if f16 is None:
        return f"`-s` only: {s[0]}, {s[1]}"
    if s is None:
        return f"F16 only: {f16[0]}, {f16[1]}"
    text = f"{f16[0]}, {f16[1]}"
    changed = [x for x, y in zip(s, f16) if x != y]
    return text + (f" (`-s`: {', '.join(changed)})" if changed else "")

print("| Playback chain (sox) | F16 (no option) | `-s` | margins (`flappy.tap`) |")
print("|---|---|---|---|")
for name, effects, codec, quality in chains:
    what = f"`{effects}`" if effects else f"{'MP3' if codec == 'mp3' else 'Ogg Vorbis'} `-C {quality}`"
    print(f"| `{name}`: {what} | {cell(name, 'F16')} | {cell(name, '-s')} | {margins_cell(name)} |")
EOF
