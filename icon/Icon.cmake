# The application icon, drawn at build time by make-icon (this folder) in the sizes below: the
# .ico for the .exe's resources, and for Qt's window icon the same pixels as a C++ source, so that
# starting the program decodes no picture. A cross build cannot run its own programs, so it makes
# the tool with the build machine's compiler in a build of its own.
set(ZEPHRANE_ICON_SIZES 16 32 48 256)
set(ZEPHRANE_ICON_DIR ${CMAKE_BINARY_DIR}/icon)
set(ZEPHRANE_ICON_FILE ${ZEPHRANE_ICON_DIR}/zephrane-graphics.ico)
set(ZEPHRANE_ICON_SOURCE ${ZEPHRANE_ICON_DIR}/zephrane-graphics-icon.cpp)

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(make_icon ${CMAKE_BINARY_DIR}/icon-tool/make-icon)
  ExternalProject_Add(icon_tool
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/icon-tool
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${make_icon})
  set(make_icon_depends icon_tool ${make_icon})
else()
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/icon-tool)
  set(make_icon $<TARGET_FILE:make-icon>)
  set(make_icon_depends make-icon)
endif()

add_custom_command(OUTPUT ${ZEPHRANE_ICON_FILE} ${ZEPHRANE_ICON_SOURCE}
  COMMAND ${make_icon} ${ZEPHRANE_ICON_DIR} ${ZEPHRANE_ICON_SIZES}
  DEPENDS ${make_icon_depends}
  COMMENT "Drawing the application icon")

# ProgramIcons() (IconPixels.h), for the Qt window.
if(NOT WIN32)
  add_library(zephrane_icon_pixels STATIC ${ZEPHRANE_ICON_SOURCE})
  target_include_directories(zephrane_icon_pixels PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_features(zephrane_icon_pixels PUBLIC cxx_std_20)
endif()
