# Installation as a Linux tool set: the programs into bin/, their manual
# pages into share/man/man1/, their bash completion into
# share/bash-completion/completions/, the README and TREEPAK.TXT into
# share/doc/<package>/, and a Debian package of the same files through
# CPack (`cpack -G DEB` in the build directory). Prefix and DESTDIR work as
# usual:
#   cmake --install build --prefix /usr
#   DESTDIR=/tmp/stage cmake --install build

set(AIT_PACKAGE_NAME atari-image-tools)

include(GNUInstallDirs)
# The documentation folder is named after the package, not after the CMake
# project; a CMAKE_INSTALL_DOCDIR given by the user still wins.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${AIT_PACKAGE_NAME}")
  GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_DOCDIR CMAKE_INSTALL_DOCDIR DOCDIR)
endif()

# Each program with the manual page kept beside its sources.
set(AIT_PROGRAMS treepak imorph unboxkit)
set(AIT_MAN_SOURCES
  ${PROJECT_SOURCE_DIR}/builder/treepak.1
  ${PROJECT_SOURCE_DIR}/converter/imorph.1
  ${PROJECT_SOURCE_DIR}/extractor/unboxkit.1)
if(TARGET unpak)
  list(APPEND AIT_PROGRAMS unpak)
  list(APPEND AIT_MAN_SOURCES ${PROJECT_SOURCE_DIR}/unpak/unpak.1)
endif()
if(TARGET unpakfs)
  list(APPEND AIT_PROGRAMS unpakfs)
  list(APPEND AIT_MAN_SOURCES ${PROJECT_SOURCE_DIR}/unpakfs/unpakfs.1)
endif()

install(TARGETS ${AIT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Bash completion: one script for all the programs, installed under each
# program's name, where bash-completion looks when that name is completed.
set(AIT_COMPLETION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
foreach(program IN LISTS AIT_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/atari-image-tools.bash
    DESTINATION ${AIT_COMPLETION_DIR} RENAME ${program})
endforeach()

# Manual pages are installed compressed (gzip -9n: no name or time stamp in
# the file, so the package is reproducible), as Debian expects them; man
# reads them either way.
find_program(AIT_GZIP gzip)
set(AIT_MAN_INSTALL ${AIT_MAN_SOURCES})
if(AIT_GZIP)
  set(AIT_MAN_INSTALL)
  foreach(page IN LISTS AIT_MAN_SOURCES)
    get_filename_component(name ${page} NAME)
    set(packed ${PROJECT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${AIT_GZIP} ${page} ${packed}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${name}"
      VERBATIM)
    list(APPEND AIT_MAN_INSTALL ${packed})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${AIT_MAN_INSTALL})
endif()
install(FILES ${AIT_MAN_INSTALL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README, and treepak's documentation file for the command line, which
# its command-line error window names.
set(AIT_DOC_FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/builder/TREEPAK.TXT)
install(FILES ${AIT_DOC_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# treepak --help says where the file is installed.
target_compile_definitions(treepak_core PRIVATE TREEPAK_DOC_DIR="${CMAKE_INSTALL_FULL_DOCDIR}")

# Debian package. The run-time dependencies (libc, libstdc++, ncurses, fuse3) are
# found from the binaries by dpkg-shlibdeps (package dpkg-dev).
set(AIT_PACKAGE_MAINTAINER "Atari image tools maintainers <maintainers@atari-image-tools.invalid>"
  CACHE STRING "Maintainer line of the Debian package")
set(CPACK_PACKAGE_NAME ${AIT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${AIT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk image tools for Atari 8-bit computers")
# The long description, in lines that fit the package tools' 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Command-line and full-screen tools for the disk images of Atari 8-bit\n"
  "computers:\n"
  "\n"
  " - treepak turns a directory into ATR or XFD images with a DOS 2.5,\n"
  "   MYDOS or SpartaDOS file system, in a full-screen text interface or\n"
  "   from six command-line parameters; files that do not fit go onto\n"
  "   further, numbered images;\n"
  " - imorph converts images between the ATR, XFD, SCP, DCM and DI\n"
  "   formats, and checks and repairs damaged ATR and XFD images;\n"
  " - unboxkit takes back the file that a self-booting single-file ATR\n"
  "   image carries.")
if(TARGET unpak)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n"
    " - unpak lists, checks and extracts the files of DOS 2, MYDOS and\n"
    "   SpartaDOS images.")
endif()
if(TARGET unpakfs)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n"
    " - unpakfs mounts the file system of an image as a directory\n"
    "   through FUSE, for reading and writing.")
endif()
string(APPEND CPACK_PACKAGE_DESCRIPTION
  "\n\nEach program comes with a manual page and bash completion.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${AIT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")
include(CPack)
