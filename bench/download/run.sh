#!/usr/bin/env bash
# Download comparison: one synthetic year of EURUSD bid and ask served by nginx on loopback,
# fetched by the engine (pacing off) and by dukascopy-node, both pinned to CPUs 0 and 1.
# FEED_KIND picks the feed's form: json (the candle service below /v1, against dukascopy-node
# 1.50.0, the default) or bi5 (the LZMA day files, against dukascopy-node 1.46.4).
# COMPARE=per-day-bookkeeping compares the engine with itself writing the coverage index and the
# profile manifest after every day instead of in batches (no dukascopy-node); FROM and TO widen
# the range (up to ten years), and each engine run also reports its time per day over the first
# and the last 365 days of the range.
# Usage: [FEED_KIND=json|bi5] [COMPARE=dukascopy-node|per-day-bookkeeping] [FROM=.. TO=..]
#        bench/download/run.sh <bench build dir> [runs]
set -euo pipefail
build=${1:?bench build directory, e.g. build/bench}
runs=${2:-3}
kind=${FEED_KIND:-json}
compare=${COMPARE:-dukascopy-node}
from=${FROM:-2024-01-01}
to=${TO:-2024-12-31}
case "$compare" in
    dukascopy-node | per-day-bookkeeping) ;;
    *) echo "COMPARE must be dukascopy-node or per-day-bookkeeping" >&2; exit 2 ;;
esac
if [ "$compare" = dukascopy-node ] && { [ "$from" != 2024-01-01 ] || [ "$to" != 2024-12-31 ]; }; then
    echo "dukascopy-node runs the year 2024 only; use COMPARE=per-day-bookkeeping for other ranges" >&2
    exit 2
fi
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

"$build/bench/bench-feed-fake" tree "$work/tree" EURUSD "$from" "$to"
chmod -R a+rX "$work" # nginx workers read the tree as an unprivileged user
sed -e "s|@WORK@|$work|g" -e "s|@TREE@|$work/tree|g" -e "s|@PORT@|$port|g" \
    "$here/nginx.conf.in" > "$work/nginx.conf"
taskset -c "$cpus" nginx -c "$work/nginx.conf" -p "$work" &
# Waits until nginx answers at all (any status: the tree's paths depend on the feed's form).
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
done

# dukascopy-node lives in a scratch folder of its own version outside the repository.
baseline=${BASELINE_DIR:-/tmp/quillmark-dukascopy-node-$version}
if [ "$compare" = dukascopy-node ] && [ ! -d "$baseline/node_modules/dukascopy-node" ]; then
    mkdir -p "$baseline"
    (cd "$baseline" && npm init -y >/dev/null && npm install --silent "dukascopy-node@$version")
fi

engine_run() { # <bookkeeping interval ms>
    rm -rf "$work/data"
    taskset -c "$cpus" "$build/bench/market_download_driver" "$kind" \
        "http://127.0.0.1:$port$root_path" "$work/data" EURUSD "$from" "$to" mid "$1"
}
baseline_run() {
    if [ "$compare" = dukascopy-node ]; then
        (cd "$baseline" && NODE_PATH="$baseline/node_modules" FEED_ORIGIN="http://127.0.0.1:$port" \
            taskset -c "$cpus" node -r "$here/preload.cjs" "$here/dukascopy_node_run.cjs")
    else
        engine_run 0
    fi
}

echo "feed $kind, $from to $to, against $compare, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    engine=$(engine_run 1000)
    echo "engine run $run: $engine"
    echo "$engine" >> "$work/engine.txt"
    baseline_result=$(baseline_run)
    echo "$compare run $run: $baseline_result"
    echo "$baseline_result" >> "$work/baseline.txt"
done

# Median and range of each side's figures, and the engine's median wall time over the other's.
field() { sed -nE "s/.*$1 ([0-9.]+).*/\1/p" "$2" | sort -g; }
summary() { awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%s %s %s\n", m, v[1], v[NR] }'; }
report() { # <name> <file>
    read -r median min max < <(field wall_ms "$2" | summary)
    echo "$1 wall_ms median $median range $min-$max"
    if grep -q first_year_ms_per_day "$2"; then
        read -r first_median first_min first_max < <(field first_year_ms_per_day "$2" | summary)
        read -r last_median last_min last_max < <(field last_year_ms_per_day "$2" | summary)
        echo "$1 ms per day: first year median $first_median range $first_min-$first_max," \
            "last year median $last_median range $last_min-$last_max," \
            "last/first $(awk -v l="$last_median" -v f="$first_median" 'BEGIN { printf "%.3f", l / f }')"
    fi
}
report engine "$work/engine.txt"
report "$compare" "$work/baseline.txt"
engine_median=$(field wall_ms "$work/engine.txt" | summary | cut -d' ' -f1)
baseline_median=$(field wall_ms "$work/baseline.txt" | summary | cut -d' ' -f1)
echo "ratio engine/$compare $(awk -v e="$engine_median" -v b="$baseline_median" \
    'BEGIN { printf "%.3f", e / b }')"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
