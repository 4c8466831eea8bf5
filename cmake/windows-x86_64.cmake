# The project's 64-bit Windows build (scripts/build-windows.sh): MinGW-w64 against Qt,
# OpenSSL and curl from scripts/windows-deps.sh, whose folder QUVIX_WINDOWS_DEPS names
# (or the environment variable of that name). Tests run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps/toolchain.cmake)

if(NOT QUVIX_WINDOWS_DEPS AND DEFINED ENV{QUVIX_WINDOWS_DEPS})
    set(QUVIX_WINDOWS_DEPS $ENV{QUVIX_WINDOWS_DEPS})
endif()
if(NOT QUVIX_WINDOWS_DEPS)
    message(FATAL_ERROR "Name the folder of scripts/windows-deps.sh in QUVIX_WINDOWS_DEPS")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUVIX_WINDOWS_DEPS)

list(APPEND CMAKE_FIND_ROOT_PATH
     ${QUVIX_WINDOWS_DEPS}/qt6 ${QUVIX_WINDOWS_DEPS}/openssl ${QUVIX_WINDOWS_DEPS}/curl)
list(APPEND CMAKE_PREFIX_PATH
     ${QUVIX_WINDOWS_DEPS}/qt6 ${QUVIX_WINDOWS_DEPS}/openssl ${QUVIX_WINDOWS_DEPS}/curl)
set(OPENSSL_ROOT_DIR ${QUVIX_WINDOWS_DEPS}/openssl)
# Qt's build tools (moc, rcc, uic) are the build machine's, the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test programs run through Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-run.sh ${QUVIX_WINDOWS_DEPS})
