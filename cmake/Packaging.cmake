# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package).
# The development sandbox is not installed: it belongs to the source tree, not to a shop.
include(GNUInstallDirs)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

install(TARGETS zebprinter zeb-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/zebprinter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# A tray program has to run from the login on: the XDG autostart entry, which the desktop
# looks for in /etc/xdg whatever the prefix (a conffile of the package).
install(FILES packaging/zebprinter-autostart.desktop
  DESTINATION /etc/xdg/autostart RENAME zebprinter.desktop)
install(FILES src/gui/zebprinter.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
# The mark that tells an installed agent from one in a folder of its own (AppFolders): it
# keeps its files in the user's XDG folders and never writes below the prefix.
install(FILES packaging/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/zebprinter)

# Debian wants the changelog and the manual pages compressed with gzip -9n (no name, no time).
set(ZEB_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ZEB_PACKAGING_OUT})
foreach(page changelog zebprinter.1 zeb-render.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/packaging/${page})
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/${page}
    OUTPUT_FILE ${ZEB_PACKAGING_OUT}/${page}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES packaging/copyright ${ZEB_PACKAGING_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zebprinter)
install(FILES ${ZEB_PACKAGING_OUT}/zebprinter.1.gz ${ZEB_PACKAGING_OUT}/zeb-render.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebprinter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZEB print agent maintainers <zebprinter@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Receipt print and notification agent for shop counters")
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The agent sits in the notification area of a shop's counter computer and keeps
one WebSocket session with the shop's IM server. It carries out what the server
sends: receipts drawn from a small print script and printed as ESC/POS raster
on a network receipt printer or through CUPS, timed and confirm popups, a chime
and speech, and a bridge to the WanXiang billing server.
.
zeb-render renders a print script as the agent prints it, for script authors.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from dpkg-shlibdeps; what they load at run time without
# linking it (the Qt platform plugins, the fonts the page renderer names) is listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt Multimedia plays the chime through GStreamer (wavparse is among the good plugins); Qt's own
# translations make the standard dialogs speak the desktop's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei, fonts-dejavu-core, gstreamer1.0-plugins-good")
set(CPACK_STRIP_FILES ON)
include(CPack)
