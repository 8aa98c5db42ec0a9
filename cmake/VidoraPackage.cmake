# The Debian package (`cpack -G DEB` in the build folder): the installed tree
# of cmake/VidoraInstall.cmake under /usr.
#
# dpkg-shlibdeps finds the libraries the binaries link (Qt, Botan,
# libdvdread, uchardet, the C++ runtime).  The program loads the FFmpeg 5.1
# libraries and SDL2 at run time, and Qt loads its platform, image-format and
# icon plug-ins and translations at run time, so those packages are listed by
# name: nothing else would declare them.
set(CPACK_PACKAGE_NAME vidora)
set(CPACK_PACKAGE_VENDOR "Vidora")
set(CPACK_PACKAGE_CONTACT "Vidora developers <vidora@vidora.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video and audio converter with a Chinese user interface")
set(CPACK_PACKAGE_DESCRIPTION
  "Vidora converts video and audio files and the titles of DVD discs, folders
and ISO images into the formats of its catalogue, with per-task trimming,
cropping, watermarks, subtitles and joining, and a batch with progress, pause
and stop.  The package holds the program (vidora), the command-line converter
(vidora-cli) and the conversion engine as a C library (libCore, Core.h,
pkg-config vidora-core).")
set(CPACK_PACKAGE_HOMEPAGE_URL ${VIDORA_HOMEPAGE_URL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libCore.so.1, which vidora-cli links, is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/corelib)
set(VIDORA_DEB_RUNTIME_LOADED
  # FFmpeg 5.1, loaded by the engine (Debian 12's versions).
  "libavcodec59 (>= 7:5.1)" "libavformat59 (>= 7:5.1)" "libavutil57 (>= 7:5.1)"
  "libavfilter8 (>= 7:5.1)" "libavdevice59 (>= 7:5.1)" "libswscale6 (>= 7:5.1)"
  "libswresample4 (>= 7:5.1)"
  # SDL2, the preview player's audio.
  "libsdl2-2.0-0 (>= 2.26)"
  # Qt's run-time plug-ins and data: the X11 platform (in libqt6gui6), SVG
  # pictures and icons, TIFF snapshots, Chinese texts of Qt's own dialogs.
  "libqt6gui6 (>= 6.4)" libqt6svg6 qt6-image-formats-plugins qt6-translations-l10n
  # Chinese captions need a CJK font.
  fonts-noto-cjk)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${VIDORA_DEB_RUNTIME_LOADED})
# Wayland sessions use Qt's Wayland platform plug-in when it is there;
# opening the output folder and web addresses goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")

set(CPACK_GENERATOR DEB)
include(CPack)
