#pragma once

#include "SecretText.h"

#include <QImage>
#include <QObject>
#include <QString>

// One user account of a drive with encryption: its id on the drive, login name, right and icon,
// and the password typed for it in this session.
//
// userId, mName, mIcon and isAdmin are observable; selfChanged() follows mName and isAdmin (user
// tables show the whole user). The password is deliberately no property: it lives only in memory
// (SecretText), is never filled from the device service, never traced or written, and is wiped
// when replaced or when the user is destroyed. Main thread only.
class User : public QObject {
    Q_OBJECT
    Q_PROPERTY(int userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString mName READ mName WRITE setMName NOTIFY mNameChanged)
    Q_PROPERTY(QImage mIcon READ mIcon WRITE setMIcon NOTIFY mIconChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin WRITE setIsAdmin NOTIFY isAdminChanged)

public:
    // A user with that id: no name, no password, no icon, not an administrator (the device
    // model's constructor).
    explicit User(int userId, QObject* parent = nullptr);
    // A user with id 0, that login, password and right, and the icon of that right (for a user
    // about to be created on the drive).
    User(const QString& login, const QString& password, bool isAdmin, QObject* parent = nullptr);
    // Wipes the password.
    ~User() override;

    int userId() const { return mUserIdValue; }
    QString mName() const { return mNameValue; }
    QImage mIcon() const { return mIconValue; }
    bool isAdmin() const { return mIsAdminValue; }

    // Stores only a different id.
    void setUserId(int userId);
    void setMName(const QString& name);
    void setMIcon(const QImage& icon);
    // Stores the right and sets the icon to "user-admin" or "user-readwrite".
    void setIsAdmin(bool isAdmin);

    // The password typed for this user (a fresh copy; null when none was typed).
    QString mPassword() const { return mPasswordValue.text(); }
    // Wipes the former password and keeps a private copy of password.
    void setMPassword(const QString& password);
    bool hasPassword() const { return !mPasswordValue.isNull(); }

signals:
    void userIdChanged();
    void mNameChanged();
    void mIconChanged();
    void isAdminChanged();
    // The whole user: emitted whenever the name or the right changes.
    void selfChanged();

private:
    int mUserIdValue = 0;
    QString mNameValue;
    QImage mIconValue;
    bool mIsAdminValue = false;
    SecretText mPasswordValue;
};
