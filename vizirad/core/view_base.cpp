#include "vizirad/core/view_base.h"
#include "vizirad/core/value_rows.h"

#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controls.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/flow_strips.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/typed_edits.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/window_stack.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QDateEdit>
#include <QDrag>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vz {

// ---- Tag code ----

int32_t TagOf(const QObject* object)
{
    if (!object)
        return 0;
    const QVariant tag = object->property("tag");
    return tag.isValid() ? int32_t(tag.toLongLong()) : 0;
}

namespace {

// Counts the tags given: a view's list of its bound controls is made again
// once a control was tagged since it was made.
uint64_t tagGeneration = 1;

} // namespace

void SetTag(QObject* object, int32_t tag)
{
    object->setProperty("tag", tag);
    ++tagGeneration;
}

int32_t DecodeTagColumn(int32_t tag)
{
    const int32_t column = (tag / 100000) % 10;
    return column == 0 ? 1 : column;
}

int32_t EncodeTagColumn(int32_t column) { return (column % 10) * 100000; }

// ---- Colours ----

const int32_t kColorTable[kColorTableSize] = {
    0x009797FF, 0x0000FFFF, 0x00FFFF00, 0x0097FF97,
    0x00B2BD03, 0x00F9AB5B, 0x0003B2BD, 0x0095FB43,
};

int32_t IndexColor(int index) { return kColorTable[std::abs(index) % kColorTableSize]; }

int32_t RampColor(int index, int position)
{
    if (index < 1)
        return kKeepColor;
    const int32_t c = kColorTable[index % kColorTableSize];
    // A negative position counts back the same way (the remainder keeps the
    // sign of the dividend, so it is brought into 0..199 first).
    int a = (position * 4) % 200;
    if (a < 0)
        a += 200;
    int w = a + 120;
    if (w > 220)
        w = 440 - w;
    const auto light = [w](int x) { return x * (255 - w) / 255 + w; };
    return light(c & 0xFF) | light((c >> 8) & 0xFF) << 8 | light((c >> 16) & 0xFF) << 16;
}

int32_t StateCodeColor(uint8_t code)
{
    if (code >= 2 && code <= 6)
        return 0x0000FF;
    if (code == 9)
        return 0x008000;
    return 0xFF0000;
}

// ---- Host ----

void ViewHost::QueueWebEvent(TFPicCtr&, const QString&, TDateTime) {}
void ViewHost::CheckRules(TFPicCtr&) {}
void ViewHost::RefreshCharts(TFPicCtr&) {}
void ViewHost::ShowHistory(TFPicCtr&, TBlock&, int32_t, int32_t, TDateTime) {}
void ViewHost::HideHistory() {}
void ViewHost::HoverCell(TFPicCtr&, TBlock*, int32_t, int32_t, TDateTime) {}
void ViewHost::ShowMainWindow(TFPicCtr&) {}
void ViewHost::ShowBlock(TFPicCtr&, TBlock&) {}
void ViewHost::ComputeSunRiseSet() {}
QString ViewHost::HotArchiveCaption() { return QStringLiteral("Текущий архив полива"); }

namespace {

ViewHost* installedHost = nullptr;

ViewHost& DefaultHost()
{
    static ViewHost host;
    return host;
}

} // namespace

ViewHost& Host() { return installedHost ? *installedHost : DefaultHost(); }

void SetViewHost(ViewHost* host) { installedHost = host; }

ScopedViewHost::ScopedViewHost(ViewHost& host) : previous_(installedHost) { installedHost = &host; }

ScopedViewHost::~ScopedViewHost() { installedHost = previous_; }

void RecordingViewHost::QueueWebEvent(TFPicCtr& view, const QString& event, TDateTime time)
{
    webEvents.push_back({&view, event, time});
}

void RecordingViewHost::CheckRules(TFPicCtr&) { ++ruleChecks; }
void RecordingViewHost::RefreshCharts(TFPicCtr&) { ++chartRefreshes; }

void RecordingViewHost::HoverCell(TFPicCtr&, TBlock* block, int32_t col, int32_t param, TDateTime date)
{
    hovers.push_back({block, col, param, date});
}

void RecordingViewHost::ShowHistory(TFPicCtr&, TBlock& block, int32_t col, int32_t param,
                                    TDateTime date)
{
    histories.push_back({&block, col, param, date});
}

void RecordingViewHost::ShowMainWindow(TFPicCtr&) { ++mainWindowShows; }
void RecordingViewHost::ShowBlock(TFPicCtr&, TBlock& block) { shownBlocks.push_back(&block); }
void RecordingViewHost::ComputeSunRiseSet() { ++sunComputations; }

QStringList RecordingViewHost::WebEventTexts() const
{
    QStringList texts;
    for (const WebEvent& e : webEvents)
        texts << e.event;
    return texts;
}

// ---- Link-failure counting ----

LinkStep StepLinkFailures(uint16_t& failures, bool linkOk, bool live)
{
    LinkStep step{linkOk, {}};
    if (linkOk) {
        if (failures >= kLinkLostAfter)
            step.events.push_back(QStringLiteral("На связи;85;85;"));
        failures = 0;
        return step;
    }
    ++failures;
    // A long outage stays between 61 and 300, never back at the threshold.
    if (failures > 300)
        failures = 61;
    if (failures == kLinkLostAfter && live)
        step.events.push_back(QStringLiteral("Нет связи;86;86;"));
    return step;
}

