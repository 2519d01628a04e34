#pragma once

#include <string>
#include <vector>

// The wire text of a dispatcher message, written and read directly: the Boost Serialization text
// archive of library version 9 holding the six fields, byte for byte what the archive library
// writes and taken the way its reader takes it, without a stream or an archive per message.

// The fields of one message, in wire order.
struct WireTextFields {
    std::string command;
    std::vector<std::string> arguments;
    std::string receiver;
    std::string receiverRootName;
    std::string replyTo;
    std::string replyToRootName;
};

// The text of the given fields: the header of library version 9, the class information of the
// message and of the argument list once each, every string as its byte length, one blank and its
// bytes, one blank between tokens and a line feed at the end. Numbers never depend on a locale.
std::string writeWireText(const std::string& command, const std::vector<std::string>& arguments,
                          const std::string& receiver, const std::string& receiverRootName,
                          const std::string& replyTo, const std::string& replyToRootName);

// Reads the fields of text into fields. Throws boost::archive::archive_exception when the
// signature is not "serialization::archive", the library version is above 9, a number is missing
// or malformed (a sign, an overflow), a class is marked as tracked, the text ends before a field's
// length, or a field (other than the last one, which may be cut short and then reads with its
// missing bytes as zero bytes) or the argument count reaches beyond the end of the text. A last
// field longer than the whole text is refused too, so reading never allocates more than the text
// holds. Lists carry the version of their elements from library version 4 on. What follows the
// last field is not read.
void readWireText(const std::string& text, WireTextFields& fields);
