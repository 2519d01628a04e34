# zerva_ea_launcher: the events-and-actions launcher, and LauncherCore, its commands and action
# classes (linked by the program and by the tests that check the classes in-process).
add_library(LauncherCore STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/LauncherOutput.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionEA.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionZervaDrivestead.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionZervaBackup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionKaltorSavranoPro.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionKaltorCopiola.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionCustom.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PartnerActionSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/KaltorManager.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionManager.cpp
)
target_link_libraries(LauncherCore PUBLIC ZVProcessInfo ZVMacUtilities platform ShortcutPluginInterface ${CMAKE_DL_LIBS})
zerva_public_headers(LauncherCore launcher/mac HEADERS
  ActionEA.h ActionZervaDrivestead.h ActionZervaBackup.h ActionKaltorSavranoPro.h ActionKaltorCopiola.h
  ActionCustom.h ActionManager.h PartnerActionSupport.h KaltorManager.h LauncherOutput.h)

add_executable(zerva_ea_launcher
  ${CMAKE_CURRENT_SOURCE_DIR}/zerva_ea_launcher.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LauncherInfo.cpp
)
target_link_libraries(zerva_ea_launcher PRIVATE LauncherCore)
zerva_fast_start(zerva_ea_launcher)