// ---- TFPicCtr ----

namespace {

// Tool-bar pictures of our own, drawn once.
QPixmap ToolPicture(int which)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    switch (which) {
    case 0: // the main window: a house
        p.setBrush(QColor(230, 200, 120));
        p.drawPolygon(QPolygon({{4, 16}, {16, 5}, {28, 16}}));
        p.drawRect(8, 16, 16, 12);
        break;
    case 1: // the block table: a grid
        p.setBrush(Qt::white);
        p.drawRect(4, 5, 24, 22);
        for (int y = 11; y < 27; y += 6)
            p.drawLine(4, y, 28, y);
        p.drawLine(14, 5, 14, 27);
        break;
    case 2: // the day's programme: a clock
        p.setBrush(Qt::white);
        p.drawEllipse(4, 4, 24, 24);
        p.drawLine(16, 16, 16, 8);
        p.drawLine(16, 16, 22, 19);
        break;
    default: // the archive: a film strip
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(3, 8, 26, 16);
        p.setBrush(Qt::white);
        for (int x = 6; x < 28; x += 6) {
            p.drawRect(x, 10, 2, 2);
            p.drawRect(x, 20, 2, 2);
        }
        break;
    }
    return pixmap;
}

QToolButton* MakeToolButton(QToolBar* bar, const char* name, const QString& hint, TImageList* images,
                            int image)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setIcon(QIcon(images->Image(image)));
    button->setIconSize(images->Size());
    button->setFixedSize(38, 38);
    bar->addWidget(button);
    return button;
}

} // namespace

TFPicCtr::TFPicCtr(QWidget* parent) : QWidget(parent)
{
    resize(657, 369);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromBgr(kMoneyGreen));
    setPalette(pal);
    CreateComponents();
    WindowStack::Instance().Track(this);

    // FormCreate.
    PollPeriod = 60;
    ViewHours = 6;
    ViewDate = Clock::Now();
    BlockCount = 0;
    IdCaptionEntry = 0;
    ReadAllBlocks = 0;
    ConfigBlock = nullptr;
    AuditBlock = nullptr;
    HandModeBlock = nullptr;
    NetMeteoBlock = nullptr;
    TypeName.clear();
    XmlDescription = 0;
    ViewInt1 = 0;
    ViewInt2 = 0;
}

namespace {

// The flow strips of a view that has animated, as found at a strip
// generation.
struct FlowStrips {
    uint64_t generation = 0;
    std::vector<QPointer<TFBox>> boxes;
};

std::unordered_map<const TFPicCtr*, FlowStrips>& FlowStripsOfViews()
{
    static std::unordered_map<const TFPicCtr*, FlowStrips> all;
    return all;
}

// What a view out of sight owes its controls when it comes into sight: their
// values, pictures and room beside their captions, and a relayout of its
// rows where a control came or went.
struct ControlsOwed {
    bool relayout = false;
};

// A view's controls bound to cells, with their tags, in the order of its
// children: found once rather than at every refresh (a tag is a property
// looked up by its name).
struct BoundControls {
    uint64_t generation = 0;
    std::vector<std::pair<QPointer<QWidget>, int32_t>> controls;
};

std::unordered_map<const TFPicCtr*, BoundControls>& BoundControlsOfViews()
{
    static std::unordered_map<const TFPicCtr*, BoundControls> all;
    return all;
}

std::unordered_map<const TFPicCtr*, ControlsOwed>& ControlsOwedOfViews()
{
    static std::unordered_map<const TFPicCtr*, ControlsOwed> all;
    return all;
}

// A control's tag that names a cell: translation marks do not.
bool IsCellTag(int32_t tag) { return tag != 0 && std::abs(int64_t(tag)) < kTranslateTagMarker; }

// Gives a view come into sight what its controls were owed.
void CatchUpControls(TFPicCtr& view);

// Not hidden, minimised or covered: a window the windowing system shows
// nothing of (covered, on another desktop) is not exposed, and one the
// program's own windows lie over wholly is covered.
bool OnScreen(const QWidget& view)
{
    if (!view.isVisible() || view.window()->isMinimized())
        return false;
    const QWindow* handle = view.window()->windowHandle();
    // A resting window paints nothing, so a strip could not read the
    // picture beneath it.
    return (!handle || handle->isExposed()) && !WindowStack::Instance().Covered(view.window())
           && !WindowStack::Instance().Resting(view.window());
}

} // namespace

TFPicCtr::~TFPicCtr()
{
    // FormDestroy: stop the animations, then let go of the blocks while the
    // view's own fields still exist.
    ValueTimer->stop();
    PicTimer->stop();
    FlowStripsOfViews().erase(this);
    ControlsOwedOfViews().erase(this);
    BoundControlsOfViews().erase(this);
    for (TGIFSShow* gif : findChildren<TGIFSShow*>())
        gif->SetAnimate(false);
    DropShownRecordsOf(this);
    FreeBlocks();
}

