#pragma once

#include <string>

// Checks the shape of a dispatcher wire text before the archive library reads it. Throws
// boost::archive::archive_exception when the signature is not "serialization::archive", the
// library version is above 9, a number is missing or malformed (a sign, an overflow), a class is
// marked as tracked, the text ends before a field's length, or a field (other than the last one,
// which may be cut short) or the argument count reaches beyond the end of the text. A last field
// longer than the whole text is refused too, so reading never allocates more than the text holds.
void checkWireText(const std::string& text);
