/*
 * Turns Apple events into property-list datagrams and back, and passes them to receivers over Unix
 * sockets. Sending derives the socket's path from the bundle identifier, checks that folder and
 * socket belong to this user, encodes the event and hands it over in one datagram. The probe for a
 * listening receiver takes the same path and check but stops at connecting. Encoder and decoder
 * share the key names and the four-byte rule, so a change to one needs the other.
 */
#include "AppleEvents.h"

#include "PlistPtr.h"
#include "PortNamespaces.h"
#include "UnixSocketAddress.h"

#include <plist/plist.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

namespace platform {

namespace {

constexpr const char* kClassKey = "class";
constexpr const char* kIdKey = "id";
constexpr const char* kParametersKey = "parameters";

bool isCode(const std::string& code)
{
    // Counts bytes, not characters. A zero byte is refused because codes are passed on as C
    // strings: "ab", zero, "d" has four bytes but would be written as "ab".
    return code.size() == 4 && code.find('\0') == std::string::npos;
}

std::optional<std::string> stringValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    return plistStringValue(node);
}

}  // namespace

std::string appleEventSocketPath(const std::string& bundleIdentifier)
{
    // An empty path is the failure signal that ownReceiverAddress looks for.
    if (bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string::npos
        || bundleIdentifier.find('\0') != std::string::npos)
        return {};
    return userNamespaceFolder(getuid()) + "/ae." + bundleIdentifier;
}

std::string encodeAppleEvent(const AppleEvent& event)
{
    if (!isCode(event.eventClass) || !isCode(event.eventId))
        return {};
    plist_t root = plist_new_dict();
    // The dictionary takes over each node set into it, so the one plist_free of the root releases
    // them all.
    plist_dict_set_item(root, kClassKey, plist_new_string(event.eventClass.c_str()));
    plist_dict_set_item(root, kIdKey, plist_new_string(event.eventId.c_str()));
    plist_t parameters = plist_new_dict();
    bool valid = true;
    for (const auto& [code, value] : event.parameters) {
        // One bad code spoils the whole event; a partial one is not encoded.
        if (!isCode(code)) {
            valid = false;
            break;
        }
        // An integer is sign-extended to 64 bits before it is stored as unsigned: -1 becomes
        // 0xFFFFFFFFFFFFFFFF, which the decoder casts back to -1.
        if (const auto* text = std::get_if<std::string>(&value))
            plist_dict_set_item(parameters, code.c_str(), plist_new_string(text->c_str()));
        else
            plist_dict_set_item(parameters, code.c_str(),
                plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(std::get<std::int32_t>(value)))));
    }
    // Done even for an invalid event, so that freeing the root frees the parameters too.
    plist_dict_set_item(root, kParametersKey, parameters);
    std::string datagram;
    if (valid) {
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        if (xml)
            datagram.assign(xml, length);
        plist_to_xml_free(xml);
    }
    plist_free(root);
    return datagram;
}

std::optional<AppleEvent> decodeAppleEvent(std::string_view datagram)
{
    // The parser takes a 32-bit length, and a larger size would be cut by the cast below.
    if (datagram.empty() || datagram.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(datagram.data(), static_cast<uint32_t>(datagram.size()), &root);
    if (!root)
        return std::nullopt;
    std::optional<AppleEvent> result;
    if (plist_get_node_type(root) == PLIST_DICT) {
        auto eventClass = stringValue(plist_dict_get_item(root, kClassKey));
        auto eventId = stringValue(plist_dict_get_item(root, kIdKey));
        if (eventClass && eventId && isCode(*eventClass) && isCode(*eventId)) {
            AppleEvent event { *eventClass, *eventId, {} };
            bool valid = true;
            for (const auto& [code, node] : plistDictEntries(plist_dict_get_item(root, kParametersKey))) {
                if (!isCode(code) || !node)
                    continue;
                if (auto text = stringValue(node)) {
                    event.parameters[code] = *text;
                } else if (plist_get_node_type(node) == PLIST_UINT) {
                    uint64_t raw = 0;
                    plist_get_uint_val(node, &raw);
                    const auto number = static_cast<int64_t>(raw);
                    // 2147483648 is one too many and makes the whole event unreadable, unlike a
                    // parameter with a bad code or another type, which is merely passed over.
                    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
                        valid = false;
                    else
                        event.parameters[code] = static_cast<std::int32_t>(number);
                }
            }
            if (valid)
                result = std::move(event);
        }
    }
    plist_free(root);
    return result;
}

namespace {

// The address of the receiver's socket, when folder and socket are the receiving user's own:
// anything else may be another user's trap.
std::optional<UnixSocketAddress> ownReceiverAddress(const std::string& path)
{
    // The folder is everything before the last slash. It is checked before the socket, since
    // whoever controls a folder can replace what lies in it; an empty problem text means it
    // passed.
    if (path.empty() || !namespaceFolderProblem(path.substr(0, path.find_last_of('/')), getuid()).empty())
        return std::nullopt;
    UnixSocketAddress address = UnixSocketAddress::ofSocketOwnedBy(path, getuid());
    if (!address.isValid())
        return std::nullopt;
    return address;
}

}  // namespace

bool appleEventReceiverListens(const std::string& bundleIdentifier)
{
    const auto address = ownReceiverAddress(appleEventSocketPath(bundleIdentifier));
    const UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a datagram socket transfers no data, but it fails when the socket file was left
    // behind by a receiver that has gone.
    return address && fd.valid() && connect(fd.get(), address->get(), address->length()) == 0;
}

bool sendAppleEvent(const std::string& bundleIdentifier, const AppleEvent& event)
{
    const auto address = ownReceiverAddress(appleEventSocketPath(bundleIdentifier));
    const std::string datagram = encodeAppleEvent(event);
    if (!address || datagram.empty())
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const timeval timeout { 2, 0 };
    // Without a limit, sendto would block for as long as the receiver's queue stays full.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ssize_t sent;
    // A signal may interrupt the wait; each new try starts with the full two seconds.
    do {
        sent = sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
            address->get(), address->length());
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
}

}  // namespace platform
