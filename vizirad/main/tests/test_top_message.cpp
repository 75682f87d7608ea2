// The top message window: showing, hiding, cancelling and its colours.
#include "vizirad/main/top_message.h"

#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(TopMessage, ShowsAndHides)
{
    Ctx().ViziradName = U("Монитор");
    TTopMesForm form;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.MesL->text(), ".");
    EXPECT_EQ(form.vLabel->text(), "Start");
    form.ShowMes(U("Читаю архив"), 0x00FF00);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Cancelled);
    EXPECT_EQ(form.windowTitle(), U("Монитор"));
    EXPECT_EQ(form.MesL->text(), U("Читаю архив"));
    EXPECT_EQ(form.MessageColor(), 0x00FF00);
    form.HideMes();
    EXPECT_FALSE(form.isVisible());
}

TEST(TopMessage, CancelKeepsTheFormUntilTheNextRun)
{
    TTopMesForm form;
    form.ShowMes(U("Строю график"), kKeepColor);
    form.BitBtn1->click();
    EXPECT_TRUE(form.Cancelled);
    EXPECT_EQ(form.MesL->text(), U("Строю график ") + Msg(534));
    form.HideMes();
    EXPECT_TRUE(form.isVisible()) << "the cancelled message stays on screen";
    form.ShowMes(U("Снова"), kKeepColor);
    EXPECT_FALSE(form.Cancelled) << "a new run clears the cancel";
    form.HideMes();
    EXPECT_FALSE(form.isVisible());
}

TEST(TopMessage, KeepColorLeavesThePreviousBackground)
{
    TTopMesForm form;
    form.ShowMes("a", 0x123456);
    const QColor painted = form.MesL->palette().color(QPalette::Window);
    form.ShowMes("b", kKeepColor);
    EXPECT_EQ(form.MessageColor(), 0x123456);
    EXPECT_EQ(form.MesL->palette().color(QPalette::Window), painted);
}

} // namespace
} // namespace vz
