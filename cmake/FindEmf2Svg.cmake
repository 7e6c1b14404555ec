# libemf2svg (Debian's libemf2svg-dev) ships no pkg-config or CMake file:
# its header and library are looked up by name. Defines Emf2Svg::emf2svg.
find_path(EMF2SVG_INCLUDE_DIR emf2svg.h)
find_library(EMF2SVG_LIBRARY emf2svg)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Emf2Svg REQUIRED_VARS EMF2SVG_LIBRARY EMF2SVG_INCLUDE_DIR)
if(Emf2Svg_FOUND AND NOT TARGET Emf2Svg::emf2svg)
  add_library(Emf2Svg::emf2svg UNKNOWN IMPORTED)
  set_target_properties(Emf2Svg::emf2svg PROPERTIES
    IMPORTED_LOCATION ${EMF2SVG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${EMF2SVG_INCLUDE_DIR})
endif()
mark_as_advanced(EMF2SVG_INCLUDE_DIR EMF2SVG_LIBRARY)
