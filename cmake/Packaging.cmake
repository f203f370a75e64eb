# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package).
include(GNUInstallDirs)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

install(TARGETS zebprinter zeb-render zeb-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/zebprinter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# A tray program has to run from the login on: the XDG autostart entry, which the desktop
# looks for in /etc/xdg whatever the prefix.
install(FILES packaging/zebprinter-autostart.desktop
  DESTINATION /etc/xdg/autostart RENAME zebprinter.desktop)
install(FILES src/gui/zebprinter.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebprinter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZEB print agent maintainers <zebprinter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Receipt print and notification agent for shop counters")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link come from dpkg-shlibdeps; what they load at run time without
# linking it (the Qt platform plugins, the fonts the page renderer names) is listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt Multimedia plays the chime through GStreamer (wavparse is among the good plugins); Qt's own
# translations make the standard dialogs speak the desktop's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei, fonts-dejavu-core, gstreamer1.0-plugins-good")
set(CPACK_STRIP_FILES ON)
include(CPack)
