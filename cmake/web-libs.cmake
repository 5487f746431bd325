# The web build: every library of src/ (`make web-libs`) and the page's program (`make web`):
# tarnivo.js and tarnivo.wasm, with the assets and the fonts in tarnivo.data, beside web/index.html.
set(tarnivo_web_libs tarnivo_math tarnivo_log tarnivo_files tarnivo_json tarnivo_prefs tarnivo_perms
  tarnivo_rides tarnivo_bluetooth tarnivo_time tarnivo_input tarnivo_assets tarnivo_gui tarnivo_scene
  tarnivo_ui tarnivo_media tarnivo_trace tarnivo_render tarnivo_script tarnivo_physics tarnivo_trainer
  tarnivo_samples tarnivo_filebrowser tarnivo_game tarnivo_scenes tarnivo_app)
add_custom_target(tarnivo_web_libs DEPENDS ${tarnivo_web_libs})

# The fonts the GUI draws, cut down to the code points it lays out (FontMetrics.h), made by
# scripts/web-fonts into the build folder. The page finds them as assets/fonts.
set(tarnivo_web_fonts ${CMAKE_BINARY_DIR}/web-fonts)
add_custom_command(OUTPUT ${tarnivo_web_fonts}/DejaVuSans.ttf ${tarnivo_web_fonts}/DejaVuSans-Bold.ttf
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-fonts ${tarnivo_web_fonts}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-fonts
  COMMENT "Cutting the fonts down for the page" VERBATIM)
add_custom_target(tarnivo_web_fonts DEPENDS ${tarnivo_web_fonts}/DejaVuSans.ttf
  ${tarnivo_web_fonts}/DejaVuSans-Bold.ttf)
add_dependencies(tarnivo tarnivo_web_fonts)

file(GLOB tarnivo_web_js CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/lib/*.js)
file(GLOB_RECURSE tarnivo_web_assets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
set(tarnivo_web_link
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1
  # main() returns once the first frame is scheduled; the frames go on.
  -sEXIT_RUNTIME=0
  -sENVIRONMENT=web
  -lidbfs.js
  "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','ENV','callMain','addRunDependency','removeRunDependency']"
  -sINVOKE_RUN=0
  # SHELL: keeps each flag with its value (CMake folds repeated options into one).
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
  "SHELL:--preload-file ${tarnivo_web_fonts}@/assets/fonts")
foreach(js ${tarnivo_web_js})
  list(APPEND tarnivo_web_link "SHELL:--js-library ${js}")
endforeach()
target_link_options(tarnivo PRIVATE ${tarnivo_web_link})
# The page's folder (`make web`: build/web).
set(TARNIVO_WEB_OUT ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page's files go")
set_target_properties(tarnivo PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${TARNIVO_WEB_OUT}
  LINK_DEPENDS "${tarnivo_web_js};${tarnivo_web_assets}")
# The page's own files go beside the program.
add_custom_command(TARGET tarnivo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/web/index.html
    $<TARGET_FILE_DIR:tarnivo>/index.html
  VERBATIM)
