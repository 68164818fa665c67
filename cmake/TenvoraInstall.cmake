# Installation and the Debian package. `cmake --install` lays out a prefix as a user's system
# holds the programs:
#   lib/Keltostar/           the program folder: Tenvora, Renvane, the PDF component
#                            modules/tenvora-pdf.so with its drawing program
#                            modules/tenvora-pdf-draw and the program data "Jsb/", exactly as the
#                            build's bin/ folder has them (the module in a folder of its own: one
#                            lying directly in a folder of /usr/lib makes CPack add ldconfig calls
#                            to the package's maintainer scripts)
#   bin/Tenvora, bin/Renvane links into the program folder (the programs find their data and each
#                            other beside their real path, so the links need nothing else)
#   share/applications, share/mime/packages, share/icons/hicolor
#                            the menu entry, the project file type and the icon
#   share/doc/tenvora        copyright and changelog
# Nothing of the build tree, the tests or the benchmarks is installed.
include_guard(GLOBAL)

set(TENVORA_PROGRAM_FOLDER "lib/Keltostar")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS Tenvora Renvane RUNTIME DESTINATION "${TENVORA_PROGRAM_FOLDER}")
install(TARGETS tv_report_pdf LIBRARY DESTINATION "${TENVORA_PROGRAM_FOLDER}/modules")
install(TARGETS tv_report_pdf_draw RUNTIME DESTINATION "${TENVORA_PROGRAM_FOLDER}/modules")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/" DESTINATION "${TENVORA_PROGRAM_FOLDER}")
foreach(program Tenvora Renvane)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"../${TENVORA_PROGRAM_FOLDER}/${program}\" \"\${link}\" SYMBOLIC)
    message(STATUS \"Installing: \${link}\")")
endforeach()

# The icon, drawn by the program's own icon code at the theme's sizes.
add_executable(TenvoraIcons "${PROJECT_SOURCE_DIR}/src/shell/TenvoraIcons_main.cpp")
target_link_libraries(TenvoraIcons PRIVATE tv_shell)
set(icon_folder "${CMAKE_BINARY_DIR}/icons")
add_custom_command(OUTPUT "${icon_folder}/256x256/apps/tenvora.png"
  COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:TenvoraIcons> "${icon_folder}"
  DEPENDS TenvoraIcons VERBATIM)
add_custom_target(tenvora_icons ALL DEPENDS "${icon_folder}/256x256/apps/tenvora.png")
install(DIRECTORY "${icon_folder}/" DESTINATION share/icons/hicolor)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/tenvora.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/tenvora-mime.xml" DESTINATION share/mime/packages
        RENAME tenvora.xml)

# Debian wants the changelog compressed with no time stamp in it.
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
set(changelog "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${changelog}"
  COMMAND gzip -9nc "${CMAKE_BINARY_DIR}/packaging/changelog" > "${changelog}"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog")
add_custom_target(tenvora_changelog ALL DEPENDS "${changelog}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${changelog}" DESTINATION share/doc/tenvora)

# The Debian package: `cpack -G DEB` in a Release build folder (see the README).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tenvora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tenvora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "construction tender and bid documents for e-tendering")
set(CPACK_PACKAGE_DESCRIPTION
    "Tenvora prepares construction tender, bid, prequalification and application\n\
documents from templates, with a data pane beside a live paged preview, and\n\
exports them as PDF and as the zip packages of the public-works e-tendering\n\
platform. Renvane, installed beside it, checks for newer versions and fetches\n\
verified installers.")
set(CPACK_PACKAGE_CONTACT "Tenvora maintainers <maintainers@tenvora.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces of the font table, the platform plugins that show windows, libcurl, libgsf, libzip and
# libxlsxwriter (opened on the first transfer, ".xls" read, archive and workbook save, so
# shlibdeps cannot see them), and Qt's Chinese texts. shlibdeps reads the PDF component's own
# libraries from the module.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-wqy-microhei, fonts-arphic-uming, fonts-dejavu-core, qt6-qpa-plugins, libcurl4 (>= 7.85), libgsf-1-114, libzip4, libxlsxwriter4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/TenvoraPackageSize.cmake")
include(CPack)
