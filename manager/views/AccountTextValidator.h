#pragma once

#include <QValidator>

// Keeps a field's text to what a drive accepts as a name: at most 16 UTF-16 units and none of the
// forbidden characters (removeForbiddenCharacters). Whatever is typed or pasted is fixed before
// it reaches the field; the cursor keeps its place, moved back by what was removed before it.
class AccountTextValidator : public QValidator {
    Q_OBJECT
public:
    explicit AccountTextValidator(QObject* parent = nullptr);
    State validate(QString& input, int& position) const override;
};
