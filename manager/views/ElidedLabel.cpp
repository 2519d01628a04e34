/*
 * Keeps the whole text in mFullText and gives QLabel just the elided form, worked out again after
 * each new text and each resize. Neither size hint looks at the shown text, so eliding cannot
 * shrink the width the label asks for next.
 */
#include "ElidedLabel.h"

#include <QFontMetricsF>
#include <QtMath>

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == mFullText)
        return;
    mFullText = text;
    showFittingText();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Rounded up: the text is elided as soon as its exact advance exceeds the width.
    const int text = qCeil(QFontMetricsF(font()).horizontalAdvance(mFullText));
    return QSize(text + margins.left() + margins.right() + 2 * margin(),
        minimumSizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 2 * margin(), fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFittingText();
}

void ElidedLabel::showFittingText()
{
    // The same margins that sizeHint adds are taken off here, so both must change together. With a
    // margin() of 2 and no contents margins, a label 100 wide leaves 96 for text.
    const QString shown = fontMetrics().elidedText(mFullText, Qt::ElideRight, contentsRect().width() - 2 * margin());
    QLabel::setText(shown);
    setToolTip(shown == mFullText ? QString() : mFullText);
}
