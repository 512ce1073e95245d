# Installing and packaging: `cmake --install` puts the plug-ins and za-deess where hosts and shells
# look for them (lib/vst3, lib/lv2, bin, and za-deess's man page in share/man), and CPack makes a
# Debian package of the same (scripts/make-package.sh). ./build.sh installs for one user instead.

set(ZA_PACKAGE_NAME za-de-esser)
set(ZA_PACKAGE_MAINTAINER "Zembrot Audio <support@zembrot-audio.com>")
set(ZA_DOC_DIR share/doc/${ZA_PACKAGE_NAME})

# The plug-in bundles as the build left them, JUCE's Turtle files and ours included. A plug-in
# module is loaded, never run: its files are 0644 like those of every plug-in package.
foreach(format VST3 LV2)
    string(TOLOWER ${format} folder)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:ZADeEsser_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/${folder}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
install(TARGETS za_deess RUNTIME DESTINATION bin)

# The Standalone, as a command without spaces in its name, in the desktop's menu with the brand
# mark as its icon (drawn at build time in the sizes desktops look for) and a manual page.
install(PROGRAMS "$<TARGET_FILE:ZADeEsser_Standalone>" DESTINATION bin RENAME ${ZA_PACKAGE_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${ZA_PACKAGE_NAME}.desktop DESTINATION share/applications)
set(icons "${CMAKE_BINARY_DIR}/packaging/icons")
add_custom_command(OUTPUT "${icons}/hicolor/256x256/apps/${ZA_PACKAGE_NAME}.png"
    COMMAND za_app_icon "${icons}" ${ZA_PACKAGE_NAME}
    DEPENDS za_app_icon
    COMMENT "Drawing the app's icons"
    VERBATIM)
add_custom_target(za_app_icons ALL DEPENDS "${icons}/hicolor/256x256/apps/${ZA_PACKAGE_NAME}.png")
install(DIRECTORY "${icons}/hicolor" DESTINATION share/icons)
set(ZA_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/${ZA_PACKAGE_NAME}.1 "${CMAKE_BINARY_DIR}/man/${ZA_PACKAGE_NAME}.1" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/man/${ZA_PACKAGE_NAME}.1.gz"
    COMMAND gzip -9 -n -k -f "${CMAKE_BINARY_DIR}/man/${ZA_PACKAGE_NAME}.1"
    DEPENDS "${CMAKE_BINARY_DIR}/man/${ZA_PACKAGE_NAME}.1"
    VERBATIM)
add_custom_target(za_standalone_man ALL DEPENDS "${CMAKE_BINARY_DIR}/man/${ZA_PACKAGE_NAME}.1.gz")
install(FILES "${CMAKE_BINARY_DIR}/man/${ZA_PACKAGE_NAME}.1.gz" DESTINATION share/man/man1)

# A stripped install (cmake --install --strip, and the package) strips the modules too, and strips
# everything as Debian's own tools do (install(TARGETS) leaves the .comment and .note sections, and
# the bundles are installed as folders, which it does not strip at all).
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE binaries
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vst3/${ZA_PRODUCT_NAME}.vst3/*.so\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/lv2/${ZA_PRODUCT_NAME}.lv2/*.so\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/za-deess\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${ZA_PACKAGE_NAME}\")
        foreach(binary IN LISTS binaries)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                                    --remove-section=.note \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

# za-deess's man page, made from its own --help and --version so that the two cannot disagree. The
# built command runs with a home of its own: nothing it might read or write is the user's.
find_program(HELP2MAN help2man)
if(HELP2MAN)
    set(man "${CMAKE_BINARY_DIR}/man/za-deess.1")
    set(home "${CMAKE_BINARY_DIR}/man/home")
    add_custom_command(OUTPUT "${man}.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${home}"
        COMMAND ${CMAKE_COMMAND} -E env HOME=${home} XDG_CONFIG_HOME=${home}/.config
                ${HELP2MAN} --no-info --section 1 --name "de-ess audio files with ZA De-Esser"
                --output "${man}" $<TARGET_FILE:za_deess>
        COMMAND gzip -9 -n -f "${man}"
        DEPENDS za_deess
        COMMENT "Writing the man page of za-deess"
        VERBATIM)
    add_custom_target(za_deess_man ALL DEPENDS "${man}.gz")
    install(FILES "${man}.gz" DESTINATION share/man/man1)
else()
    message(WARNING "help2man not found: no man page for za-deess (scripts/install-deps.sh installs it)")
endif()

# What Debian asks of every package's documentation: the copyright and licences of everything in
# it, and a changelog (this release's entry, dated by SOURCE_DATE_EPOCH when set).
# The font licence's text comes from the one copy in the repository, in the form Debian's copyright
# format wants (each line indented, an empty line as " .").
file(READ ${CMAKE_SOURCE_DIR}/assets/fonts/OFL-Inter.txt ofl)
string(FIND "${ofl}" "SIL OPEN FONT LICENSE" start)
string(SUBSTRING "${ofl}" ${start} -1 ofl)
string(STRIP "${ofl}" ofl)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" ofl "${ofl}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" ofl "${ofl}")
string(REPLACE "\n" "\n " ZA_OFL_TEXT " ${ofl}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in "${CMAKE_BINARY_DIR}/packaging/copyright" @ONLY)
string(TIMESTAMP ZA_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    COMMAND gzip -9 -n -k -f "${CMAKE_BINARY_DIR}/packaging/changelog"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
    VERBATIM)
add_custom_target(za_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    DESTINATION ${ZA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Zembrot Audio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "de-esser plug-in (VST3, LV2, standalone) and command-line de-esser")
set(CPACK_PACKAGE_DESCRIPTION "ZA De-Esser finds the s and sh sounds of a voice and turns them down: it
locates the band where this voice's esses are (or takes the band you set),
measures how much of the energy lies in it against a threshold, and reduces
either the band alone or everything above it, with look-ahead reported to the
host as latency.

This package holds the VST3 and LV2 plug-ins, with seven factory presets, the
same de-esser as an application of its own for live input (za-de-esser, in the
desktop's menu), and za-deess, which de-esses audio files with the same
processing.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZA_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
