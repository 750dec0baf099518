# The Windows build (toolchain cmake/mingw-w64.cmake): the native core and its unit tests as
# Windows executables, which test.sh runs under Wine. The web view is not part of it (WebView2
# does not run here), nor is anything whose library Debian does not build for mingw-w64:
# libsodium (signature checks, so the update pass) and Brotli (the page set). This build
# therefore carries no updater loop and no embedded pages; see ARCHITECTURE.md, "Windows".

if(NAPPITY_UPDATER)
  message(FATAL_ERROR "NAPPITY_UPDATER=ON needs libsodium, which this Windows build does not have")
endif()

# nlohmann-json is headers only and the same for every target: the host's copy, staged alone so
# that no other host header can come in with it.
find_path(NAPPITY_HOST_NLOHMANN nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${NAPPITY_HOST_NLOHMANN}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
add_library(nappity_nlohmann INTERFACE)
target_include_directories(nappity_nlohmann SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
add_library(nlohmann_json::nlohmann_json ALIAS nappity_nlohmann)

add_library(nappity_warnings INTERFACE)
target_compile_options(nappity_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)

# Stack protection and fortified functions (mingw-w64 takes both from libssp), and the image
# flags Windows uses for address randomisation and no-execute data.
option(NAPPITY_HARDEN "Build with stack protection and fortified functions" ON)
if(NAPPITY_HARDEN)
  add_compile_options(-fstack-protector-strong)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT CMAKE_BUILD_TYPE STREQUAL "")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  link_libraries(ssp)
endif()
# The wide (UTF-16) Win32 calls throughout; a narrow call would go through the ANSI code page.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# Build-time tools run on the host: taken from a native build tree of the same sources.
set(NAPPITY_HOST_TOOLS "" CACHE PATH "Native build tree whose catalog_gen this build runs (e.g. build/release)")
find_program(NAPPITY_CATALOG_GEN catalog_gen PATHS ${NAPPITY_HOST_TOOLS}/src/i18n NO_DEFAULT_PATH REQUIRED)

# GoogleTest from the sources Debian ships (googletest, which libgtest-dev brings), built for
# this target; Debian's libraries are for the host only.
if(NAPPITY_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_custom_target(unit_tests ALL)
endif()

# nappity_win_test(NAME src... LIBS lib...): one GoogleTest executable, listed in wine-tests.txt
# for the runner (scripts/wine-tests.sh); nothing here runs it at build time.
set(NAPPITY_WIN_TESTS "")
function(nappity_win_test name)
  if(NOT NAPPITY_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main nappity_warnings)
  add_dependencies(unit_tests ${name})
  set(NAPPITY_WIN_TESTS ${NAPPITY_WIN_TESTS} "$<TARGET_FILE:${name}>" PARENT_SCOPE)
endfunction()

set(SRC ${CMAKE_SOURCE_DIR}/src)

# config/
configure_file(${SRC}/config/build_settings.hpp.in ${CMAKE_BINARY_DIR}/src/config/generated/build_settings.hpp @ONLY)
add_library(nappity_config STATIC ${SRC}/config/config.cpp)
target_include_directories(nappity_config PUBLIC ${SRC} ${CMAKE_BINARY_DIR}/src/config/generated)
target_link_libraries(nappity_config PRIVATE nappity_warnings)
nappity_win_test(config_test ${SRC}/config/config_test.cpp LIBS nappity_config)

# i18n/
set(CATALOG_DIR ${CMAKE_SOURCE_DIR}/web/src/i18n)
set(I18N_GEN ${CMAKE_BINARY_DIR}/src/i18n/generated)
add_custom_command(
  OUTPUT ${I18N_GEN}/i18n/catalog_data.hpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${I18N_GEN}/i18n
  COMMAND ${NAPPITY_CATALOG_GEN} ${CATALOG_DIR}/zh-Hant.json ${CATALOG_DIR}/en.json ${I18N_GEN}/i18n/catalog_data.hpp
  DEPENDS ${NAPPITY_CATALOG_GEN} ${CATALOG_DIR}/zh-Hant.json ${CATALOG_DIR}/en.json
  COMMENT "Generating the native texts from the catalogs"
  VERBATIM)
add_library(nappity_i18n STATIC ${SRC}/i18n/i18n.cpp ${I18N_GEN}/i18n/catalog_data.hpp)
target_include_directories(nappity_i18n PUBLIC ${SRC} ${I18N_GEN})
target_link_libraries(nappity_i18n PRIVATE nappity_warnings)
nappity_win_test(i18n_test ${SRC}/i18n/i18n_test.cpp LIBS nappity_i18n)

# settings/
add_library(nappity_settings STATIC ${SRC}/settings/settings.cpp ${SRC}/settings/settings_file_win.cpp
            ${SRC}/settings/pet_name.cpp ${SRC}/settings/strict_json.cpp ${SRC}/settings/utf8.cpp)
target_include_directories(nappity_settings PUBLIC ${SRC})
target_link_libraries(nappity_settings PUBLIC nlohmann_json::nlohmann_json PRIVATE nappity_warnings)
nappity_win_test(settings_test ${SRC}/settings/settings_test.cpp ${SRC}/settings/settings_file_win_test.cpp
                 LIBS nappity_settings)
if(TARGET settings_test)
  # Found through Wine's Z: drive, which maps the host's root.
  target_compile_definitions(settings_test PRIVATE
    NAPPITY_DEFAULT_SETTINGS_FILE="Z:${SRC}/settings/default_settings.json"
    NAPPITY_NAME_CASES_FILE="Z:${SRC}/settings/name_cases.json")
endif()

# status/: the portable rules and the Win32 readers behind them.
add_library(nappity_status STATIC ${SRC}/status/status.cpp ${SRC}/status/windows_probe.cpp
            ${SRC}/status/window_cover.cpp ${SRC}/status/status_win.cpp)
target_include_directories(nappity_status PUBLIC ${SRC})
target_link_libraries(nappity_status PRIVATE nlohmann_json::nlohmann_json nappity_warnings)
nappity_win_test(status_test ${SRC}/status/status_test.cpp ${SRC}/status/windows_probe_test.cpp
                 ${SRC}/status/status_win_test.cpp LIBS nappity_status)

# update/: versions, the manifest, the installer kinds and the Windows launcher. The pass needs
# the signature check (libsodium), so the loop is left out (update_off.cpp).
add_library(nappity_update STATIC ${SRC}/update/semver.cpp ${SRC}/update/manifest.cpp ${SRC}/update/installer.cpp
            ${SRC}/update/updater_win.cpp ${SRC}/update/update_off.cpp)
target_include_directories(nappity_update PUBLIC ${SRC})
target_link_libraries(nappity_update PRIVATE nlohmann_json::nlohmann_json shell32 nappity_warnings)
nappity_win_test(update_test ${SRC}/update/semver_test.cpp ${SRC}/update/manifest_test.cpp
                 ${SRC}/update/updater_win_test.cpp LIBS nappity_update nlohmann_json::nlohmann_json)
if(TARGET update_test)
  add_executable(record_args ${SRC}/update/record_args_win.cpp)
  target_link_options(record_args PRIVATE -municode)
  target_link_libraries(record_args PRIVATE nappity_warnings)
  target_include_directories(record_args PRIVATE ${SRC})
  add_dependencies(update_test record_args)
endif()

# petdraw/: the display list's decoder only; its cairo replay is the GTK shell's.
add_library(nappity_petdraw STATIC ${SRC}/petdraw/display_list.cpp)
target_include_directories(nappity_petdraw PUBLIC ${SRC})
target_link_libraries(nappity_petdraw PUBLIC nlohmann_json::nlohmann_json PRIVATE nappity_warnings)

# The Windows shell's parts that need no web view: per-user folders, launch at sign-in, the
# single instance, the event loop, the overlay window, the tray icon, the mouse hook and the
# web view's loader.
add_library(nappity_winshell STATIC ${SRC}/shell/platform_win.cpp ${SRC}/winshell/single_instance_win.cpp
            ${SRC}/winshell/message_loop_win.cpp ${SRC}/winshell/desktop_win.cpp)
target_include_directories(nappity_winshell PUBLIC ${SRC})
target_link_libraries(nappity_winshell PUBLIC nappity_config PRIVATE shell32 ole32 advapi32 user32 gdi32 nappity_warnings)
nappity_win_test(winshell_test ${SRC}/winshell/platform_win_test.cpp ${SRC}/winshell/single_instance_win_test.cpp
                 ${SRC}/winshell/message_loop_win_test.cpp ${SRC}/winshell/desktop_win_test.cpp LIBS nappity_winshell)
if(TARGET winshell_test)
  add_executable(second_launch ${SRC}/winshell/second_launch_win.cpp)
  target_link_options(second_launch PRIVATE -municode)
  target_link_libraries(second_launch PRIVATE nappity_winshell nappity_warnings)
  add_dependencies(winshell_test second_launch)
endif()

# app/ without the GTK shell.
find_program(MAGICK_CONVERT convert REQUIRED)
set(TRAY_PNG ${CMAKE_SOURCE_DIR}/icons/tray-64.png)
set(APP_GEN ${CMAKE_BINARY_DIR}/src/app)
add_custom_command(
  OUTPUT ${APP_GEN}/tray_icon.rgba
  COMMAND ${CMAKE_COMMAND} -E make_directory ${APP_GEN}
  COMMAND ${MAGICK_CONVERT} ${TRAY_PNG} -resize 64x64! -depth 8 rgba:${APP_GEN}/tray_icon.rgba
  DEPENDS ${TRAY_PNG}
  VERBATIM)
add_custom_command(
  OUTPUT ${APP_GEN}/tray_icon_data.cpp
  COMMAND ${CMAKE_COMMAND} -DIN=${APP_GEN}/tray_icon.rgba -DOUT=${APP_GEN}/tray_icon_data.cpp -DNAME=kTrayIconRgba
          -P ${SRC}/app/embed_rgba.cmake
  DEPENDS ${APP_GEN}/tray_icon.rgba ${SRC}/app/embed_rgba.cmake
  VERBATIM)
add_library(nappity_app STATIC ${SRC}/app/windows.cpp ${SRC}/app/tray.cpp ${SRC}/app/commands.cpp
            ${SRC}/app/setup.cpp ${SRC}/app/cli.cpp ${APP_GEN}/tray_icon_data.cpp)
target_include_directories(nappity_app PUBLIC ${SRC})
target_link_libraries(nappity_app PUBLIC nappity_settings nappity_config nappity_status nappity_update nappity_petdraw
                      nappity_i18n nlohmann_json::nlohmann_json PRIVATE nappity_warnings)
nappity_win_test(app_test ${SRC}/app/app_test.cpp ${SRC}/app/cli_test.cpp LIBS nappity_app)
if(TARGET app_test)
  target_compile_definitions(app_test PRIVATE "NAPPITY_TEST_VERSION=\"${PROJECT_VERSION}\"")
endif()

if(NAPPITY_TESTS)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/wine-tests.txt CONTENT "$<JOIN:${NAPPITY_WIN_TESTS},\n>\n")
endif()
