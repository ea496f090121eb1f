# Installs what a desktop reads about the application into a scratch prefix,
# as a package would place it, and checks it with the desktop's own
# validators: the desktop entry, the AppStream file, and an icon for every
# size launchers ask for. Arguments: BUILD_DIR, PREFIX.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component desktop
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

set(app_id ltd.tamsel.orvanta)
set(entry "${PREFIX}/share/applications/${app_id}.desktop")
set(metainfo "${PREFIX}/share/metainfo/${app_id}.metainfo.xml")

execute_process(COMMAND desktop-file-validate "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
# The validator ends with 0 on hints; only errors and warnings fail.
if(NOT result EQUAL 0 OR said MATCHES "(error|warning):")
  message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()

execute_process(COMMAND appstreamcli validate --no-net --pedantic "${metainfo}"
  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR said MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "appstreamcli validate: ${said}")
endif()
# The software centre pairs the AppStream file with the entry it launches,
# and offers the application for the types the entry opens.
file(READ "${metainfo}" metainfo_text)
file(READ "${entry}" entry_text)
if(NOT metainfo_text MATCHES "<launchable type=\"desktop-id\">${app_id}.desktop</launchable>")
  message(FATAL_ERROR "the AppStream file does not launch ${app_id}.desktop")
endif()
string(REGEX MATCH "\nMimeType=([^\n]*)" ignored "${entry_text}")
foreach(type IN LISTS CMAKE_MATCH_1)
  if(type AND NOT type MATCHES "^x-scheme-handler/" AND NOT metainfo_text MATCHES "<mediatype>${type}</mediatype>")
    message(FATAL_ERROR "the AppStream file does not provide ${type}, which the entry opens")
  endif()
endforeach()

execute_process(COMMAND file --brief "${PREFIX}/share/icons/hicolor/scalable/apps/${app_id}.svg" OUTPUT_VARIABLE kind)
if(NOT kind MATCHES "SVG")
  message(FATAL_ERROR "the scalable icon is not an SVG picture: ${kind}")
endif()
foreach(size 16 22 24 32 48 64 128 256 512)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${app_id}.png")
  execute_process(COMMAND file --brief "${icon}" OUTPUT_VARIABLE kind)
  if(NOT kind MATCHES "PNG image data, ${size} x ${size}")
    message(FATAL_ERROR "no ${size} px icon at ${icon}: ${kind}")
  endif()
endforeach()
