# Warnings and definitions shared by every target of the project.
add_library(orvanta_compile_options INTERFACE)
target_compile_options(orvanta_compile_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(orvanta_compile_options INTERFACE
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)

# The release build optimises at -O2: the application's own code is glue
# between Qt, FFmpeg and the engines, and -O3 only made it slower to build.
# Code whose speed users feel (the recogniser's and speaker models' kernels,
# the player's mixer) asks for -O3 with orvanta_speed_critical().
foreach(lang C CXX)
  string(REPLACE "-O3" "-O2" CMAKE_${lang}_FLAGS_RELEASE "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()
# The sanitizer build (scripts/test-sanitized, in a build folder of its own):
# every target of the project is compiled and linked with the sanitizers
# named, so a test reports a use after free where the release build may crash
# only now and then, or go on.
set(ORVANTA_SANITIZE "" CACHE STRING "Sanitizers to build every target with, as -fsanitize takes them (address,undefined); empty for none")
if(ORVANTA_SANITIZE)
  add_compile_options(-fsanitize=${ORVANTA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${ORVANTA_SANITIZE})
endif()

# orvanta_speed_critical(TARGET <target>... | SOURCES <file>...)
function(orvanta_speed_critical)
  cmake_parse_arguments(ARG "" "" "TARGET;SOURCES" ${ARGN})
  foreach(target IN LISTS ARG_TARGET)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O3>)
  endforeach()
  if(ARG_SOURCES)
    # A source with options of its own is compiled on its own, outside the
    # target's batches.
    set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release>:-O3>)
  endif()
endfunction()

# Most of a unit's compile time goes into the same standard and Qt headers, so
# each layer parses them once into a precompiled header: the core list for
# the code without widgets, the widgets list over it for the views. Only
# headers nearly every unit of a layer includes belong here; a header listed
# here is seen by every unit of the layer.
set(ORVANTA_PCH_CORE
  <algorithm> <chrono> <functional> <memory> <mutex> <optional> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QFuture> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QLoggingCategory> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>)
set(ORVANTA_PCH_WIDGETS ${ORVANTA_PCH_CORE}
  <QApplication> <QHBoxLayout> <QLabel> <QMenu> <QPainter> <QPushButton> <QToolButton> <QVBoxLayout> <QWidget>)

# Most of a unit's compile time goes into the project headers and the
# templates they instantiate, the same for every unit of a target: compiling
# a target's units in batches pays for them once per batch. File-local names
# (anonymous namespaces, statics) must then differ between the files of one
# target. The speed-critical kernels (the recogniser's and speaker models'
# runtimes) stay one unit per file, so their inlining does not depend on what
# a batch happens to hold.
option(ORVANTA_UNITY_BUILD "Compile the sources of the application and its tests in batches" ON)
function(orvanta_unity_build)
  if(ORVANTA_UNITY_BUILD)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # Every file of a batch is an included one to the compiler, which would
    # then warn about each file-local type a class of that file uses.
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endforeach()
  endif()
endfunction()

# lld links the hundred test programs over the same large static libraries in
# a fraction of the default linker's time; thin archives spare copying every
# object into its library first.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVANTA_HAVE_LLD)
if(ORVANTA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# orvanta_module(<name> SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...) keeps every module shaped alike:
# public headers in include/<Module>/, private code in src/.
function(orvanta_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE orvanta_compile_options ${ARG_PRIVATE_LIBS})
  orvanta_unity_build(${name})
endfunction()

# Adds a source folder listed for the build. A listed folder that exists
# without a CMakeLists.txt is an error: skipping it would leave its code (or
# tests) out without a word. A folder the layout names but nobody has made
# yet (a feature without views, say) is passed over.
function(orvanta_area dir)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    return()
  endif()
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} is listed for the build but has no CMakeLists.txt")
  endif()
  add_subdirectory(${dir})
endfunction()

# Adds every module folder below the current one: those named in `order`
# first, in that order (a module's dependencies come before it), then any
# other in alphabetical order. A module folder without a CMakeLists.txt is an
# error.
function(orvanta_modules)
  file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(folders "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry})
      list(APPEND folders ${entry})
    endif()
  endforeach()
  list(SORT folders)
  set(ordered "")
  foreach(module IN LISTS ARGN)
    if(module IN_LIST folders)
      list(APPEND ordered ${module})
      list(REMOVE_ITEM folders ${module})
    endif()
  endforeach()
  list(APPEND ordered ${folders})
  foreach(module IN LISTS ordered)
    orvanta_area(${module})
  endforeach()
endfunction()
