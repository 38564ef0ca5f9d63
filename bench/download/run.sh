#!/usr/bin/env bash
# Download comparison: one synthetic year of EURUSD bid and ask served by nginx on loopback,
# fetched by the engine (pacing off) and by dukascopy-node, both pinned to CPUs 0 and 1.
# FEED_KIND picks the feed's form: json (the candle service below /v1, against dukascopy-node
# 1.50.0, the default) or bi5 (the LZMA day files, against dukascopy-node 1.46.4).
# Usage: [FEED_KIND=json|bi5] bench/download/run.sh <bench build dir> [runs]
set -euo pipefail
build=${1:?bench build directory, e.g. build/bench}
runs=${2:-3}
kind=${FEED_KIND:-json}
case "$kind" in
    json) version=1.50.0 root_path=/v1 ;;
    bi5) version=1.46.4 root_path= ;;
    *) echo "FEED_KIND must be json or bi5" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quillmark-download-bench.XXXXXX)
port=${PORT:-18931}
cpus=${CPUS:-0,1}
trap 'kill $(cat "$work/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/bench/bench-feed-fake" tree "$work/tree" EURUSD 2024-01-01 2024-12-31
chmod -R a+rX "$work" # nginx workers read the tree as an unprivileged user
sed -e "s|@WORK@|$work|g" -e "s|@TREE@|$work/tree|g" -e "s|@PORT@|$port|g" \
    "$here/nginx.conf.in" > "$work/nginx.conf"
taskset -c "$cpus" nginx -c "$work/nginx.conf" -p "$work" &
for _ in $(seq 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/v1/candles/minute/EURUSD/BID/2024/1/2" && break
    sleep 0.1
done

# dukascopy-node lives in a scratch folder of its own version outside the repository.
baseline=${BASELINE_DIR:-/tmp/quillmark-dukascopy-node-$version}
if [ ! -d "$baseline/node_modules/dukascopy-node" ]; then
    mkdir -p "$baseline"
    (cd "$baseline" && npm init -y >/dev/null && npm install --silent "dukascopy-node@$version")
fi

echo "feed $kind, dukascopy-node $version, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    rm -rf "$work/data"
    engine=$(taskset -c "$cpus" "$build/bench/market_download_driver" "$kind" \
        "http://127.0.0.1:$port$root_path" "$work/data" EURUSD 2024-01-01 2024-12-31 mid)
    echo "engine run $run: $engine"
    echo "$engine" >> "$work/engine.txt"
    baseline_run=$(cd "$baseline" && NODE_PATH="$baseline/node_modules" \
        FEED_ORIGIN="http://127.0.0.1:$port" \
        taskset -c "$cpus" node -r "$here/preload.cjs" "$here/dukascopy_node_run.cjs")
    echo "dukascopy-node run $run: $baseline_run"
    echo "$baseline_run" >> "$work/baseline.txt"
done

# Median and range of each side's wall time, and the engine's median over dukascopy-node's.
wall_ms() { sed -E 's/.*wall_ms ([0-9]+).*/\1/' "$1" | sort -n; }
summary() { awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%s %s %s\n", m, v[1], v[NR] }'; }
read -r engine_median engine_min engine_max < <(wall_ms "$work/engine.txt" | summary)
read -r baseline_median baseline_min baseline_max < <(wall_ms "$work/baseline.txt" | summary)
echo "engine wall_ms median $engine_median range $engine_min-$engine_max"
echo "dukascopy-node wall_ms median $baseline_median range $baseline_min-$baseline_max"
echo "ratio engine/dukascopy-node $(awk -v e="$engine_median" -v b="$baseline_median" \
    'BEGIN { printf "%.3f", e / b }')"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
