# SPDX-License-Identifier: MIT
# Debian packages from the install components (scripts/package.sh runs cpack -G DEB):
#   libirremote0     runtime: the three libraries and the keymaps libravonel loads
#   libirremote-dev  dev: headers, link names, pkg-config files, CMake package, man page (3),
#                    the examples
#   irremote-tools   tools: rctl, completion, man pages (1, 5), rctl.md, the udev rule, the
#                    user units, keymap sources
# Dependencies on other packages come from dpkg-shlibdeps; on each other, the exact version.
set(CPACK_PACKAGE_NAME irremote)
set(CPACK_PACKAGE_VENDOR "irremote")
set(CPACK_PACKAGE_CONTACT "irremote maintainers <irremote@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Linux driver for a serial infrared remote control")
set(CPACK_PACKAGE_INSTALL_DIRECTORY irremote)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packages' own libraries, for dpkg-shlibdeps: they are not installed while it runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/platform ${PROJECT_BINARY_DIR}/receiver ${RAVONEL_LIBRARY_DIR})
set(own "libirremote0 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libirremote0)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # a shlibs file where there are libraries
# The XTest pointer and keys backend of libirplatform loads libxcb.so.1 and libxcb-xtest.so.0
# with dlopen, only in a session with an X display; dpkg-shlibdeps cannot see them. Recommended,
# not required: without them that backend cannot be chosen and uinput still serves.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libxcb1, libxcb-xtest0")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Linux driver for a serial infrared remote control: libraries
 libravonel, the remote control driver applications use (keymaps, modes,
 auto-repeat, notifications); libpembrix, the receiver driver (serial port,
 decoder, pointer, key code words); libirplatform, windows, messages and
 timers shared between processes, which both stand on. With the default
 keymap.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libirremote-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${own}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "Linux driver for a serial infrared remote control: development files
 Headers, pkg-config files (ravonel, pembrix, irplatform), the CMake package
 (find_package(irremote)) and the irremote(3) man page for applications.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME irremote-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${own}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "Linux driver for a serial infrared remote control: tools
 rctl, to simulate a receiver, watch the driver, capture the serial line,
 compile keymaps and change settings, and to bring the remote's keys to every
 application (as key events) and to remote-control clients (on their socket);
 its man pages and bash completion; the keymap sources; systemd user units;
 a udev rule that lets the group input use /dev/uinput.")

# Debian wants the licence as /usr/share/doc/<package>/copyright in each package, in the
# machine-readable copyright format; scripts/package.sh turns this on (IRR_DEBIAN_COPYRIGHT).
if(IRR_DEBIAN_COPYRIGHT)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
  set(holder "${CMAKE_MATCH_1}")
  # The licence's text below its title, indented, with " ." for its empty lines.
  string(REGEX REPLACE "^[^\n]*\n\n" "" body "${licence}")
  string(REGEX REPLACE "\n+$" "" body "${body}")
  string(REPLACE "\n" "\n " body " ${body}")
  string(REPLACE "\n \n" "\n .\n" body "${body}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: Expat
${body}
")
  foreach(component runtime dev tools)
    string(TOUPPER ${component} upper)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
  endforeach()
endif()

include(CPack)
