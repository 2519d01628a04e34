/*
 * Cleans the text in place and always answers Acceptable, so an edit is corrected rather than
 * refused.
 */
#include "AccountTextValidator.h"

#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"

#include <algorithm>

AccountTextValidator::AccountTextValidator(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State AccountTextValidator::validate(QString& input, int& position) const
{
    QString beforeCursor = input.left(position);
    removeForbiddenCharacters(input);
    removeForbiddenCharacters(beforeCursor);
    // Cleaning the part before the cursor by itself gives the new position: with one of five
    // characters removed there, 5 becomes 4.
    position = std::min(int(beforeCursor.size()), int(input.size()));
    return Acceptable;
}
