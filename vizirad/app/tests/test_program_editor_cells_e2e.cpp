// The table editor's cell editors in the running program, over every
// editable row of every family's tables, the controllers served by the
// demonstration's site in the simulator: each editor (the grid's spin,
// date and text editors, the digit editor, the list and the colour
// chooser) opens at the value the cell shows, closed without a change it
// changes nothing (the cell's text and mark, the block's image, what a
// send would carry), and a value the operator gives through it reaches
// the controller as the codec stores it after "Запись в контроллер".
// A send carries the bytes of every cell the operator left as the image
// holds them, whatever the cell's text reads back as. Every cell that
// shows words shows a known list from its first word, its list offers
// those words, and each word picked, or typed into the cell in any case and
// with blanks around it, reaches the controller as its value; a word of
// another list typed into it is refused.
#include "vizirad/app/demo_site.h"
#include "tools/ctlsim/families.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/views/plant/tests/boiler_words.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/text/datetime.h"
#include "vizirad/core/access.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/stored_fields.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/main/block_grid.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/views/climate/climate_pc_blocks.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace vz {
namespace {

struct FamilyCase {
    int index; // in kViewFamilies
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << kViewFamilies[c.index].name; }

// The block's bytes the controller got from every piece of the writes since
// writesFrom, by their place in the image: a write starts at the image's
// WriteOffset wherever the controller keeps the block.
std::map<size_t, uint8_t> BytesWritten(const ctlsim::Controller& controller, size_t writesFrom, const TBlock& block)
{
    std::map<size_t, uint8_t> bytes;
    const auto all = controller.writes();
    std::optional<int> first;
    for (size_t i = writesFrom; i < all.size(); ++i)
        if (all[i].block == block.Index)
            first = std::min(first.value_or(all[i].offset), all[i].offset);
    for (size_t i = writesFrom; i < all.size(); ++i)
        if (all[i].block == block.Index)
            for (size_t k = 0; k < all[i].data.size(); ++k)
                bytes[size_t(block.WriteOffset) + size_t(all[i].offset - *first) + k] = all[i].data[k];
    return bytes;
}

// The family's place in kViewFamilies by its name, -1 where none has it.
int FamilyIndex(const std::string& name)
{
    int family = -1;
    for (int i = 0; i < int(std::size(kViewFamilies)); ++i)
        if (std::string(kViewFamilies[i].name) == name)
            family = i;
    return family;
}

std::string FamilyName(const ::testing::TestParamInfo<FamilyCase>& info)
{
    return kViewFamilies[info.param.index].name;
}

class EditorSite : public testsupport::ProgramRun {
protected:
    // The site with only the family's controller listed (its place in
    // kViewFamilies), the program polling it.
    void StartFamily(DemoSite& site, int family)
    {
        // The program folder is the current folder, as the demonstration
        // runs it: the site's files go there and nowhere shared.
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(home.path());
        QString why;
        ASSERT_TRUE(site.Build(&why)) << why.toStdString();
        const int i = family;
        listed.push_back({site.File(i), site.Address(i)});
        net = site.Net(i);
        Start();
        ASSERT_EQ(Main().ViewCount(), 1);
        view = View(0);
        ASSERT_TRUE(view);
    }

    // Turns the program's polling back on when it leaves the scope that
    // stopped it.
    struct PollsAgain {
        TFMain& main;
        ~PollsAgain() { main.EnableNetTimer(true); }
    };

    // What an editor closed unchanged must leave as it was.
    struct Look {
        QStringList texts;
        std::vector<int32_t> colours;
        std::vector<uint8_t> sent; // the write range of the image
        int modified = 0;
        bool operator==(const Look&) const = default;
        friend void PrintTo(const Look& l, std::ostream* os)
        {
            *os << "modified " << l.modified << ", sent";
            for (const uint8_t b : l.sent)
                *os << ' ' << QString::number(b, 16).toStdString();
            *os << ", cells";
            for (qsizetype i = 0; i < l.texts.size(); ++i)
                *os << " [" << l.texts[i].toStdString() << ' ' << QString::number(l.colours[size_t(i)], 16).toStdString()
                    << ']';
        }
    };

    Look LookAt(TBlock& block)
    {
        Look l;
        GridModel& g = Editor().Grid();
        for (int r = 1; r <= g.RowCount(); ++r)
            for (int c = 2; c <= g.ColCount(); ++c) {
                l.texts << g.Text(c, r);
                l.colours.push_back(g.Cell(c, r).color);
            }
        l.sent = WriteRange(block);
        l.modified = block.Modified;
        return l;
    }

    static std::vector<uint8_t> WriteRange(const TBlock& block)
    {
        const std::span<const uint8_t> image = block.Image();
        const size_t at = std::min<size_t>(block.WriteOffset, image.size());
        const size_t n = std::min<size_t>(block.WriteLen, image.size() - at);
        return {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)};
    }

    TFSetGrid& Editor() { return program->Editor(); }
    GridView& View_() { return Editor().GridData(); }
    QModelIndex At(int col, int row) { return View_().TableModel().index(row - 1, col - 1); }

    // The grid's own editor of the cell, opened as a double-click opens
    // it; none where the cell has none.
    QWidget* OpenGridEditor(int col, int row)
    {
        View_().setCurrentIndex(At(col, row));
        View_().edit(At(col, row));
        return View_().indexWidget(At(col, row));
    }
    // The editor closes as when the operator leaves it.
    void CloseGridEditor(QWidget* editor)
    {
        emit View_().itemDelegate()->commitData(editor);
        emit View_().itemDelegate()->closeEditor(editor);
    }

    // A click on the cell as the view reports it: the cell becomes the
    // current one, then the grid's owner hears of the click.
    void Click(int col, int row)
    {
        View_().setCurrentIndex(At(col, row));
        Editor().Grid().Click(col, row);
    }

    // The bytes of the image a row's value lies in (a bit row: its bit),
    // as they are now.
    struct Field {
        int param = 0;
        size_t at = 0;
        std::vector<uint8_t> bytes;
        uint8_t mask = 0xFF;
    };
    Field FieldOf(TBlock& block, int param)
    {
        Field f;
        f.param = param;
        QString text;
        block.Value(kModeFormat, 1, param, text);
        const int64_t at = block.CellOffset(1, param);
        const size_t width = size_t(CellByteWidth(Cells().CellType, view->SwapBytes != 0));
        f.at = size_t(std::max<int64_t>(at, 0));
        const std::span<const uint8_t> image = block.Image();
        for (size_t k = f.at; k < f.at + width && k < image.size(); ++k)
            f.bytes.push_back(image[k]);
        if (Cells().CellType == 21)
            f.mask = uint8_t(1u << (Cells().CellUnits.toInt() & 7));
        return f;
    }
    // Whether a send carries the row's field.
    bool Sent(TBlock& block, int param)
    {
        const Field f = FieldOf(block, param);
        return !f.bytes.empty() && f.at >= block.WriteOffset
               && f.at + f.bytes.size() <= size_t(block.WriteOffset) + block.WriteLen;
    }

    // The number the block's cell holds.
    static double ValueOf(TBlock& block, int col, int param)
    {
        QString text;
        return block.Value(kModeFormat, col, param, text);
    }
    // The rows of the block's first column the operator may change.
    std::vector<int> EditableRows(TBlock& block)
    {
        std::vector<int> rows;
        GridModel& g = Editor().Grid();
        for (int r = g.FixedRows() + 1; r <= g.RowCount(); ++r)
            if (!g.RowHidden(r) && !g.EffectiveReadOnly(2, r) && CellWritable(block, 1, r - 1))
                rows.push_back(r);
        return rows;
    }

    // Answers Yes to every question the program asks (a doubtful value
    // too) until `done`; what was asked goes into `asked`.
    bool YesUntil(const std::function<bool()>& done, QStringList& asked)
    {
        return testsupport::WaitUntil(
            [&] {
                for (QMessageBox* box : YesNoQuestions()) {
                    asked << box->text();
                    box->button(QMessageBox::Yes)->click();
                }
                return done();
            },
            testsupport::CaseLeftMs());
    }

    void TearDown() override
    {
        ProgramRun::TearDown();
        if (!oldCurrent_.isEmpty())
            QDir::setCurrent(oldCurrent_);
    }

    uint8_t net = 0;
    TFPicCtr* view = nullptr;

private:
    QString oldCurrent_;
};

