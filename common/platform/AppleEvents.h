#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Apple events between the system's applications.
//
// An application that receives events binds a Unix datagram socket at
//
//     <its user's namespace folder>/ae.<bundle identifier>
//
// (platform/PortNamespaces.h: under a private system root <root>/var/run/zerva/user-<uid>, or the
// user's private folder there when another user holds that name; the folder is the receiving
// user's own, mode 0700, the socket 0600). An event is one
// datagram holding one property list (XML or binary; the sender writes XML):
//
//     <dict>
//       <key>class</key>       <string>XRsi</string>       four characters
//       <key>id</key>          <string>XRlk</string>       four characters
//       <key>parameters</key>  <dict>                      keyed by four-character codes
//         <key>XRsn</key> <string>serial or device id</string>
//         <key>tabi</key> <integer>3</integer>             a 32-bit signed integer
//       </dict>
//     </dict>
//
// A parameter is a text (UTF-8) or a 32-bit integer. Events are sent without waiting for an
// answer: the sender learns only whether the datagram was handed over. Encoding, decoding and
// the socket's place are defined here and nowhere else; receivers use decodeAppleEvent.
namespace platform {

using AppleEventValue = std::variant<std::string, std::int32_t>;

struct AppleEvent {
    std::string eventClass;                            // four characters, "KZRc"
    std::string eventId;                               // four characters, "Mgui"
    std::map<std::string, AppleEventValue> parameters; // four-character code to value

    bool operator==(const AppleEvent&) const = default;
};

// The socket of the application with bundleIdentifier in the current user's namespace; empty
// when the identifier is empty or holds "/" (it must stay one file name).
std::string appleEventSocketPath(const std::string& bundleIdentifier);

// The datagram for event (an XML property list); empty when the class, the id or a parameter
// code is not four bytes long.
std::string encodeAppleEvent(const AppleEvent& event);

// The event held by a datagram; none when it is not a property-list dictionary with a
// four-character "class" and "id". Parameters of other types, or with codes that are not four
// bytes, are left out; integers outside 32 bits make the event unreadable.
std::optional<AppleEvent> decodeAppleEvent(std::string_view datagram);

// True when a receiver of the application with bundleIdentifier is bound to its socket now (a
// datagram socket connects only to a name that someone has bound); nothing is sent.
bool appleEventReceiverListens(const std::string& bundleIdentifier);

// Sends event to the application with bundleIdentifier, without waiting for an answer (a full
// receiver gets two seconds). False when it was not handed over: no such socket, a folder or
// socket that does not belong to this user, nobody bound to it, or the event cannot be encoded.
bool sendAppleEvent(const std::string& bundleIdentifier, const AppleEvent& event);

}  // namespace platform
