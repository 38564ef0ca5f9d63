# Sourced from the checkout's root by scripts/deps, run and test. Where the node on PATH is too
# old for the pinned web tools, scripts/deps installs the Node pinned in tools/node; from then on
# that one comes first on PATH, for CMake, npm, eslint and the test runner alike. Its own folder,
# not node_modules/.bin: Debian 12's npm drops that link while skipping the other architecture's
# package, which names the same command.
for bin in "$PWD"/tools/node/node_modules/node-linux-*/bin; do
    if [ -x "$bin/node" ]; then
        PATH=$bin:$PATH
    fi
done
