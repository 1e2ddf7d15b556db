#!/bin/sh
# The box's build: installs what is missing, builds the PowerPC libraries (once;
# they are kept outside the clone), cross-builds the plug-in and runs its tests
# under qemu-user: players, ID3, both decoding loops bit for bit against this
# machine's, the floating-point scan of the plug-in, and the records' orders,
# the M3U reader and the settings file.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-ppc-deps.sh
sh scripts/ppc-sysroot.sh
sh scripts/build.sh ppc
ctest --preset ppc -j"$(nproc)"
readelf -h build-ppc/vovedadav.so | grep -E 'Class|Data|Machine'
