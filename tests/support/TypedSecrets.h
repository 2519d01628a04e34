#pragma once

#include <QLineEdit>
#include <QString>

// Whether a field that held a secret keeps nothing typed: no text, and no undo step that brings
// text back. The field is shown in clear meanwhile, as a "show password" switch would show it
// (in password mode the toolkit hides most undo steps without dropping them), then set back.
inline bool keepsNothingTyped(QLineEdit* field)
{
    const QLineEdit::EchoMode echo = field->echoMode();
    field->setEchoMode(QLineEdit::Normal);
    const bool undoable = field->isUndoAvailable();
    field->undo();
    const bool empty = field->text().isEmpty();
    field->setEchoMode(echo);
    return empty && !undoable;
}
