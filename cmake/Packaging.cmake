# Installs the client as a desktop application and packs it:
#   cpack -G DEB   two Debian packages: vornalux-studio (the client) and vornalux-service (the stand-in)
#   cpack -G ZIP   the portable install folder, the unit the client's self-updater replaces as a whole
# On macOS the client is an application bundle instead (see the README for macdeployqt).
include(GNUInstallDirs)

set(VORNALUX_APP_ID "com.quenvo.VornaluxStudio")
# The updater replaces only a folder that holds this file beside bin/vornalux-studio, so it never swaps a
# system install or a build tree.
set(VORNALUX_INSTALL_MARKER "vornalux-install-folder")
set(VORNALUX_MAINTAINER "Quenvo <support@quenvo.com>")
set(VORNALUX_HOMEPAGE "https://www.quenvo.com/vornalux/")
set(packaging_dir "${PROJECT_SOURCE_DIR}/packaging")

# Debian wants the changelog and the manual pages compressed to the maximum, without a timestamp. Without a
# Debian revision in the version the package is native, so the changelog is changelog.gz.
set(packaging_build_dir "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${packaging_build_dir}")
foreach(source debian/changelog man/vornalux-studio.1 man/vornalux-service.1)
    get_filename_component(name "${source}" NAME)
    execute_process(COMMAND gzip -9 -n -c "${packaging_dir}/${source}"
                    OUTPUT_FILE "${packaging_build_dir}/${name}.gz" RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip failed on packaging/${source}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${packaging_dir}/${source}")
endforeach()

configure_file("${packaging_dir}/install-folder-marker.in" "${packaging_build_dir}/${VORNALUX_INSTALL_MARKER}"
               @ONLY)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Relocations resolved at start and then made read-only, as Debian's hardening expects of a program.
    foreach(program vornalux-studio vornalux-service)
        if(TARGET ${program})
            target_link_options(${program} PRIVATE "LINKER:-z,relro,-z,now")
        endif()
    endforeach()
endif()

if(APPLE)
    set(icns "${packaging_dir}/icons/${VORNALUX_APP_ID}.icns")
    # Source file properties belong to a directory: set it where the client's target lives.
    set_source_files_properties("${icns}" TARGET_DIRECTORY vornalux-studio
                                PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    target_sources(vornalux-studio PRIVATE "${icns}")
    # Qt's own texts in the interface's language travel inside the bundle; the client looks there first.
    set(qt_translation "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_zh_CN.qm")
    if(EXISTS "${qt_translation}")
        set_source_files_properties("${qt_translation}" TARGET_DIRECTORY vornalux-studio
                                    PROPERTIES MACOSX_PACKAGE_LOCATION Resources/translations)
        target_sources(vornalux-studio PRIVATE "${qt_translation}")
    endif()
    set_target_properties(vornalux-studio PROPERTIES
        MACOSX_BUNDLE TRUE
        OUTPUT_NAME "Vornalux Studio"
        MACOSX_BUNDLE_INFO_PLIST "${packaging_dir}/macos/Info.plist.in"
        MACOSX_BUNDLE_BUNDLE_NAME "Vornalux Studio"
        MACOSX_BUNDLE_GUI_IDENTIFIER "${VORNALUX_APP_ID}"
        MACOSX_BUNDLE_ICON_FILE "${VORNALUX_APP_ID}.icns"
        MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
        MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
        MACOSX_BUNDLE_COPYRIGHT "© 2026 Quenvo")
    install(TARGETS vornalux-studio BUNDLE DESTINATION . COMPONENT client)
else()
    install(TARGETS vornalux-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
    install(FILES "${packaging_dir}/${VORNALUX_APP_ID}.desktop"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
    install(FILES "${packaging_dir}/${VORNALUX_APP_ID}.metainfo.xml"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
    install(DIRECTORY "${packaging_dir}/icons/hicolor"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT client FILES_MATCHING PATTERN "*.png")
    install(FILES "${packaging_dir}/icons/${VORNALUX_APP_ID}.svg"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
    install(FILES "${packaging_build_dir}/vornalux-studio.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT client)
    install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${packaging_dir}/debian/copyright"
                  "${packaging_build_dir}/changelog.gz"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornalux-studio COMPONENT client)
    # Only the portable folder carries the marker: a package-manager install must never be replaced.
    install(FILES "${packaging_build_dir}/${VORNALUX_INSTALL_MARKER}" DESTINATION . COMPONENT portable
            EXCLUDE_FROM_ALL)
endif()

if(TARGET vornalux-service AND NOT APPLE)
    install(TARGETS vornalux-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
    install(FILES "${packaging_dir}/systemd/vornalux-service.service"
            DESTINATION lib/systemd/user COMPONENT service)
    install(FILES "${packaging_build_dir}/vornalux-service.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT service)
    install(FILES "${PROJECT_SOURCE_DIR}/service/README.md" "${packaging_dir}/debian/copyright"
                  "${packaging_build_dir}/changelog.gz"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornalux-service COMPONENT service)
endif()

set(CPACK_PACKAGE_NAME "vornalux-studio")
set(CPACK_PACKAGE_VENDOR "Quenvo")
set(CPACK_PACKAGE_CONTACT "${VORNALUX_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VORNALUX_HOMEPAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client service)
set(CPACK_COMPONENT_CLIENT_DISPLAY_NAME "Vornalux Studio")
# The first line is the package's synopsis; cpack indents the rest (lines under 80 columns for Debian).
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Desktop studio for e-commerce product images, copy and posters
Vornalux Studio lets e-commerce sellers sign in with a phone number and an
SMS code, keep a product catalogue, and have the Vornalux content service
generate product images, marketing copy and posters, paid with service
credits.")
set(CPACK_COMPONENT_SERVICE_DISPLAY_NAME "Vornalux Studio local service")
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
    "Local stand-in for the Vornalux Studio content service
vornalux-service answers every endpoint the Vornalux Studio client uses,
with its own database and file store, so the client can be run and tested
end to end on one machine. A systemd user unit is included.")

# Debian: one package per component, dependencies read from the binaries.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNALUX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "vornalux-studio")
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME "vornalux-studio")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION "graphics")
# The client unpacks a downloaded update with unzip to check it before the portable folder is replaced; the
# binaries do not name it, so dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "unzip")
# Loaded at run time, so the binary does not name them: Chinese glyphs, Wayland, more image formats, Qt's own
# texts in Chinese (file dialogs, context menus, standard buttons) and a Secret Service for the keychain.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS
    "fonts-noto-cjk, qt6-wayland, qt6-image-formats-plugins, qt6-translations-l10n, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME "vornalux-service")
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION "net")

# The portable folder: client and marker in one archive whose top folder is the install folder.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_PROJECT_CONFIG_FILE "${packaging_build_dir}/CPackPerGenerator.cmake")
configure_file("${packaging_dir}/CPackPerGenerator.cmake.in" "${CPACK_PROJECT_CONFIG_FILE}" @ONLY)

include(CPack)
