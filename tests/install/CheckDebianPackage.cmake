# Builds the Debian package of the build in BUILD_DIR into WORK_DIR with
# `cpack -G DEB` and checks it as apt would see it: its fields, that every
# package it depends on is one this Debian has (installed here, since this
# machine builds and runs Vidora), the run-time loaded libraries among them,
# that `apt-get install` would install it (simulated), and its files in the
# installed layout under /usr.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P CheckDebianPackage.cmake

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    fail("${ARGN} failed (${code}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(cpack -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB debs ${WORK_DIR}/vidora_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  fail("expected one vidora_*.deb in ${WORK_DIR}, found: ${debs}")
endif()
set(deb ${debs})
message(STATUS "Package: ${deb}")

# Fields.
foreach(field Package Section Architecture Maintainer Description)
  run(dpkg-deb -f ${deb} ${field})
  if(run_output STREQUAL "")
    fail("the package has no ${field} field")
  endif()
endforeach()
run(dpkg-deb -f ${deb} Package)
if(NOT run_output STREQUAL "vidora\n")
  fail("package name: ${run_output}")
endif()
run(dpkg-deb -f ${deb} Version)
if(NOT run_output MATCHES "^[0-9]+\\.[0-9]+-1\n$")
  fail("version: ${run_output}")
endif()

# Dependencies: those found by dpkg-shlibdeps and those the program loads at
# run time, each a package this Debian has.
run(dpkg-deb -f ${deb} Depends)
set(depends "${run_output}")
message(STATUS "Depends: ${depends}")
foreach(needed libavcodec59 libavformat59 libavutil57 libavfilter8 libavdevice59 libswscale6
    libswresample4 libsdl2-2.0-0 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6
    qt6-image-formats-plugins qt6-translations-l10n libbotan-2-19 libdvdread8 libuchardet0 zlib1g
    fonts-noto-cjk)
  if(NOT depends MATCHES "(^|, )${needed}( |,|$|\n)")
    fail("the package does not depend on ${needed}: ${depends}")
  endif()
endforeach()
string(REGEX REPLACE "\\([^)]*\\)" "" names "${depends}")
string(REGEX REPLACE "[ \n]" "" names "${names}")
string(REPLACE "|" "," names "${names}")
string(REPLACE "," ";" names "${names}")
foreach(name ${names})
  execute_process(COMMAND dpkg-query -W -f=\${Status} ${name} RESULT_VARIABLE code
    OUTPUT_VARIABLE status ERROR_QUIET)
  if(NOT code EQUAL 0 OR NOT status MATCHES "install ok installed")
    fail("the dependency ${name} is no package of this system")
  endif()
endforeach()

# apt resolves every dependency here (a simulation: nothing is installed).
run(apt-get install --simulate --no-install-recommends ${deb})
if(NOT run_output MATCHES "Inst vidora ")
  fail("apt-get would not install the package:\n${run_output}")
endif()

# Files: the installed layout under /usr and nothing elsewhere.
run(dpkg-deb -c ${deb})
set(listing "${run_output}")
foreach(file usr/bin/vidora usr/bin/vidora-cli usr/lib/vidora/libCore.so.1 usr/lib/vidora/libCore.so
    usr/lib/vidora/libdvddec.so usr/share/vidora/res.pkg usr/share/vidora/Profiles/CFList.dat
    usr/share/applications/vidora.desktop usr/share/metainfo/org.vidora.Vidora.metainfo.xml
    usr/share/icons/hicolor/48x48/apps/vidora.png usr/share/icons/hicolor/scalable/apps/vidora.svg
    usr/include/vidora/Core.h usr/include/vidora/DVDPlugInApi.h usr/lib/pkgconfig/vidora-core.pc)
  string(REPLACE "." "\\." pattern "${file}")
  if(NOT listing MATCHES " \\./${pattern}( |\n)")
    fail("the package lacks /${file}:\n${listing}")
  endif()
endforeach()
string(REGEX MATCHALL " \\./[^ \n]+" paths "${listing}")
foreach(path ${paths})
  if(NOT path MATCHES "^ \\./(usr/.*)?$")
    fail("the package installs outside /usr: ${path}")
  endif()
endforeach()

# The pkg-config file names the package's prefix.
file(MAKE_DIRECTORY ${WORK_DIR}/root)
run(dpkg-deb -x ${deb} ${WORK_DIR}/root)
file(READ ${WORK_DIR}/root/usr/lib/pkgconfig/vidora-core.pc pc)
if(NOT pc MATCHES "\nprefix=/usr\n")
  fail("vidora-core.pc:\n${pc}")
endif()
# Only the built package stays, for a look.
file(REMOVE_RECURSE ${WORK_DIR}/root ${WORK_DIR}/_CPack_Packages)
