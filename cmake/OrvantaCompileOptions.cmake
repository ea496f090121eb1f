# Warnings and definitions shared by every target of the project.
add_library(orvanta_compile_options INTERFACE)
target_compile_options(orvanta_compile_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(orvanta_compile_options INTERFACE
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)

# orvanta_module(<name> SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...) keeps every module shaped alike:
# public headers in include/<Module>/, private code in src/.
function(orvanta_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE orvanta_compile_options ${ARG_PRIVATE_LIBS})
endfunction()

# Adds a source folder when it has a CMakeLists.txt, so folders join the build
# as soon as they hold code.
function(orvanta_area dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()
