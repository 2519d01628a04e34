#pragma once

#include <QObject>
#include <QString>

// One alert e-mail slot that the e-mail alerts panel shows: its number counted from 1 and its
// address ("" when empty). setEmail shows a value (from the drive); editEmail is the user's edit,
// which also emits emailEdited, the only signal that makes the panel write to the drive.
class EmailSlot : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)

public:
    EmailSlot(int index, QObject* parent = nullptr);

    int index() const { return mIndex; }
    void setIndex(int index);
    QString email() const { return mEmail; }
    void setEmail(const QString& email);
    void editEmail(const QString& email);

signals:
    void indexChanged();
    void emailChanged();
    void emailEdited();

private:
    int mIndex;
    QString mEmail = QStringLiteral("");
};
