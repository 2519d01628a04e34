#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

// A grouping box with a rounded outline (radius 4), a gradient or plain background and its title
// on a tab at the top left, or on a bar over the full width (drawsFullTitleBar, or when the box
// is less than 20 points wider than the tab). The title tab takes the border colour, or the
// selection colour while selected.
//
// Geometry is computed in box coordinates with y upwards (origin at the bottom-left corner), the
// way the outline and title path are defined; paintEvent flips it onto the widget.
//
// Redraw rules: the title, the border and title colours, the border width and the three flags
// redraw on every set; a gradient colour redraws only while the gradient is shown, the background
// colour only while it is not.
class RoundedBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool drawsFullTitleBar READ drawsFullTitleBar WRITE setDrawsFullTitleBar)
    Q_PROPERTY(bool selected READ selected WRITE setSelected)
    Q_PROPERTY(bool drawsGradientBackground READ drawsGradientBackground WRITE setDrawsGradientBackground)

public:
    static constexpr qreal kCornerRadius = 4;

    explicit RoundedBox(QWidget* parent = nullptr);

    // Border width 2, grey border, white title, gradient from white 0.92 to 0.82, background white
    // 0.90, bold small title font, no full bar, not selected, gradient on.
    void setDefaults();

    QString title() const { return mTitle; }
    void setTitle(const QString& title);
    qreal borderWidth() const { return mBorderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor(const QColor& colour);
    QColor titleColor() const { return mTitleColor; }
    void setTitleColor(const QColor& colour);
    QColor gradientStartColor() const { return mGradientStartColor; }
    void setGradientStartColor(const QColor& colour);
    QColor gradientEndColor() const { return mGradientEndColor; }
    void setGradientEndColor(const QColor& colour);
    QColor backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& colour);
    QFont titleFont() const { return mTitleFont; }
    bool drawsFullTitleBar() const { return mDrawsFullTitleBar; }
    void setDrawsFullTitleBar(bool full);
    bool selected() const { return mSelected; }
    void setSelected(bool selected);
    bool drawsGradientBackground() const { return mDrawsGradientBackground; }
    void setDrawsGradientBackground(bool gradient);

    // The outline: the bounds inset by half the border width, corners rounded.
    QPainterPath outlinePath() const;
    // The title's rectangle, measured with the title font and cut to the box's width less padding.
    QRectF titleRect() const;
    // The title tab (or full bar) within r whose title lies in t, corners of radius c.
    QPainterPath titlePathWithinRect(const QRectF& r, qreal c, const QRectF& t) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Schedules a repaint.
    virtual void redraw();

private:
    QRectF insetBounds() const;

    QString mTitle;
    qreal mBorderWidth = 2;
    QColor mBorderColor;
    QColor mTitleColor;
    QColor mGradientStartColor;
    QColor mGradientEndColor;
    QColor mBackgroundColor;
    QFont mTitleFont;
    bool mDrawsFullTitleBar = false;
    bool mSelected = false;
    bool mDrawsGradientBackground = true;
};
