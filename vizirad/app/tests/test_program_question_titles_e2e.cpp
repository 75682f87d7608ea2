// The questions about a block or a controller (the table editor's, the
// clock's) carry the title of that controller, not of the one the main
// window shows meanwhile: the operator who sees two controllers' names
// learns which one the question is about. So do the warnings about one.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/main/set_grid.h"

#include <QAbstractButton>
#include <QPointer>

namespace vz {
namespace {

constexpr uint8_t k852UType = 71;
constexpr int kEditedBlock = 4; // a block the operator writes

// The command that asks about the block edited and not sent.
enum class Asker {
    Send,      // the editor's "Запись в контроллер"
    BlControl, // the main window's "Параметры управления" (drop the changes?)
    Exit,      // the main window's "Выход" (drop the changes?)
};
struct TitleRow {
    const char* name;
    Asker asker;
};
void PrintTo(const TitleRow& row, std::ostream* os) { *os << row.name; }

class QuestionTitles : public testsupport::ProgramRun, public ::testing::WithParamInterface<TitleRow> {};

TEST_P(QuestionTitles, TheQuestionNamesTheControllerOfTheBlock)
{
    ASSERT_TRUE(AddClimate(k852UType, 1, QStringLiteral("Первый")));
    ASSERT_TRUE(AddClimate(k852UType, 2, QStringLiteral("Второй")));
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* first = View(0);
    TFPicCtr* second = View(1);
    ASSERT_TRUE(first && second);
    TBlock* block = second->Blocks[kEditedBlock];
    ASSERT_TRUE(block && block->WriteLen > 0);
    ASSERT_TRUE(testsupport::WaitLong([&] { return block->IsValid(); })) << "the block was never read";
    // The second controller's block edited in the editor, the main window
    // on the first controller.
    TFSetGrid& editor = program->Editor();
    Main().SelectController(second);
    Main().aBlControl->trigger();
    ASSERT_TRUE(editor.ShowBlock(block));
    editor.Grid().SetText(2, 2, QStringLiteral("3"));
    editor.CellEditPending = true;
    editor.CellEdited(2, 2);
    ASSERT_EQ(block->Modified, 1) << "the typed value is not unsent";
    Main().SelectController(first);
    ASSERT_EQ(Main().windowTitle(), ControllerCaption(*first));

    switch (GetParam().asker) {
    case Asker::Send: {
        QAction* send = EditorAction(QStringLiteral("Запись в контроллер"));
        ASSERT_TRUE(send);
        send->trigger();
        break;
    }
    case Asker::BlControl:
        Main().aBlControl->trigger();
        break;
    case Asker::Exit:
        Main().aExit->trigger();
        break;
    }
    QMessageBox* question = nullptr;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto asked = YesNoQuestions();
        question = asked.size() == 1 ? asked.front() : nullptr;
        return question != nullptr;
    })) << "no question came";
    EXPECT_EQ(question->windowTitle(), ControllerCaption(*second))
        << "the question is titled for another controller; its text: " << question->text().toStdString();
    EXPECT_TRUE(question->windowTitle().contains(QStringLiteral("Второй")));
    // Kept: nothing goes, the program stays.
    const QPointer<QMessageBox> box(question);
    question->button(QMessageBox::No)->click();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !box || !box->isVisible(); }));
    EXPECT_TRUE(Main().isVisible());
}

// The clock question about the second controller, whose clock is off,
// while the main window shows the first.
using ClockQuestionTitle = testsupport::ProgramRun;

TEST_F(ClockQuestionTitle, TheClockQuestionNamesTheControllerWhoseClockIsOff)
{
    const int minute = MinuteOfTheDay(Clock::Now());
    if (minute < 20 || minute > 1295)
        GTEST_SKIP() << "the clock check rests around midnight";
    ASSERT_TRUE(AddClimate(k852UType, 1, QStringLiteral("Первый"), ClimateState::ClockRight));
    ASSERT_TRUE(AddClimate(k852UType, 2, QStringLiteral("Второй"), ClimateState::ClockOff));
    Start([](IniFile& ini) { ini.WriteBool("Servis", "AutoSynxTime", false); });
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* first = View(0);
    TFPicCtr* second = View(1);
    ASSERT_TRUE(first && second);
    Main().SelectController(first);
    QMessageBox* question = nullptr;
    ASSERT_TRUE(testsupport::WaitLong([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->text().contains(second->DisplayName()))
                question = box;
        return question != nullptr;
    })) << "no clock question came";
    EXPECT_EQ(Main().windowTitle(), ControllerCaption(*first));
    EXPECT_EQ(question->windowTitle(), ControllerCaption(*second))
        << "the question is titled for another controller; its text: " << question->text().toStdString();
}

// The link's warning that the operator's write of the second controller's
// block was refused (the exchange stopped), while the main window shows the
// first: the box names the second.
using WarningTitle = testsupport::ProgramRun;

TEST_F(WarningTitle, TheRefusedWriteWarningNamesTheControllerOfTheBlock)
{
    ASSERT_TRUE(AddClimate(k852UType, 1, QStringLiteral("Первый")));
    ASSERT_TRUE(AddClimate(k852UType, 2, QStringLiteral("Второй")));
    Start();
    ASSERT_EQ(Main().ViewCount(), 2);
    TFPicCtr* first = View(0);
    TFPicCtr* second = View(1);
    ASSERT_TRUE(first && second);
    TBlock* block = second->Blocks[kEditedBlock];
    ASSERT_TRUE(block && block->WriteLen > 0);
    ASSERT_TRUE(testsupport::WaitLong([&] { return block->IsValid(); })) << "the block was never read";
    Main().SelectController(first);
    ASSERT_EQ(Main().windowTitle(), ControllerCaption(*first));

    program->Port().Link().Stop();
    {
        const OperatorWrite command(*block);
        EXPECT_FALSE(block->WriteToController(nullptr)) << "the write went on a stopped link";
    }
    QMessageBox* warning = nullptr;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->text().contains(QStringLiteral("не выполнена")))
                warning = box;
        return warning != nullptr;
    })) << "no warning came";
    EXPECT_TRUE(warning->text().contains(second->DisplayName())) << warning->text().toStdString();
    EXPECT_EQ(Main().windowTitle(), ControllerCaption(*first));
    EXPECT_EQ(warning->windowTitle(), ControllerCaption(*second))
        << "the warning is titled for another controller; its text: " << warning->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Askers, QuestionTitles,
                         ::testing::Values(TitleRow{"Send", Asker::Send}, TitleRow{"BlControl", Asker::BlControl},
                                           TitleRow{"Exit", Asker::Exit}),
                         [](const ::testing::TestParamInfo<TitleRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
