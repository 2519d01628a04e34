# Assembles the installation payload inside a manager bundle.
#   cmake -DBUNDLE=<...>/Zerva Drivestead.app -DINSTALLER=<tool> -DSERVICE=<program> -DAGENT=<program>
#         [-DSTAMP=<file>] -P MakePayload.cmake
# Components this system does not build (the launchd property lists, the library and the kernel
# extensions) are small stand-ins with the identifiers and versions the manager checks; the installer
# tool, the device service and the launch agent are the built programs.
cmake_minimum_required(VERSION 3.25)

foreach(program IN ITEMS INSTALLER SERVICE AGENT)
  if(NOT BUNDLE OR NOT ${program} OR NOT EXISTS "${${program}}")
    message(FATAL_ERROR "MakePayload.cmake needs BUNDLE and the built programs INSTALLER, SERVICE and AGENT")
  endif()
endforeach()

set(installation "${BUNDLE}/Contents/Resources/Installation")
set(staging "${BUNDLE}/Contents/Resources/.Installation.new")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")

set(support "/Library/Application Support/Zerva/Drivestead")
set(exec_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

function(copy_program source name)
  file(COPY_FILE "${source}" "${staging}/${name}")
  file(CHMOD "${staging}/${name}" PERMISSIONS ${exec_permissions})
endfunction()

function(write_text name)
  list(JOIN ARGN "" text)
  file(WRITE "${staging}/${name}" "${text}")
  file(CHMOD "${staging}/${name}" PERMISSIONS ${file_permissions})
endfunction()

set(plist_head "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n")
set(plist_tail "</dict>\n</plist>\n")

# A kernel extension stand-in: its information property list, a placeholder executable and the
# usual link to its code signature resources.
function(write_kext name identifier version)
  set(kext "${staging}/${name}.kext")
  file(MAKE_DIRECTORY "${kext}/Contents/MacOS" "${kext}/Contents/_CodeSignature")
  file(WRITE "${kext}/Contents/Info.plist"
    "${plist_head}"
    "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>English</string>\n"
    "\t<key>CFBundleExecutable</key>\n\t<string>${name}</string>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>${identifier}</string>\n"
    "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
    "\t<key>CFBundleName</key>\n\t<string>${name}</string>\n"
    "\t<key>CFBundlePackageType</key>\n\t<string>KEXT</string>\n"
    "\t<key>CFBundleShortVersionString</key>\n\t<string>${version}</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>${version}</string>\n"
    "${plist_tail}")
  file(WRITE "${kext}/Contents/MacOS/${name}" "placeholder kernel extension ${identifier} ${version}\n")
  file(CHMOD "${kext}/Contents/MacOS/${name}" PERMISSIONS ${exec_permissions})
  file(WRITE "${kext}/Contents/_CodeSignature/CodeResources" "${plist_head}${plist_tail}")
  file(CREATE_LINK "_CodeSignature/CodeResources" "${kext}/Contents/CodeResources" SYMBOLIC)
  foreach(item IN ITEMS "${kext}/Contents/Info.plist" "${kext}/Contents/_CodeSignature/CodeResources")
    file(CHMOD "${item}" PERMISSIONS ${file_permissions})
  endforeach()
  foreach(folder IN ITEMS "${kext}" "${kext}/Contents" "${kext}/Contents/MacOS" "${kext}/Contents/_CodeSignature")
    file(CHMOD "${folder}" PERMISSIONS ${exec_permissions})
  endforeach()
endfunction()

copy_program("${INSTALLER}" zerva_kz_installer)

write_text(libjmUsbScsi.dylib "placeholder library libjmUsbScsi\n")

copy_program("${SERVICE}" zerva_kz_service)
write_text(com.zerva.drivestead.service.plist
  "${plist_head}"
  "\t<key>Label</key>\n\t<string>com.zerva.drivestead.service</string>\n"
  "\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>${support}/zerva_kz_service</string>\n\t</array>\n"
  "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>com.zerva.drivestead.service.dispatcherroot</key>\n\t\t<true/>\n\t</dict>\n"
  "\t<key>RunAtLoad</key>\n\t<true/>\n"
  "\t<key>KeepAlive</key>\n\t<true/>\n"
  "${plist_tail}")

copy_program("${AGENT}" zerva_ea_launcher_agent)
write_text(com.zerva.eventsactions.launcher.agent.plist
  "${plist_head}"
  "\t<key>Label</key>\n\t<string>com.zerva.eventsactions.launcher.agent</string>\n"
  "\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>${support}/zerva_ea_launcher_agent</string>\n\t</array>\n"
  "\t<key>QueueDirectories</key>\n\t<array>\n\t\t<string>${support}/.launch</string>\n\t</array>\n"
  "${plist_tail}")

# The polkit action under which the manager runs the installer tool (through pkexec) from the
# installed, root-owned manager bundle; auth_admin_keep lets one password serve a whole
# installation or removal. Installed with the application into /usr/share/polkit-1/actions.
set(installed_tool "/Applications/Zerva Drivestead.app/Contents/Resources/Installation/zerva_kz_installer")
file(WRITE "${staging}/com.zerva.drivestead.installer.policy"
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
  " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
  "<policyconfig>\n"
  "  <action id=\"com.zerva.drivestead.installer\">\n"
  "    <description>Install or remove the components of Zerva Drivestead</description>\n"
  "    <message>Zerva Drivestead needs an administrator's password to install or remove its components.</message>\n"
  "    <defaults>\n"
  "      <allow_any>auth_admin_keep</allow_any>\n"
  "      <allow_inactive>auth_admin_keep</allow_inactive>\n"
  "      <allow_active>auth_admin_keep</allow_active>\n"
  "    </defaults>\n"
  "    <annotate key=\"org.freedesktop.policykit.exec.path\">${installed_tool}</annotate>\n"
  "  </action>\n"
  "</policyconfig>\n")
file(CHMOD "${staging}/com.zerva.drivestead.installer.policy" PERMISSIONS ${file_permissions})

write_kext(OxsemiDeviceType00 com.oxsemi.driver.OxsemiDeviceType00 1.28.13)
write_kext(Zerva_RemoteComms com.zerva.driver.Zerva_RemoteComms 1.0.1)
write_kext(ZervaScsiType00 com.Zerva.ScsiType00 1.2.13)
write_kext(jmPeripheralDevice com.jmicron.driver.jmPeripheralDevice 2.0.4)

# Swap the finished payload in, so that a reader never sees half of one.
file(REMOVE_RECURSE "${installation}")
file(RENAME "${staging}" "${installation}")
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
