# The Debian package of the installed application (scripts/package). Its
# Depends are the shared libraries dpkg-shlibdeps finds, plus what the
# program loads or runs without linking it: Qt's SQLite driver, SVG and
# Wayland plug-ins, the ffmpeg programs, the offline recogniser's model, the video
# downloader and the public suffix list, and the fonts PDF exports draw with.
# The desktop database and icon cache follow the files through their
# triggers, so the package has no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tamsel Ltd.")
set(CPACK_PACKAGE_CONTACT "Tamsel Ltd. <orvanta@tamsel.ltd>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn speech into text on this computer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tamsel.ltd/orvanta)
# CPack puts the summary above it as the synopsis and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvanta transcribes audio and video files, recordings of the microphone and
of what the computer plays, and dictation into any application. It works
offline from the first start, with whisper models to download and cloud
speech services to use with your own key. Transcripts are edited while the
recording plays and export as text, subtitles, PDF, HTML, Markdown or Word
documents.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ffmpeg, pocketsphinx-en-us, libqt6sql6-sqlite, libqt6svg6, qt6-wayland, yt-dlp, python3, gpgv, fonts-noto-core, fonts-wqy-microhei, fonts-symbola")
# Recording needs a sound server, and the permission checks ask it through
# pactl; keys for cloud services need a Secret Service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, pulseaudio-utils, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
