/*
 * Lets the operator choose which analyser signals of a view's first block are drawn, at what
 * vertical position and in what colour. Prepare points the one shared dialog at the caller's
 * array, and the handlers write YPos and Color straight into it while the dialog is open; the
 * accepted result decides whether ChooseViewAnalyzer goes on to SaveAnalyzer. A line's tick
 * mirrors its YPos, where 0 means not drawn. The flag busy_ marks changes made by the code itself,
 * so that the handlers do not take them for the operator's.
 */
#include "vizirad/main/analyser_dialog.h"

#include "vizirad/core/controller.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/language.h"
#include "vizirad/core/side_files.h"
#include "vizirad/core/view_guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QApplication>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>


namespace vz {

int32_t CheckedYPos(int lineIndex) { return 29 - 3 * lineIndex; }

namespace {

// The standard, extended and system colours of the colour box, with their
// names; a system colour is its index with the high byte set.
constexpr NamedColor kColors[] = {
    {"Чёрный", 0x000000},      {"Бордовый", 0x000080},    {"Зелёный", 0x008000},
    {"Оливковый", 0x008080},   {"Тёмно-синий", 0x800000}, {"Фиолетовый", 0x800080},
    {"Морской волны", 0x808000}, {"Серый", 0x808080},     {"Серебристый", 0xC0C0C0},
    {"Красный", 0x0000FF},     {"Салатовый", 0x00FF00},   {"Жёлтый", 0x00FFFF},
    {"Синий", 0xFF0000},       {"Пурпурный", 0xFF00FF},   {"Голубой", 0xFFFF00},
    {"Белый", 0xFFFFFF},       {"Светло-зелёный", 0xC0DCC0}, {"Небесный", 0xF0CAA6},
    {"Кремовый", 0xF0FBFF},    {"Средне-серый", 0xA4A0A0},
    {"Полоса прокрутки", int32_t(0xFF000000)},
    {"Рабочий стол", int32_t(0xFF000001)},
    {"Заголовок активного окна", int32_t(0xFF000002)},
    {"Заголовок неактивного окна", int32_t(0xFF000003)},
    {"Меню", int32_t(0xFF000004)},
    {"Окно", int32_t(0xFF000005)},
    {"Рамка окна", int32_t(0xFF000006)},
    {"Текст меню", int32_t(0xFF000007)},
    {"Текст окна", int32_t(0xFF000008)},
    {"Текст заголовка", int32_t(0xFF000009)},
    {"Граница активного окна", int32_t(0xFF00000A)},
    {"Граница неактивного окна", int32_t(0xFF00000B)},
    {"Рабочая область", int32_t(0xFF00000C)},
    {"Выделение", int32_t(0xFF00000D)},
    {"Выделенный текст", int32_t(0xFF00000E)},
    {"Кнопка", int32_t(0xFF00000F)},
    {"Тень кнопки", int32_t(0xFF000010)},
    {"Серый текст", int32_t(0xFF000011)},
    {"Текст кнопки", int32_t(0xFF000012)},
    {"Текст неактивного заголовка", int32_t(0xFF000013)},
    {"Подсветка кнопки", int32_t(0xFF000014)},
    {"Тёмная тень", int32_t(0xFF000015)},
    {"Светлая грань", int32_t(0xFF000016)},
    {"Текст подсказки", int32_t(0xFF000017)},
    {"Фон подсказки", int32_t(0xFF000018)},
    {"Ссылка", int32_t(0xFF00001A)},
    {"Градиент активного заголовка", int32_t(0xFF00001B)},
    {"Градиент неактивного заголовка", int32_t(0xFF00001C)},
    {"Выделение меню", int32_t(0xFF00001D)},
    {"Строка меню", int32_t(0xFF00001E)},
};

// The colour value has red in its low byte and blue in its third, so 0x0000FF is the red of the
// table and 0xFF0000 the blue.
QIcon Swatch(int32_t bgr)
{
    QPixmap pm(16, 12);
    pm.fill(ColorFromBgr(bgr));
    return QIcon(pm);
}

} // namespace

std::span<const NamedColor> AnalyserColors() { return kColors; }

TFDiagnosisDlg::TFDiagnosisDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FDiagnosisDlg"));
    setWindowTitle(QStringLiteral("Анализатор управления"));
    setWindowFlag(Qt::WindowStaysOnTopHint);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Диагностические сообщения"), this);
    heading->setObjectName(QStringLiteral("lDiagnMess"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    valueList_ = new QListWidget(this);
    valueList_->setObjectName(QStringLiteral("ValueList"));
    layout->addWidget(valueList_, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(bottom);
    row->addWidget(new QLabel(QStringLiteral("Цвет"), bottom));
    colorBox_ = new QComboBox(bottom);
    colorBox_->setObjectName(QStringLiteral("ColorBox1"));
    // The raw colour value goes in as item data: ShowColor finds an entry by it and ColorChosen
    // stores it in the item.
    for (const NamedColor& c : kColors)
        colorBox_->addItem(Swatch(c.color), QString::fromUtf8(c.name), c.color);
    row->addWidget(colorBox_);
    row->addWidget(new QLabel(QStringLiteral("Смещение по оси Y"), bottom));
    sePozY_ = new QSpinBox(bottom);
    sePozY_->setObjectName(QStringLiteral("SEPozY"));
    // Without this the spin box would keep Qt's default range of 0 to 99 and could not show a
    // negative position.
    sePozY_->setRange(-100, 100);
    row->addWidget(sePozY_);
    row->addWidget(new QLabel(QStringLiteral("(Если равно 0, то не выводится)"), bottom));
    layout->addWidget(bottom);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The row is -1 when the list has no current line, as after clear().
    connect(valueList_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            SelectLine(r);
    });
    connect(valueList_, &QListWidget::itemChanged, this, &TFDiagnosisDlg::LineChanged);
    connect(sePozY_, &QSpinBox::valueChanged, this, &TFDiagnosisDlg::PositionChanged);
    // Qt emits activated only for the operator's choice, not for setCurrentIndex, so ShowColor can
    // move the box without writing to an item.
    connect(colorBox_, &QComboBox::activated, this, &TFDiagnosisDlg::ColorChosen);

    runModal = [](TFDiagnosisDlg& dlg) { return dlg.exec(); };
}

TFDiagnosisDlg::~TFDiagnosisDlg() = default;

TAnalyzerItem* TFDiagnosisDlg::Selected() const
{
    const int r = valueList_->currentRow();
    if (!items_ || r < 0 || r >= count_)
        return nullptr;
    return &items_[r];
}

// Keeps the pointer, not a copy, so the array must stay in place until the dialog is done with it
// or Prepare is called with nullptr. busy_ is held while the lines are built; otherwise setting
// their ticks would reach LineChanged and alter positions.
void TFDiagnosisDlg::Prepare(const QString& caption, TAnalyzerItem* items, uint16_t count)
{
    items_ = items;
    count_ = items ? count : 0;
    busy_ = true;
    valueList_->clear();
    for (int i = 0; i < count_; ++i) {
        auto* line = new QListWidgetItem(items_[i].Text, valueList_);
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(items_[i].YPos != 0 ? Qt::Checked : Qt::Unchecked);
    }
    // Nothing to select without items: the controls show nothing of any.
    if (count_ > 0) {
        valueList_->setCurrentRow(0);
        SelectLine(0);
    } else {
        sePozY_->setValue(0);
    }
    busy_ = false;
    setWindowTitle(caption);
}

void TFDiagnosisDlg::SelectLine(int index)
{
    if (!items_ || index < 0 || index >= count_)
        return;
    // The old value is put back rather than false, because calls nest: Prepare calls in with busy_
    // already set, and setCurrentRow below comes back here through currentRowChanged.
    const bool wasBusy = busy_;
    busy_ = true;
    if (valueList_->currentRow() != index)
        valueList_->setCurrentRow(index);
    const TAnalyzerItem& item = items_[index];
    sePozY_->setValue(item.YPos);
    ShowColor(item.Color);
    valueList_->item(index)->setCheckState(item.YPos != 0 ? Qt::Checked : Qt::Unchecked);
    busy_ = wasBusy;
}

void TFDiagnosisDlg::SetLineChecked(int index, bool checked)
{
    if (index < 0 || index >= valueList_->count())
        return;
    // The line is made current first, since LineChanged works through the spin box, which belongs
    // to the current line.
    if (valueList_->currentRow() != index)
        SelectLine(index);
    valueList_->item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TFDiagnosisDlg::LineChanged(QListWidgetItem* item)
{
    if (busy_ || !item)
        return;
    const int index = valueList_->row(item);
    if (index != valueList_->currentRow())
        SelectLine(index);
    if (item->checkState() == Qt::Checked) {
        if (sePozY_->value() == 0)
            sePozY_->setValue(CheckedYPos(index));
    } else {
        sePozY_->setValue(0);
    }
}

// Takes the same path as typing, so the value is held to the range: 150 becomes 100.
void TFDiagnosisDlg::SetPosition(int value) { sePozY_->setValue(value); }

void TFDiagnosisDlg::PositionChanged(int value)
{
    if (busy_)
        return;
    TAnalyzerItem* item = Selected();
    if (!item)
        return;
    item->YPos = value;
    // The tick follows the number here, and busy_ keeps LineChanged from answering it.
    busy_ = true;
    valueList_->currentItem()->setCheckState(value != 0 ? Qt::Checked : Qt::Unchecked);
    busy_ = false;
}

void TFDiagnosisDlg::ShowColor(int32_t color)
{
    int at = colorBox_->findData(color);
    if (at < 0) {
        // A colour outside the table is added under its hex value, 0x123456 as "$00123456", and
        // stays in the box, so the next search finds it.
        colorBox_->addItem(Swatch(color), QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')),
                           color);
        at = colorBox_->count() - 1;
    }
    colorBox_->setCurrentIndex(at);
}

int32_t TFDiagnosisDlg::ShownColor() const { return colorBox_->currentData().toInt(); }

void TFDiagnosisDlg::SetColor(int32_t color)
{
    ShowColor(color);
    // Called by hand because moving the box from code does not emit activated.
    ColorChosen(colorBox_->currentIndex());
}

void TFDiagnosisDlg::ColorChosen(int index)
{
    if (busy_ || index < 0)
        return;
    if (TAnalyzerItem* item = Selected())
        item->Color = colorBox_->itemData(index).toInt();
}

TFDiagnosisDlg& DiagnosisDialog()
{
    static QPointer<TFDiagnosisDlg> dialog;
    if (!dialog) {
        dialog = new TFDiagnosisDlg();
        // It lives to the end of the run, and goes before the application.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), &QObject::deleteLater);
        TranslateForm(dialog.data(), dialog->objectName());
    }
    return *dialog;
}

bool ChooseAnalyzerSignals(const QString& caption, TAnalyzerItem* items, uint16_t count)
{
    if (!items)
        return false;
    TFDiagnosisDlg& dlg = DiagnosisDialog();
    // Comes after DiagnosisDialog has translated a new form, so the caption replaces the
    // translated title.
    dlg.Prepare(caption, items, count);
    return dlg.runModal(dlg) == QDialog::Accepted;
}

AnalyzerChoice ChooseViewAnalyzer(TFController& view, QString* error)
{
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    if (!state || !state->AnalyzerItems)
        return AnalyzerChoice::NoItems;
    // The dialog edits these rows in place, so the vector must not be resized while it is open.
    std::vector<TAnalyzerItem>& rows = *state->AnalyzerItems.rows();
    // Never more lines than the table holds.
    const auto count = uint16_t(std::min<size_t>(state->AnalyzerCount, rows.size()));
    if (count == 0)
        return AnalyzerChoice::NoItems;
    // Should the view close while the dialog is open, the dialog lets go of
    // its items and closes; nothing is saved.
    const BlockRef guard(state);
    TFDiagnosisDlg& dlg = DiagnosisDialog();
    // The lambda holds guard, a local, by reference; the connection therefore has to be cut before
    // this function returns.
    const QMetaObject::Connection closing =
        QObject::connect(&ViewNotices(), &ViewEvents::Closing, &dlg, [&dlg, &guard](TFController* v) {
            if (guard.Of(v)) {
                // The items go first, so that no handler can write to them any more; reject then
                // ends the modal run as a cancel.
                dlg.Prepare(dlg.windowTitle(), nullptr, 0);
                dlg.reject();
            }
        });
    const bool chosen = ChooseAnalyzerSignals(view.DisplayName(), rows.data(), count);
    QObject::disconnect(closing);
    // The guard is asked again before state is used, as the block may have gone while the dialog
    // ran.
    if (!chosen || !guard)
        return AnalyzerChoice::Cancelled;
    return SaveAnalyzer(*state, error) ? AnalyzerChoice::Saved : AnalyzerChoice::SaveFailed;
}

} // namespace vz