class EditorCells : public EditorSite, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(EditorCells, AnEditorClosedUnchangedChangesNothingAndATypedValueReachesTheController)
{
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, GetParam().index));
    ctlsim::Controller& controller = sim.controller(net);
    // The blocks the operator may send, each read from the controller.
    std::vector<TBlock*> blocks;
    for (int k = 0; k < view->BlockCount; ++k) {
        TBlock* b = view->Blocks[size_t(k)];
        if (b && b->WriteLen > 0 && b != view->AuditBlock)
            blocks.push_back(b);
    }
    if (blocks.empty())
        GTEST_SKIP() << "the family has no table the operator may send";
    const auto readOnce = [&](const TBlock* b) {
        for (const ctlsim::HeaderSeen& h : controller.headers())
            if (h.cmd == ctlsim::kRead && h.block == b->Index)
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "never polled";
    TFSetGrid& editor = Editor();
    // The colour chooser answers with the colour it was given, then with
    // another.
    std::optional<int32_t> pickedColour;
    editor.Hooks.PickColor = [&](int32_t current) -> std::optional<int32_t> {
        return pickedColour ? *pickedColour : current;
    };
    int rowsSeen = 0;
    for (TBlock* block : blocks) {
        SCOPED_TRACE(block->Caption.toStdString());
        // The block as the controller holds it.
        if (!block->IsValid() || !readOnce(block)) {
            ASSERT_TRUE(ReadAnew(*block)) << "the block was never read";
        }
        Main().ShowBlockEditor(block);
        if (editor.ShownBlock() != block) {
            // The block sent before is still marked changed: its edits are
            // in the controller, they may go.
            const std::vector<QMessageBox*> asked = YesNoQuestions();
            ASSERT_EQ(asked.size(), 1u);
            asked.front()->button(QMessageBox::Yes)->click();
        }
        ASSERT_EQ(editor.ShownBlock(), block);
        if (!editor.Action("aWriteToPort")->isEnabled())
            continue;
        GridModel& g = editor.Grid();
        const std::vector<int> rows = EditableRows(*block);

        // Opened and closed unchanged, by every editor the row has.
        for (const int r : rows) {
            SCOPED_TRACE(g.Text(1, r).toStdString() + " = " + g.Text(2, r).toStdString());
            ++rowsSeen;
            const Look before = LookAt(*block);
            const QString shown = g.Text(2, r);
            if (QWidget* ed = OpenGridEditor(2, r)) {
                QString opened;
                if (auto* spin = qobject_cast<QSpinBox*>(ed)) {
                    EXPECT_EQ(spin->value(), qRound(ValueOf(*block, 1, r - 1)))
                        << "the spin box opened elsewhere than at the cell's value";
                } else if (auto* date = qobject_cast<QDateTimeEdit*>(ed)) {
                    const double value = ValueOf(*block, 1, r - 1);
                    if (value > 0) {
                        EXPECT_EQ(date->date(), ToQDate(value)) << "the date editor opened at another date";
                    }
                } else if (auto* line = qobject_cast<QLineEdit*>(ed)) {
                    EXPECT_EQ(line->text(), shown) << "the text editor opened at another text";
                }
                CloseGridEditor(ed);
                EXPECT_EQ(LookAt(*block), before) << "the grid's editor closed unchanged changed something";
            }
            if (g.EffectiveControl(2, r) == GridControl::Button) {
                g.PressButton(2, r);
                if (editor.WEdit().isVisible()) {
                    editor.DigitOk();
                    EXPECT_EQ(LookAt(*block), before) << "the digit editor's OK unchanged changed something";
                }
            }
            // A click: the list or the colour chooser where the row has one.
            Click(2, r);
            QComboBox& list = editor.ComboBox1();
            if (list.isVisible()) {
                emit list.activated(list.currentIndex());
                EXPECT_FALSE(list.isVisible());
            }
            EXPECT_EQ(LookAt(*block), before) << "a click or the list chosen unchanged changed something";
        }

        // A new value through each row's editor, where a send carries it:
        // in every block but the state and its aliases, which the program
        // reads at each poll. The polls wait meanwhile: what a read does to
        // the operator's edits is another matter than his editors.
        if (block == view->Blocks[0] || (block->Flags & kBlockAlias))
            continue;
        Main().EnableNetTimer(false);
        PollsAgain pollsAgain{Main()};
        int typed = 0;
        std::vector<int> typedParams;
        // The cells the view judges wrong or that do not read back as
        // their bytes: a value out of its limits or one the view judges
        // wrong beside the others ("? ..."), a text the codec reads as
        // another value or not at all.
        const auto refused = [&] {
            int n = 0;
            QString text;
            for (int rr = g.FixedRows() + 1; rr <= g.RowCount(); ++rr)
                for (int c = 2; c <= g.ColCount(); ++c) {
                    text.clear();
                    const double value = block->Value(kModeFormat, c - 1, rr - 1, text);
                    bool bad = text.startsWith(QLatin1String("? ")) || g.Cell(c, rr).color == ErrorCellColor;
                    if (!bad && !text.isEmpty()) {
                        try {
                            bad = block->Value(kModeProbe, c - 1, rr - 1, text) != value;
                        } catch (const std::exception&) {
                            bad = true;
                        }
                    }
                    n += bad ? 1 : 0;
                }
            return n;
        };
        for (const int r : rows) {
            const int param = r - 1;
            if (!Sent(*block, param))
                continue;
            // A row on bytes another row of the table reads too is left:
            // which of their texts a send carries is the edits' matter.
            {
                const Field mine = FieldOf(*block, param);
                bool shared = false;
                for (int other = g.FixedRows(); other < g.RowCount() && !shared; ++other) {
                    if (other == param)
                        continue;
                    const Field f = FieldOf(*block, other);
                    shared = !f.bytes.empty() && mine.at < f.at + f.bytes.size()
                             && f.at < mine.at + mine.bytes.size() && (mine.mask & f.mask) != 0;
                }
                if (shared)
                    continue;
            }
            const QString was = g.Text(2, r);
            SCOPED_TRACE(g.Text(1, r).toStdString() + " = " + was.toStdString());
            const TParamDef* def = block->ParamDef(param);
            const GridControl kind = g.EffectiveControl(2, r);
            // What the row held when the operator came to it, to go back to.
            std::optional<QVariant> first;
            // Gives the row a new value (`back`: the first one again) through
            // its editor: the text the editor hands over. The digit editor's
            // rows (scaled and converted numbers) are left to the look above.
            const auto give = [&](bool back) -> std::optional<QString> {
                if (kind == GridControl::Spin || kind == GridControl::DateTime) {
                    QWidget* ed = OpenGridEditor(2, r);
                    if (!ed)
                        return std::nullopt;
                    std::optional<QString> given;
                    if (auto* spin = qobject_cast<QSpinBox*>(ed)) {
                        const int v = spin->value();
                        const int top = def && def->Format == 3 ? 127 : 255;
                        int next = v + 1 <= top && (!def || def->Max <= 0 || v + 1 <= def->Max) ? v + 1 : v - 1;
                        if (back)
                            next = first->toInt();
                        else
                            first = v;
                        spin->setValue(next);
                        given = QString::number(next);
                    } else if (auto* date = qobject_cast<QDateTimeEdit*>(ed)) {
                        const QDate d = date->date();
                        QDate next = d.month() == 12 && d.day() == 31 ? d.addDays(-1) : d.addDays(1);
                        if (back)
                            next = first->toDate();
                        else
                            first = d;
                        date->setDate(next);
                        given = next.toString(date->displayFormat());
                    }
                    CloseGridEditor(ed);
                    return given;
                }
                if (kind == GridControl::Button)
                    return std::nullopt;
                Click(2, r);
                QComboBox& list = editor.ComboBox1();
                if (!list.isVisible() || list.count() < 2 || list.property("tag").toInt() != 0) {
                    list.hide();
                    return std::nullopt;
                }
                int next = (list.currentIndex() + 1) % list.count();
                if (back)
                    next = first->toInt();
                else
                    first = list.currentIndex();
                emit list.activated(next);
                return QString::number(next);
            };
            const int refusedBefore = refused();
            std::optional<QString> expected = give(false);
            if (!expected)
                continue;
            if (refused() > refusedBefore || g.Cell(2, r).color == ErrorCellColor) {
                // The view judges the new value wrong beside the others:
                // the operator puts the first one back.
                expected = give(true);

                ASSERT_TRUE(expected);
                ASSERT_EQ(refused(), refusedBefore) << "the first value given back is refused";
                ASSERT_NE(g.Cell(2, r).color, ErrorCellColor) << "the first value given back is refused";
            }
            ++typed;
            typedParams.push_back(param);
            EXPECT_EQ(g.Cell(2, r).color, EditedCellColor) << "the edit is not marked";
            // The field, as the editor shows the block, holds what the codec
            // makes of the text given; the image keeps the controller's.
            {
                const BytesInPlace shown(*block, editor.Edits().Laid(*block));
                const std::vector<uint8_t> stored = FieldOf(*block, param).bytes;
                QString again = *expected;
                block->Value(kModeParse, 1, param, again);
                EXPECT_EQ(FieldOf(*block, param).bytes, stored)
                    << "the field holds other bytes than the codec gives for " << expected->toStdString();
            }
            EXPECT_EQ(block->Modified, 1);
        }
        if (typed == 0)
            continue;

        // "Запись в контроллер": the controller gets the fields the edits
        // made as they made them (the other cells as the newest read has
        // them).
        std::vector<Field> fields;
        {
            const BytesInPlace shown(*block, editor.Edits().Laid(*block));
            for (const int param : typedParams)
                fields.push_back(FieldOf(*block, param));
        }
        const size_t writesFrom = controller.writes().size();
        editor.Action("aWriteToPort")->trigger();
        if (view->FileController) {
            // A controller the PC itself runs keeps the block in its files:
            // the record saved holds the edits.
            EXPECT_TRUE(YesNoQuestions().empty());
            EXPECT_EQ(block->Modified, 0) << "the edits were not saved";
            continue;
        }
        std::vector<QMessageBox*> asked = YesNoQuestions();
        if (asked.size() != 1u) {
            QStringList shown;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    shown << box->text();
            QStringList errors;
            for (int r = 1; r <= g.RowCount(); ++r)
                for (int c = 2; c <= g.ColCount(); ++c)
                    if (g.Cell(c, r).color == ErrorCellColor)
                        errors << QStringLiteral("%1,%2 %3 = %4").arg(c).arg(r).arg(g.Text(1, r), g.Text(c, r));
            FAIL() << "the write was not asked for; shown: " << shown.join(" / ").toStdString()
                   << "; cells refused: " << errors.join(" / ").toStdString();
        }
        asked.front()->button(QMessageBox::Yes)->click();
        // The block's bytes the controller got from every piece of the
        // write, by their place in the image: the write starts at the
        // image's WriteOffset wherever the controller keeps the block.
        const auto got = [&] { return BytesWritten(controller, writesFrom, *block); };
        const auto written = [&] {
            const std::map<size_t, uint8_t> bytes = got();
            for (const Field& f : fields)
                for (size_t k = 0; k < f.bytes.size(); ++k)
                    if (!bytes.count(f.at + k))
                        return false;
            return true;
        };
        // A further question (a doubtful value) is answered Yes too.
        QStringList questions;
        ASSERT_TRUE(YesUntil(written, questions))
            << "the write never reached the controller; asked: " << questions.join(" / ").toStdString();
        const std::map<size_t, uint8_t> bytes = got();
        for (const Field& f : fields) {
            SCOPED_TRACE(g.Text(1, f.param + 1).toStdString());
            for (size_t k = 0; k < f.bytes.size(); ++k)
                EXPECT_EQ(bytes.at(f.at + k) & f.mask, f.bytes[k] & f.mask)
                    << "the controller got another byte " << k << " of the field than the edit made";
        }
    }
    EXPECT_GT(rowsSeen, 0) << "no editable row in the family's tables";
}

