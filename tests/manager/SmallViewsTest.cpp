// The greyable text field, the image view's drag delegate and the account text validator.

#include "manager/views/AccountTextValidator.h"
#include "manager/views/GreyableTextField.h"
#include "manager/views/ImageViewWithDelegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

// The field shows its disabled look by writing the disabled text colour into the Active group of
// its own palette, and enabling it puts the application's colour back.
TEST(GreyableTextFieldTest, TextTakesTheDisabledColourWhileDisabled)
{
    GreyableTextField field;
    // Both reference colours are taken before the first setEnabled call, because disabling
    // rewrites the field's palette. The enabled one comes from the application palette, which the
    // field does not touch.
    const QColor disabled = field.palette().color(QPalette::Disabled, QPalette::Text);
    const QColor enabled = QApplication::palette(&field).color(QPalette::Active, QPalette::Text);
    field.setEnabled(false);
    EXPECT_EQ(field.palette().color(QPalette::Active, QPalette::Text), disabled);
    field.setEnabled(true);
    EXPECT_EQ(field.palette().color(QPalette::Active, QPalette::Text), enabled);
}

namespace {

// The view's event handlers, reachable without a drag manager.
class DirectImageView : public ImageViewWithDelegate {
public:
    using ImageViewWithDelegate::dragEnterEvent;
    using ImageViewWithDelegate::dragLeaveEvent;
    using ImageViewWithDelegate::dropEvent;
};

// Logs each call by name, so a test can compare the order as one list. The two flags are the
// answers the view gets from the entering and preparing steps.
class RecordingDelegate : public ImageViewDragDelegate {
public:
    bool draggingEntered(QDragEnterEvent*) override { calls << "entered"; return accept; }
    void draggingExited(QDragLeaveEvent*) override { calls << "exited"; }
    bool prepareForDragOperation(QDropEvent*) override { calls << "prepare"; return prepare; }
    bool performDragOperation(QDropEvent*) override { calls << "perform"; return true; }
    void concludeDragOperation(QDropEvent*) override { calls << "conclude"; }
    QStringList calls;
    bool accept = true;
    bool prepare = true;
};

}  // namespace

TEST(ImageViewWithDelegateTest, PassesEveryDragCallToItsDelegate)
{
    DirectImageView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    QMimeData data;
    // Qt creates drag and drop events in the ignored state, so an accepted event below means that
    // the view accepted it.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view.dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragLeaveEvent leave;
    view.dragLeaveEvent(&leave);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(delegate.calls, QStringList({ "entered", "exited", "prepare", "perform", "conclude" }));

    // Emptying the log makes the second drop stand alone. A refusal in the prepare step ends the
    // drop there: neither perform nor conclude follows, and the event stays ignored.
    delegate.calls.clear();
    delegate.prepare = false;
    QDropEvent refused(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(delegate.calls, QStringList({ "prepare" }));
}

TEST(AccountTextValidatorTest, RemovesForbiddenCharactersAndCutsAtSixteen)
{
    struct Case {
        QString input;
        int cursor;
        QString expected;
        int expectedCursor;
        const char* why;
    };
    // The cursor drops by one for each character removed before it. In "ab#cd" cursor 3 stands
    // just after the '#', so it becomes 2; in the seventeen-letter row it is pulled back from 17
    // to the new end, 16.
    const Case cases[] = {
        { QStringLiteral("Backup"), 6, QStringLiteral("Backup"), 6, "nothing to remove" },
        { QStringLiteral(u"Ba#ck@up"), 8, QStringLiteral("Backup"), 6, "two forbidden characters" },
        { QStringLiteral(u"é"), 1, QString(), 0, "only a forbidden character" },
        { QStringLiteral("abcdefghijklmnopq"), 17, QStringLiteral("abcdefghijklmnop"), 16, "a seventeenth character" },
        { QStringLiteral(u"ab#cd"), 3, QStringLiteral("abcd"), 2, "the cursor moves back by what went before it" },
    };
    AccountTextValidator validator;
    // Each row is copied because validate() rewrites both the text and the cursor in place. It
    // repairs the input instead of rejecting it, hence Acceptable in every row.
    for (Case c : cases) {
        EXPECT_EQ(validator.validate(c.input, c.cursor), QValidator::Acceptable) << c.why;
        EXPECT_EQ(c.input, c.expected) << c.why;
        EXPECT_EQ(c.cursor, c.expectedCursor) << c.why;
    }
}
