# The application icon, drawn at build time by make-icon (this folder) in the sizes below: the
# .ico for the .exe's resources and a PNG per size for Qt's window icon. A cross build cannot run
# its own programs, so it makes the tool with the build machine's compiler in a build of its own.
set(ZEPHRANE_ICON_SIZES 16 32 48 256)
set(ZEPHRANE_ICON_DIR ${CMAKE_BINARY_DIR}/icon)
set(ZEPHRANE_ICON_FILE ${ZEPHRANE_ICON_DIR}/zephrane-graphics.ico)
set(ZEPHRANE_ICON_PNGS)
foreach(size IN LISTS ZEPHRANE_ICON_SIZES)
  list(APPEND ZEPHRANE_ICON_PNGS ${ZEPHRANE_ICON_DIR}/zephrane-graphics-${size}.png)
endforeach()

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

add_custom_command(OUTPUT ${ZEPHRANE_ICON_FILE} ${ZEPHRANE_ICON_PNGS}
  COMMAND ${make_icon} ${ZEPHRANE_ICON_DIR} ${ZEPHRANE_ICON_SIZES}
  DEPENDS ${make_icon_depends}
  COMMENT "Drawing the application icon")
