#pragma once

#include <QLabel>
#include <QPointer>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;

// What an ImageViewWithDelegate hands its drags to. Each call answers as the image view's own
// operation would: entering accepts the drag when true; a drop is prepared, performed (only
// when prepared) and concluded (only when performed).
class ImageViewDragDelegate {
public:
    virtual ~ImageViewDragDelegate() = default;
    virtual bool draggingEntered(QDragEnterEvent* event) = 0;
    virtual void draggingExited(QDragLeaveEvent* event) = 0;
    virtual bool prepareForDragOperation(QDropEvent* event) = 0;
    virtual bool performDragOperation(QDropEvent* event) = 0;
    virtual void concludeDragOperation(QDropEvent* event) = 0;
};

// An image view that passes every drag-and-drop call to its delegate (not owned); without a
// delegate it refuses drags.
class ImageViewWithDelegate : public QLabel {
    Q_OBJECT
public:
    explicit ImageViewWithDelegate(QWidget* parent = nullptr);

    ImageViewDragDelegate* delegate() const { return mDelegate; }
    void setDelegate(ImageViewDragDelegate* delegate) { mDelegate = delegate; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ImageViewDragDelegate* mDelegate = nullptr;
};
