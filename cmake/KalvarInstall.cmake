# The installed layout (cmake --install, the Debian package):
#   bin/                    kalvar, rasdial, rasautodial, rasphone, and
#                           kalvar-rasd as a link into lib/kalvar/
#   lib/kalvar/             the platform library, libHooklib.so, kalvar-rasd
#                           (the platform library starts the service from its
#                           own folder) and a link to bin/kalvar (Hooklib
#                           starts the program from its own folder), kalvar-chat
#   share/kalvar/           Default.ini, help/, the pictures
#   share/applications/, share/icons/hicolor/, share/metainfo/
# The programs find lib/kalvar through their run path. What the program
# writes goes to the user's folders (foundation/program_places.h), never here.
include(GNUInstallDirs)

set(KALVAR_PROVIDER_HTTPS "https://127.0.0.1:8443" CACHE STRING
    "Base address (https) of the provider's documents and scripts in the installed Default.ini")
set(KALVAR_PROVIDER_HTTP "http://127.0.0.1:8080" CACHE STRING
    "Base address (http) of the provider's start page in the installed Default.ini")

set(_kalvar_lib ${CMAKE_INSTALL_LIBDIR}/kalvar)
if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  # The program folder rule looks for <prefix>/lib/kalvar.
  set(_kalvar_lib lib/kalvar)
endif()

install(TARGETS kalvar rasdial rasautodial rasphone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kalvar-rasd RUNTIME DESTINATION ${_kalvar_lib})
install(TARGETS kalvar-platform LIBRARY DESTINATION ${_kalvar_lib})
if(TARGET Hooklib)
  install(TARGETS Hooklib LIBRARY DESTINATION ${_kalvar_lib})
endif()
# Relative links, so that the tree works below any DESTDIR and prefix.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${_kalvar_lib}/kalvar-rasd
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kalvar-rasd\" SYMBOLIC)
  file(CREATE_LINK ../../${CMAKE_INSTALL_BINDIR}/kalvar
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_kalvar_lib}/kalvar\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES
       \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kalvar-rasd\"
       \"\${CMAKE_INSTALL_PREFIX}/${_kalvar_lib}/kalvar\")")

# The shipped data.
set(_kalvar_data ${CMAKE_INSTALL_DATADIR}/kalvar)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help DESTINATION ${_kalvar_data})
install(FILES ${PROJECT_SOURCE_DIR}/resources/skin/Logo_klein.bmp
              ${PROJECT_SOURCE_DIR}/resources/skin/Setup.bmp
              ${PROJECT_SOURCE_DIR}/resources/skin/kalvar_skin.png
        DESTINATION ${_kalvar_data})
# The installation's Default.ini: the demo's constants and sections, with the
# provider's addresses of this build and the system's CA store.
file(READ ${PROJECT_SOURCE_DIR}/scripts/demo/Default.ini _ini)
string(REGEX REPLACE "^(;[^\n]*\n)+" "; The installation file of Kalvar.\n" _ini "${_ini}")
string(REGEX REPLACE "; The CA the demo[^\n]*\n(;[^\n]*\n)*cDialDef_CAFile=[^\n]*\n" "" _ini "${_ini}")
string(REGEX REPLACE "; The update CA[^\n]*\n(;[^\n]*\n)*cDialDef_UpdateCAFile=[^\n]*\n" "" _ini
                     "${_ini}")
string(REPLACE "@HTTPS@" "${KALVAR_PROVIDER_HTTPS}" _ini "${_ini}")
string(REPLACE "@HTTP@" "${KALVAR_PROVIDER_HTTP}" _ini "${_ini}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/Default.ini CONTENT "${_ini}")
install(FILES ${CMAKE_BINARY_DIR}/install/Default.ini DESTINATION ${_kalvar_data})

# The menu entry, its icon and the software centre's description.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/de.norlit.Kalvar.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/de.norlit.Kalvar.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(_size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/${_size}x${_size}/kalvar.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/scalable/kalvar.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The Debian package (cpack -G DEB, the build's "package" target).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvar)
set(CPACK_PACKAGE_VENDOR "Norlit Internet")
set(CPACK_PACKAGE_CONTACT "Kalvar <kalvar@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dial-up internet client with its dial-up networking service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6, libqt6gui6, libqt6core6, libqt6printsupport6, libcurl4, libssl3, libzip4, libsqlite3-0, libgmime-3.0-0, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ppp, xdg-utils")
# The peers files and kalvar-chat name installed paths fixed at configure
# time: the package holds the tree as the build's prefix lays it out.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The peers files in /etc are configuration: an upgrade asks before it
# replaces a changed one, and only a purge removes them.
set(_conffiles "")
foreach(_p kalvar-modem kalvar-pppoe)
  string(APPEND _conffiles "${KALVAR_PPP_PEERS_DIR}/${_p}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/install/conffiles "${_conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/install/conffiles)
include(CPack)