// The word lists of the families' enumerations, each from its first
// value: the words a row of any family may offer.
const QStringList kWordLists[] = {
    boiler::words::kStatus,     boiler::words::kLightStatus, boiler::words::kSystem,
    boiler::words::kTank,       boiler::words::kGroupMode,   boiler::words::kBoilerProgramMode,
    boiler::words::kWorkMode,   boiler::words::kLightMode,   boiler::words::kTakeFilling,
    boiler::words::kBoilerKind, boiler::words::kOutputKind,  boiler::words::kSensorRange,
    boiler::words::kOffOn,      boiler::words::kAutoManual,  boiler::words::kNoYes,
    // The climate, water, irrigation and PC-hosted families'.
    {"откл", "вкл", "авто"},
    {"закрыты", "в минимуме", "авто"},
    {"открыт", "закрыт", "авто"},
    {"север", "юг"},
    {"Откл", "Запуск", "Включен", "Подг. откл", "Авария датчика", "Внешняя авария"},
    {"Не определено", "Запрет по заданию", "Нет запуска", "Нагрев", "Дезинфекция", "Нет дренажа", "Перегрев",
     "Неисправен датчик", "Авария расхода", "Нет нагрева", "Авария рН"},
    {"УФ откл", "Запрет по заданию", "Внешний запрет", "Вход бак пуст", "Выход бак полон", "Промывка фильтра",
     "Нагрев ламп", "Дезинфекция", "Нет вкл ламп", "Низкая УФ мощность", "Нет расхода", "Авария рН",
     "Авария сенсора"},
    {"Не определен", "Запрет по заданию", "Внешний запрет", "Нет грязного дренажа", "Чистый дренаж заполнен",
     "Промывка фильтра", "Подготовка рН", "Нагрев", "Дезинфекция", "Нет давления в системе", "Перегрев",
     "Неисправен датчик", "Нет расхода", "Нет нагрева", "Авария рН"},
    {"не зависит", "пасмурно", "солнечно", "Прогноз"},
    {"_0-5V", "_4-20mA", "AD592", "DS18B20", "EC", "T_EC", "pH1", "pH2", "_0-3V", "Water", "Weight", "Sun"},
    {"_0-5V", "_4-20mA", "AD592", "DS18B20", "EC", "T_EC", "pH1", "pH2", "_0-3V", "Water", "Weight", "Sun", "Flow"},
    {"Выключен", "Включен", "Насос не выключать", "Зарезервировано", "Закрыт по условиям", "Закрыт по заданию",
     "Держать по заданию", "Включен по заданию", "Включен по условиям", "Достигнут максимум", "Достигнут минимум",
     "Зарезервировано", "Источники", "Источники тепла и СО2", "Расчеты", "Уставки расчетов", "Калибровки метео",
     "Калибровка метео датчиков", "Калибровка тепличных датчиков", "Калибровки тепл", "Нет тепла", "Ручное",
     "Мороз", "Возможно обмерзание", "Малый диапазон", "Нет максимума", "Предупреждения", ".", "Энергетика",
     "Архив энергетики", "Внешняя авария", "Нет управления", "Нет измерения", "Шторм", "Зарезервировано",
     "Зарезервировано", "Зарезервировано", "Зарезервировано", "Зарезервировано", "Зарезервировано"},
    {".", "И ", "ИЛИ", "И НЕ", "ИЛИ НЕ"},
    {".", "НЕТ"},
    // The bits block classes show as words of their own.
    {"НЕТ", "ДА"},
    {"Время дня", "До восхода", "После восхода", "До заката", "После заката"},
};

