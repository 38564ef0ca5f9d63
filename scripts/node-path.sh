# Sourced from the checkout's root by scripts/deps, run and test. Where the node on PATH is too
# old for the pinned web tools, scripts/deps installs the Node pinned in tools/node; from then on
# that one comes first on PATH, for CMake, npm, eslint and the test runner alike.
if [ -x tools/node/node_modules/.bin/node ]; then
    PATH=$PWD/tools/node/node_modules/.bin:$PATH
fi
