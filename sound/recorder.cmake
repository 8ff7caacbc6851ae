# Level meters: the per-block scan, levels, peak hold and bar pictures.
add_library(sound_meters ${CMAKE_CURRENT_LIST_DIR}/level_meter.cpp)
target_link_libraries(sound_meters PUBLIC Threads::Threads)

# Wave input: the capture device's blocks go to the movie writer and the meters.
add_library(sound_recorder ${CMAKE_CURRENT_LIST_DIR}/wave_recorder.cpp)
target_link_libraries(sound_recorder PUBLIC sound_meters platform_audio capture_core)
