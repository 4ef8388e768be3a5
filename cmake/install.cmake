# Installing like a Linux program, and the Debian package built from that.
#
# The programs go to bin/, their data to share/zvukovid/ (the programs find
# it from their own folder, so any prefix works), the desktop entry, icons,
# AppStream metadata and man pages where the desktop and man look for them.
# The batch tool, its data and its page form the component "batch", which
# installs alone without the window (cmake --install build --component batch).
include(GNUInstallDirs)

set(ZVUKOVID_APP_ID org.zvukovid.Zvukovid)

if(TARGET zvukovid-batch)
  target_compile_definitions(zvukovid-batch PRIVATE ZVUKOVID_VERSION="${ZVUKOVID_VERSION}")
  install(TARGETS zvukovid-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT batch)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/lang/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zvukovid/lang COMPONENT batch)
install(FILES ${CMAKE_SOURCE_DIR}/data/man/zvukovid-batch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT batch)

if(TARGET zvukovid)
  install(TARGETS zvukovid RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/data/man/zvukovid.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${ZVUKOVID_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${ZVUKOVID_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/zvukovid.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/hicolor/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT window)
endif()

# ---- the Debian package: cpack -G DEB in the build folder ----------------------
set(CPACK_PACKAGE_NAME zvukovid)
set(CPACK_PACKAGE_VERSION ${ZVUKOVID_VERSION})
set(CPACK_PACKAGE_VENDOR "Zvukovid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make spoken-word recordings louder and clearer, in batches")
set(CPACK_PACKAGE_DESCRIPTION
    "Zvukovid processes whole folders of audio books and other spoken-word recordings:\n"
    "analysis, gain, optional noise reduction, a three-band equaliser and limiting,\n"
    "written as MP3, WAV or FLAC into a mirrored folder tree. A keyboard-friendly\n"
    "window (zvukovid) and a command-line tool (zvukovid-batch).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zvukovid developers <developers@zvukovid.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the programs link decide the dependencies; ffmpeg
# (ffprobe, ffmpeg, ffplay) is called from the search path when it is there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lame")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)

# ---- install tests -------------------------------------------------------------
if(ZVUKOVID_BUILD_TESTS AND TARGET zvukovid-batch AND NOT WIN32)
  # The batch tool installed under a prefix nobody may write, run by an
  # ordinary user: its settings go to the XDG folders.
  add_test(NAME install_read_only_as_user
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/read_only_install.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_read_only_as_user PROPERTIES LABELS "batch;package" TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
