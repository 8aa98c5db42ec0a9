# The product's data files and where the programs find them.
#
# assets/CMakeLists.txt makes them from their sources:
#   ${VIDORA_DATA_DIR}/res.pkg               the resource package (pictures)
#   ${VIDORA_DATA_DIR}/Profiles/CFList.dat   the default output format catalogue
#   ${VIDORA_DATA_DIR}/icons/hicolor/...     the application icon for the desktop
# A program looks for them in its base folder (the folder of the executable,
# or $VIDORA_HOME): vidora_ship_data copies them there.
set(VIDORA_DATA_DIR ${PROJECT_BINARY_DIR}/data)
set(VIDORA_CATALOGUE_FILE ${VIDORA_DATA_DIR}/Profiles/CFList.dat)
set(VIDORA_PACKAGE_FILE ${VIDORA_DATA_DIR}/res.pkg)

# vidora_ship_data(TARGET [PICTURES]): copies the catalogue, and with PICTURES
# the resource package, beside the program TARGET, and builds them before it.
function(vidora_ship_data target)
  cmake_parse_arguments(SHIP "PICTURES" "" "" ${ARGN})
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(outputs ${folder}/Profiles/CFList.dat)
  add_custom_command(OUTPUT ${folder}/Profiles/CFList.dat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/Profiles
    COMMAND ${CMAKE_COMMAND} -E copy ${VIDORA_CATALOGUE_FILE} ${folder}/Profiles/CFList.dat
    DEPENDS ${VIDORA_CATALOGUE_FILE} VERBATIM)
  if(SHIP_PICTURES)
    list(APPEND outputs ${folder}/res.pkg)
    add_custom_command(OUTPUT ${folder}/res.pkg
      COMMAND ${CMAKE_COMMAND} -E copy ${VIDORA_PACKAGE_FILE} ${folder}/res.pkg
      DEPENDS ${VIDORA_PACKAGE_FILE} VERBATIM)
  endif()
  add_custom_target(${target}_shipped_data DEPENDS ${outputs})
  add_dependencies(${target}_shipped_data vidora_data)
  add_dependencies(${target} ${target}_shipped_data)
endfunction()
