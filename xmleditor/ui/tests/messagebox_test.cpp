/*
 * Builds message forms with different captions, types and button sets and checks what they hold
 * and return. Child widgets are found by object name, and the forms are never shown: a click or a
 * reject() leaves the outcome in result() at once. The last test checks the results and captions
 * that can be had without a form.
 */
#include "xmleditor/ui/ui_messagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vz::qxed {
namespace {

// Sorts by x(), since findChildren() follows the object tree and not the screen; the layout must
// have run before.
QStringList ButtonNamesLeftToRight(const TXFiles_MessageForm& box)
{
    QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList names;
    for (QPushButton* b : buttons)
        names.append(b->objectName());
    return names;
}

TEST(MessageBox, ButtonsDefaultsAndCaptions)
{
    XMessageOptions opts;
    opts.Buttons = XButtons({xbCancel, xbNo, xbYes});
    TXFiles_MessageForm box(QString(), QStringLiteral("Save?"), XMessageType::Confirmation, opts);
    // A form that is not shown has not placed its buttons yet; without these two calls their x()
    // values would not tell the order.
    box.adjustSize();
    box.layout()->activate();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Confirm"));
    EXPECT_EQ(ButtonNamesLeftToRight(box), (QStringList{"Yes", "No", "Cancel"}));
    ASSERT_NE(box.DefaultButton(), nullptr);
    EXPECT_EQ(box.DefaultButton()->objectName(), QStringLiteral("Yes"));
    EXPECT_EQ(box.CancelButton()->objectName(), QStringLiteral("Cancel"));
    EXPECT_NE(box.findChild<QLabel*>(QStringLiteral("Image")), nullptr);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("Message"))->text(), QStringLiteral("Save?"));

    opts.Buttons = XButtons({xbYes, xbNo});
    TXFiles_MessageForm yesNo(QStringLiteral("Mine"), QStringLiteral("?"), XMessageType::Custom, opts);
    EXPECT_EQ(yesNo.windowTitle(), QStringLiteral("Mine"));
    // With no Cancel in the set, No takes its part.
    EXPECT_EQ(yesNo.CancelButton()->objectName(), QStringLiteral("No"));
    EXPECT_EQ(yesNo.findChild<QLabel*>(QStringLiteral("Image")), nullptr);
}

TEST(MessageBox, ClickAndEscapeGiveModalResults)
{
    XMessageOptions opts;
    opts.Buttons = XButtons({xbYes, xbNo});
    TXFiles_MessageForm box(QString(), QStringLiteral("?"), XMessageType::Warning, opts);
    box.findChild<QPushButton*>(QStringLiteral("No"))->click();
    EXPECT_EQ(box.result(), mrNo);
    TXFiles_MessageForm again(QString(), QStringLiteral("?"), XMessageType::Warning, opts);
    again.reject();   // Escape presses the cancel button: No here
    EXPECT_EQ(again.result(), mrNo);
}

TEST(MessageBox, TableOfButtons)
{
    // The results are plain numbers here, so a changed constant cannot hide behind its own name;
    // Help gives 0.
    const std::pair<XMessageButton, int> results[] = {
        {xbYes, 6}, {xbYesToAll, 10}, {xbNo, 7}, {xbNoToAll, 9}, {xbOK, 1}, {xbCancel, 2},
        {xbAbort, 3}, {xbRetry, 4}, {xbIgnore, 5}, {xbAll, 8}, {xbHelp, 0}};
    for (const auto& [b, r] : results)
        EXPECT_EQ(ButtonResult(b), r) << int(b);
    EXPECT_EQ(ButtonCaption(xbNoToAll), QStringLiteral("N&o to All"));
    EXPECT_EQ(DefaultCaption(XMessageType::Error), QStringLiteral("Error"));
    EXPECT_EQ(DefaultCaption(XMessageType::Custom), QString());
}

} // namespace
} // namespace vz::qxed
