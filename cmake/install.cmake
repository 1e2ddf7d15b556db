# What `cmake --install` puts in place. The box's build: the plug-in with the
# third-party libraries it was linked against, laid out as in the box's image.
# A build for this machine: the box host and the plug-in it loads.
include(GNUInstallDirs)
if(CMAKE_CROSSCOMPILING)
  set(VOVE_PLUGIN_DIR var/tuxbox/plugins CACHE STRING "where the plug-in goes, below the install prefix")
  set(VOVE_TARGET_LIB_DIR lib CACHE STRING "where its libraries go, below the install prefix")
  install(TARGETS vovedadav LIBRARY DESTINATION ${VOVE_PLUGIN_DIR})
  # The libraries from the sysroot with their soname links (libcurl with its
  # TLS library, mbed TLS); the C library, the C++ runtime and libsigc++ are
  # the box's own, and so is the CA bundle libcurl reads (scripts/ppc-sysroot.sh).
  foreach(lib mad id3tag vorbisidec ogg z curl mbedtls mbedx509 mbedcrypto)
    file(GLOB files ${VOVE_PPC_SYSROOT}/lib/lib${lib}.so.*)
    if(NOT files)
      message(FATAL_ERROR "lib${lib} is missing from ${VOVE_PPC_SYSROOT}: run scripts/ppc-sysroot.sh")
    endif()
    install(FILES ${files} DESTINATION ${VOVE_TARGET_LIB_DIR})
    # `cmake --install --strip` strips them like the plug-in.
    foreach(file ${files})
      if(NOT IS_SYMLINK ${file})
        get_filename_component(name ${file} NAME)
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
          execute_process(COMMAND ${CMAKE_STRIP} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VOVE_TARGET_LIB_DIR}/${name}\")
        endif()")
      endif()
    endforeach()
  endforeach()
else()
  set(VOVE_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/vovedadav CACHE STRING "where the plug-in goes, below the install prefix")
  install(TARGETS vovedadav LIBRARY DESTINATION ${VOVE_PLUGIN_DIR})
  install(TARGETS boxhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The host's sound device, where the host looks for it (boxhost/sound/CMakeLists.txt).
  install(TARGETS boxhost_pcm LIBRARY DESTINATION ${BOXHOST_MODULE_DIR})
endif()
