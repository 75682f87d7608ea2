// The questions about a block or a controller (the table editor's, the
// clock's) carry the title of that controller, not of the one the main
// window shows meanwhile: the operator who sees two controllers' names
// learns which one the question is about. So do the warnings about one
// (the link's, the table editor's, a text controller's), and those about a
// controller being added name no controller.
#include "vizirad/app/tests/program_harness.h"

#include "platform/text/datetime.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/main/new_controller.h"
#include "vizirad/main/set_grid.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace vz {
namespace {

constexpr uint8_t k852UType = 71;
constexpr uint8_t kTextType = 11; // a text controller
constexpr int kEditedBlock = 4;   // a block the operator writes

// Two controllers started, "Первый" and "Второй", the main window's
// questions and warnings about the second looked at while it shows the
// first.
class TwoControllers : public testsupport::ProgramRun {
protected:
    // What the second controller is: a climate controller as the first, or
    // a text controller whose file holds a value its row cannot take.
    enum class Second { Climate, BadTextFile };

    // Starts both; with a climate second, waits for its block kEditedBlock
    // to be read.
    void StartTwo(Second kind = Second::Climate)
    {
        ASSERT_TRUE(AddClimate(k852UType, 1, QStringLiteral("Первый")));
        if (kind == Second::Climate) {
            ASSERT_TRUE(AddClimate(k852UType, 2, QStringLiteral("Второй")));
        } else {
            // Its settings file plain settings, not a description: its rows
            // come from its text file when it starts.
            QString file;
            ASSERT_TRUE(AddController(kTextType, 2, QStringLiteral("Второй"), [&file](TFPicCtr& view) {
                view.XmlDescription = 0;
                file = QDir(view.DataFolder()).filePath(view.DisplayName() + QStringLiteral(".txt"));
            }));
            QFile text(file);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
            text.write(ToCp1251(QStringLiteral("Давление,бар=abc\r\n")));
        }
        Start();
        ASSERT_EQ(Main().ViewCount(), 2);
        first = View(0);
        second = View(1);
        ASSERT_TRUE(first && second);
        if (kind != Second::Climate)
            return;
        block = second->Blocks[kEditedBlock];
        ASSERT_TRUE(block && block->WriteLen > 0);
        ASSERT_TRUE(testsupport::WaitLong([&] { return block->IsValid(); })) << "the block was never read";
    }

    // The second controller's block shown in the editor with `text` typed
    // into a cell of it and not sent; the main window on the first
    // controller.
    void TypeIntoSecondsBlock(const QString& text)
    {
        TFSetGrid& editor = program->Editor();
        Main().SelectController(second);
        Main().aBlControl->trigger();
        ASSERT_TRUE(editor.ShowBlock(block));
        editor.Grid().SetText(2, 2, text);
        editor.CellEditPending = true;
        editor.CellEdited(2, 2);
        Main().SelectController(first);
        ASSERT_EQ(Main().windowTitle(), ControllerCaption(*first));
    }

    // A visible message box whose text holds `part`, or nullptr.
    static QMessageBox* BoxWith(const QString& part)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().contains(part))
                return box;
        return nullptr;
    }

    TFPicCtr* first = nullptr;
    TFPicCtr* second = nullptr;
    TBlock* block = nullptr; // the second's block kEditedBlock (a climate second)
};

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

class QuestionTitles : public TwoControllers, public ::testing::WithParamInterface<TitleRow> {};

TEST_P(QuestionTitles, TheQuestionNamesTheControllerOfTheBlock)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo());
    ASSERT_NO_FATAL_FAILURE(TypeIntoSecondsBlock(QStringLiteral("3")));
    ASSERT_EQ(block->Modified, 1) << "the typed value is not unsent";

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

// What gives a warning about the second controller, one of its blocks or a
// controller being added, while the main window shows the first.
enum class Warner {
    RefusedWrite, // the link refuses the operator's write of the block: the exchange stopped
    EditorSend,   // the editor's "Запись в контроллер" over a value it refused
    EditorToFile, // the editor's "Запись в файл" over a value it refused
    BadTextFile,  // the text controller's file holds a value it cannot take, at its start
    NewCtrName,   // the new-controller dialog's "Создать" with a name no file can have
};
struct WarningRow {
    const char* name;
    Warner warner;
    const char* text; // a part of the warning's text
};
void PrintTo(const WarningRow& row, std::ostream* os) { *os << row.name; }

