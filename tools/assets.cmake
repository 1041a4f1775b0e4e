# The asset generator runs on the build machine; the table it writes is
# compiled into vlm_asset_table, the shell's scripts into a header of
# vlm_shell's. What it embeds is declared in web/assets.txt.
add_executable(vlm-assetgen ${CMAKE_CURRENT_SOURCE_DIR}/assetgen.cpp)
target_link_libraries(vlm-assetgen PRIVATE PkgConfig::BROTLI PkgConfig::PIXBUF vlm_warnings)

# Every source the table names (a word with a "/" that is not a served name).
set(_assets_table ${CMAKE_SOURCE_DIR}/web/assets.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_assets_table})
file(STRINGS ${_assets_table} _assets_lines)
set(VLM_WEB_SOURCES ${_assets_table})
foreach(line IN LISTS _assets_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  separate_arguments(words UNIX_COMMAND "${line}")
  foreach(word IN LISTS words)
    if(word MATCHES "/" AND NOT word MATCHES "^/")
      list(APPEND VLM_WEB_SOURCES ${CMAKE_SOURCE_DIR}/${word})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES VLM_WEB_SOURCES)

set(VLM_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE INTERNAL "")
set(VLM_ASSET_TABLE ${VELMORA_GENERATED_DIR}/asset_table.cpp)
set(VLM_SHELL_SCRIPTS ${VELMORA_GENERATED_DIR}/velmora/shell_scripts.hpp)
add_custom_command(
  OUTPUT ${VLM_ASSET_TABLE} ${VLM_SHELL_SCRIPTS}
  COMMAND vlm-assetgen --site ${VELMORA_SITE} --root ${CMAKE_SOURCE_DIR} --table web/assets.txt
          --dist ${VLM_DIST_DIR} --out ${VLM_ASSET_TABLE} --shell-header ${VLM_SHELL_SCRIPTS}
          --icon ${CMAKE_SOURCE_DIR}/icons/32x32.png
  DEPENDS vlm-assetgen ${VLM_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding web content, the shell's scripts and the window icon"
  VERBATIM)
add_library(vlm_asset_table STATIC ${VLM_ASSET_TABLE} ${VLM_SHELL_SCRIPTS})
target_link_libraries(vlm_asset_table PUBLIC vlm_assets)
