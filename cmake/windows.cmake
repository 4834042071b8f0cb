# Windows: with Qt 6 and QuaZip for the compiler the program is built (the POSIX-only parts are
# left out further on); without them, or with FERROLIN_PROTOCOL_ONLY, only the part that needs no
# toolkit: the protocol library, its tests and the test of the Windows units.
set(FERROLIN_WINDOWS_TOOLKIT_FREE ON)
if(NOT FERROLIN_PROTOCOL_ONLY)
    find_package(Qt6 QUIET COMPONENTS Core Gui Widgets SerialPort Test)
    find_package(QuaZip-Qt6 QUIET)
    if(Qt6_FOUND AND QuaZip-Qt6_FOUND)
        set(FERROLIN_WINDOWS_TOOLKIT_FREE OFF)
    else()
        message(STATUS "Windows without Qt 6 and QuaZip for this compiler: building only the "
                       "protocol library, its tests and the Windows units' test")
    endif()
endif()

# Cross-built on Linux: ctest runs the tests under wine64, in a Wine prefix of this build
# folder's own, made once here (quiet, no display and no dialogs needed).
if(CMAKE_CROSSCOMPILING AND BUILD_TESTING)
    find_program(FERROLIN_WINE64 wine64 PATHS /usr/lib/wine)
    if(FERROLIN_WINE64)
        set(FERROLIN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
        set(wine_env WINEPREFIX=${FERROLIN_WINE_PREFIX} WINEDEBUG=-all
                     WINEDLLOVERRIDES=mscoree,mshtml=)
        if(NOT EXISTS ${FERROLIN_WINE_PREFIX}/system.reg)
            message(STATUS "Making the Wine prefix ${FERROLIN_WINE_PREFIX}")
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env ${wine_env} ${FERROLIN_WINE64} wineboot --init
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET
            )
            execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_env} wineserver --wait)
        endif()
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${wine_env} ${FERROLIN_WINE64})
    else()
        message(STATUS "No wine64: the Windows tests are built, and ctest cannot run them here")
    endif()
endif()