// The value a text typed into a cell names among the words its values
// 0, 1 ... show: the first word equal to it letter for letter, else the
// first equal with the blanks at either end of both cut, else the first
// equal so regardless of letter case; -1 when it names none.
qsizetype NamedValue(const QStringList& words, const QString& typed)
{
    if (const qsizetype exact = words.indexOf(typed); exact >= 0)
        return exact;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words[i].trimmed() == typed.trimmed())
            return i;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words[i].trimmed().compare(typed.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The word with its letters in upper and lower case by turns.
QString MixedCase(const QString& word)
{
    QString mixed = word;
    for (qsizetype i = 0; i < mixed.size(); ++i)
        mixed[i] = i % 2 ? mixed[i].toLower() : mixed[i].toUpper();
    return mixed;
}

// A word as operators type it: as it is, its own outer blanks cut, and in
// upper, lower and mixed case with blanks before and after.
QStringList TypedForms(const QString& word)
{
    const QString bare = word.trimmed();
    return {word,
            bare,
            QStringLiteral(" ") + bare.toUpper() + QStringLiteral("  "),
            QStringLiteral("  ") + bare.toLower() + QStringLiteral(" "),
            QStringLiteral(" ") + MixedCase(bare) + QStringLiteral(" ")};
}

// The k-th of the loose ways to type a word: in upper case with blanks
// around, in lower case with its own outer blanks cut, in mixed case with
// blanks after.
QString LooseForm(const QString& word, size_t k)
{
    switch (k % 3) {
    case 0: return QStringLiteral(" ") + word.trimmed().toUpper() + QStringLiteral("  ");
    case 1: return word.trimmed().toLower();
    default: return MixedCase(word.trimmed()) + QStringLiteral("   ");
    }
}

// A cell that shows words.
struct Enum {
    int col;
    int param;
    QStringList words;
    // The words the values 0, 1 ... must show: the boiler rooms' by
    // their row, the others' the known list the cell shows.
    QStringList want;
    // The image's byte the value lies in and its bits there (found
    // by the bytes the values change), where the cell has one.
    std::optional<size_t> at;
    uint8_t mask = 0;
    bool bit = false; // one bit, set for every value but 0
};

// The cells of the block that show words, with the words their values
// 0, 1 ... show; each value is put in as the editor's list puts it.
std::vector<Enum> EnumsOf(TBlock& block)
{
    std::vector<Enum> out;
    const std::vector<uint8_t> kept(block.Image().begin(), block.Image().end());
    const auto modified = block.Modified;
    for (int param = 1; param <= block.ParamCount; ++param)
        for (int col = 1; col <= block.ColCount; ++col) {
            QString text;
            try {
                block.Value(kModeFormat, col, param, text);
            } catch (const std::exception&) {
                continue;
            }
            // The cell's own facts where its table says them (a read
            // may look at other cells on the way), else as the read
            // left them.
            CellFacts f = Cells();
            if (block.SelectCell(col, param))
                f = Cells();
            // A list of the message table's words, or a bit a block class
            // shows as "откл"/"вкл" or "НЕТ"/"ДА" itself.
            const bool list = (f.CellType == 20 || f.CellType == 21 || f.CellType == 29) && f.CellMin > 0;
            const bool flag = !list && (text == Msg(37) || text == Msg(38) || text == Msg(73) || text == Msg(74));
            // An absent cell (a zone or a unit the controller has not)
            // shows nothing.
            if ((!list && !flag) || block.ParamState(col, param) == 2)
                continue;
            Enum e{col, param, {}};
            const int n = flag || f.CellType == 21 ? 2 : int(std::lround(f.CellMax - f.CellMin)) + 1;
            std::vector<uint8_t> first;
            bool blank = true;
            for (int v = 0; v < n; ++v) {
                QString shown = QString::number(v);
                block.Value(kModeParse, col, param, shown);
                e.words << shown;
                QString looks;
                block.Value(kModeFormat, col, param, looks);
                blank = blank && looks.isEmpty();
                const std::span<const uint8_t> image = block.Image();
                if (v == 0)
                    first.assign(image.begin(), image.end());
                for (size_t i = 0; v == 1 && i < image.size(); ++i)
                    if (image[i] != first[i] && !e.at)
                        e.at = i;
            }
            e.bit = flag || f.CellType == 21;
            if (e.at) {
                // Its bits there: those value 0 clears in a byte of ones (a
                // class may keep the others for a value of its own).
                block.Image()[*e.at] = 0xFF;
                QString zero = QStringLiteral("0");
                block.Value(kModeParse, col, param, zero);
                e.mask = uint8_t(~block.Image()[*e.at]);
            }
            // A cell the view shows as one text whatever it holds (left
            // empty, "-" for a sensor not wired, a row of another type
            // than the facts a nested read left) shows no words.
            if (blank
                || std::all_of(e.words.begin(), e.words.end(), [&](const QString& w) { return w == e.words.front(); }))
                continue;
            out.push_back(e);
        }
    std::copy(kept.begin(), kept.end(), block.Image().begin());
    block.Modified = modified;
    return out;
}

// The families whose every enumeration the table of words names, row by
// row; the PC-hosted controller's equipment bits besides.
// The block as the controller holds it (which cells show words may hang on
// its other values): read once when it holds nothing yet. A PC-kept block
// stays not valid after its read, so a read is never asked again here.
void ReadOnceWhenNotValid(TBlock& block)
{
    if (block.IsValid())
        return;
    ASSERT_TRUE(testsupport::ReadDelivered(block)) << "the block was never read";
}

bool WordsByRow(const char* family)
{
    return std::string(family) == "boiler" || std::string(family) == "boilerIPC";
}
const boiler::words::Rows kEquipmentBits{"Конфигурация", 1, 6, 1, 0, &boiler::words::kNoYes};

// Every enumeration of every table of the family, rows and columns: each
// value shows a word of one of the known lists, in its order from the
// list's first word (the boiler rooms' cells the very list their row
// names, the PC-hosted controller's equipment bits "Нет" and "Да"); the
// editor's list of the cell offers those words, and each word picked, then
// each word typed into the cell, reaches the controller as its value after
// "Запись в контроллер".
TEST_P(EditorCells, EveryListOffersItsWordsAndEachWordPickedOrTypedSendsItsValue)
{
    const char* family = kViewFamilies[GetParam().index].name;
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, GetParam().index));
    ctlsim::Controller& controller = sim.controller(net);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "never polled";

    const auto caption = [](TBlock& block, const Enum& e) {
        QString name;
        block.Value(kModeFormat, 0, e.param, name);
        return QStringLiteral("%1: %2, column %3").arg(block.ShortName, name).arg(e.col);
    };

    Main().EnableNetTimer(false);
    PollsAgain pollsAgain{Main()};
    int listsSeen = 0;
    // The cells whose words the typed-text shortcuts took for 0 or 1 ("откл",
    // "Смеситель", "Откл"), and those of them typed in the grid's own text
    // editor.
    const auto Named = [](TBlock& block, const Enum& e) {
        QString row;
        QString column;
        block.Value(kModeFormat, 0, e.param, row);
        block.Value(kModeFormat, e.col, 0, column);
        return row == QStringLiteral("ТеплоГруппа 1 - Режим работы")
               || (row == QStringLiteral("Тип") && block.Caption == QStringLiteral("Конфигурация котлов"))
               || column == QStringLiteral("Тип выхода");
    };
    std::set<QString> typedInEditor;
    for (TBlock* block : view->Blocks) {
        if (!block || block == view->AuditBlock)
            continue;
        SCOPED_TRACE(block->Caption.toStdString());
        ASSERT_NO_FATAL_FAILURE(ReadOnceWhenNotValid(*block));
        std::vector<Enum> enums = EnumsOf(*block);
        for (Enum& e : enums) {
            e.want = e.words;
            SCOPED_TRACE(caption(*block, e).toStdString());
            EXPECT_TRUE(std::find(std::begin(kWordLists), std::end(kWordLists), e.words) != std::end(kWordLists))
                << "a list of no known words: " << e.words.join(QStringLiteral(" / ")).toStdString();
            const boiler::words::Rows* rows = boiler::words::For(block->ShortName, e.param, e.col);
            if (std::string(family) == "climat857" && block->ShortName == QString::fromUtf8(kEquipmentBits.block))
                rows = &kEquipmentBits;
            if (WordsByRow(family) && block->Params) {
                EXPECT_TRUE(rows) << "no words known for the cell";
            }
            if (rows && (WordsByRow(family) || rows == &kEquipmentBits)) {
                EXPECT_EQ(e.words, *rows->words);
                e.want = *rows->words;
            }
        }

        // The lists of the tables the operator sends: not the state and
        // its aliases, which the program reads at each poll.
        if (enums.empty() || block->WriteLen == 0 || block == view->Blocks[0] || (block->Flags & kBlockAlias))
            continue;
        if (!block->IsValid()) {
            ASSERT_TRUE(ReadAnew(*block)) << "the block was never read";
        }
        Main().ShowBlockEditor(block);
        if (Editor().ShownBlock() != block) {
            const std::vector<QMessageBox*> asked = YesNoQuestions();
            ASSERT_EQ(asked.size(), 1u);
            asked.front()->button(QMessageBox::Yes)->click();
        }
        ASSERT_EQ(Editor().ShownBlock(), block);
        if (!Editor().Action("aWriteToPort")->isEnabled())
            continue;
        GridModel& g = Editor().Grid();
        // The cells the operator may pick a word for, and which a send
        // carries.
        std::vector<const Enum*> picked;
        for (const Enum& e : enums) {
            const int r = e.param + 1;
            if (g.RowHidden(r) || g.EffectiveReadOnly(e.col + 1, r) || !CellWritable(*block, e.col, e.param))
                continue;
            if (!e.at || *e.at < block->WriteOffset || *e.at >= size_t(block->WriteOffset) + block->WriteLen)
                continue;
            picked.push_back(&e);
        }
        // Cells on bits another of them takes too go in sends of their own,
        // one after the other: each send carries one word for each of its
        // bits. (The 852 disinfector's "Функция" and "Преф 1" share a byte,
        // on bits of their own.)
        const auto overlap = [](const Enum& a, const Enum& b) { return a.at == b.at && (a.mask & b.mask) != 0; };
        const auto sharesByte = [&](const Enum& e) {
            return std::any_of(picked.begin(), picked.end(), [&](const Enum* o) { return o != &e && o->at == e.at; });
        };
        std::vector<std::vector<const Enum*>> sends;
        for (const Enum* e : picked) {
            const auto free = std::find_if(sends.begin(), sends.end(), [&](const std::vector<const Enum*>& send) {
                return std::none_of(send.begin(), send.end(), [&](const Enum* o) { return overlap(*o, *e); });
            });
            if (free == sends.end())
                sends.push_back({e});
            else
                free->push_back(e);
        }
        size_t longest = 0;
        for (const Enum* e : picked)
            longest = std::max<size_t>(longest, size_t(e->want.size()));
        // Each word picked from the list, then each word typed into the
        // cell as the operator types it: the typed word sends what the
        // word picked sends (a word the list holds twice: its first place).
        // Then the named cells (words that begin with a letter the cells of
        // numbers read as 0 or 1) and those on a byte another cell takes
        // too (a word that ends in a blank) get each word typed as an
        // operator may type it: in another case, with blanks before or
        // after, or its own cut.
        enum Pass { kPicked, kTyped, kTypedLoosely };
        for (const Pass pass : {kPicked, kTyped, kTypedLoosely})
        for (size_t k = 0; k < longest; ++k)
        for (const std::vector<const Enum*>& group : sends) {
            const bool typing = pass != kPicked;
            SCOPED_TRACE((pass == kPicked ? "word " : pass == kTyped ? "typed word " : "loosely typed word ")
                         + std::to_string(k));
            std::vector<const Enum*> sent;
            std::map<const Enum*, QString> typedText;
            for (const Enum* e : group) {
                if (k >= size_t(e->want.size()))
                    continue;
                if (pass == kTypedLoosely && !Named(*block, *e) && !sharesByte(*e))
                    continue;
                SCOPED_TRACE(caption(*block, *e).toStdString());
                const int r = e->param + 1;
                const QString& word = e->want[qsizetype(k)];
                if (typing) {
                    const QString typed = pass == kTyped ? word : LooseForm(word, k);
                    SCOPED_TRACE("typed \"" + typed.toStdString() + "\"");
                    typedText[e] = typed;
                    // The grid's own text editor where the cell has one,
                    // else the text handed over as an editor hands it.
                    QWidget* ed = OpenGridEditor(e->col + 1, r);
                    if (auto* line = qobject_cast<QLineEdit*>(ed)) {
                        line->setText(typed);
                        CloseGridEditor(line);
                        if (Named(*block, *e))
                            typedInEditor.insert(caption(*block, *e));
                    } else {
                        // Another editor goes as it came, unchanged.
                        if (ed)
                            emit View_().itemDelegate()->closeEditor(ed);
                        EXPECT_FALSE(Named(*block, *e)) << "no text editor for the cell";
                        g.EditText(e->col + 1, r, typed);
                    }
                    EXPECT_NE(g.Cell(e->col + 1, r).color, ErrorCellColor) << "the typed word was refused";
                    EXPECT_EQ(g.Text(e->col + 1, r), e->want.value(NamedValue(e->want, typed)))
                        << "the cell shows another word than the one typed";
                    sent.push_back(e);
                    continue;
                }
                Click(e->col + 1, r);
                QComboBox& list = Editor().ComboBox1();
                ASSERT_TRUE(list.isVisible()) << "no list for the cell";
                QStringList offered;
                for (int i = 0; i < list.count(); ++i)
                    offered << list.itemText(i);
                if (k == 0) {
                    ++listsSeen;
                    EXPECT_EQ(offered, e->words) << "the list offers other words than the cell shows";
                }
                // The operator picks the word of value k where the list has
                // it (a word the list holds twice: its k-th place's
                // occurrence).
                const qsizetype before = e->want.mid(0, qsizetype(k)).count(word);
                qsizetype at = -1;
                for (qsizetype i = 0, seen = 0; i < offered.size() && at < 0; ++i)
                    if (offered[i] == word && seen++ == before)
                        at = i;
                if (at < 0) {
                    ADD_FAILURE() << "the list offers no \"" << word.toStdString() << "\"";
                    continue;
                }
                emit list.activated(int(at));
                sent.push_back(e);
            }
            if (sent.empty())
                continue;
            const size_t writesFrom = controller.writes().size();
            Editor().Action("aWriteToPort")->trigger();
            // Each field holds the value of the word: its place in the list
            // (a bit: set for every word but the first).
            const auto holds = [&](const Enum& e, uint8_t byte) {
                const qsizetype value = typing ? NamedValue(e.want, typedText.at(&e)) : qsizetype(k);
                return e.bit ? ((byte & e.mask) != 0) == (value != 0) : (byte & e.mask) == (uint8_t(value) & e.mask);
            };
            if (view->FileController) {
                EXPECT_EQ(block->Modified, 0) << "the words were not saved";
                for (const Enum* e : sent)
                    EXPECT_TRUE(holds(*e, block->Image()[*e->at])) << caption(*block, *e).toStdString();
                continue;
            }
            const auto written = [&] {
                const std::map<size_t, uint8_t> bytes = BytesWritten(controller, writesFrom, *block);
                for (const Enum* e : sent)
                    if (!bytes.count(*e->at))
                        return false;
                return true;
            };
            QStringList questions;
            ASSERT_TRUE(YesUntil([&] { return written() && !block->Modified; }, questions))
                << "the write never reached the controller; asked: " << questions.join(" / ").toStdString();
            const std::map<size_t, uint8_t> bytes = BytesWritten(controller, writesFrom, *block);
            for (const Enum* e : sent)
                EXPECT_TRUE(holds(*e, bytes.at(*e->at)))
                    << caption(*block, *e).toStdString() << " \""
                    << (typing ? typedText.at(e) : e->want[qsizetype(k)]).toStdString()
                    << "\" reached the controller as " << int(bytes.at(*e->at) & e->mask);
        }
    }
    if (WordsByRow(family)) {
        EXPECT_FALSE(typedInEditor.empty()) << "none of the named cells was typed in the grid's editor";
    }
    if (WordsByRow(family) || std::string(family) == "climat857") {
        EXPECT_GT(listsSeen, 0) << "no list the operator may pick from";
    }
}

