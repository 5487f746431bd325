# `make web-libs`: the libraries of src/ that compile for the web today. Left out until
# game/RunRecording builds with libc++ 13 (it keeps a std::jthread): tarnivo_game, and
# tarnivo_scenes and tarnivo_app, which link it.
set(tarnivo_web_libs tarnivo_math tarnivo_log tarnivo_files tarnivo_json tarnivo_prefs tarnivo_perms
  tarnivo_rides tarnivo_bluetooth tarnivo_time tarnivo_input tarnivo_assets tarnivo_gui tarnivo_scene
  tarnivo_ui tarnivo_media tarnivo_trace tarnivo_render tarnivo_script tarnivo_physics tarnivo_trainer
  tarnivo_samples tarnivo_filebrowser)
add_custom_target(tarnivo_web_libs DEPENDS ${tarnivo_web_libs})
