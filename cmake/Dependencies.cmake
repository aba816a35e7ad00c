# One set of target names for every platform:
#   Vortelin::imgui  Vortelin::sdl2  Vortelin::zip  Vortelin::spng  Vortelin::httplib
# plus CURL::libcurl, OpenSSL::Crypto, nlohmann_json::nlohmann_json, OpenGL::GL, GTest::gtest.
# On Debian they come from the system packages; with vcpkg (Windows) from its config packages; in
# the MinGW cross build (preset windows-mingw) from the static prefix of scripts/windows-deps.sh,
# which installs the same config packages under the same names as vcpkg.

if(MINGW AND NOT VCPKG_TOOLCHAIN)
  if(NOT VORTELIN_WINDOWS_DEPS OR NOT EXISTS "${VORTELIN_WINDOWS_DEPS}/.complete")
    message(FATAL_ERROR "No Windows library prefix at '${VORTELIN_WINDOWS_DEPS}'. Build it with "
                        "scripts/windows-deps.sh and pass the path it prints as VORTELIN_WINDOWS_DEPS.")
  endif()
  set(_vortelin_config_packages TRUE)
  # The prefix holds static libraries only; FindOpenSSL looks for import libraries otherwise.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(OPENSSL_ROOT_DIR "${VORTELIN_WINDOWS_DEPS}")
  find_package(ZLIB REQUIRED)
elseif(VCPKG_TOOLCHAIN OR DEFINED VCPKG_TARGET_TRIPLET)
  set(_vortelin_config_packages TRUE)
else()
  set(_vortelin_config_packages FALSE)
endif()

find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)
# Also beside libzip: the unpack ahead of a download inflates entries itself.
find_package(ZLIB REQUIRED)

if(_vortelin_config_packages)
  # Target names as the vcpkg ports export them (see each port's "usage" file).
  find_package(SDL2 CONFIG REQUIRED)
  find_package(OpenGL REQUIRED)
  find_package(imgui CONFIG REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  find_package(SPNG CONFIG REQUIRED)
  find_package(httplib CONFIG REQUIRED)
  # SDL2 exports SDL2::SDL2 when built as a DLL and SDL2::SDL2-static otherwise; SDL2main
  # supplies the WinMain of the GUI-subsystem executable.
  add_library(Vortelin::sdl2 INTERFACE IMPORTED)
  target_link_libraries(Vortelin::sdl2 INTERFACE
    $<TARGET_NAME_IF_EXISTS:SDL2::SDL2main> $<IF:$<TARGET_EXISTS:SDL2::SDL2>,SDL2::SDL2,SDL2::SDL2-static>)
  add_library(Vortelin::imgui INTERFACE IMPORTED)
  target_link_libraries(Vortelin::imgui INTERFACE imgui::imgui)
  # The port compiles the backends chosen by its "sdl2-binding", "opengl3-binding" and
  # "opengl2-binding" features
  # into imgui::imgui and installs their headers (imgui_impl_sdl.h in 1.86) beside imgui.h.
  add_library(Vortelin::imgui_backends INTERFACE IMPORTED)
  target_link_libraries(Vortelin::imgui_backends INTERFACE imgui::imgui Vortelin::sdl2 OpenGL::GL)
  add_library(Vortelin::zip INTERFACE IMPORTED)
  target_link_libraries(Vortelin::zip INTERFACE libzip::zip)
  add_library(Vortelin::spng INTERFACE IMPORTED)
  target_link_libraries(Vortelin::spng INTERFACE $<IF:$<TARGET_EXISTS:spng::spng>,spng::spng,spng::spng_static>)
  add_library(Vortelin::httplib INTERFACE IMPORTED)
  target_link_libraries(Vortelin::httplib INTERFACE httplib::httplib)
else()
  find_package(PkgConfig REQUIRED)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED)
  find_package(SDL2 REQUIRED)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  # Debian's libzip-config.cmake needs the zip tools installed; pkg-config does not.
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  # Debian builds cpp-httplib as a library; its pkg-config flags carry the matching defines.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)

  add_library(Vortelin::sdl2 INTERFACE IMPORTED)
  if(TARGET SDL2::SDL2)
    target_link_libraries(Vortelin::sdl2 INTERFACE SDL2::SDL2)
  else()
    target_include_directories(Vortelin::sdl2 INTERFACE ${SDL2_INCLUDE_DIRS})
    target_link_libraries(Vortelin::sdl2 INTERFACE ${SDL2_LIBRARIES})
  endif()
  add_library(Vortelin::imgui INTERFACE IMPORTED)
  target_link_libraries(Vortelin::imgui INTERFACE PkgConfig::IMGUI)
  add_library(Vortelin::zip INTERFACE IMPORTED)
  target_link_libraries(Vortelin::zip INTERFACE PkgConfig::LIBZIP)
  add_library(Vortelin::spng INTERFACE IMPORTED)
  target_link_libraries(Vortelin::spng INTERFACE PkgConfig::SPNG)
  add_library(Vortelin::httplib INTERFACE IMPORTED)
  target_link_libraries(Vortelin::httplib INTERFACE PkgConfig::HTTPLIB)

  # The SDL2, OpenGL3 and OpenGL2 backends are compiled from the sources the imgui package ships.
  foreach(backend imgui_impl_sdl.cpp imgui_impl_opengl3.cpp imgui_impl_opengl2.cpp)
    if(NOT EXISTS "${VORTELIN_IMGUI_BACKENDS_DIR}/${backend}")
      message(FATAL_ERROR "ImGui backend source ${backend} not found in ${VORTELIN_IMGUI_BACKENDS_DIR}. "
                          "Install libimgui-dev (scripts/setup.sh) or set VORTELIN_IMGUI_BACKENDS_DIR.")
    endif()
  endforeach()
  add_library(vortelin_imgui_backends STATIC
    "${VORTELIN_IMGUI_BACKENDS_DIR}/imgui_impl_sdl.cpp"
    "${VORTELIN_IMGUI_BACKENDS_DIR}/imgui_impl_opengl3.cpp"
    "${VORTELIN_IMGUI_BACKENDS_DIR}/imgui_impl_opengl2.cpp")
  target_include_directories(vortelin_imgui_backends PUBLIC /usr/include/imgui/backends)
  target_link_libraries(vortelin_imgui_backends PUBLIC Vortelin::imgui Vortelin::sdl2 OpenGL::GL ${CMAKE_DL_LIBS})
  add_library(Vortelin::imgui_backends ALIAS vortelin_imgui_backends)
endif()

# SDL's headers alone, for code that uses only its types (the window's keyboard batching, tested in
# the UI tests): no library, and not SDL2main, whose WinMain wants an SDL_main.
add_library(Vortelin::sdl2_headers INTERFACE IMPORTED)
set(_vortelin_sdl2_includes ${SDL2_INCLUDE_DIRS})
foreach(_vortelin_sdl2_target SDL2::SDL2 SDL2::SDL2-static)
  if(TARGET ${_vortelin_sdl2_target})
    get_target_property(_vortelin_sdl2_includes ${_vortelin_sdl2_target} INTERFACE_INCLUDE_DIRECTORIES)
    break()
  endif()
endforeach()
target_include_directories(Vortelin::sdl2_headers INTERFACE ${_vortelin_sdl2_includes})
