#!/usr/bin/env bash
# Update install comparison: a 60 MB package signed with a key made here, served by the update fake
# on loopback. The host (a copy of the test build's program in a scratch folder) checks, downloads,
# verifies and installs it through install_app_update; the other side is curl to a file plus
# `minisign -V` on it. Both pinned to CPUs 0 and 1, alternating. The package is not a program, so
# the host's restart fails and it answers; its peak memory (VmHWM) is read against its idle size.
# CPUS picks other CPUs (default 0,1).
# Write its output to a terminal or a file: a pipe stays open until the fake's stdin holder ends.
# Usage: bench/update/run.sh <test build dir, e.g. build/default> [runs] [size in MiB]
set -euo pipefail
build=$(realpath "${1:?test build directory, e.g. build/default}")
runs=${2:-5}
size_mib=${3:-60}
scratch=$(mktemp -d /tmp/quillmark-update-bench-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
pin=(taskset -c "${CPUS:-0,1}")

head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$scratch/package"
minisign -G -W -f -p "$scratch/key.pub" -s "$scratch/key.sec" > /dev/null
minisign -S -s "$scratch/key.sec" -m "$scratch/package" -t "version:99.0.0" -x "$scratch/package.minisig" > /dev/null
signature=$(base64 -w0 "$scratch/package.minisig")
printf '{"version":"99.0.0","url":"{origin}/packages/q","signature":"%s"}' "$signature" > "$scratch/manifest.json"

"$build/tests/host/app_updates/update-fake" 3600 200 "$scratch/manifest.json" q "$scratch/package" \
    < <(sleep 3600) > "$scratch/fake.out" &
pids+=($!)
until [ -s "$scratch/fake.out" ]; do sleep 0.1; done
origin=$(head -n1 "$scratch/fake.out")

now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

host_times=()
curl_times=()
memory=()
for run in $(seq "$runs"); do
    mkdir -p "$scratch/app$run" "$scratch/data$run"
    cp "$build/quillmark" "$scratch/app$run/quillmark"
    XDG_DATA_HOME="$scratch/data$run" QUILLMARK_UPDATE_URL="$origin" \
        QUILLMARK_UPDATE_PUBLIC_KEY=$(base64 -w0 "$scratch/key.pub") \
        "${pin[@]}" "$scratch/app$run/quillmark" --browser --port 0 > "$scratch/host$run.out" 2>&1 &
    host=$!
    pids+=("$host")
    until grep -qs '^Quillmark listening on ' "$scratch/host$run.out"; do sleep 0.1; done
    url=$(sed -n 's/^Quillmark listening on //p' "$scratch/host$run.out")
    "$build/qm-call" "$url" check_app_update > /dev/null
    idle=$(awk '/^VmRSS/ {print $2}' "/proc/$host/status")
    start=$(now_ms)
    "$build/qm-call" "$url" install_app_update > /dev/null
    host_times+=($(($(now_ms) - start)))
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$host/status")
    memory+=("$((peak * 100 / idle))")
    cmp -s "$scratch/package" "$scratch/app$run/quillmark" || { echo "run $run: not installed" >&2; exit 1; }
    kill "$host"

    start=$(now_ms)
    "${pin[@]}" curl -s -o "$scratch/curl$run" "$origin/packages/q"
    "${pin[@]}" minisign -V -q -p "$scratch/key.pub" -m "$scratch/curl$run" -x "$scratch/package.minisig"
    curl_times+=($(($(now_ms) - start)))
    rm -f "$scratch/curl$run"
done

host_median=$(printf '%s\n' "${host_times[@]}" | median)
curl_median=$(printf '%s\n' "${curl_times[@]}" | median)
echo "install_app_update: median ${host_median} ms (runs: ${host_times[*]})"
echo "curl + minisign -V: median ${curl_median} ms (runs: ${curl_times[*]})"
awk -v a="$host_median" -v b="$curl_median" 'BEGIN {printf "ratio: %.2f (target at most 1.30)\n", a / b}'
echo "host peak memory against idle, percent: ${memory[*]} (target under 200)"
