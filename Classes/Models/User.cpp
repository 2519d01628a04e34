/*
 * Keeps one account's fields and announces changes through a shared store() helper, whose result
 * decides whether selfChanged() follows. The icon is derived from the right, while the password
 * bypasses store() and so emits no signal.
 */
#include "User.h"

#include "ObservableField.h"
#include "ProductPictures.h"

using observable_field::store;

namespace {

QImage iconOfRight(bool isAdmin)
{
    return ProductPictures::namedImage(isAdmin ? QStringLiteral("user-admin") : QStringLiteral("user-readwrite"));
}

}  // namespace

User::User(int userId, QObject* parent)
    : QObject(parent)
    , mUserIdValue(userId)
{
}

User::User(const QString& login, const QString& password, bool isAdmin, QObject* parent)
    : QObject(parent)
    , mNameValue(login)
    , mIconValue(iconOfRight(isAdmin))
    , mIsAdminValue(isAdmin)
{
    mPasswordValue.assign(password);
}

User::~User() = default;

void User::setUserId(int userId) { store(this, mUserIdValue, userId, &User::userIdChanged); }

void User::setMName(const QString& name)
{
    if (store(this, mNameValue, name, &User::mNameChanged))
        emit selfChanged();
}

void User::setMIcon(const QImage& icon) { store(this, mIconValue, icon, &User::mIconChanged); }

void User::setIsAdmin(bool isAdmin)
{
    if (store(this, mIsAdminValue, isAdmin, &User::isAdminChanged))
        emit selfChanged();
    // Runs even when the right is unchanged: setIsAdmin(false) on a user made from an id alone
    // still gives it the "user-readwrite" icon.
    setMIcon(iconOfRight(isAdmin));
}

void User::setMPassword(const QString& password) { mPasswordValue.assign(password); }
