# QZ4100.DLL for Windows, cross-built from the same sources with mingw-w64 into build/win64
# (x86-64) and build/win32 (i686), each a CMake build of its own with a toolchain file, and
# the Windows test program run under Wine from ctest.
option(QZ_BUILD_WINDOWS_DLLS "Cross-build QZ4100.DLL with mingw-w64 and test it under Wine" ON)
if(NOT QZ_BUILD_WINDOWS_DLLS)
    return()
endif()

include(ExternalProject)

set(QZ_WINE_RUNNER ${PROJECT_SOURCE_DIR}/library/tests/windows/run_under_wine.sh)

# One cross build: arch is win64 or win32, cpu x86_64 or i686.
function(qz_add_windows_dll arch cpu)
    set(triple ${cpu}-w64-mingw32)
    find_program(QZ_${arch}_COMPILER ${triple}-g++-win32)
    if(NOT QZ_${arch}_COMPILER)
        message(WARNING "${triple}-g++-win32 not found (Debian g++-mingw-w64): no ${arch} QZ4100.DLL")
        return()
    endif()
    set(dir ${CMAKE_BINARY_DIR}/${arch})
    set(launcher)
    if(CCACHE_PROGRAM)
        set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
    endif()
    ExternalProject_Add(qz4100_${arch}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        PREFIX ${CMAKE_BINARY_DIR}/CMakeFiles/qz4100_${arch}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-${cpu}.cmake
            -DCMAKE_BUILD_TYPE=Release
            -DQZ_BUILD_UTILITY=OFF -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
            -DQZ4100_USB_VENDOR_ID=${QZ4100_USB_VENDOR_ID}
            ${launcher}
        # The sub-build decides itself what changed; its ninja run is quick when nothing did.
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${dir}/QZ4100.DLL ${dir}/qz4100_wine_tests.exe)

    if(NOT QZ_BUILD_TESTS)
        return()
    endif()
    # A Wine prefix of the build's own, made once before the first test and stopped after the
    # last; every group runs the test program once against the DLL beside it.
    add_test(NAME ${arch}_wine_prefix COMMAND bash ${QZ_WINE_RUNNER} ${arch} ${dir} --prefix)
    add_test(NAME ${arch}_wine_stop COMMAND bash ${QZ_WINE_RUNNER} ${arch} ${dir} --stop)
    set_tests_properties(${arch}_wine_prefix PROPERTIES FIXTURES_SETUP wine_${arch} TIMEOUT 400
        SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_${arch}_prefix)
    set_tests_properties(${arch}_wine_stop PROPERTIES FIXTURES_CLEANUP wine_${arch} TIMEOUT 60
        SKIP_RETURN_CODE 77)
    foreach(group files tcp bitmap results log)
        add_test(NAME ${arch}_dll_${group} COMMAND bash ${QZ_WINE_RUNNER} ${arch} ${dir} ${group})
        set_tests_properties(${arch}_dll_${group} PROPERTIES FIXTURES_REQUIRED wine_${arch} TIMEOUT 240
            SKIP_RETURN_CODE 77)
    endforeach()
endfunction()

qz_add_windows_dll(win64 x86_64)
qz_add_windows_dll(win32 i686)
