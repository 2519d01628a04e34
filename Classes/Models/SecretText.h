#pragma once

#include <QString>

// A secret text, such as a password a user typed, kept only in this process's memory. It is never
// a property, never streamed, traced or written anywhere by this class; its characters are
// overwritten when it is replaced, cleared or destroyed. It holds a private copy that it never
// shares, so the wipe reaches the only copy it made; copies handed out by text() are the caller's.
class SecretText {
public:
    SecretText() = default;
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // Wipes the text held so far and keeps a private copy of text (a null text stays null).
    void assign(const QString& text);
    // Wipes the text; afterwards it is null.
    void clear();
    // A fresh copy of the text, for the caller to send.
    QString text() const;
    bool isNull() const { return mText.isNull(); }
    bool isEmpty() const { return mText.isEmpty(); }

private:
    void wipe();

    QString mText;  // never shared with another QString, so writing into it does not detach
};
