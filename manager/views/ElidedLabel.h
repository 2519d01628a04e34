#pragma once

#include <QLabel>
#include <QString>

// A one-line label that shows as much of its text as its width holds, elided at the end, with
// the whole text as its tool tip while it is elided. Its minimum width does not depend on the
// text; its preferred width is the whole text's.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text to show; QLabel::text() answers what is shown.
    void setFullText(const QString& text);
    const QString& fullText() const { return mFullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFittingText();

    QString mFullText;
};
