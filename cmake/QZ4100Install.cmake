# cmake --install: the library with its SONAME, the header, the CMake package QZ4100::QZ4100
# and qz4100.pc; the programs in bin/ finding the library through $ORIGIN/../lib; the window's
# desktop entry and icon, the help file and the udev rule for the maker's USB printers.
# Prefix and DESTDIR are honoured: every path below is relative to the install prefix, and the
# two files that must name the final prefix are written at install time.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QZ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QZ4100)
set(QZ_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qz4100) # QZ_BIN_TO_DATA leads here from bin/

# --- the library and what a program needs to build against it
install(TARGETS QZ4100 EXPORT QZ4100Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/library/include/qz4100.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QZ4100Targets NAMESPACE QZ4100:: DESTINATION ${QZ_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QZ4100Config.cmake.in
    ${CMAKE_BINARY_DIR}/QZ4100Config.cmake INSTALL_DESTINATION ${QZ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QZ4100ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QZ4100Config.cmake ${CMAKE_BINARY_DIR}/QZ4100ConfigVersion.cmake
    DESTINATION ${QZ_INSTALL_CMAKEDIR})

file(RELATIVE_PATH QZ_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QZ_PC_TO_PREFIX "${QZ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qz4100.pc.in ${CMAKE_BINARY_DIR}/qz4100.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qz4100.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- programs: the library is found in ../lib beside bin/, never through the current directory
# The programs are linked with their final search path and installed as they are. A build-tree
# path that is rewritten at install time would be padded with ':' to make room for the
# final one, and every empty entry there means the current directory to the loader. qz links the
# library and also looks beside itself ($ORIGIN), where the build tree keeps it; the window and
# the virtual printer do not link it (the window loads it by its full path).
foreach(program qz QZ-BMP qz-virtual-printer)
    if(TARGET ${program})
        set(search_path "$ORIGIN/${QZ_BIN_TO_LIB}")
        if(program STREQUAL "qz")
            string(APPEND search_path ":$ORIGIN")
        endif()
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "${search_path}" BUILD_WITH_INSTALL_RPATH ON)
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# --- the window's TCP/IP module, loaded by its full path from lib/qz4100 (QZ_BIN_TO_MODULES from
# bin/). It needs only Qt from the system's folders: no search path of its own, in the build
# tree or installed.
if(TARGET qzbmp_tcp)
    set_target_properties(qzbmp_tcp PROPERTIES INSTALL_RPATH "" BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS qzbmp_tcp LIBRARY DESTINATION ${QZ_INSTALL_MODULEDIR})
endif()

# --- the window's desktop entry, icon and help file
if(TARGET QZ-BMP)
    install(FILES ${PROJECT_SOURCE_DIR}/utility/resources/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME qz-bmp.png)
    install(FILES ${PROJECT_SOURCE_DIR}/utility/resources/QZ_DLL_Help.TXT DESTINATION ${QZ_INSTALL_DATADIR})
    # Exec names the program by its final path, which is only known at install time; the file
    # is added to install_manifest.txt like every other, so an uninstall removes it too.
    install(CODE "
        set(QZ_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/QZ-BMP\")
        set(QZ_DESKTOP_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/qz-bmp.desktop\")
        configure_file(\"${CMAKE_CURRENT_LIST_DIR}/qz-bmp.desktop.in\" \"\${QZ_DESKTOP_FILE}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${QZ_DESKTOP_FILE}\")
        message(STATUS \"Installing: \${QZ_DESKTOP_FILE}\")
    ")
endif()

# --- USB access for the user at the seat and the lp group: the printer nodes the library opens
# (/dev/usb/lpN of the usbmisc class), not the raw USB device
configure_file(${CMAKE_CURRENT_LIST_DIR}/70-qz4100.rules.in ${CMAKE_BINARY_DIR}/70-qz4100.rules @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/70-qz4100.rules DESTINATION lib/udev/rules.d) # udev reads lib/, never a multiarch folder

# --- the Debian package (cmake --build build --target package)
include(${CMAKE_CURRENT_LIST_DIR}/QZ4100Package.cmake)