void TFPicCtr::CreateComponents()
{
    IL1 = new TImageList(QSize(32, 32), this);
    IL1->setObjectName(QStringLiteral("IL1"));
    for (int k = 0; k < 4; ++k)
        IL1->Add(ToolPicture(k));

    TBPoliv = new QToolBar(this);
    TBPoliv->setObjectName(QStringLiteral("TBPoliv"));
    TBPoliv->setMovable(false);
    TBPoliv->setIconSize(QSize(32, 32));

    PSostP = new TFPanel(TBPoliv);
    PSostP->setObjectName(QStringLiteral("PSostP"));
    PSostP->setFixedSize(180, 38);
    PSostP->SetColor(kStateGreen);
    PSost = new QLabel(PSostP);
    PSost->setObjectName(QStringLiteral("PSost"));
    PSost->setAlignment(Qt::AlignCenter);
    PSost->setWordWrap(true);
    PSost->setAutoFillBackground(true);
    // Inside the tool bar the roles would be the button's.
    PSost->setBackgroundRole(QPalette::Window);
    PSost->setForegroundRole(QPalette::WindowText);
    QFont font(QStringLiteral("System"), 13);
    font.setBold(true);
    PSost->setFont(font);
    PSost->setGeometry(PSostP->contentsRect());
    SetTag(PSost, int32_t(kTranslateTagMarker));
    SetStateText(QStringLiteral("Ждем данных"), kStateGreen);
    TBPoliv->addWidget(PSostP);

    TBHoum = MakeToolButton(TBPoliv, "TBHoum", QStringLiteral("На главное окно"), IL1, 0);
    TBSetGrid = MakeToolButton(TBPoliv, "TBSetGrid", QStringLiteral("Параметры управления"), IL1, 1);
    TBSetTime = MakeToolButton(TBPoliv, "TBSetTime", QStringLiteral("Задание на сутки"), IL1, 2);
    btArViewer = MakeToolButton(TBPoliv, "btArViewer", QStringLiteral("Визуальный архив"), IL1, 3);
    btArViewer->setCheckable(true);

    SeekTB = new QToolBar(this);
    SeekTB->setObjectName(QStringLiteral("SeekTB"));
    SeekTB->setMovable(false);
    ArViewDatePicker = new QDateEdit(SeekTB);
    ArViewDatePicker->setObjectName(QStringLiteral("ArViewDatePicker"));
    ArViewDatePicker->setCalendarPopup(true);
    SeekTB->addWidget(ArViewDatePicker);
    ArViewTime = new QLineEdit(SeekTB);
    ArViewTime->setObjectName(QStringLiteral("ArViewTime"));
    ArViewTime->setReadOnly(true);
    ArViewTime->setText(QStringLiteral("no data"));
    SeekTB->addWidget(ArViewTime);
    UpDown1 = new QSpinBox(SeekTB);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(-10000, 10000);
    SeekTB->addWidget(UpDown1);
    ArViewPosTrack = new QSlider(Qt::Horizontal, SeekTB);
    ArViewPosTrack->setObjectName(QStringLiteral("ArViewPosTrack"));
    ArViewPosTrack->setRange(0, 1440);
    ArViewPosTrack->setPageStep(60);
    ArViewPosTrack->setTickInterval(60);
    ArViewPosTrack->setTickPosition(QSlider::TicksBelow);
    SeekTB->addWidget(ArViewPosTrack);
    SeekTB->hide();

    ValueTimer = new QTimer(this);
    ValueTimer->setObjectName(QStringLiteral("ValueTimer"));
    ValueTimer->setInterval(5000);
    PicTimer = new QTimer(this);
    PicTimer->setObjectName(QStringLiteral("PicTimer"));
    PicTimer->setInterval(100);

    PMSetLabels = new QMenu(this);
    PMSetLabels->setObjectName(QStringLiteral("PMSetLabels"));
    pmChart = PMSetLabels->addAction(QStringLiteral("Построить график"));
    pmChart->setObjectName(QStringLiteral("pmChart"));

    connect(ValueTimer, &QTimer::timeout, this, &TFPicCtr::ValueTimerTimer);
    connect(PicTimer, &QTimer::timeout, this, &TFPicCtr::RepaintFlowBoxes);
    connect(pmChart, &QAction::triggered, this, &TFPicCtr::ChartFromMenu);
    connect(TBHoum, &QToolButton::clicked, this, [this] { Host().ShowMainWindow(*this); });
    connect(TBSetGrid, &QToolButton::clicked, this, [this] {
        if (BlockCount > 1 && Blocks[1])
            Host().ShowBlock(*this, *Blocks[1]);
    });
    connect(TBSetTime, &QToolButton::clicked, this, [this] {
        if (BlockCount > 3 && Blocks[3])
            Host().ShowBlock(*this, *Blocks[3]);
    });
    connect(btArViewer, &QToolButton::toggled, this, &TFPicCtr::ArViewerClick);
    connect(ArViewDatePicker, &QDateEdit::dateChanged, this, &TFPicCtr::ArViewDateChange);
    connect(ArViewPosTrack, &QSlider::valueChanged, this, &TFPicCtr::ArViewTrackChange);
    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int value) {
        const bool up = value > upDownLast_;
        upDownLast_ = value;
        UpDownClick(up);
    });
}

void TFPicCtr::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceBars();
}

