# Folders are layers: resources/catalogue <- platform <- resources <- capture, sound, still <- app <- tools.
# Sources name headers from the project root ("capture/movie_writer.h"), but no
# target sees the whole root: each layer's folder is reachable only through an
# include directory of its own that holds just that folder (a link to it), and
# that directory travels to the targets that link the layer. A header of a layer
# above is therefore not found, and including one fails to build.
function(glimmerbox_layer layer)
  # A layer may be a folder inside another one's ("resources/catalogue"): it
  # gets an include directory of its own that holds only that inner folder.
  string(REPLACE "/" "_" rootName ${layer})
  set(root ${CMAKE_BINARY_DIR}/layer-includes/${rootName})
  if(NOT EXISTS ${root}/${layer})
    get_filename_component(parent ${root}/${layer} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${root})
    elseif(type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${root})
    else()
      target_include_directories(${target} PUBLIC ${root})
    endif()
  endforeach()
endfunction()
