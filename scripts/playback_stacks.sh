#!/usr/bin/env bash
# Does a WAV still load after a sound server has played it? Plays converted files through private
# PulseAudio (and PipeWire) servers into null sinks, records each sink's monitor, and plays every
# recording into the Oric bench with ROM 1.0 and ROM 1.1. Prints a Markdown table: per stack
# whether every file loads on both ROMs, how much faster than written the tape may run before one
# fails, and whether the recording is the WAV's samples (at 44.1 kHz) or at least holds no silence
# the server added (at other rates).
# Usage: ORIC_ROMS=DIR scripts/playback_stacks.sh [BUILD_DIR]   (default build; needs brisktone and
#        the oric_bench target built)
#   CORPUS=DIR  the TAP files (default ../shared/corpus beside the checkout)
#   JOBS=N      parallel bench runs (default 8)
#   QUICK=1     of PulseAudio, only its default resampler at 44.1 and 48 kHz
#   ONLY=WORD   only the stacks whose label, rate or resampler holds WORD (pulse, pipewire, trivial, ...)
#   KEEP=1      keep the recordings and the servers' logs, and say where
#   PIPEWIRE_QUANTUM=N  PipeWire's quantum in samples (default 8192)
# Needs pulseaudio, pulseaudio-utils and python3 (scripts/install-deps.sh stacks); the PipeWire rows
# also pipewire, pipewire-pulse, wireplumber and dbus, and are left out, saying so, without them.
# Every server runs as this user in a private folder (runtime, config, state, home) and is stopped
# at the end; nothing global is touched. The files play in real time, all at once, one sink each
# (a stack takes about 40 s), while the bench works on the last stack's recordings: the whole run
# took 10 minutes with JOBS=6.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
corpus=${CORPUS:-$here/../shared/corpus}
jobs=${JOBS:-8}
bench=$build/tests/oric/oric_bench
if [ -z "${ORIC_ROMS:-}" ]; then
  echo "playback_stacks: set ORIC_ROMS to the folder holding basic10.rom and basic11b.rom" >&2
  exit 2
fi
roms=$(cd "$ORIC_ROMS" && pwd)
for exe in "$build/brisktone" "$bench"; do
  [ -x "$exe" ] || { echo "playback_stacks: $exe is missing (build brisktone and oric_bench_cli)" >&2; exit 2; }
done
missing=()
for tool in pulseaudio:pulseaudio paplay:pulseaudio-utils parec:pulseaudio-utils pactl:pulseaudio-utils python3:python3; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "playback_stacks: missing packages: ${missing[*]} (scripts/install-deps.sh stacks, as root)" >&2
  exit 1
fi
pipewire=yes
for tool in pipewire pipewire-pulse wireplumber dbus-daemon; do
  command -v "$tool" >/dev/null || pipewire="no ($tool is missing)"
done

tmp=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then
  echo "playback_stacks: the recordings and the servers' logs stay in $tmp" >&2
else
  trap 'rm -rf "$tmp"' EXIT
fi
trap 'exit 130' INT TERM

