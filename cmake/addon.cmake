# The two Node.js addons: the shipped one and a test-only one, built with the tests, that links
# the same bridge code but registers test functions. Both export nothing but
# napi_register_module_v1.
set(ADDON_VERSION_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/addon.map)

file(GLOB BOUNDARY_SOURCES CONFIGURE_DEPENDS src/boundary/*.cpp src/boundary/metadata/*.cpp)
list(FILTER BOUNDARY_SOURCES EXCLUDE REGEX ".*/(metadata_)?exports\\.cpp$")
add_library(tagsmith_boundary OBJECT ${BOUNDARY_SOURCES})
target_include_directories(tagsmith_boundary PUBLIC src ${NODE_API_HEADERS_DIR})
target_compile_definitions(tagsmith_boundary PUBLIC NAPI_VERSION=8)
target_compile_options(tagsmith_boundary PRIVATE ${TAGSMITH_WARNINGS})
target_link_libraries(tagsmith_boundary PUBLIC tagsmith_operations tagsmith_runtime ${CMAKE_DL_LIBS})

function(tagsmith_addon target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_compile_options(${target} PRIVATE ${TAGSMITH_WARNINGS})
  target_link_libraries(${target} PRIVATE tagsmith_boundary)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${ADDON_VERSION_SCRIPT} -Wl,--exclude-libs,ALL)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ADDON_VERSION_SCRIPT})
endfunction()

tagsmith_addon(tagsmith src/boundary/exports.cpp src/boundary/metadata/metadata_exports.cpp)
# The shipped addon carries no symbol table in a release build; the dynamic symbols stay.
target_link_options(tagsmith PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

file(GLOB TEST_ADDON_SOURCES CONFIGURE_DEPENDS test/addon/*.cpp)
if(TAGSMITH_TESTS AND TEST_ADDON_SOURCES)
  tagsmith_addon(tagsmith_test ${TEST_ADDON_SOURCES})
endif()