// Every cell of every table that shows words, each table as the controller
// holds it, as the cell reads a text typed into it: each of its words, as it
// is, with its outer blanks cut and in upper, lower and mixed case with
// blanks before and after, stores what picking the word from the list stores
// (of words that differ only by blanks or case, the one typed letter for
// letter first); every word of every list that names none of the cell's
// words is refused, takes the error colour and leaves the block as it was.
TEST_P(EditorCells, EveryListCellTakesItsWordsTypedAnyWayAndRefusesEveryOtherWord)
{
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, GetParam().index));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "never polled";
    Main().EnableNetTimer(false);
    PollsAgain pollsAgain{Main()};

    // Every word of every list the families show, once.
    QStringList everyWord;
    for (const QStringList& list : kWordLists)
        for (const QString& word : list)
            if (!everyWord.contains(word))
                everyWord << word;

    int cells = 0;
    for (TBlock* block : view->Blocks) {
        if (!block || block == view->AuditBlock)
            continue;
        SCOPED_TRACE(block->Caption.toStdString());
        ASSERT_NO_FATAL_FAILURE(ReadOnceWhenNotValid(*block));
        const std::vector<Enum> enums = EnumsOf(*block);
        const std::span<uint8_t> image = block->Image();
        const std::vector<uint8_t> kept(image.begin(), image.end());
        const auto modified = block->Modified;
        // A typed value makes the block's image valid, as the editor does.
        const bool valid = block->IsValid();
        block->SetValid(true);
        using Image = std::vector<uint8_t>;
        const auto restore = [&](const Image& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin()); };
        for (const Enum& e : enums) {
            ++cells;
            QString row;
            block->Value(kModeFormat, 0, e.param, row);
            // What went wrong with the cell, a line a text typed.
            QStringList faults;
            const auto fault = [&](const QString& typed, const QString& what) {
                faults << QStringLiteral("\"%1\" %2").arg(typed, what);
            };
            // Types `text` into the cell; false when the cell refuses it.
            const auto type = [&](QString& text, double& number) {
                try {
                    number = block->Value(kModeParse, e.col, e.param, text);
                } catch (const ConvertError&) {
                    return false;
                }
                return true;
            };
            // The block as each word picked from the list leaves it.
            const Image base(image.begin(), image.end());
            std::vector<Image> picked;
            for (qsizetype v = 0; v < e.words.size(); ++v) {
                QString text = QString::number(v);
                double number = -1;
                if (!type(text, number))
                    fault(QString::number(v), QStringLiteral("refused"));
                picked.emplace_back(image.begin(), image.end());
                restore(base);
            }
            // Its own words, every way.
            for (const QString& word : e.words)
                for (const QString& typed : TypedForms(word)) {
                    const qsizetype value = NamedValue(e.words, typed);
                    QString text = typed;
                    double number = -1;
                    if (!type(text, number)) {
                        fault(typed, QStringLiteral("refused"));
                        continue;
                    }
                    if (number != double(value) || text != e.words[value]
                        || !std::equal(image.begin(), image.end(), picked[size_t(value)].begin()))
                        fault(typed, QStringLiteral("stored as %1 \"%2\", wanted %3 \"%4\"")
                                         .arg(number)
                                         .arg(text)
                                         .arg(value)
                                         .arg(e.words[value]));
                    restore(base);
                }
            // Every other word: refused unless it names a word of the
            // cell's own.
            for (const QString& word : everyWord) {
                const qsizetype value = NamedValue(e.words, word);
                QString text = word;
                double number = -1;
                Cells().CellColor = kKeepColor;
                const bool taken = type(text, number);
                if (value >= 0) {
                    if (!taken || number != double(value)
                        || !std::equal(image.begin(), image.end(), picked[size_t(value)].begin()))
                        fault(word, taken ? QStringLiteral("stored as %1, wanted %2").arg(number).arg(value)
                                          : QStringLiteral("refused"));
                } else if (taken) {
                    fault(word, QStringLiteral("taken as %1 \"%2\"").arg(number).arg(text));
                } else if (Cells().CellColor != ErrorCellColor) {
                    fault(word, QStringLiteral("refused without the error colour"));
                } else if (!std::equal(image.begin(), image.end(), base.begin())) {
                    fault(word, QStringLiteral("refused, yet changed the block"));
                }
                restore(base);
            }
            if (!faults.isEmpty())
                ADD_FAILURE() << block->ShortName.toStdString() << ": " << row.toStdString() << ", column " << e.col
                              << " (" << e.words.join(QStringLiteral(" / ")).toStdString() << "): " << faults.size()
                              << " texts typed went wrong, as "
                              << QStringList(faults.mid(0, 6)).join(QStringLiteral("; ")).toStdString();
        }
        restore(kept);
        block->Modified = modified;
        block->SetValid(valid);
    }
    RecordProperty("listCells", cells);
}

// The demonstration's boilers and heating groups work: their status holds
// the value the status list names "Включен", and reads so; the groups'
// pumps run.
class DemoBoilers : public EditorSite, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(DemoBoilers, BoilersAndGroupsStandSwitchedOn)
{
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, GetParam().index));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "never polled";
    Main().EnableNetTimer(false);
    const int on = int(boiler::words::kStatus.indexOf(QStringLiteral("Включен")));
    int seen = 0;
    for (TBlock* block : view->Blocks) {
        if (!block || (block->ShortName != QStringLiteral("Котлы") && block->ShortName != QStringLiteral("Теплогруппы")))
            continue;
        for (int col = 1; col <= block->ColCount; ++col) {
            SCOPED_TRACE(block->ShortName.toStdString() + " " + std::to_string(col));
            QString text;
            EXPECT_EQ(block->Value(kModeFormat, col, 1, text), on);
            EXPECT_EQ(text, QStringLiteral("Включен"));
            ++seen;
            if (block->ShortName != QStringLiteral("Теплогруппы"))
                continue;
            // Their pumps run: water flows through every group at work.
            for (int param = 1; param <= block->ParamCount; ++param)
                if (const TParamDef* def = block->ParamDef(param);
                    def && def->Name == QStringLiteral("Состояние насоса")) {
                    QString pump;
                    block->Value(kModeFormat, col, param, pump);
                    EXPECT_EQ(pump, QStringLiteral("вкл")) << "the group's pump";
                }
        }
    }
    EXPECT_GT(seen, 0);
    Main().EnableNetTimer(true);
}

// A table the PC keeps and brings up to date itself, stepping its progress
// form day by day: shown in the editor on a day it has not taken yet, it is
// brought up to date on the live block, no event handed out while the
// editor lays bytes over a block, and the editor then shows what it took.
class EditorPcKept : public EditorSite {};

TEST_F(EditorPcKept, AnArchiveBehindByADayIsBroughtUpToDateAndShown)
{
    const int family = FamilyIndex("climat714");
    ASSERT_GE(family, 0);
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, family));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "never polled";
    Main().EnableNetTimer(false);
    PollsAgain pollsAgain{Main()};
    TNewArxPC_VQ* energy = nullptr;
    for (TBlock* b : view->Blocks)
        if (b && b->Caption == QStringLiteral("Архив энергетики"))
            energy = dynamic_cast<TNewArxPC_VQ*>(b);
    ASSERT_TRUE(energy) << "no energy archive";

    // The next day: the day before it is not in the archive yet.
    FixedClock tomorrow(Clock::Now() + 1);
    const ScopedClock clock(tomorrow);
    Main().ShowBlockEditor(energy);
    ASSERT_EQ(Editor().ShownBlock(), energy);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DateOf(energy->LastUpdate) == Clock::Date(); },
                                       testsupport::CaseLeftMs()))
        << "the archive was never brought up to date";
    // The editor shows the record the archive holds after the update.
    GridModel& g = Editor().Grid();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return g.Text(2, g.FixedRows() + 1) == DateToStr(energy->DataTime); },
                                       testsupport::CaseLeftMs()))
        << "shown " << g.Text(2, g.FixedRows() + 1).toStdString() << ", the archive holds "
        << DateToStr(energy->DataTime).toStdString();
}