// Presses "Создать" of the new-controller dialog, once it is up, with a
// model chosen and `name` typed, then cancels the dialog.
class NewControllerNamer {
public:
    explicit NewControllerNamer(QString name) : name_(std::move(name))
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Step(); });
        timer_.start(20);
    }
    bool pressed = false;

private:
    void Step()
    {
        auto* dialog = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (pressed) {
            dialog->reject();
            return;
        }
        dialog->CBWriterCtrChange(1);
        dialog->ECtrName->setText(name_);
        dialog->BDone->click();
        pressed = true;
    }
    QString name_;
    QTimer timer_;
};

class WarningTitles : public TwoControllers, public ::testing::WithParamInterface<WarningRow> {};

TEST_P(WarningTitles, TheWarningNamesItsController)
{
    const WarningRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartTwo(row.warner == Warner::BadTextFile ? Second::BadTextFile : Second::Climate));
    Main().SelectController(first);
    ASSERT_EQ(Main().windowTitle(), ControllerCaption(*first));
    // Of the controller being added, which has no name yet, the box names
    // none.
    const QString expected = row.warner == Warner::NewCtrName ? NewControllerCaption() : ControllerCaption(*second);

    switch (row.warner) {
    case Warner::RefusedWrite: {
        program->Port().Link().Stop();
        const OperatorWrite command(*block);
        EXPECT_FALSE(block->WriteToController(nullptr)) << "the write went on a stopped link";
        break;
    }
    case Warner::EditorSend:
    case Warner::EditorToFile: {
        ASSERT_NO_FATAL_FAILURE(TypeIntoSecondsBlock(QStringLiteral("abc")));
        ASSERT_EQ(program->Editor().Grid().Cell(2, 2).color, ErrorCellColor) << "the typed value was taken";
        QAction* command = EditorAction(row.warner == Warner::EditorSend ? QStringLiteral("Запись в контроллер")
                                                                         : QStringLiteral("Запись в файл"));
        ASSERT_TRUE(command && command->isEnabled());
        command->trigger();
        break;
    }
    case Warner::BadTextFile:
        break; // given as the controller started
    case Warner::NewCtrName: {
        const NewControllerNamer namer(QStringLiteral("Третий/3"));
        Main().aNewCtr->trigger();
        ASSERT_TRUE(namer.pressed) << "the new-controller dialog never came";
        break;
    }
    }
    QMessageBox* warning = nullptr;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (warning = BoxWith(QString::fromUtf8(row.text))) != nullptr; }))
        << "no warning came";
    if (row.warner == Warner::RefusedWrite) {
        EXPECT_TRUE(warning->text().contains(second->DisplayName())) << warning->text().toStdString();
    }
    EXPECT_EQ(Main().windowTitle(), ControllerCaption(*first));
    EXPECT_EQ(warning->windowTitle(), expected)
        << "the warning is titled for another controller; its text: " << warning->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Askers, QuestionTitles,
                         ::testing::Values(TitleRow{"Send", Asker::Send}, TitleRow{"BlControl", Asker::BlControl},
                                           TitleRow{"Exit", Asker::Exit}),
                         [](const ::testing::TestParamInfo<TitleRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Warners, WarningTitles,
    ::testing::Values(WarningRow{"RefusedWrite", Warner::RefusedWrite, "не выполнена"},
                      WarningRow{"EditorSend", Warner::EditorSend, "Неверный формат данных"},
                      WarningRow{"EditorToFile", Warner::EditorToFile, "Неверный формат данных"},
                      WarningRow{"BadTextFile", Warner::BadTextFile, "Неверный формат текстового контроллера"},
                      WarningRow{"NewCtrName", Warner::NewCtrName, "не годится для имени файла"}),
    [](const ::testing::TestParamInfo<WarningRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
