# Cross build for the box: 32-bit big-endian PowerPC with Debian's
# g++-powerpc-linux-gnu. The third-party libraries come from the sysroot that
# scripts/ppc-sysroot.sh builds; the programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_LIBRARY_ARCHITECTURE powerpc-linux-gnu)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

# The toolchain file is read again for every try_compile, where only the
# environment and the variables passed on survive.
if(NOT VOVE_PPC_SYSROOT)
  if(DEFINED ENV{VOVE_PPC_SYSROOT})
    set(VOVE_PPC_SYSROOT $ENV{VOVE_PPC_SYSROOT})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(VOVE_PPC_SYSROOT $ENV{XDG_CACHE_HOME}/vovedadav/ppc-sysroot)
  else()
    set(VOVE_PPC_SYSROOT $ENV{HOME}/.cache/vovedadav/ppc-sysroot)
  endif()
endif()
set(VOVE_PPC_SYSROOT ${VOVE_PPC_SYSROOT} CACHE PATH "the PowerPC libraries built by scripts/ppc-sysroot.sh")
set(ENV{VOVE_PPC_SYSROOT} ${VOVE_PPC_SYSROOT})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VOVE_PPC_SYSROOT)

# Libraries and headers only from the sysroot and the cross toolchain's own
# folder; programs (pkg-config, the encoders of the fixtures) from this machine.
set(CMAKE_FIND_ROOT_PATH ${VOVE_PPC_SYSROOT} /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${VOVE_PPC_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# The sysroot's libraries find the ones they need there when a program is
# linked (libcurl needs mbed TLS's three, which pkg-config leaves out).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${VOVE_PPC_SYSROOT}/lib")
endforeach()

# The tests run under qemu-user; -L finds the target's C library and loader,
# LD_LIBRARY_PATH (in the program's environment only) the sysroot's libraries
# and theirs. Children the tests start (PowerPC programs) are run by the
# kernel's binfmt entry for qemu-ppc, which takes the folder from
# QEMU_LD_PREFIX and the rest from the environment they inherit.
find_program(VOVE_QEMU_PPC qemu-ppc-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env;QEMU_LD_PREFIX=/usr/powerpc-linux-gnu;${VOVE_QEMU_PPC};-L;/usr/powerpc-linux-gnu;-E;LD_LIBRARY_PATH=${VOVE_PPC_SYSROOT}/lib)
