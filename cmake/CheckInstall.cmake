# SPDX-License-Identifier: MIT
# Run by ctest (test install_layout): installs the build tree into a scratch
# prefix and checks that every file a user or the Debian package relies on is
# there, and that the desktop entry starts a program that is installed.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS=a,b -DMAN_PAGES=ON|OFF
#         -DPNG_ICONS=ON|OFF -DDESKTOP_FILE_VALIDATE=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

set(expected
    share/applications/granoscope.desktop
    share/mime/packages/granoscope.xml
    share/icons/hicolor/scalable/apps/granoscope.svg
    share/granoscope/examples/input.dat
    share/granoscope/examples/out-ex.dat
    share/granoscope/examples/cnt-ex.dat
    share/granoscope/examples/cn2-ex.dat
    share/doc/granoscope/copyright
    share/doc/granoscope/changelog.gz
    share/doc/granoscope/import.md
    share/doc/granoscope/behaviour.md)
foreach(program IN LISTS PROGRAMS)
    list(APPEND expected bin/${program})
    if(MAN_PAGES)
        list(APPEND expected share/man/man1/${program}.1.gz)
    endif()
endforeach()
if(PNG_ICONS)
    foreach(size 16 32 48 256)
        list(APPEND expected share/icons/hicolor/${size}x${size}/apps/granoscope.png)
    endforeach()
endif()

set(missing)
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        list(APPEND missing "${path}")
    endif()
endforeach()
file(GLOB metainfo "${PREFIX}/share/metainfo/*.metainfo.xml")
if(NOT metainfo)
    list(APPEND missing "share/metainfo/*.metainfo.xml")
endif()
if(missing)
    message(FATAL_ERROR "not installed under ${PREFIX}: ${missing}")
endif()

# help2man finds the synopsis only in a "Usage:" line; a help text that loses
# it would leave the page without one.
if(MAN_PAGES)
    find_program(GZIP_EXECUTABLE gzip REQUIRED)
    foreach(program IN LISTS PROGRAMS)
        execute_process(COMMAND "${GZIP_EXECUTABLE}" -dc "${PREFIX}/share/man/man1/${program}.1.gz"
                        OUTPUT_VARIABLE page RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0 OR NOT page MATCHES "\n\.SH SYNOPSIS\n\.B ${program}\n")
            message(FATAL_ERROR "the manual page of ${program} has no synopsis")
        endif()
        # The options under OPTIONS (not under a FILES that a "Files:" heading
        # of --help would start), and an EXAMPLES section of the program's own.
        string(REGEX MATCHALL "\n\\.SH [^\n]*" headings "${page}")
        string(REPLACE "\n.SH " "" headings "${headings}")
        set(want "NAME;SYNOPSIS;DESCRIPTION;OPTIONS;FILES;EXAMPLES;\"SEE ALSO\"")
        if(NOT headings STREQUAL want)
            message(FATAL_ERROR "the manual page of ${program} has the sections ${headings}, "
                                "not ${want}")
        endif()
        string(FIND "${page}" "\n.SH EXAMPLES\n" at)
        string(SUBSTRING "${page}" ${at} -1 examples)
        string(FIND "${examples}" "\n.SH \"SEE ALSO\"" end)
        string(SUBSTRING "${examples}" 0 ${end} examples)
        string(FIND "${examples}" "\n${program} " own)
        if(own EQUAL -1)
            message(FATAL_ERROR "the manual page of ${program} has no example of its own")
        endif()
    endforeach()
endif()

set(desktop "${PREFIX}/share/applications/granoscope.desktop")
file(STRINGS "${desktop}" exec REGEX "^Exec=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec_program "${exec}")
if(NOT exec_program IN_LIST PROGRAMS)
    message(FATAL_ERROR "the desktop entry runs \"${exec_program}\", which is not installed")
endif()
file(STRINGS "${desktop}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(NOT EXISTS "${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg")
    message(FATAL_ERROR "the desktop entry's icon \"${icon}\" is not installed")
endif()
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate: ${out}")
    endif()
endif()
list(LENGTH expected n)
message(STATUS "install_layout: ${n} files in place, desktop entry runs ${exec_program}")
