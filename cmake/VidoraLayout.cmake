# Where `cmake --install` (and the Debian package) puts Vidora, below the
# install prefix:
#   bin/vidora, bin/vidora-cli                   the programs
#   lib/vidora/libCore.so*, lib/vidora/libdvddec.so
#                                                the program's own libraries
#   share/vidora/res.pkg, share/vidora/Profiles/CFList.dat
#                                                the shipped data files
#   share/applications, share/metainfo, share/icons/hicolor
#                                                the desktop's entry, its
#                                                AppStream data and the icon
#   include/vidora/Core.h, include/vidora/DVDPlugInApi.h,
#   lib/pkgconfig/vidora-core.pc                 the engine for other programs
#                                                (#include <vidora/Core.h>)
# The programs find the data and library folders relative to their own folder
# (ProgramFolders.h), so an installed tree works under any prefix; the
# relative paths are compiled in from the values below.  The GNUInstallDirs
# folders must therefore stay relative to the prefix.
include(GNUInstallDirs)

set(VIDORA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vidora)
set(VIDORA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/vidora)
set(VIDORA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vidora)
foreach(dir CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_DATADIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix (it is ${${dir}})")
  endif()
endforeach()

# The same folders seen from bin/ ("../share/vidora", "../lib/vidora").
file(RELATIVE_PATH VIDORA_INSTALLED_DATA_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
  /prefix/${VIDORA_INSTALL_DATADIR})
file(RELATIVE_PATH VIDORA_INSTALLED_LIB_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
  /prefix/${VIDORA_INSTALL_LIBDIR})

# The addresses the AppStream data names (homepage, screenshot).  The
# screenshot is docs/main-window.png as published on the web site.
set(VIDORA_HOMEPAGE_URL "https://vidora.example.org/" CACHE STRING
  "Home page named by the AppStream data")
set(VIDORA_SCREENSHOT_URL "https://vidora.example.org/screenshots/main-window.png" CACHE STRING
  "Published copy of docs/main-window.png named by the AppStream data")
