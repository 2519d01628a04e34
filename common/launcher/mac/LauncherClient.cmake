# The launcher client (linked by the manager, the launch agent and the device service) and the
# process list. Both are Qt-free.
add_library(LauncherClient STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LauncherClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandFileRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LauncherCommandLine.cpp
)
target_link_libraries(LauncherClient PUBLIC platform ZVMacUtilities)
zerva_public_headers(LauncherClient launcher/mac HEADERS LauncherClient.h LauncherCommandLine.h CommandFileRecord.h)

add_library(ZVProcessInfo STATIC ${CMAKE_CURRENT_LIST_DIR}/ZVProcessInfo.cpp)
target_link_libraries(ZVProcessInfo PUBLIC ZVMacUtilities)
zerva_public_headers(ZVProcessInfo launcher/mac HEADERS ZVProcessInfo.h)
