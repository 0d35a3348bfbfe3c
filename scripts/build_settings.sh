# Sourced by the test and fuzz scripts: the settings their builds share.

# When ccache is installed, CMakeLists.txt compiles through it; these
# settings let a fresh clone in another folder (as a CI run is) reuse what an
# earlier run compiled: paths under the tree are hashed relative to it, and
# the build folder's own path is left out of the hash (a debugger may then
# name the earlier clone's folder for a reused object). Settings made by the
# caller win.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi

# Debug information for these builds is line tables only: a sanitizer's or
# the fuzzer's report still names each frame's function, file and line, and
# the compiler is spared tracking where every variable lives, about a fifth
# of the compile time at -O2. The generated code is the same.
debug_info=-g1