int TFPicCtr::ContentTop() const
{
    return TBPoliv->sizeHint().height()
           + (SeekTB->isVisibleTo(this) ? SeekTB->sizeHint().height() : 0) + 2;
}

void TFPicCtr::PlaceBars()
{
    const int barHeight = TBPoliv->sizeHint().height();
    TBPoliv->setGeometry(0, 0, width(), barHeight);
    SeekTB->setGeometry(0, barHeight, width(), SeekTB->sizeHint().height());
    if (contentArea_) {
        // The content fills the area; where the window is smaller than the
        // view was laid out for, it keeps that size and the area scrolls.
        const int top = ContentTop();
        const QSize area(width(), std::max(0, height() - top));
        contentArea_->setGeometry(0, top, area.width(), area.height());
        const QSize least(laidOutFor_.width(), std::max(0, laidOutFor_.height() - top));
        const int bar = contentArea_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, contentArea_);
        bool across = least.width() > area.width();
        bool down = least.height() > area.height();
        down = down || (across && least.height() > area.height() - bar);
        across = across || (down && least.width() > area.width() - bar);
        const QSize seen(area.width() - (down ? bar : 0), area.height() - (across ? bar : 0));
        content_->resize(seen.expandedTo(least));
    }
    // A view laid out by a layout starts below the bars, which would
    // otherwise cover its top (headings, tab bars).
    if (QLayout* l = layout()) {
        const int top = ContentTop();
        QMargins m = l->contentsMargins();
        if (m.top() != top) {
            m.setTop(top);
            l->setContentsMargins(m);
        }
    }
}

void TFPicCtr::ScrollOwnControls(QSize laidOutFor)
{
    laidOutFor_ = laidOutFor;
    if (!contentArea_) {
        contentArea_ = new QScrollArea(this);
        contentArea_->setObjectName(QStringLiteral("SBContent"));
        contentArea_->setFrameShape(QFrame::NoFrame);
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("FPContent"));
        contentArea_->setWidget(content_);
    }
    // Controls placed in the view's coordinates keep their place on the
    // screen.
    const int top = ContentTop();
    contentOrigin_ = QPoint(0, top);
    const QObjectList own = children(); // a copy: moving a control changes the list
    for (QObject* o : own) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == contentArea_ || w == TBPoliv || w == SeekTB || w->isWindow())
            continue;
        // A new parent hides a control that shows; one not yet shown keeps
        // its state.
        const bool shown = w->isVisible();
        const QPoint at = w->pos() - QPoint(0, top);
        w->setParent(content_);
        w->move(at);
        if (shown)
            w->show();
    }
    // The content sits under the bars.
    contentArea_->lower();
    PlaceBars();
}

void TFPicCtr::GrowContent(QSize laidOutFor)
{
    laidOutFor_ = laidOutFor_.expandedTo(laidOutFor);
    PlaceBars();
}

QWidget* TFPicCtr::Content() { return content_ ? content_ : this; }

QRect TFPicCtr::ContentRect() const
{
    if (content_)
        return content_->rect();
    const int top = ContentTop();
    return QRect(0, top, width(), std::max(0, height() - top));
}

// ---- Virtual operations ----

void TFPicCtr::SaveSettings(QString& fileName)
{
    ValueTimer->stop();
    PicTimer->stop();
    QString error;
    if (!SaveViewSettings(*this, fileName, &error))
        Log(error, kLogError);
}

bool TFPicCtr::LoadSettings(const QString& fileName) { return LoadViewSettings(*this, fileName); }

void TFPicCtr::RefreshView() {}

int32_t TFPicCtr::TagColumn(int32_t tag) { return DecodeTagColumn(tag); }

CellEditorPlan TFPicCtr::EditGridCell(TBlock& block, int32_t col, int32_t param)
{
    return PlanCellEditor(block, col, param, AuditBlock);
}

int32_t TFPicCtr::TagParam(int32_t tag) { return tag % 1000; }

int32_t TFPicCtr::TagKind(int32_t tag) { return (tag / 1000) % 100; }

bool TFPicCtr::WriteIni(IniFile&) { return true; }

bool TFPicCtr::ReadIni(const IniFile&) { return true; }

// ---- The poll ----

void TFPicCtr::ValueTimerTimer()
{
    if (ReadAllBlocks) {
        // A new archive file was started for the state block: a new day.
        Host().ComputeSunRiseSet();
        ReadAllBlocks = 0;
        for (int k = 1; k < BlockCount; ++k)
            if (Blocks[size_t(k)])
                Blocks[size_t(k)]->ReadFromController(nullptr);
        ViewDate = Clock::Now();
    }
    if (Blocks[0]) {
        // A poll that had to wait for the line is delivered later than its
        // tick: the next one comes a period after its delivery, so that the
        // views whose ticks fall together spread over the period rather than
        // find the line full again at the same moment.
        QPointer<TFPicCtr> self(this);
        auto waited = std::make_shared<bool>(false);
        const bool queued = Blocks[0]->ReadFromController([self, waited] {
            if (!self)
                return;
            if (*waited && self->ValueTimer->isActive())
                self->ValueTimer->start();
            self->Refresh();
        });
        *waited = !queued;
    }
    if (ValueTimer->interval() == 5000)
        ApplyPollPeriod();
}

