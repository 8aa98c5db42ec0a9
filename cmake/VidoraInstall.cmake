# Install rules (the layout is in cmake/VidoraLayout.cmake).
#
# The installed programs carry run paths relative to themselves ($ORIGIN), so
# the tree works wherever it is unpacked; the build tree keeps its own.
set(stage ${PROJECT_BINARY_DIR}/dist)

# The programs.  The GUI is built as "Vidora" and installed as "vidora", the
# name a Linux desktop and a shell expect.  It links no library of its own
# folder (it loads the DVD plug-in by its full path), so it needs no run path
# and is installed as built.
install(PROGRAMS $<TARGET_FILE:vidora> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vidora)
set_target_properties(vidora-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${VIDORA_INSTALLED_LIB_FROM_BIN}")
install(TARGETS vidora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The program's own libraries: Core (libCore.so.1.N, its SONAME link
# libCore.so.1 and the development link libCore.so) and the DVD plug-in.
set_target_properties(Core PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS Core LIBRARY DESTINATION ${VIDORA_INSTALL_LIBDIR})
install(TARGETS dvddec LIBRARY DESTINATION ${VIDORA_INSTALL_LIBDIR})

# The shipped data files.
install(FILES ${VIDORA_PACKAGE_FILE} DESTINATION ${VIDORA_INSTALL_DATADIR})
install(FILES ${VIDORA_CATALOGUE_FILE} DESTINATION ${VIDORA_INSTALL_DATADIR}/Profiles)

# The desktop: entry, AppStream data, icon (rendered PNGs and the SVG).
string(TIMESTAMP VIDORA_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/dist/linux/org.vidora.Vidora.metainfo.xml
  ${stage}/org.vidora.Vidora.metainfo.xml @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/vidora.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${stage}/org.vidora.Vidora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VIDORA_DATA_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The engine for other programs: Core.h with the DVD plug-in interface header
# it includes, both in include/vidora (hosts write <vidora/Core.h>), and the
# pkg-config file, whose Cflags name include/.  The .pc file names the prefix
# the tree is installed under, which `cmake --install --prefix` may choose
# only at install time: it is written then.
install(FILES ${PROJECT_SOURCE_DIR}/corelib/include/vidora/Core.h
  ${PROJECT_SOURCE_DIR}/Src/dvd/api/include/vidora/DVDPlugInApi.h
  DESTINATION ${VIDORA_INSTALL_INCLUDEDIR})
set(VIDORA_PC_PREFIX "@VIDORA_PC_PREFIX@")  # filled at install time
configure_file(${PROJECT_SOURCE_DIR}/dist/linux/vidora-core.pc.in ${stage}/vidora-core.pc.in @ONLY)
install(CODE "
  set(VIDORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/vidora-core.pc\")
  message(STATUS \"Installing: \${pc}\")
  configure_file(\"${stage}/vidora-core.pc.in\" \"\${pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
")
