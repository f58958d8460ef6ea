# What `cmake --install` puts where, and the Debian package made from it by `cpack -G DEB`.

include(GNUInstallDirs)

install(TARGETS brevanto brevanto-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME brevanto)
set(CPACK_PACKAGE_VENDOR "Brevanto")
set(CPACK_PACKAGE_CONTACT "Brevanto developers <brevanto@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MP3 cutter that copies whole frames without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION
    "Brevanto cuts pieces out of MP3 files: it plays the file under a waveform chart, the user marks\n"
    "a start and an end, and the whole MPEG audio frames between them are copied byte for byte into\n"
    "a new file. brevanto-cli runs the same engine without a window.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries come from what the binaries link (dpkg-shlibdeps); what they load at run time
# without linking it is named here: Qt's platform plugins, a CJK font for the captions and Qt's
# own Chinese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-wqy-zenhei | fonts-arphic-uming | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb")

include(CPack)