void TFPicCtr::ApplyPollPeriod() { ValueTimer->setInterval(int(PollPeriod) * 1000); }

void TFPicCtr::SetStateText(const QString& text, int32_t color)
{
    stateText_ = text;
    stateColor_ = color;
    // A colour of none keeps the background the label has.
    if (const QColor background = ColorFromBgr(color); background.isValid())
        stateBackground_ = background;
    if (refreshing_ == 0)
        ShowStateText();
}

void TFPicCtr::ShowStateText()
{
    if (PSost->text() != stateText_)
        PSost->setText(stateText_);
    if (shownBackground_.isValid() && shownBackground_ == stateBackground_)
        return;
    QPalette pal = PSost->palette();
    if (stateBackground_.isValid())
        pal.setColor(QPalette::Window, stateBackground_);
    pal.setColor(QPalette::WindowText, Qt::white);
    PSost->setPalette(pal);
    shownBackground_ = stateBackground_.isValid() ? stateBackground_ : pal.color(QPalette::Window);
}

QString TFPicCtr::StateText() const { return refreshing_ > 0 ? stateText_ : PSost->text(); }

int32_t TFPicCtr::StateColor() const { return stateColor_; }

void TFPicCtr::Refresh()
{
    TBlock* state = Blocks[0];
    if (!state || state->Artefact)
        return;
    ViziradContext& c = Ctx();
    // The state text is cleared and put again on the way: the label takes
    // only the end's, once.
    struct Staged {
        TFPicCtr& view;
        explicit Staged(TFPicCtr& v) : view(v) { ++view.refreshing_; }
        ~Staged()
        {
            if (--view.refreshing_ == 0 && view.PSost)
                view.ShowStateText();
        }
    } staged(*this);
    const QString savedActive = c.LastActiveName;
    c.LastActiveName = DisplayName() + QLatin1Char('-') + state->Caption;

    const QString caption = DisplayName() + QStringLiteral(" <") + TimeToStr(state->DataTime)
                            + QStringLiteral("> ") + DataDir;
    setWindowTitle(caption);
    setToolTip(caption);

    QString linkText;
    int32_t linkColor = kStateRed;
    UpdateLinkState(linkText, linkColor);

    SetStateText(QString(), stateColor_);
    RefreshView();
    if (StateText().isEmpty())
        SetStateText(QString(linkText).replace(QLatin1Char('\r'), QLatin1Char(' ')), linkColor);

    if (AuditBlock && state->IsValid())
        Host().CheckRules(*this);

    if (!DataDir.isEmpty())
        SetStateText(FormatDateTime(Msg(84), state->DataTime) + QLatin1Char(' ') + StateText(),
                     stateColor_);

    RefreshControls();
    Host().RefreshCharts(*this);

    if (!state->IsValid() && DataDir.isEmpty())
        Services().PlayVoice(QStringLiteral("NoCommunication"));

    c.LastActiveName = savedActive;
    LogState(StateText(), StateColor());
    StateLogged = false;
}

void TFPicCtr::QueueEvents(const std::vector<QString>& events)
{
    for (const QString& e : events)
        Host().QueueWebEvent(*this, e, Clock::Now());
}

bool TFPicCtr::UpdateLinkState(QString& text, int32_t& color)
{
    ViziradContext& c = Ctx();
    TBlock* state = Blocks[0];
    const bool valid = state && state->IsValid();
    color = kStateRed;
    c.LinkState = 0;

    if (!DataDir.isEmpty()) {
        c.LinkState = kLinkStateFileView;
        color = kStateGreen;
        text = DataDir.startsWith(QLatin1Char('\\')) ? Msg(82) : Msg(83);
        return valid;
    }
    // The same rule as the blocks' requests: a view that sends none counts
    // no failures of the link's last exchange.
    if (DemoMode()) {
        text = Msg(510);
        color = kStateDemo;
        c.LinkState = kLinkStateDemo;
        return valid;
    }
    if (Host().LinkResult() != 0) {
        c.LinkState = kLinkStateReceiving;
        text = Msg(79);
        color = kStateGreen;
        QueueEvents(StepLinkFailures(LinkFailures, true, true).events);
        QString alarmText;
        const int32_t code = AlarmCode(alarmText);
        CurAlarm = code;
        if (code != LastAlarm) {
            QueueEvents({(code == 0 ? QStringLiteral("Rerun") : alarmText) + QStringLiteral(";95;95;")});
            LastAlarm = code;
        }
        const TDateTime now = Clock::Now();
        if (now - LastWebEvent > 1) {
            QueueEvents({QStringLiteral("OK;95;95;")});
            LastWebEvent = now;
        }
        return true;
    }
    text = Msg(80);
    c.LinkState = kLinkStateNoData;
    if (state)
        state->SetValid(false);
    c.SpeakPriority = 5;
    QueueEvents(StepLinkFailures(LinkFailures, false, DataDir.isEmpty()).events);
    return false;
}

void TFPicCtr::LogState(const QString& text, int32_t color)
{
    if (!StateLogged && text != LastStateText) {
        LastStateText = text;
        color = kStateHighlight;
    }
    Services().AddEvent(DisplayName(), text, color, 0, kKeepColor);
    StateLogged = true;
}

