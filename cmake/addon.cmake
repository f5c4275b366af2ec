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

# On Windows the Node-API functions are imported from node.exe, through import libraries made
# from node-api-headers' def files; the C++ and thread runtimes are linked in, so that the addon
# needs no MinGW DLLs, and only napi_register_module_v1 (dllexport) is exported.
if(WIN32)
  find_program(TAGSMITH_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool dlltool)
  if(NOT TAGSMITH_DLLTOOL)
    tagsmith_fail("tagsmith: dlltool is missing to make node.exe's import library: install it (Debian/Ubuntu: apt-get install binutils-mingw-w64-x86-64)")
  endif()
  get_filename_component(NODE_API_DEF_DIR ${NODE_API_HEADERS_DIR}/../def ABSOLUTE)
  set(NODE_IMPORT_LIBRARIES)
  # libuv's functions, which node.exe exports too, are named in a def file of our own.
  foreach(def ${NODE_API_DEF_DIR}/js_native_api.def ${NODE_API_DEF_DIR}/node_api.def
              ${CMAKE_CURRENT_SOURCE_DIR}/cmake/node-libuv.def)
    get_filename_component(name ${def} NAME_WE)
    set(library ${CMAKE_BINARY_DIR}/${name}.lib)
    add_custom_command(OUTPUT ${library}
      COMMAND ${TAGSMITH_DLLTOOL} -d ${def} -l ${library}
      DEPENDS ${def} VERBATIM)
    list(APPEND NODE_IMPORT_LIBRARIES ${library})
  endforeach()
  add_custom_target(node_import_libraries DEPENDS ${NODE_IMPORT_LIBRARIES})
endif()

function(tagsmith_addon target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_compile_options(${target} PRIVATE ${TAGSMITH_WARNINGS})
  target_link_libraries(${target} PRIVATE tagsmith_boundary)
  if(WIN32)
    add_dependencies(${target} node_import_libraries)
    target_link_libraries(${target} PRIVATE ${NODE_IMPORT_LIBRARIES})
    target_link_options(${target} PRIVATE -static -Wl,--exclude-libs,ALL)
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${ADDON_VERSION_SCRIPT} -Wl,--exclude-libs,ALL)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ADDON_VERSION_SCRIPT})
  endif()
endfunction()

tagsmith_addon(tagsmith src/boundary/exports.cpp src/boundary/metadata/metadata_exports.cpp)
# The shipped addon carries no symbol table in a release build; the dynamic symbols stay.
target_link_options(tagsmith PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

file(GLOB TEST_ADDON_SOURCES CONFIGURE_DEPENDS test/addon/*.cpp)
if(TAGSMITH_TESTS AND TEST_ADDON_SOURCES)
  tagsmith_addon(tagsmith_test ${TEST_ADDON_SOURCES})
endif()
