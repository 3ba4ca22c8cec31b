# The Windows release: `cpack` (or the `package` target) zips what `cmake --install`
# installs into package/streampull-<version>-win32.zip, under one top folder of that name.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME streampull)
set(CPACK_PACKAGE_VENDOR "Korvane Tessaline")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "streampull-${PROJECT_VERSION}-win32")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
