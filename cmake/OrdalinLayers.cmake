# Each library of the program is one folder of the tree and sees only the
# headers of the libraries it links: its own include root holds links to the
# headers of its folder alone (under their tree path, so that sources write
# #include "engine/table.h"), and no include path of the whole tree exists.
# Linking a library PUBLIC passes its root on, so a header is reachable
# exactly where the layer order allows it; the layering test checks the order
# itself.
function(ordalin_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(h ${headers})
    get_filename_component(name ${h} NAME)
    file(CREATE_LINK ${h} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
