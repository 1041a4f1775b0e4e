# The asset generator runs on the build machine; the table it writes is
# compiled into vlm_asset_table.
add_executable(vlm-assetgen ${CMAKE_CURRENT_SOURCE_DIR}/assetgen.cpp)
target_link_libraries(vlm-assetgen PRIVATE PkgConfig::BROTLI PkgConfig::PIXBUF vlm_warnings)

set(VLM_WEB_SOURCES
  ${CMAKE_SOURCE_DIR}/web/src/wedge.js ${CMAKE_SOURCE_DIR}/web/src/bridge.js
  ${CMAKE_SOURCE_DIR}/web/src/catalog.js ${CMAKE_SOURCE_DIR}/web/src/offline.js
  ${CMAKE_SOURCE_DIR}/web/src/index.html ${CMAKE_SOURCE_DIR}/web/src/offline.css
  ${CMAKE_SOURCE_DIR}/web/src/error.html ${CMAKE_SOURCE_DIR}/web/src/error.js
  ${CMAKE_SOURCE_DIR}/web/src/error.css)
set(VLM_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE INTERNAL "")
set(VLM_ASSET_TABLE ${VELMORA_GENERATED_DIR}/asset_table.cpp)
add_custom_command(
  OUTPUT ${VLM_ASSET_TABLE}
  COMMAND vlm-assetgen --site ${VELMORA_SITE} --src ${CMAKE_SOURCE_DIR}/web/src
          --dist ${VLM_DIST_DIR} --out ${VLM_ASSET_TABLE} --icon ${CMAKE_SOURCE_DIR}/icons/32x32.png
  DEPENDS vlm-assetgen ${VLM_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding web content and window icon"
  VERBATIM)
add_library(vlm_asset_table STATIC ${VLM_ASSET_TABLE})
target_link_libraries(vlm_asset_table PUBLIC vlm_assets)
