# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The Debian package puts
# Update in /usr/bin, where the folder of its own program is no place to install
# add-ons: only a build made for a system-wide install may be packed.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_QUVIX_SYSTEM_INSTALL)
    message(FATAL_ERROR
        "The Debian package needs a build configured with -DQUVIX_SYSTEM_INSTALL=ON, "
        "so that Update finds the client's folder instead of working on /usr/bin.")
endif()
