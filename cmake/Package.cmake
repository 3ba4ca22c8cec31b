# The Windows release: `cpack` (or the `package` target) zips what `cmake --install`
# installs into two archives in package/, each under one top folder of its own name:
#   streampull-<version>-win32.zip (win64 for the 64-bit build): the `runtime` component;
#   streampull-<version>-win32-symbols.zip: the `symbols` component (debug information).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(sp_platform_name win64)
else()
  set(sp_platform_name win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME streampull)
set(CPACK_PACKAGE_VENDOR "Korvane Tessaline")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "streampull-${PROJECT_VERSION}-${sp_platform_name}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime symbols)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-symbols")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
