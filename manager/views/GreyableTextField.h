#pragma once

#include <QLineEdit>

// A text field whose text takes the disabled text colour while it is disabled and the control
// text colour while enabled.
class GreyableTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit GreyableTextField(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTextColour();
};
