#!/bin/sh
# The box's build: installs what is missing, builds the PowerPC libraries (once;
# they are kept outside the clone), cross-builds the box host and the plug-in
# and runs the tests under qemu-user: the same suites as on this machine (the
# end-to-end ones drive the PowerPC box host with the PowerPC plug-in), both
# decoding loops bit for bit against this machine's, and the floating-point
# scan of the plug-in.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-ppc-deps.sh
sh scripts/ppc-sysroot.sh
sh scripts/build.sh ppc
ctest --preset ppc -j"$(nproc)"
readelf -h build-ppc/vovedadav.so | grep -E 'Class|Data|Machine'
