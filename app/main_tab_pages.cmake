# The main tab's own widgets beyond its pages: the level bars.
list(APPEND GLIMMERBOX_UI_SOURCES ${PROJECT_SOURCE_DIR}/capture/level_bar_widget.cpp)
