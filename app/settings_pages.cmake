# Sources of the settings pages beyond the page files themselves.
list(APPEND GLIMMERBOX_UI_SOURCES ${PROJECT_SOURCE_DIR}/still/sequential_name.cpp
     ${PROJECT_SOURCE_DIR}/sound/sound_format_dialog.cpp)