void LogViewState(TFController& view, const QString& text, int32_t color)
{
    if (auto* picView = dynamic_cast<TFPicCtr*>(&view)) {
        picView->LogState(text, color);
        return;
    }
    Services().AddEvent(view.DisplayName(), text, color, 0, kKeepColor);
}

void ShowViewWaiting(TFController& view, const QString& text)
{
    if (auto* picView = dynamic_cast<TFPicCtr*>(&view))
        picView->ShowWaiting(text);
}

// ---- Bound controls ----

bool TFPicCtr::IsBindable(int32_t tag) { return IsCellTag(tag); }

void TFPicCtr::BoundControlsShownChanged() {}

void TFPicCtr::RefreshControls()
{
    TBlock* state = Blocks[0];
    if (!state)
        return;
    // Out of sight only which controls show follows the values (a view
    // saved meanwhile keeps it); texts and pictures are drawing work, set
    // in one pass from the values of then when the view comes into sight.
    const bool inSight = WindowStack::Instance().InSight(window());
    bool shownChanged = false;
    BoundControls& bound = BoundControlsOfViews()[this];
    if (bound.generation != tagGeneration) {
        bound.generation = tagGeneration;
        bound.controls.clear();
        for (QWidget* w : findChildren<QWidget*>())
            if (const int32_t tag = TagOf(w); IsBindable(tag))
                bound.controls.emplace_back(w, tag);
    }
    // The record the archive bar is down on, while it is: the controls show
    // it; else the image, with the values the operator sent shown while
    // their writes wait. Nothing in here hands out events.
    std::optional<ShownRecordIn> shown;
    std::optional<WaitingWritesLaid> sent;
    if (ShownRecordOf(*state, this))
        shown.emplace(*state, this);
    else
        sent.emplace(*state);
    for (const auto& [control, tag] : bound.controls) {
        QWidget* w = control;
        // One gone, or moved out of the view since the list was made, is
        // no longer the view's to show.
        if (!w || !isAncestorOf(w))
            continue;
        // Each control starts from no text: a block that gives none for its
        // cell must not leave the previous control's value on it.
        QString text;
        const int32_t p = TagParam(tag);
        if (p <= 0 || TagKind(tag) > kValueKindMax)
            continue;
        const int32_t col = TagColumn(tag);
        const bool visible = state->ParamState(col, p) != 2;
        if (w->isHidden() == visible) {
            w->setVisible(visible);
            shownChanged = true;
        }
        if (!visible)
            continue;
        auto* st = qobject_cast<TStaticText*>(w);
        if (st && state->ColCount <= 1) {
            if (!st->isHidden()) {
                st->hide();
                shownChanged = true;
            }
            continue;
        }
        if (!inSight)
            continue;
        if (st) {
            state->Value(kModeFormat, col, p, text);
            if (st->text() != text)
                st->setText(text);
        } else if (auto* pl = qobject_cast<TFPicLabel*>(w)) {
            if (pl->HotImageIndex() > 0) {
                const double v = state->Value(kModeFormat, col, p, text);
                pl->SetImageIndex(v > 0 ? pl->HotImageIndex() : pl->HotImageIndex() - 1);
            }
        } else if (auto* gif = qobject_cast<TGIFSShow*>(w)) {
            gif->SetAnimate(state->Value(kModeFormat, col, p, text) > 0);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            state->Value(kModeFormat, col, p, text);
            if (label->objectName().startsWith(QLatin1Char('x'))) {
                QString name;
                state->Value(kModeFormat, 0, p, name);
                text = name + QLatin1Char('=') + text;
            }
            // A value grown past its caption's room: the rows are laid out
            // again, once, after every control has its value.
            if (label->text() != text) {
                label->setText(text);
                if (FitValueToCaption(*label))
                    shownChanged = true;
            }
        } else if (auto* gauge = qobject_cast<TGauge*>(w)) {
            const double value = state->Value(kModeFormat, col, p, text);
            const int v = std::isfinite(value) ? int(std::clamp(std::trunc(value), -1e6, 1e6)) : 0;
            const int green = std::clamp((100 - v) * 255 / 100, 0, 255);
            gauge->SetForeColor((gauge->ForeColor() & 0xFF00FF) | green << 8);
            gauge->SetProgress(v);
        }
    }
    sent.reset();
    shown.reset();
    auto& owedOfViews = ControlsOwedOfViews();
    if (inSight) {
        // A pass in sight gives the controls all they were owed.
        if (auto owed = owedOfViews.find(this); owed != owedOfViews.end()) {
            shownChanged = shownChanged || owed->second.relayout;
            owedOfViews.erase(owed);
        }
        if (shownChanged)
            BoundControlsShownChanged();
        return;
    }
    ControlsOwed& owed = owedOfViews[this];
    owed.relayout = owed.relayout || shownChanged;
    // Keyed by the view: views sharing a window each catch up.
    QPointer<TFPicCtr> self(this);
    WindowStack::Instance().WhenInSight(window(), this, [self] {
        if (self)
            CatchUpControls(*self);
    });
}

