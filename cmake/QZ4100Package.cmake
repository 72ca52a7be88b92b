# cmake --build build --target package: build/qz-kit_<version>_amd64.deb with everything that
# `cmake --install` puts under /usr: stripped programs and library, the header, the CMake and
# pkg-config files, the desktop entry, the help file, the udev rule, the bash completion and the
# man pages. Its runtime dependencies come from dpkg-shlibdeps; installing and removing it runs
# ldconfig and reloads the udev rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qz-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QZ service kit")
set(CPACK_PACKAGE_CONTACT "QZ service kit maintainers <qz-kit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "service kit for ESC/POS receipt printers: library, qz command, test utility, virtual printer")
set(CPACK_PACKAGE_DESCRIPTION
    "Loads logos into a receipt printer's NV memory, prints test pages, kicks cash drawers and
reads the status on serial, parallel, USB and TCP/IP ports: the printer library libQZ4100 with
its C header, CMake package and pkg-config file; the qz command; the QZ-BMP test utility; and
qz-virtual-printer, a printer on loopback for trying everything without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # qz-kit_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The kit's own library is in the package: dpkg-shlibdeps finds it in the staged tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only what `cmake --install` installs; the build tree's tests and benchmarks stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
