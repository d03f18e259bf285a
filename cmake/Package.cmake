# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build folder (after a build)
# writes granoscope_<version>_<arch>.deb with the files of cmake/Install.cmake
# under /usr. Its library dependencies are computed by dpkg-shlibdeps from the
# programs themselves, so they follow whatever Qt the build linked.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME granoscope)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Granoscope developers")
set(CPACK_PACKAGE_CONTACT "${GRANOSCOPE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "viewer for 2D discrete-element simulations of granular material")
set(_import "")
if(TARGET granoscope-import)
    set(_import "\ngranoscope-import converts other simulation programs' runs into the files
that Granoscope reads.")
endif()
set(CPACK_PACKAGE_DESCRIPTION
    "Granoscope draws the results of two-dimensional discrete-element (DEM)
simulations of granular material: grains made of circular elements and
segments in a rectangular container, step by step or as an animation, with
the contact force network as force lines whose width follows the normal force.
It logs the mean normal force and mean relative rotation of each step and
writes a run as a series of numbered bitmaps.
.
The package holds the viewer window (granoscope), the batch renderer for
machines without a display (granoscope-render), a small demo simulation that
writes example runs (granoscope-demo-sim) and an example run.${_import}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pictures' numbers are drawn in Noto Sans CJK JP; without it Qt falls
# back to another font and the frames differ from those of every other
# system (some 20,000 pixels for a frame with numbers), so it is a dependency.
# The window's labels use DejaVu Serif where Century is missing. Movies are
# written by FFmpeg's ffmpeg program, run (not linked) when one is asked for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
# The Python module granoscope (in /usr/lib/python3/dist-packages) is built
# for the python3 of the build, and needs numpy when it is imported.
if(TARGET _granoscope)
    set(_py "${GRANOSCOPE_PYTHON_MAJOR}.${GRANOSCOPE_PYTHON_MINOR}")
    math(EXPR _py_next "${GRANOSCOPE_PYTHON_MINOR} + 1")
    list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
        "python3 (>= ${_py}~), python3 (<< ${GRANOSCOPE_PYTHON_MAJOR}.${_py_next})")
    string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