namespace {

void CatchUpControls(TFPicCtr& view)
{
    auto& owedOfViews = ControlsOwedOfViews();
    const auto owed = owedOfViews.find(&view);
    if (owed == owedOfViews.end())
        return; // a refresh in sight came first
    if (view.Blocks[0]) {
        view.RefreshControls();
        return;
    }
    // Its state block let go of meanwhile: the rows that came or went.
    const bool relayout = owed->second.relayout;
    owedOfViews.erase(owed);
    if (relayout)
        view.BoundControlsShownChanged();
}

} // namespace

void TFPicCtr::BindPopup(QWidget* control)
{
    if (control->property("vzPopupBound").toBool())
        return;
    control->setProperty("vzPopupBound", true);
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint& at) {
        popupComponent_ = control;
        PMSetLabels->popup(control->mapToGlobal(at));
    });
}

void TFPicCtr::BindControls()
{
    TBlock* state = Blocks[0];
    for (QWidget* w : findChildren<QWidget*>()) {
        const int32_t tag = TagOf(w);
        if (!IsBindable(tag) || TagKind(tag) > 0)
            continue;
        const int32_t p = TagParam(tag);
        if (p > 0 && state) {
            QString column;
            ColumnCaption(TagColumn(tag), p, column);
            QString name;
            state->Value(kModeFormat, 0, p, name);
            w->setToolTip(column + QLatin1Char(' ') + name);
        }
        const bool toolButton = qobject_cast<QToolButton*>(w) && qobject_cast<QToolBar*>(w->parentWidget());
        if (toolButton) {
            BindPopup(w);
        } else if (auto* picLabel = qobject_cast<TFPicLabel*>(w)) {
            BindPopup(w);
            // The click of the form description answers double clicks on a
            // view, so that a single click can start a drag.
            if (picLabel->OnClick) {
                picLabel->OnDblClick = std::move(picLabel->OnClick);
                picLabel->OnClick = nullptr;
            }
            picLabel->OnMouseDown = [this, picLabel](QMouseEvent* e) { FormMouseDown(picLabel, e); };
            w->installEventFilter(this);
        } else if (auto* panel = qobject_cast<TFPanel*>(w)) {
            BindPopup(w);
            panel->OnMouseDown = [this, panel](QMouseEvent* e) { FormMouseDown(panel, e); };
            w->installEventFilter(this);
        } else if (qobject_cast<TStaticText*>(w) || qobject_cast<QAbstractButton*>(w)
                   || qobject_cast<TGIFSShow*>(w) || qobject_cast<TGauge*>(w)) {
            BindPopup(w);
            w->setProperty("vzMouseDown", true);
            w->installEventFilter(this);
        } else if (qobject_cast<QLabel*>(w)) {
            BindPopup(w);
            w->setProperty("vzMouseDown", true);
            w->setProperty("vzDblClick", true);
            w->installEventFilter(this);
        }
    }
}

bool TFPicCtr::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
        // A value under the mouse: its history, as a leaf of the tree gives it.
        if (w->property("vzMouseDown").toBool() && Blocks[0]) {
            const int32_t tag = TagOf(w);
            const bool on = event->type() == QEvent::Enter && TagParam(tag) > 0;
            Host().HoverCell(*this, on ? Blocks[0] : nullptr, on ? TagColumn(tag) : 0,
                             on ? TagParam(tag) : 0, Blocks[0]->DataTime);
        }
        break;
    case QEvent::MouseButtonPress:
        if (w->property("vzMouseDown").toBool())
            FormMouseDown(w, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (w->property("vzDblClick").toBool())
            FormDblClick(w);
        break;
    case QEvent::MouseMove:
        if (dragControl_ == w) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!(e->buttons() & Qt::LeftButton)) {
                dragControl_ = nullptr;
            } else if ((e->globalPosition().toPoint() - dragStart_).manhattanLength()
                       >= QApplication::startDragDistance()) {
                dragControl_ = nullptr;
                BeginControlDrag(w);
            }
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragControl_ == w)
            dragControl_ = nullptr;
        break;
    default:
        break;
    }
    return false;
}

void TFPicCtr::FormMouseDown(QWidget* control, QMouseEvent* event)
{
    if (!control || !event || event->button() != Qt::LeftButton)
        return;
    if (TagParam(TagOf(control)) <= 0)
        return;
    dragControl_ = control;
    dragStart_ = event->globalPosition().toPoint();
}

