# SPDX-License-Identifier: MIT
# Installation: the programs, their manual pages, the desktop entry with its
# icon and file type, and the example run. `cmake --install build` puts them
# under CMAKE_INSTALL_PREFIX; the Debian package (cmake/Package.cmake) takes
# the same files under /usr.
include(GNUInstallDirs)

find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(GRANOSCOPE_PACKAGE_MAINTAINER
    "Granoscope maintainers <maintainers@users.noreply.c-seed-410641b1.example>"
    CACHE STRING "Maintainer named in the Debian package and its change log")

set(_pkg "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(_gen "${CMAKE_CURRENT_BINARY_DIR}/packaging")

# Every shipped program with the one-line summary of its manual page. A tool
# whose folder is not in the tree (yet) is simply left out.
set(GRANOSCOPE_PROGRAMS
    "granoscope|viewer for 2D discrete-element simulation runs of granular material"
    "granoscope-render|draw a granular simulation run's frames without a display"
    "granoscope-demo-sim|small 2D discrete-element simulation that writes example runs"
    "granoscope-import|convert other simulation programs' files into Granoscope's files")

set(GRANOSCOPE_INSTALLED_PROGRAMS)
foreach(entry IN LISTS GRANOSCOPE_PROGRAMS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        list(APPEND GRANOSCOPE_INSTALLED_PROGRAMS ${program})
    endif()
endforeach()

# Manual pages, made from each program's --help by help2man at build time so
# that they never drift from the programs. The extra sections come from
# packaging/man: each program's own examples from PROGRAM.h2m, the files and
# the see-also list of every page from common.h2m.
find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE)
    set(_see_also "")
    foreach(program IN LISTS GRANOSCOPE_INSTALLED_PROGRAMS)
        string(APPEND _see_also ".BR ${program} (1)\n")
    endforeach()
    configure_file("${_pkg}/man/common.h2m.in" "${_gen}/common.h2m" @ONLY)

    set(_pages)
    foreach(entry IN LISTS GRANOSCOPE_PROGRAMS)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        if(NOT TARGET ${program})
            continue()
        endif()
        set(page "${_gen}/man/${program}.1")
        # Runs the program just built; --help never opens a window.
        add_custom_command(OUTPUT "${page}.gz"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${_gen}/man"
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    "${HELP2MAN_EXECUTABLE}" --no-info --section=1
                    "--name=${summary}" "--version-string=${PROJECT_VERSION}"
                    "--include=${_pkg}/man/${program}.h2m"
                    "--include=${_gen}/common.h2m" "--output=${page}"
                    "$<TARGET_FILE:${program}>"
            COMMAND "${GZIP_EXECUTABLE}" -9nf "${page}"
            DEPENDS ${program} "${_pkg}/man/${program}.h2m" "${_gen}/common.h2m"
            COMMENT "Manual page ${program}.1"
            VERBATIM)
        list(APPEND _pages "${page}.gz")
    endforeach()
    add_custom_target(granoscope_man ALL DEPENDS ${_pages})
    install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(STATUS "help2man not found: no manual pages are built or installed")
endif()

# Desktop entry: "granoscope %f" opens a run's output file; the MIME type
# names the out-*.dat files so that file managers offer Granoscope for them.
install(FILES "${_pkg}/granoscope.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_pkg}/granoscope-mime.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME granoscope.xml)

# The icon: the SVG as drawn, and PNG sizes for menus that want bitmaps,
# rendered at build time.
install(FILES "${_pkg}/granoscope.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert)
if(RSVG_CONVERT_EXECUTABLE)
    set(_icons)
    foreach(size 16 24 32 48 64 128 256)
        set(png "${_gen}/icons/${size}x${size}/granoscope.png")
        add_custom_command(OUTPUT "${png}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${_gen}/icons/${size}x${size}"
            COMMAND "${RSVG_CONVERT_EXECUTABLE}" --width=${size} --height=${size}
                    --output=${png} "${_pkg}/granoscope.svg"
            DEPENDS "${_pkg}/granoscope.svg"
            COMMENT "Icon ${size}x${size}"
            VERBATIM)
        list(APPEND _icons "${png}")
        install(FILES "${png}"
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(granoscope_icons ALL DEPENDS ${_icons})
else()
    message(STATUS "rsvg-convert not found: only the SVG icon is installed")
endif()

# The example run, to open at once or to copy and try the options on.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/granoscope/examples)

# What a Debian system expects beside a package's files: copyright and the
# change log (compressed, as Debian policy asks for).
configure_file("${_pkg}/changelog.in" "${_gen}/changelog" @ONLY)
add_custom_command(OUTPUT "${_gen}/changelog.gz"
    COMMAND "${GZIP_EXECUTABLE}" -9nkf "${_gen}/changelog"
    DEPENDS "${_gen}/changelog"
    VERBATIM)
add_custom_target(granoscope_changelog ALL DEPENDS "${_gen}/changelog.gz")
install(FILES "${_pkg}/copyright" "${_gen}/changelog.gz" README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user guide, which the manual pages and --help cite (docs/import.md...).
file(GLOB _docs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md")
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# AppStream metadata: software centres list Granoscope with it. Its id is a
# reverse domain name, a setting like the maintainer.
set(GRANOSCOPE_APPSTREAM_ID "io.github.granoscope.granoscope"
    CACHE STRING "AppStream component id (reverse domain name of the project's home)")
configure_file("${_pkg}/granoscope.metainfo.xml.in"
               "${_gen}/${GRANOSCOPE_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${_gen}/${GRANOSCOPE_APPSTREAM_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# A test that the install rules above install what they promise. Sanitizer
# trees are never installed (and often build only the unit tests), so they
# leave it out.
if(NOT GRANOSCOPE_SANITIZE)
    find_program(DESKTOP_FILE_VALIDATE_EXECUTABLE desktop-file-validate)
    if(HELP2MAN_EXECUTABLE)
        set(_man ON)
    else()
        set(_man OFF)
    endif()
    if(RSVG_CONVERT_EXECUTABLE)
        set(_png ON)
    else()
        set(_png OFF)
    endif()
    string(REPLACE ";" "," _programs "${GRANOSCOPE_INSTALLED_PROGRAMS}")
    add_test(NAME install_layout
        COMMAND ${CMAKE_COMMAND}
                "-DBUILD_DIR=${CMAKE_BINARY_DIR}"
                "-DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-layout-test"
                "-DPROGRAMS=${_programs}"
                -DMAN_PAGES=${_man} -DPNG_ICONS=${_png}
                "-DDESKTOP_FILE_VALIDATE=${DESKTOP_FILE_VALIDATE_EXECUTABLE}"
                -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckInstall.cmake")
endif()
