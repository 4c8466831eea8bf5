# The Windows parts of a program of ours (the cross build only): its icon, version
# information and manifest as resources, and the private assembly its DLLs live in.
#
# A program that lives in someone else's folder (Update beside the client's program)
# must not put a DLL there that the owner's programs could load or that could clash with
# one of theirs. So each program's DLLs and the toolkit's plugins live in a folder of its
# own beside it, a private assembly (Quvix.<program>.Libraries) that its manifest names
# and only it loads from; a qt.conf built into the program sends the toolkit's plugin
# search there. scripts/build-windows.sh fills the folder and writes its manifest.
#
# QUVIX_WINDOWS_ICONS names the folder of the programs' .ico files, drawn by a build for
# this machine (target windows_icons); the script passes it.

set(QUVIX_WINDOWS_ICONS "" CACHE PATH "Folder of the programs' .ico files (target windows_icons of a build for this machine)")
set(QUVIX_PUBLISHER "The Quvix add-on team" CACHE STRING "Publisher named in the Windows programs and the installer")

# quvix_windows_program(TARGET ICON_NAME DESCRIPTION)
function(quvix_windows_program target icon description)
    if(NOT EXISTS "${QUVIX_WINDOWS_ICONS}/${icon}.ico")
        message(FATAL_ERROR "No ${icon}.ico in QUVIX_WINDOWS_ICONS (\"${QUVIX_WINDOWS_ICONS}\"): "
                            "build the target windows_icons of a build for this machine and name "
                            "its folder (scripts/build-windows.sh does)")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/windows/${target})
    set(QUVIX_PROGRAM ${target})
    set(QUVIX_LIBRARIES Quvix.${target}.Libraries)
    set(QUVIX_DESCRIPTION "${description}")
    set(QUVIX_ICON "${QUVIX_WINDOWS_ICONS}/${icon}.ico")
    set(QUVIX_MANIFEST "${dir}/${target}.manifest")
    set(QUVIX_VERSION4 "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(QUVIX_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
    configure_file(${here}/Program.manifest.in ${QUVIX_MANIFEST} @ONLY)
    configure_file(${here}/Program.rc.in ${dir}/${target}.rc @ONLY)
    file(WRITE ${dir}/qt.conf.new "[Paths]\nPlugins = ${QUVIX_LIBRARIES}\n")
    configure_file(${dir}/qt.conf.new ${dir}/qt.conf COPYONLY)
    target_sources(${target} PRIVATE ${dir}/${target}.rc)
    set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${QUVIX_MANIFEST} ${QUVIX_ICON})
    qt_add_resources(${target} ${target}_qt_conf PREFIX /qt/etc BASE ${dir} FILES ${dir}/qt.conf)

    # In the build folder the program finds its DLLs where the tests' runner points it;
    # an assembly manifest naming no file keeps it startable there.
    set(stub ${PROJECT_BINARY_DIR}/${QUVIX_LIBRARIES}/${QUVIX_LIBRARIES}.manifest)
    file(WRITE ${dir}/libraries.manifest.new
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <assemblyIdentity type=\"win32\" name=\"${QUVIX_LIBRARIES}\" version=\"${QUVIX_VERSION4}\" processorArchitecture=\"amd64\"/>\n"
         "</assembly>\n")
    configure_file(${dir}/libraries.manifest.new ${stub} COPYONLY)
    # The built-in qt.conf sends the toolkit's plugin search into that folder, there as in
    # the package: the platforms (offscreen for the tests) and styles go in it.
    if(QUVIX_WINDOWS_DEPS)
        foreach(kind platforms styles)
            file(COPY ${QUVIX_WINDOWS_DEPS}/qt6/plugins/${kind}
                 DESTINATION ${PROJECT_BINARY_DIR}/${QUVIX_LIBRARIES})
        endforeach()
    endif()
endfunction()
