#pragma once

#include <optional>
#include <string>

// The event-action store and the product's preference helpers.
//
// The store is the current user's preference domain "com.zerva.eventsactions.launcher":
// device id -> event name -> key ("action", "options") -> string value. Every text is UTF-8.
// Each call reads the domain's file afresh, so a change written by another process is seen.

// True when the store holds a dictionary for the device (an empty one counts).
bool HasDevice(const std::string& deviceId);

// store[deviceId][eventName][key] = value, creating the missing levels and keeping every other
// entry. The read-modify-write runs under the domain's lock, so concurrent writers (several
// launcher processes) never lose each other's changes. False when the store cannot be written.
bool SetKey(const std::string& deviceId, const std::string& eventName, const std::string& key,
    const std::string& value);

// store[deviceId][eventName][key]; the empty text when any level is missing or not a string.
std::string GetKey(const std::string& deviceId, const std::string& eventName, const std::string& key);

// False only when the user's own "OpenKZROnNewDevice" in "com.zerva.drivestead" is present and false.
bool ShouldOpenKZR();

// "/Library/Application Support/Zerva/Drivestead" under the system root, created with its parents
// when missing; std::nullopt (after the log line "*** Problems creating '<path>' : <error>") when
// it cannot be created or is not a folder.
std::optional<std::string> userApplicationSupportDir();