void TFPicCtr::BeginControlDrag(QWidget* control)
{
    auto* drag = new QDrag(control);
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-vizirad-control"), control->objectName().toUtf8());
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void TFPicCtr::FormDblClick(QWidget* control)
{
    const int32_t tag = TagOf(control);
    const int32_t p = TagParam(tag);
    if (p == 0 || !Blocks[0])
        return;
    Host().ShowHistory(*this, *Blocks[0], TagColumn(tag), p, ViewDate);
}

void TFPicCtr::ChartFromMenu()
{
    if (!Blocks[0])
        return;
    const int32_t tag = TagOf(popupComponent_);
    Host().ShowHistory(*this, *Blocks[0], TagColumn(tag), TagParam(tag), Blocks[0]->DataTime);
}

void TFPicCtr::RepaintFlowBoxes()
{
    if (!OnScreen(*this)) {
        // Out of sight the strips stand still, the timer too, until the
        // view comes into sight.
        if (!WindowStack::Instance().InSight(window())) {
            PicTimer->stop();
            QPointer<TFPicCtr> self(this);
            WindowStack::Instance().WhenInSight(window(), PicTimer, [self] {
                if (self && self->ValueTimer->isActive())
                    self->PicTimer->start();
            });
        }
        return;
    }
    FlowStrips& strips = FlowStripsOfViews()[this];
    if (strips.generation != FlowBoxGeneration()) {
        strips.generation = FlowBoxGeneration();
        strips.boxes.clear();
        for (TFBox* box : findChildren<TFBox*>())
            strips.boxes.emplace_back(box);
    }
    for (const QPointer<TFBox>& box : strips.boxes) {
        if (!box)
            continue;
        const int kind = TagKind(box->Tag());
        if (box->isVisible() && kind >= kFlowKindFirst && kind <= kFlowKindLast)
            box->Step();
    }
}

// ---- Helpers of the main window ----

void TFPicCtr::TabText(QString& text) const
{
    if (DataDir.contains(QLatin1Char(']')))
        text = DisplayName();
    else
        text = DisplayName() + QLatin1Char(' ') + StateText();
}

void TFPicCtr::PopupAt(int x, int y)
{
    PopupLeft = this->x();
    PopupTop = this->y();
    move(x, y);
    setWindowOpacity(10 / 255.0);
    // On the operator's desktop, restored, over the window it pops up on
    // and the windows that stay on top there; the keyboard stays in the
    // tree. Drawn at once if it was resting.
    PopUpForward(*this);
    repaint();
    for (int blend = 16; blend <= 250; blend += 2)
        setWindowOpacity(blend / 255.0);
    setWindowOpacity(1.0);
    // Opaque now, it hides what lies under it (an opacity sends no event).
    WindowStack::Instance().Raised(this);
}

void TFPicCtr::RestorePosition()
{
    // Put back where it was, it stands over nothing by the pop-up.
    GiveBackLent(*this);
    move(PopupLeft, PopupTop);
}

// ---- Archive bar ----

namespace {

// A record of the archive bar: its number, the records of its file and its
// time.
struct BarRecord {
    int32_t recNo = 0;
    int32_t count = 0;
    TDateTime time = 0;
};

// Loads record `recNo` of the date's file into the record the view's bar
// shows beside the state block's image; the newest record of today's file
// (or none there yet) is the image again.
BarRecord LoadBarRecord(TFPicCtr& view, TBlock& state, TDateTime date, int32_t recNo)
{
    BarRecord r;
    {
        const BlockWorkingCopy::Span in(ShowRecord(state, &view));
        state.ArchiveDate = date;
        state.ArchiveSeek = 0; // a record made from the image loads too
        state.ArchiveRecNo = 0;
        state.ArchiveRecCount = 0;
        state.SetArchivePos(recNo);
        // A day without a file (or without records) shows no record: not
        // the one shown before, nor its time.
        if (state.ArchiveRecCount == 0) {
            state.SetValid(false);
            state.DataTime = 0;
        }
        r = {state.ArchiveRecNo, state.ArchiveRecCount, state.DataTime};
    }
    const bool today = ArchiveFileName(state, date) == ArchiveFileName(state, Clock::Now());
    if (today && (r.count == 0 || r.recNo >= r.count)) {
        ShowLive(state, &view);
        r.time = state.DataTime;
    }
    return r;
}

} // namespace

void TFPicCtr::ArViewerClick(bool down)
{
    // The bar's records are shown beside the image; the view shows the
    // image again when the bar goes.
    if (!down && Blocks[0] && ShowsArchivedRecord(*Blocks[0], this)) {
        ShowLive(*Blocks[0], this);
        RefreshControls();
    }
    SeekTB->setVisible(down);
    PlaceBars();
    // A view laid out by hand lays itself out again below the bars.
    if (!layout()) {
        QResizeEvent again(size(), size());
        QCoreApplication::sendEvent(this, &again);
    }
    if (down && TagOf(ArViewDatePicker) == 0) {
        SetTag(ArViewDatePicker, 1);
        const QDate today = ToQDate(Clock::Now());
        if (ArViewDatePicker->date() == today)
            ArViewDateChange();
        else
            ArViewDatePicker->setDate(today);
    }
}

void TFPicCtr::ArViewDateChange()
{
    TBlock* state = Blocks[0];
    if (!state)
        return;
    const BarRecord r = LoadBarRecord(*this, *state, FromQDate(ArViewDatePicker->date()), ArViewPosTrack->value());
    {
        const QSignalBlocker block(ArViewPosTrack);
        ArViewPosTrack->setMaximum(std::max(0, r.count));
        ArViewPosTrack->setValue(r.recNo);
    }
    ArViewTime->setText(r.time > 0 ? TimeToStr(r.time) : QString());
    RefreshControls();
}

void TFPicCtr::ArViewTrackChange()
{
    TBlock* state = Blocks[0];
    if (!state)
        return;
    const BarRecord r = LoadBarRecord(*this, *state, FromQDate(ArViewDatePicker->date()), ArViewPosTrack->value());
    ArViewTime->setText(r.time > 0 ? TimeToStr(r.time) : QString());
    RefreshControls();
}

void TFPicCtr::UpDownClick(bool up)
{
    ArViewPosTrack->setValue(ArViewPosTrack->value() + (up ? 1 : -1));
}

} // namespace vz
