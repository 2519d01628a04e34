/*
 * Holds a slot's values and signals each set, even an unchanged one; editEmail stores first, so
 * emailEdited listeners read the new address.
 */
#include "EmailSlot.h"

EmailSlot::EmailSlot(int index, QObject* parent)
    : QObject(parent)
    , mIndex(index)
{
}

void EmailSlot::setIndex(int index)
{
    mIndex = index;
    emit indexChanged();
}

void EmailSlot::setEmail(const QString& email)
{
    mEmail = email.isNull() ? QStringLiteral("") : email;
    emit emailChanged();
}

void EmailSlot::editEmail(const QString& email)
{
    setEmail(email);
    emit emailEdited();
}
