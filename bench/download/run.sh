#!/usr/bin/env bash
# Download comparison: one synthetic year of EURUSD bid and ask served by nginx on loopback,
# fetched by the engine (pacing off) and by dukascopy-node 1.46.4, both pinned to CPUs 0 and 1.
# Usage: bench/download/run.sh <bench build dir> [runs]
set -euo pipefail
build=${1:?bench build directory, e.g. build/bench}
runs=${2:-3}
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
    curl -sf -o /dev/null "http://127.0.0.1:$port/datafeed/EURUSD/2024/00/02/BID_candles_min_1.bi5" && break
    sleep 0.1
done

# dukascopy-node lives in a scratch folder outside the repository.
baseline=${BASELINE_DIR:-/tmp/quillmark-dukascopy-node}
if [ ! -d "$baseline/node_modules/dukascopy-node" ]; then
    mkdir -p "$baseline"
    (cd "$baseline" && npm init -y >/dev/null && npm install --silent dukascopy-node@1.46.4)
fi

for run in $(seq "$runs"); do
    rm -rf "$work/data"
    echo "engine run $run: $(taskset -c "$cpus" "$build/bench/market_download_driver" \
        "http://127.0.0.1:$port" "$work/data" EURUSD 2024-01-01 2024-12-31 mid)"
    echo "dukascopy-node run $run: $(cd "$baseline" && NODE_PATH="$baseline/node_modules" \
        FEED_ORIGIN="http://127.0.0.1:$port" \
        taskset -c "$cpus" node -r "$here/preload.cjs" "$here/dukascopy_node_run.cjs")"
done
