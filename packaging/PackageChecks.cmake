# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The Debian package puts
# Update in /usr/bin, where the folder of its own program is no place to install
# add-ons: only a build made for a system-wide install may be packed.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_QUVIX_SYSTEM_INSTALL)
    message(FATAL_ERROR
        "The Debian package needs a build configured with -DQUVIX_SYSTEM_INSTALL=ON, "
        "so that Update finds the client's folder instead of working on /usr/bin.")
endif()
# A release carries the publisher's key (-DQUVIX_LIST_KEY, docs/install.md "Releases"); a
# package without one is made, but the maker is told that its Update checks no list.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_QUVIX_LIST_KEY STREQUAL "")
    message(WARNING
        "This build has no publisher key (-DQUVIX_LIST_KEY): the packaged Update will not "
        "check the main site's lists.")
endif()