# OricKong_en's BASIC part CLOADs the next parts itself, which ROM 1.0 stops at: it travels with -p
# and the bench types CLOAD"" again for each part, on both ROMs.
names=() wavs=() taps=() extras=()
for tap in flappy combat EdgeF2 OricKong_en; do
  [ -f "$corpus/$tap.tap" ] || { echo "playback_stacks: $corpus/$tap.tap is missing (set CORPUS)" >&2; exit 2; }
  for speed in F16 -s; do
    opts=() extra=""
    [ "$speed" = -s ] && opts+=(-s)
    [ "$tap" = OricKong_en ] && { opts+=(-p); extra=--cload-each; }
    name=$tap${opts[*]:+ ${opts[*]}}
    wav=$tmp/${name// /_}.wav
    "$build/brisktone" "${opts[@]}" "$corpus/$tap.tap" "$wav" >/dev/null
    names+=("$name") wavs+=("$wav") taps+=("$corpus/$tap.tap") extras+=("$extra")
  done
done

cat >"$tmp/samples.py" <<'PY'
import array, struct, sys

def wav_samples(path):
    """The first channel of a PCM WAV as signed 16-bit values (8-bit as a player widens it)."""
    data = open(path, "rb").read()
    at, channels, bits = 12, 1, 8
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt ":
            channels, bits = struct.unpack_from("<H", body, 2)[0], struct.unpack_from("<H", body, 14)[0]
        elif cid == b"data":
            if bits == 8:
                return array.array("h", [(b - 128) << 8 for b in body[::channels]])
            return array.array("h", body[:len(body) // 2 * 2])[::channels]
        at += 8 + size + (size & 1)
    sys.exit(path + ": no data chunk")

def first_sound(samples):
    return next((i for i, s in enumerate(samples) if s != 0), len(samples))

def capture(raw):
    data = open(raw, "rb").read()
    values = array.array("h", data[:len(data) // 4 * 4])
    return values[0::2], values[1::2]

command = sys.argv[1]
if command == "wrap":
    # A stereo s16le capture as a WAV, its leading silence made the WAV's own, so that the Oric
    # meets the first pulse at the same moment as with the WAV (the monitor starts when the sink
    # wakes, a little before or after the recorder asked for it).
    wav, raw, rate, out = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    lead = first_sound(wav_samples(wav)) * rate // 44100
    data = open(raw, "rb").read()
    data = data[:len(data) // 4 * 4]
    left, _ = capture(raw)
    start = first_sound(left) - lead
    body = data[start * 4:] if start >= 0 else bytes(-start * 4) + data
    header = b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(body))
    open(out, "wb").write(header + body)
elif command == "gaps":
    # Silence the server put in: runs of 5 ms or more of zeros in the capture, beyond the WAV's own.
    wav, raw, rate = sys.argv[2], sys.argv[3], int(sys.argv[4])
    def silent_seconds(samples, rate):
        total, run = 0, 0
        for s in samples[first_sound(samples):]:
            if s == 0:
                run += 1
                continue
            if run >= rate // 200:
                total += run
            run = 0
        return total / rate
    left, _ = capture(raw)
    added = silent_seconds(left, rate) - silent_seconds(wav_samples(wav), 44100)
    print("no gaps" if added < 0.002 else "%.0f ms of silence added" % (added * 1000))
elif command == "compare":
    # Whether the capture holds the WAV's samples unchanged, from the first sound on, in both channels.
    wav, raw = sys.argv[2], sys.argv[3]
    want = wav_samples(wav)
    want = want[first_sound(want):]
    left, right = capture(raw)
    start = first_sound(left)
    got_left, got_right = left[start:start + len(want)], right[start:start + len(want)]
    if len(got_left) < len(want):
        print("short by %d samples" % (len(want) - len(got_left)))
    elif got_left == want and got_right == want:
        print("bit-exact")
    else:
        print("%d of %d samples differ" % (sum(a != b for a, b in zip(got_left, want)), len(want)))
PY

# The bench at 100% and then 0.05% faster at a time: prints the last speed before the first that
# fails, or "no" (a faster tape may load again by chance: that is no margin).
sweep() {
  local wav=$1 tap=$2 rom=$3 extra=$4 speed=10000 best=no
  while [ "$speed" -le 10300 ] && "$bench" --roms "$roms" --rom "$rom" ${extra:+"$extra"} \
      --speed-percent "$(printf '%d.%02d' $((speed / 100)) $((speed % 100)))" --tap "$tap" "$wav" >/dev/null; do
    best=$(printf '%d.%02d' $((speed / 100)) $((speed % 100)))
    speed=$((speed + 5))
  done
  echo "$best"
}
export -f sweep
export bench roms

# Starts a client and waits until the server lists a stream of it on DEVICE (a sink for paplay, a
# source for parec); a busy server refuses some connections, so a client that dies unheard is
# started again. Leaves the client's pid in client.
start_client() {
  local device=$1 devices=sinks streams=sink-inputs index pid
  shift
  case $device in *.monitor) devices=sources streams=source-outputs ;; esac
  for _ in 1 2 3 4 5; do
    "$@" &
    pid=$!
    for _ in $(seq 100); do
      index=$(pactl list short "$devices" 2>/dev/null | awk -v name="$device" '$2 == name { print $1 }')
      if [ -n "$index" ] && pactl list short "$streams" 2>/dev/null | awk -v d="$index" '$2 == d { found = 1 } END { exit !found }'; then
        client=$pid
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "playback_stacks: cannot start $*" >&2
  return 1
}

# Plays every file at once, each into its own sink, and records each sink's monitor as raw s16le
# stereo at RATE. The server must already be running; PULSE_SERVER names it.
play_and_record() {
  local dir=$1 rate=$2 latency=$3 i recorders=() players=()
  for i in "${!wavs[@]}"; do
    # shellcheck disable=SC2016
    start_client "sink$i.monitor" sh -c 'exec parec --latency-msec="$1" -d "$2" --format=s16le --rate="$3" \
      --channels=2 --raw >"$4"' _ "$latency" "sink$i.monitor" "$rate" "$dir/$i.raw"
    recorders+=("$client")
  done
  sleep 0.2
  for i in "${!wavs[@]}"; do
    start_client "sink$i" paplay -d "sink$i" "${wavs[$i]}"
    players+=("$client")
  done
  { pactl list short sinks; pactl list sink-inputs | grep -E '^[[:space:]]*Sample |Resample method' | sort | uniq -c; } >"$dir/info"
  for pid in "${players[@]}"; do wait "$pid"; done
  sleep 0.3
  for pid in "${recorders[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
}

wait_for_server() {
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "playback_stacks: the server in $1 did not start; its log:" >&2
  cat "$1"/*.log >&2
  exit 1
}

private_env() {
  local dir=$1
  mkdir -p "$dir/rt" "$dir/config" "$dir/state" "$dir/home"
  chmod 700 "$dir/rt"
  export XDG_RUNTIME_DIR=$dir/rt XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state HOME=$dir/home
  export PULSE_RUNTIME_PATH=$dir/rt/pulse PULSE_STATE_PATH=$dir/state/pulse PULSE_SERVER=unix:$dir/rt/pulse/native
  unset PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE
}

stop_servers() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

pulse_stack() {
  local dir=$1 rate=$2 method=$3 args=() i
  ( private_env "$dir"
    for i in "${!wavs[@]}"; do args+=(--load="module-null-sink sink_name=sink$i rate=$rate format=s16le channels=2"); done
    pulseaudio --system=false --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --realtime=no \
      --high-priority=no --log-target=stderr --resample-method="$method" \
      --load=module-native-protocol-unix "${args[@]}" 2>"$dir/pulseaudio.log" &
    server=$!
    trap 'stop_servers $server' EXIT
    trap 'exit 130' INT TERM
    wait_for_server "$dir"
    play_and_record "$dir" "$rate" 20 )
}

# Without realtime scheduling, on a busy machine, PipeWire drops whole quanta of a stream (silence
# in the recording) unless the quantum is long; its length decides when the graph wakes, not what
# the samples become.
pipewire_stack() {
  local dir=$1 allowed=$2 sinks="" i quantum=${PIPEWIRE_QUANTUM:-8192}
  ( private_env "$dir"
    mkdir -p "$dir/config/pipewire/pipewire.conf.d"
    for i in "${!wavs[@]}"; do
      sinks+="{ factory = adapter args = { factory.name = support.null-audio-sink node.name = sink$i"
      sinks+=" media.class = Audio/Sink audio.position = [ FL FR ] } }"$'\n'
    done
    printf 'context.properties = {\n  default.clock.rate = 48000\n  default.clock.allowed-rates = [ %s ]\n  %s\n}\ncontext.objects = [\n%s]\n' \
      "$allowed" "default.clock.quantum = $quantum default.clock.min-quantum = $quantum default.clock.max-quantum = $quantum" \
      "$sinks" >"$dir/config/pipewire/pipewire.conf.d/stack.conf"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/rt/bus
    pids=()
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" 2>"$dir/dbus.log" & pids+=($!)
    trap 'stop_servers "${pids[@]}"' EXIT
    trap 'exit 130' INT TERM
    for _ in $(seq 50); do [ -S "$dir/rt/bus" ] && break; sleep 0.1; done
    pipewire 2>"$dir/pipewire.log" & pids=($! "${pids[@]}")
    for _ in $(seq 50); do [ -S "$dir/rt/pipewire-0" ] && break; sleep 0.1; done
    wireplumber 2>"$dir/wireplumber.log" & pids=($! "${pids[@]}")
    pipewire-pulse 2>"$dir/pipewire-pulse.log" & pids=($! "${pids[@]}")
    wait_for_server "$dir"
    for _ in $(seq 50); do [ "$(pactl list short sinks | grep -c 'sink[0-9]')" -ge ${#wavs[@]} ] && break; sleep 0.1; done
    # The recording asks for the rate the stream has when 44100 is allowed, else for the graph's.
    play_and_record "$dir" "$([ "$allowed" = 48000 ] && echo 48000 || echo 44100)" 20 )
}

# label|sink rate|resampler|how
stacks=("the WAV itself|44100|none|wav")
if [ -n "${QUICK:-}" ]; then
  stacks+=("PulseAudio|44100|speex-float-1 (default)|pulse 44100 speex-float-1"
           "PulseAudio|48000|speex-float-1 (default)|pulse 48000 speex-float-1")
else
  for rate in 44100 48000 96000; do
    for method in speex-float-1 speex-float-5 soxr-vhq trivial; do
      label=$method
      [ "$method" = speex-float-1 ] && label="$method (default)"
      stacks+=("PulseAudio|$rate|$label|pulse $rate $method")
    done
  done
fi
if [ "$pipewire" = yes ]; then
  stacks+=("PipeWire|48000|default|pipewire 48000" "PipeWire, 44100 allowed|44100|default|pipewire 44100, 48000")
else
  echo "playback_stacks: the PipeWire rows are left out: $pipewire" >&2
fi
if [ -n "${ONLY:-}" ]; then
  chosen=("${stacks[0]}")
  for stack in "${stacks[@]:1}"; do
    case ${stack,,} in *"${ONLY,,}"*) chosen+=("$stack") ;; esac
  done
  stacks=("${chosen[@]}")
fi

echo "playback_stacks: ${#stacks[@]} stacks, ${#wavs[@]} files each" >&2
# The bench works on each stack's recordings while the next stack plays.
mkfifo "$tmp/jobs"
# shellcheck disable=SC2016
tr '\t\n' '\0\0' <"$tmp/jobs" | xargs -0 -n5 -P "$jobs" bash -c 'sweep "$1" "$2" "$3" "$4" >"$5"' _ &
benches=$!
exec 3>"$tmp/jobs"
for s in "${!stacks[@]}"; do
  IFS='|' read -r label rate method how <<<"${stacks[$s]}"
  dir=$tmp/stack$s
  mkdir -p "$dir"
  echo "playback_stacks: $label at $rate Hz, $method" >&2
  read -r kind a b <<<"$how"
  case $kind in
    pulse) pulse_stack "$dir" "$a" "$b" 3>&- ;;
    pipewire) pipewire_stack "$dir" "$a${b:+ $b}" 3>&- ;;
  esac
  for i in "${!wavs[@]}"; do
    if [ "$kind" = wav ]; then
      cp "${wavs[$i]}" "$dir/$i.wav"
    else
      python3 "$tmp/samples.py" wrap "${wavs[$i]}" "$dir/$i.raw" "$rate" "$dir/$i.wav"
      if [ "$rate" = 44100 ]; then
        python3 "$tmp/samples.py" compare "${wavs[$i]}" "$dir/$i.raw" >"$dir/$i.exact"
      else
        python3 "$tmp/samples.py" gaps "${wavs[$i]}" "$dir/$i.raw" "$rate" >"$dir/$i.exact"
      fi
    fi
    for rom in 1.0 1.1; do
      printf '%s\t%s\t%s\t%s\t%s\n' "$dir/$i.wav" "${taps[$i]}" "$rom" "${extras[$i]}" "$dir/$i.$rom.fast" >&3
    done
  done
done

echo "playback_stacks: the bench on the last recordings" >&2
exec 3>&-
wait "$benches"

echo "| Stack | sink rate | resampler | every file loads on both ROMs | fast margin, F16 | fast margin, \`-s\` | recording |"
echo "|---|---|---|---|---|---|---|"
for s in "${!stacks[@]}"; do
  IFS='|' read -r label rate method how <<<"${stacks[$s]}"
  dir=$tmp/stack$s
  failed=() f16="" std="" exact=""
  for i in "${!wavs[@]}"; do
    for rom in 1.0 1.1; do
      fast=$(cat "$dir/$i.$rom.fast")
      if [ "$fast" = no ]; then failed+=("${names[$i]} on $rom"); continue; fi
      margin=$(python3 -c "print(f'{$fast - 100:.2f}')")
      case ${names[$i]} in
        *-s*) std+="$margin " ;;
        *) f16+="$margin " ;;
      esac
    done
    if [ -f "$dir/$i.exact" ]; then
      result=$(cat "$dir/$i.exact")
      case $result in
        bit-exact | "no gaps") [ -n "$exact" ] || exact=$result ;;
        *) exact="${names[$i]}: $result" ;;
      esac
    fi
  done
  if [ ${#failed[@]} -eq 0 ]; then
    loads=yes
  elif [ ${#failed[@]} -eq $((2 * ${#wavs[@]})) ]; then
    loads="no: none loads"
  else
    list=$(printf '%s, ' "${failed[@]}")
    loads="no: ${list%, } fail"
  fi
  least() { [ -z "$1" ] || echo "$1" | tr ' ' '\n' | sed '/^$/d' | sort -g | head -1 | sed 's/$/%/'; }
  f16=$(least "$f16") std=$(least "$std")
  [ "$how" = wav ] && exact="—"
  echo "| $label | $rate | $method | $loads | $f16 | $std | ${exact:-—} |"
  grep -h -E 'sink0|Resample|Sample ' "$dir/info" 2>/dev/null | sed "s/^/  [$label $rate $method] /" >&2 || true
done
echo
echo "Fast margin: the least, over the files and both ROMs, of how much faster than written (in steps of 0.05%) the tape can run and still load."
