/*
 * Shows the raw bytes of a controller's state block as a read-only two-column grid, one row per
 * byte. Setup creates the block after the base setup and fills the grid at once; later RefreshView
 * calls copy the block's current texts into it again. The rows' descriptions are static tables
 * built once and shared by the views of this class.
 */
#include "vizirad/core/generic_view.h"

#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"
#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"

#include <QResizeEvent>
#include <QToolBar>

#include <array>
#include <span>
#include <string>

namespace vz {

namespace {

// One row per byte of the image: "Байт 0" .. "Байт 63", shown as numbers.
std::span<const ParamSeed> GenericStateRows()
{
    // The rows below keep bare pointers into these strings, so the strings must be static too and
    // complete before the rows are built.
    static const std::array<std::string, kGenericStateSize> names = [] {
        std::array<std::string, kGenericStateSize> n;
        for (int i = 0; i < kGenericStateSize; ++i)
            n[size_t(i)] = "Байт " + std::to_string(i);
        return n;
    }();
    static const std::array<ParamSeed, kGenericStateSize> rows = [] {
        std::array<ParamSeed, kGenericStateSize> r{};
        for (int i = 0; i < kGenericStateSize; ++i) {
            r[size_t(i)].Name = names[size_t(i)].c_str();
            r[size_t(i)].Format = 4;
            r[size_t(i)].Index = int16_t(i);
        }
        return r;
    }();
    return rows;
}

// The state block of the generic view: the first bytes of block 0. It is
// read from the controller (a write length of 0 would mark it as kept on
// the PC); its grid is read-only, so nothing writes it back.
class TGenericState : public TBlock {
public:
    using TBlock::TBlock;
    void Init() override
    {
        ParamCount = kGenericStateSize;
        ColCount = 1;
        DataSize = kGenericStateSize;
        ReadLen = kGenericStateSize;
        WriteLen = kGenericStateSize;
        ShortName = QStringLiteral("Сост");
        Caption = QStringLiteral("Состояние");
        UseParams(SharedParams(GenericStateRows()));
        Translatable = ParamCount;
    }
};

} // namespace

TFGenericView::TFGenericView(ViewClass cls, QWidget* parent) : TFPicCtr(parent), class_(cls)
{
    setObjectName(QString::fromLatin1(ViewClassName(cls)));
    // The model comes first because BlockGrid is built on a reference to it.
    Grid = new GridModel(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    BlockGrid = new GridView(*Grid, this);
    BlockGrid->setObjectName(QStringLiteral("BlockGrid"));
}

// Frees the blocks while this class's members and overrides still exist; once this body ends,
// virtual calls reach only the base class.
TFGenericView::~TFGenericView() { FreeBlocks(); }

void TFGenericView::Setup(const TControllerId& id)
{
    TFPicCtr::Setup(id);
    // mid(2) drops the "TF": "TFMeteo" gives "Meteo", cut to kTypeNameMax characters.
    TypeName = QString::fromLatin1(ViewClassName(class_)).mid(2).left(kTypeNameMax);
    CreateBlock<TGenericState>();
    if (class_ == ViewClass::TFMeteo)
        Ctx().MeteoViewOpen = true;
    RefreshView();
}

void TFGenericView::RefreshView()
{
    // Without a block the grid keeps whatever it showed.
    TBlock* state = Blocks[0];
    if (!state)
        return;
    // One more column and row for the headings: 1 column and 64 parameters make a grid of 2 by 65.
    const int cols = state->ColCount + 1;
    const int rows = state->ParamCount + 1;
    Grid->BeginUpdate();
    Grid->SetSize(cols, rows);
    Grid->SetFixedCols(1);
    Grid->SetFixedRows(1);
    QString text;
    for (int p = 0; p < rows; ++p) {
        for (int c = 0; c < cols; ++c) {
            // Value counts from 0, with column 0 and row 0 as the headings; the grid counts from
            // 1, so (0, 0) lands in cell (1, 1).
            state->Value(0, c, p, text);
            Grid->SetText(c + 1, p + 1, text);
        }
    }
    Grid->EndUpdate();
}

void TFGenericView::resizeEvent(QResizeEvent* event)
{
    TFPicCtr::resizeEvent(event);
    // bottom() is the last row inside the toolbar, so + 1 gives the first free one: a bar 30 high
    // at 0 gives 30, and 54 with a visible SeekTB of 24.
    const int top = TBPoliv->geometry().bottom() + 1 + (SeekTB->isVisible() ? SeekTB->height() : 0);
    BlockGrid->setGeometry(0, top, width(), std::max(0, height() - top));
}

// The view is made without a Qt parent, so the returned pointer is its owner.
std::unique_ptr<TFPicCtr> MakeGenericView(ViewClass cls)
{
    return std::make_unique<TFGenericView>(cls);
}

} // namespace vz