std::vector<FamilyCase> BoilerFamilies()
{
    std::vector<FamilyCase> cases;
    for (int i = 0; i < int(std::size(kViewFamilies)); ++i)
        if (WordsByRow(kViewFamilies[i].name))
            cases.push_back({i});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BoilerRooms, DemoBoilers, ::testing::ValuesIn(BoilerFamilies()), FamilyName);

std::vector<FamilyCase> Families()
{
    std::vector<FamilyCase> cases;
    for (int i = 0; i < int(std::size(kViewFamilies)); ++i)
        cases.push_back({i});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, EditorCells, ::testing::ValuesIn(Families()), FamilyName);

} // namespace
} // namespace vz
namespace vz {
namespace {

// A cell the operator leaves beside one he types. The cell's text does not
// read back as the bytes under it: the last word of a list shown for a value
// beyond it, a rounded number, a row on the bytes of the typed one. (A word
// of the cell's own list, however typed, reads back as the value it names.)
struct UntouchedCase {
    const char* name;
    const char* family;
    int block;             // its place in the view
    const char* leftRow;   // the row name of the cell left alone
    int leftCol;           // its grid column
    int leftByte;          // put into the controller under it first (-1: as the site has it)
    bool leftIsTyped;      // it lies on the typed row's bytes: those carry the typed value
    const char* typedRow;  // the row name of the cell typed
    int typedCol;
    const char* text;      // what the operator types
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

const UntouchedCase kUntouched[] = {
    {"Supply852WordOfAClampedValue", "supply852", 1, "Насос фильтра", 5, 7, false, "Насос фильтра", 4, "0/07"},
    {"MeridaneRoundedNumber", "meridane", 2, "Т дренажа", 9, -1, false, "Вес растения", 9, "4,5"},
    {"Climat852URowOnTheTypedBytes", "climat852U", 2, "Держать дефицит водяного пара", 2, -1, true,
     "Держать влажность воздуха (если 0-то не управлять)", 2, "72"},
    {"Climat852SRowOnTheTypedBytes", "climat852S", 2, "Держать дефицит водяного пара ", 2, -1, true,
     "Держать влажность воздуха (если 0-то не управлять)", 2, "60"},
};

class EditorUntouched : public EditorSite, public ::testing::WithParamInterface<UntouchedCase> {
protected:
    // The grid row of the row named `name`.
    int RowNamed(const char* name)
    {
        GridModel& g = Editor().Grid();
        for (int r = g.FixedRows() + 1; r <= g.RowCount(); ++r)
            if (g.Text(1, r) == QString::fromUtf8(name))
                return r;
        return 0;
    }
    // The bytes of the image cell (col, row) of the grid lies in.
    std::pair<size_t, size_t> CellBytes(TBlock& block, int col, int row)
    {
        QString text;
        block.Value(kModeFormat, col - 1, row - 1, text);
        const int64_t at = block.CellOffset(col - 1, row - 1);
        return {size_t(std::max<int64_t>(at, 0)), size_t(CellByteWidth(Cells().CellType, view->SwapBytes != 0))};
    }
};

// "Запись в контроллер" sends the value typed, and every cell the operator
// left keeps the bytes the controller gave, whatever its text reads as.
TEST_P(EditorUntouched, ASendCarriesTheTypedValueAndTheBytesOfCellsLeftAlone)
{
    const UntouchedCase& c = GetParam();
    const int family = FamilyIndex(c.family);
    ASSERT_GE(family, 0);
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, family));
    ctlsim::Controller& controller = sim.controller(net);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs()))
        << "never polled";
    Main().EnableNetTimer(false);
    TBlock* block = view->Blocks[size_t(c.block)];
    ASSERT_TRUE(block);
    Main().ShowBlockEditor(block);
    ASSERT_EQ(Editor().ShownBlock(), block);
    const int left = RowNamed(c.leftRow);
    const int typedRow = RowNamed(c.typedRow);
    ASSERT_GT(left, 0) << c.leftRow;
    ASSERT_GT(typedRow, 0) << c.typedRow;
    const auto [leftAt, leftSize] = CellBytes(*block, c.leftCol, left);
    const auto [typedAt, typedSize] = CellBytes(*block, c.typedCol, typedRow);

    // The controller's block as it holds it, read into the editor.
    if (c.leftByte >= 0) {
        std::vector<uint8_t> held = controller.block(uint8_t(block->Index));
        ASSERT_GT(held.size(), leftAt);
        held[leftAt] = uint8_t(c.leftByte);
        controller.setBlock(uint8_t(block->Index), held);
    }
    const TDateTime before = block->DataTime;
    Editor().Action("aReadFromPort")->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return block->DataTime != before && block->IsValid(); },
                                       testsupport::CaseLeftMs()))
        << "the block was not read";
    const std::vector<uint8_t> read(block->Image().begin(), block->Image().end());
    GridModel& g = Editor().Grid();
    const QString leftText = g.Text(c.leftCol, left);
    SCOPED_TRACE(QString("%1 = %2").arg(g.Text(1, left), leftText).toStdString());
    if (!c.leftIsTyped) {
        // The cell left alone is one whose text a parse would not give its
        // bytes (tried on the image, which is put back).
        QString text = leftText;
        bool differs = false;
        try {
            block->Value(kModeParse, c.leftCol - 1, left - 1, text);
            differs = !std::equal(read.begin() + std::ptrdiff_t(leftAt), read.begin() + std::ptrdiff_t(leftAt + leftSize),
                                  block->Image().begin() + std::ptrdiff_t(leftAt));
        } catch (const std::exception&) {
            differs = true;
        }
        std::copy(read.begin(), read.end(), block->Image().begin());
        ASSERT_TRUE(differs) << "the text reads back as its own bytes: nothing to leave alone";
    }

    // The operator types one cell.
    g.EditText(c.typedCol, typedRow, QString::fromUtf8(c.text));
    ASSERT_EQ(g.Cell(c.typedCol, typedRow).color, EditedCellColor) << "the cell took no edit";
    const std::vector<uint8_t> laid = Editor().Edits().Laid(*block);
    const std::vector<uint8_t> typed(laid.begin() + std::ptrdiff_t(typedAt),
                                     laid.begin() + std::ptrdiff_t(typedAt + typedSize));
    ASSERT_NE(typed, std::vector<uint8_t>(read.begin() + std::ptrdiff_t(typedAt),
                                          read.begin() + std::ptrdiff_t(typedAt + typedSize)));

    const size_t writesFrom = controller.writes().size();
    Editor().Action("aWriteToPort")->trigger();
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            shown << box->text();
    const std::vector<QMessageBox*> asked = YesNoQuestions();
    ASSERT_EQ(asked.size(), 1u) << "the write was not asked for; shown: " << shown.join(" / ").toStdString();
    asked.front()->button(QMessageBox::Yes)->click();
    // The block's bytes the controller got, by their place in the image:
    // the write starts at the image's WriteOffset wherever the controller
    // keeps the block.
    const auto got = [&] { return BytesWritten(controller, writesFrom, *block); };
    const auto field = [](const std::map<size_t, uint8_t>& bytes, size_t at, size_t size) {
        std::vector<uint8_t> f;
        for (size_t k = at; k < at + size; ++k)
            if (const auto b = bytes.find(k); b != bytes.end())
                f.push_back(b->second);
        return f;
    };
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            for (QMessageBox* box : YesNoQuestions())
                box->button(QMessageBox::Yes)->click();
            return field(got(), typedAt, typedSize).size() == typedSize && !block->Modified;
        },
        testsupport::CaseLeftMs()))
        << "the write never reached the controller";
    const std::map<size_t, uint8_t> bytes = got();
    EXPECT_EQ(field(bytes, typedAt, typedSize), typed) << "the controller did not get the value typed";
    if (!c.leftIsTyped) {
        ASSERT_EQ(field(bytes, leftAt, leftSize).size(), leftSize) << "the write does not carry the cell left alone";
        EXPECT_EQ(field(bytes, leftAt, leftSize),
                  std::vector<uint8_t>(read.begin() + std::ptrdiff_t(leftAt), read.begin() + std::ptrdiff_t(leftAt + leftSize)))
            << "the cell left alone reached the controller changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EditorUntouched, ::testing::ValuesIn(kUntouched),
                         [](const ::testing::TestParamInfo<UntouchedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vz
namespace vz {
namespace {

// ---- Every cell writes only its own field ----

// Rows of one table that the controller reads as one value on purpose, where
// their records do not say so by one place (`OneValueByTheTable`): an edit of
// one changes the other, and rightly.
struct SharedRows {
    const char* family;
    const char* block; // its short name
    const char* row;
    const char* other;
    const char* why;
};

const SharedRows kSharedRows[] = {
    {"climat857", "Задание", "Держать влажность воздуха (если 0-то не управлять)", "Держать дефицит водяного пара ",
     "the controller keeps one target of the air's moisture, relative humidity or its deficit, on the bytes of "
     "both rows; the other climate tables put both rows at one place"},
};

// Tables whose every edit goes to the controller with the PC's time and
// date: the parse of any cell stamps them into the clock's rows, which so
// change with every cell once the minute the controller last told has gone.
struct StampedRows {
    const char* family;
    const char* block; // its short name
    const char* rows[2];
};

const StampedRows kStampedRows[] = {
    {"salat", "Параметры", {"Время контроллера", "Дата контроллера"}},
    {"mixer09", "Параметры", {"Время контроллера", "Дата контроллера"}},
};

bool StampedOnPurpose(const char* family, TBlock& block, const QString& row)
{
    for (const StampedRows& s : kStampedRows)
        if (std::string(s.family) == family && block.ShortName == QString::fromUtf8(s.block))
            for (const char* stamped : s.rows)
                if (row == QString::fromUtf8(stamped))
                    return true;
    return false;
}

// Rows whose records in the table put them at the same place: the table makes
// them one value (a relay or input number one of two functions may use, a
// target the controller keeps as one of two quantities), whichever the
// configuration gives it to.
bool OneValueByTheTable(TBlock& block, int param, int other)
{
    const TParamDef* a = block.ParamDef(param);
    const TParamDef* b = block.ParamDef(other);
    return a && b && a->Index == b->Index;
}

// The name of the block's row.
QString RowName(TBlock& block, int param)
{
    if (const TParamDef* def = block.ParamDef(param))
        return def->Name;
    QString text;
    block.Value(kModeFormat, 0, param, text);
    return text;
}

bool SharedOnPurpose(const char* family, TBlock& block, const QString& a, const QString& b)
{
    for (const SharedRows& s : kSharedRows)
        if (std::string(s.family) == family && block.ShortName == QString::fromUtf8(s.block)
            && ((a == QString::fromUtf8(s.row) && b == QString::fromUtf8(s.other))
                || (b == QString::fromUtf8(s.row) && a == QString::fromUtf8(s.other))))
            return true;
    return false;
}

// The bits of the image a cell's value takes: the fields the codec stores a
// parse of the cell into, whatever block class lays the cell out.
struct CellField {
    int col = 0;
    int param = 0;
    struct Part {
        size_t at;
        size_t size;
        uint8_t bits;
    };
    std::vector<Part> parts;
    // Whether the field takes bit `bit` of byte `at`.
    bool Takes(size_t at, uint8_t bit) const
    {
        return std::any_of(parts.begin(), parts.end(),
                           [&](const Part& p) { return at >= p.at && at < p.at + p.size && (p.bits & bit); });
    }
};

// The fields the codec reported storing into, by their place in the image;
// a block class that stores a cell itself reports none: then the bytes the
// parse changed.
std::vector<CellField::Part> StoredParts(const TBlock& block, const StoredFieldRecorder& recorder,
                                         std::span<const uint8_t> before)
{
    const std::span<uint8_t> image = block.Image();
    std::vector<CellField::Part> parts;
    for (const StoredField& f : recorder.Fields())
        if (f.at >= image.data() && f.at + f.size <= image.data() + image.size())
            parts.push_back({size_t(f.at - image.data()), f.size, f.bits});
    if (recorder.Fields().empty())
        for (size_t at = 0; at < image.size() && at < before.size(); ++at)
            if (image[at] != before[at])
                parts.push_back({at, 1, 0xFF});
    return parts;
}

// Parses `text` into the cell and gives the fields it stored into; nullopt
// when the cell refuses the text.
std::optional<std::vector<CellField::Part>> ParseInto(TBlock& block, int col, int param, QString text)
{
    const std::vector<uint8_t> before(block.Image().begin(), block.Image().end());
    StoredFieldRecorder recorder;
    try {
        block.Value(kModeParse, col, param, text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return StoredParts(block, recorder, before);
}

// The field of every cell of the block that shows something (an absent
// cell, one shown blank, reads nothing): where a parse of its own text (else
// of 0 or 1) stores. The image is put back after each.
std::vector<CellField> FieldsOf(TBlock& block)
{
    std::vector<CellField> fields;
    const std::span<uint8_t> image = block.Image();
    const std::vector<uint8_t> kept(image.begin(), image.end());
    QString shown;
    for (int param = 1; param <= block.ParamCount; ++param)
        for (int col = 1; col <= block.ColCount; ++col) {
            shown.clear();
            try {
                block.Value(kModeFormat, col, param, shown);
            } catch (const std::exception&) {
                continue;
            }
            if (Cells().CellState == 2 || shown.isEmpty())
                continue;
            for (const QString& text : {shown, QStringLiteral("0"), QStringLiteral("1")}) {
                std::optional<std::vector<CellField::Part>> parts = ParseInto(block, col, param, text);
                std::copy(kept.begin(), kept.end(), image.begin());
                if (parts && !parts->empty()) {
                    fields.push_back({col, param, std::move(*parts)});
                    break;
                }
            }
        }
    return fields;
}

// Every cell of every table the operator may send (at the highest level,
// rows the editor shows, cells it lets him edit), each as the table stands in
// the controller: every word its list offers, every number from 0 to past its
// last value, 255 and 256, typed into it, change no bit outside the cell's
// own field and none another row of the table reads as its own, but where the
// table of shared rows says two rows are one value, or the table of stamped
// rows says every edit carries the PC's clock.
TEST_P(EditorCells, EveryCellTheOperatorMayChangeWritesOnlyItsOwnField)
{
    const char* family = kViewFamilies[GetParam().index].name;
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, GetParam().index));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs())) << "never polled";
    Main().EnableNetTimer(false);
    struct PollsAgain {
        TFMain& main;
        int level;
        ~PollsAgain()
        {
            Ctx().AccessLevel = level;
            main.EnableNetTimer(true);
        }
    } pollsAgain{Main(), Ctx().AccessLevel.load()};
    Ctx().AccessLevel = kMaxAccessLevel;

    int cells = 0;
    for (TBlock* block : view->Blocks) {
        // The tables the operator sends to the controller: not one the PC
        // keeps (its own file), nor the state and its aliases, which the
        // program reads at each poll.
        if (!block || block == view->AuditBlock || block->WriteLen == 0 || block == view->Blocks[0]
            || block->IsAlias())
            continue;
        SCOPED_TRACE(block->Caption.toStdString());
        ASSERT_NO_FATAL_FAILURE(ReadOnceWhenNotValid(*block));
        Main().ShowBlockEditor(block);
        if (Editor().ShownBlock() != block) {
            const std::vector<QMessageBox*> asked = YesNoQuestions();
            ASSERT_EQ(asked.size(), 1u);
            asked.front()->button(QMessageBox::Yes)->click();
        }
        ASSERT_EQ(Editor().ShownBlock(), block);
        GridModel& g = Editor().Grid();
        const std::span<uint8_t> image = block->Image();
        const std::vector<uint8_t> base(image.begin(), image.end());
        const auto modified = block->Modified;
        const bool valid = block->IsValid();
        block->SetValid(true);
        const std::vector<CellField> fields = FieldsOf(*block);
        QStringList faults;
        for (int r = g.FixedRows() + 1; r <= g.RowCount(); ++r)
            for (int c = g.FixedCols() + 1; c <= g.ColCount(); ++c) {
                const int col = c - 1;
                const int param = r - 1;
                if (g.RowHidden(r) || g.EffectiveReadOnly(c, r) || !CellWritable(*block, col, param))
                    continue;
                ++cells;
                const CellEditorPlan plan = PlanCellEditor(*block, col, param, view->AuditBlock);
                QString shown;
                block->Value(kModeFormat, col, param, shown);
                const CellFacts f = Cells();
                // The texts: the list's words, each number from 0 to two past
                // the last value, 255, 256, and the cell's own text.
                QStringList texts;
                const int count = plan.Kind == CellEditor::List ? int(plan.Items.size()) : 2;
                if (plan.Kind == CellEditor::List && !plan.StrategyList)
                    texts << plan.Items;
                for (int n = 0; n <= count + 1; ++n)
                    texts << QString::number(n);
                texts << QStringLiteral("255") << QStringLiteral("256") << shown;
                const QString name = RowName(*block, param);
                const bool list = plan.Kind == CellEditor::List && !plan.StrategyList;
                for (const QString& typed : texts) {
                    std::copy(base.begin(), base.end(), image.begin());
                    QString text = typed;
                    double value = 0;
                    StoredFieldRecorder recorder;
                    try {
                        value = block->Value(kModeParse, col, param, text);
                    } catch (const std::exception&) {
                        continue;
                    }
                    // Its own field: where the codec stored the value.
                    const CellField own{col, param, StoredParts(*block, recorder, base)};
                    // A list's cell stores only its values: a number beyond its
                    // last word is none of them.
                    if (list && !std::equal(image.begin(), image.end(), base.begin())
                        && (value < 0 || value >= count || (!plan.Items.contains(typed) && typed.toInt() >= count)))
                        faults << QStringLiteral("%1, column %2: \"%3\" stored as %4, beyond its %5 words")
                                      .arg(name).arg(col).arg(typed).arg(value).arg(count);
                    for (size_t at = 0; at < image.size(); ++at) {
                        const uint8_t changed = uint8_t(image[at] ^ base[at]);
                        for (int b = 0; b < 8; ++b) {
                            const uint8_t bit = uint8_t(1u << b);
                            if (!(changed & bit))
                                continue;
                            // A bit of its own field, else of a row one value
                            // with it; never one of another row.
                            bool mine = own.Takes(at, bit);
                            for (const CellField& other : fields) {
                                if (other.param == param || !other.Takes(at, bit))
                                    continue;
                                const QString otherName = RowName(*block, other.param);
                                if (SharedOnPurpose(family, *block, name, otherName)
                                    || OneValueByTheTable(*block, param, other.param)
                                    || StampedOnPurpose(family, *block, otherName)) {
                                    mine = true;
                                    continue;
                                }
                                faults << QStringLiteral("%1, column %2: \"%3\" changed byte %4 bit %5 of \"%6\", column %7")
                                              .arg(name).arg(col).arg(typed).arg(at).arg(b).arg(otherName).arg(other.col);
                            }
                            if (!mine)
                                faults << QStringLiteral("%1, column %2 (type %3): \"%4\" changed byte %5 bit %6 outside its field")
                                              .arg(name).arg(col).arg(f.CellType).arg(typed).arg(at).arg(b);
                        }
                    }
                }
            }
        std::copy(base.begin(), base.end(), image.begin());
        block->Modified = modified;
        block->SetValid(valid);
        if (!faults.isEmpty()) {
            faults.removeDuplicates();
            ADD_FAILURE() << block->ShortName.toStdString() << ": " << faults.size() << " writes outside their cell, as\n"
                          << QStringList(faults.mid(0, 12)).join(QStringLiteral("\n")).toStdString();
        }
    }
    RecordProperty("cells", cells);
    if (cells == 0)
        GTEST_SKIP() << "no table of the controller's the operator may change";
}

// ---- The faults' rows, through the grid's own editors ----

// What the operator does to a cell.
enum class Act {
    Pick,  // picks the word from the cell's list
    Type,  // types the text in the grid's text editor
    Paste, // pastes the text ("Вставить" of a cell copied)
};

struct EditRow {
    const char* name;
    const char* family;
    const char* row;     // the row of the cell the operator edits
    int col;             // its grid column
    Act act;
    const char* text;    // the word picked or the text typed or pasted
    bool taken;          // the cell takes it (else refused, nothing sent for it)
    const char* watched; // a row whose value must stay ("": the row itself)
    int wantNibble;      // taken: the low four bits the controller must get (-1 any)
    bool digitWords = false; // the language's words of the list are digits
};

void PrintTo(const EditRow& c, std::ostream* os) { *os << c.name; }

const EditRow kEditRows[] = {
    // A cell shown blank takes no edit: its bytes are the next rows'.
    {"BlankFunctionPicked", "supply852", "Регулятор выхода УФ дезинфектора", 5, Act::Pick, "ИЛИ", false,
     "Регулятор воды смесителя", -1},
    {"BlankFunctionTyped", "supply852", "Регулятор выхода УФ дезинфектора", 5, Act::Type, "ИЛИ", false,
     "Регулятор воды смесителя", -1},
    {"BlankStartTyped", "supply852", "Регулятор выхода УФ дезинфектора", 4, Act::Type, "5", false, "Регулятор рН",
     -1},
    {"BlankStartPasted", "supply852", "Регулятор выхода УФ дезинфектора", 4, Act::Paste, "5", false,
     "Регулятор рН", -1},
    // A number beyond the list's last word is none of its values.
    {"NumberBeyondTheWords", "boiler", "ТеплоГруппа 1 - Режим работы", 2, Act::Type, "4", false, "", -1},
    {"NumberFarBeyondTheWords", "boilerIPC", "ТеплоГруппа 1 - Режим работы", 2, Act::Type, "9", false, "", -1},
    // A word of digits picked goes as the word: its place in the list (the
    // word "3" at place 2, or "0" at place 1 where the cell holds 2).
    {"DigitWordPicked", "supply852", "Насос фильтра", 5, Act::Pick, "3", true, "", 2, true},
};

// The words of the function list ".", "И ", "ИЛИ", "И НЕ", "ИЛИ НЕ" as a
// language file of digits gives them.
void FunctionWordsOfDigits()
{
    const char* digits[] = {"1", "0", "3", "2", "4"};
    for (int k = 0; k < 5; ++k)
        SetMsg(630 + k, QString::fromUtf8(digits[k]));
}

class EditorRows : public EditorSite, public ::testing::WithParamInterface<EditRow> {
protected:
    // The block and grid row of the row named `name`, in the first table
    // the operator sends that has grid column `col`.
    std::pair<TBlock*, int> Find(const char* name, int col)
    {
        for (TBlock* b : view->Blocks) {
            if (!b || b == view->AuditBlock || b == view->Blocks[0] || b->IsAlias() || b->WriteLen == 0)
                continue;
            for (int param = 1; param <= b->ParamCount; ++param)
                if (col - 1 <= b->ColCount && RowName(*b, param) == QString::fromUtf8(name))
                    return {b, param + 1};
        }
        return {nullptr, 0};
    }
    int RowNamed(const QString& name)
    {
        GridModel& g = Editor().Grid();
        for (int r = g.FixedRows() + 1; r <= g.RowCount(); ++r)
            if (g.Text(1, r) == name)
                return r;
        return 0;
    }
};

// The operator's edit through the grid's own list, text editor or paste,
// then "Запись в контроллер": a cell shown blank opens no list and no text
// editor, refuses a text and sends nothing for it; a number that is none of
// a list's values is refused. What the controller holds stays as it was.
TEST_P(EditorRows, TheEditReachesTheControllerOnlyAsTheCellsOwnValue)
{
    const EditRow& c = GetParam();
    const int family = FamilyIndex(c.family);
    ASSERT_GE(family, 0);
    DemoSite site(sim);
    ASSERT_NO_FATAL_FAILURE(StartFamily(site, family));
    ctlsim::Controller& controller = sim.controller(net);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return view->Blocks[0]->IsValid(); }, testsupport::CaseLeftMs())) << "never polled";
    Main().EnableNetTimer(false);
    PollsAgain pollsAgain{Main()};
    for (TBlock* b : view->Blocks) {
        if (b && b != view->AuditBlock && b->WriteLen > 0) {
            ASSERT_NO_FATAL_FAILURE(ReadOnceWhenNotValid(*b));
        }
    }
    if (c.digitWords)
        FunctionWordsOfDigits();
    const auto [block, row] = Find(c.row, c.col);
    ASSERT_TRUE(block) << "no table has the row " << c.row;
    ASSERT_TRUE(ReadAnew(*block));
    Main().ShowBlockEditor(block);
    ASSERT_EQ(Editor().ShownBlock(), block);
    GridModel& g = Editor().Grid();
    ASSERT_EQ(g.Text(1, row), QString::fromUtf8(c.row));
    const int watched = *c.watched ? RowNamed(QString::fromUtf8(c.watched)) : row;
    ASSERT_GT(watched, 0) << c.watched;
    const int watchedCol = *c.watched ? 2 : c.col;
    const QString watchedText = g.Text(watchedCol, watched);
    const std::vector<uint8_t> held = controller.block(uint8_t(block->Index));
    const QString text = QString::fromUtf8(c.text);
    int wantNibble = c.wantNibble;

    switch (c.act) {
    case Act::Pick: {
        Click(c.col, row);
        QComboBox& list = Editor().ComboBox1();
        if (!c.taken) {
            EXPECT_FALSE(list.isVisible()) << "a list opened on the cell";
        } else {
            ASSERT_TRUE(list.isVisible()) << "no list on the cell";
        }
        if (list.isVisible()) {
            int at = list.findText(text);
            ASSERT_GE(at, 0) << "the list offers no " << c.text;
            if (c.digitWords && at == list.currentIndex())
                at = 1; // the word "0"
            wantNibble = at;
            emit list.activated(at);
        }
        break;
    }
    case Act::Type: {
        QWidget* ed = OpenGridEditor(c.col, row);
        if (!c.taken && *c.watched) {
            EXPECT_FALSE(ed) << "a text editor opened on the cell";
        }
        if (auto* line = qobject_cast<QLineEdit*>(ed)) {
            line->setText(text);
            CloseGridEditor(line);
        } else {
            if (ed)
                emit View_().itemDelegate()->closeEditor(ed);
            // The text as an editor hands it over.
            g.EditText(c.col, row, text);
        }
        break;
    }
    case Act::Paste:
        Editor().Clip.Text = text;
        View_().setCurrentIndex(At(c.col, row));
        g.SetCurrent(c.col, row);
        Editor().Action("aInsCell")->trigger();
        break;
    }
    if (!c.taken) {
        EXPECT_NE(g.Cell(c.col, row).color, EditedCellColor) << "the cell took the edit";
        EXPECT_TRUE(Editor().Edits().Fields().empty()) << "an edit is kept for sending";
    }

    // "Запись в контроллер", every question answered Yes.
    const size_t writesFrom = controller.writes().size();
    Editor().Action("aWriteToPort")->trigger();
    const bool asked = !YesNoQuestions().empty();
    if (asked) {
        QStringList questions;
        ASSERT_TRUE(YesUntil([&] { return controller.writes().size() > writesFrom && !block->Modified; }, questions))
            << "the write never reached the controller; asked: " << questions.join(" / ").toStdString();
    }
    const std::vector<uint8_t> now = controller.block(uint8_t(block->Index));
    if (!c.taken) {
        EXPECT_EQ(now, held) << "the controller's table changed";
    } else if (c.wantNibble >= 0) {
        ASSERT_TRUE(asked) << "nothing was sent";
        const std::vector<CellField> fields = FieldsOf(*block);
        const auto f = std::find_if(fields.begin(), fields.end(),
                                    [&](const CellField& x) { return x.col == c.col - 1 && x.param == row - 1; });
        ASSERT_NE(f, fields.end());
        ASSERT_FALSE(f->parts.empty());
        const size_t at = f->parts.front().at;
        const std::map<size_t, uint8_t> bytes = BytesWritten(controller, writesFrom, *block);
        ASSERT_TRUE(bytes.count(at)) << "the write does not carry the cell";
        EXPECT_EQ(bytes.at(at) & 0x0F, wantNibble) << "the controller got another value than the word's";
    }
    // A fresh read shows the watched row as it was.
    if (!c.taken) {
        ASSERT_TRUE(ReadAnew(*block));
        Editor().Refresh();
        EXPECT_EQ(g.Text(watchedCol, watched), watchedText) << "after a fresh read";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EditorRows, ::testing::ValuesIn(kEditRows),
                         [](const ::testing::TestParamInfo<EditRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vz
