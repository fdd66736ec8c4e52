# The package tests' set-up: builds the Debian package from the build tree with scripts/package
# (into PACKAGE_DIR, gzip-compressed for speed; the contents are what a release gets) and unpacks
# it with dpkg-deb into PACKAGE_DIR/root (files) and PACKAGE_DIR/control (control files).
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DPACKAGE_DIR=... -P PreparePackage.cmake
foreach(var SOURCE_DIR BUILD_DIR PACKAGE_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "PreparePackage.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${PACKAGE_DIR}")
file(MAKE_DIRECTORY "${PACKAGE_DIR}")
set(ENV{T46_BUILD_DIR} "${BUILD_DIR}")
set(ENV{T46_PACKAGE_DIR} "${PACKAGE_DIR}")
set(ENV{T46_PACKAGE_COMPRESSION} "gzip")
execute_process(COMMAND "${SOURCE_DIR}/scripts/package" --no-build RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "scripts/package failed: ${result}")
endif()

file(GLOB debs "${PACKAGE_DIR}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${PACKAGE_DIR}, found ${count}")
endif()
execute_process(COMMAND dpkg-deb -x "${debs}" "${PACKAGE_DIR}/root" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed: ${result}")
endif()
execute_process(COMMAND dpkg-deb -e "${debs}" "${PACKAGE_DIR}/control" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -e failed: ${result}")
endif()
