/*
 * Keeps the points of a series in parallel arrays, where the labels, colours and bar ends stay
 * empty until they are needed. Edits finish in Appended, which leaves the data revision alone, or
 * in Rewritten, which raises it and drops the cached ranges. Both report to the model, which sends
 * the change flags at once or gathers them between BeginUpdate and EndUpdate. The model joins the
 * ranges of its active series into axis ranges and keeps earlier axis ends in a history, so zooms
 * can be undone. Free functions and a small tracker at the end find points, values and bars.
 */
#include "platform/chart/chart_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vz {

namespace {

// Colours new series get, by their number.
constexpr int32_t kPalette[] = {
    bgr::Red,  bgr::Green, bgr::Blue, bgr::Fuchsia, bgr::Teal,   bgr::Navy, bgr::Maroon, bgr::Olive,
    bgr::Purple, bgr::Gray, bgr::Lime, bgr::Aqua,   bgr::Yellow, bgr::Silver, bgr::Black,
};

// Stretches r to include v. The first finite value starts a range of no span; NaN and infinite
// values are skipped, so one bad reading cannot spoil an axis. A series without finite values
// therefore has no range at all.
void Widen(std::optional<AxisRange>& r, double v)
{
    if (!std::isfinite(v))
        return;
    if (!r)
        r = AxisRange{v, v};
    else {
        r->min = std::min(r->min, v);
        r->max = std::max(r->max, v);
    }
}

void Join(std::optional<AxisRange>& into, const std::optional<AxisRange>& r)
{
    if (r) {
        Widen(into, r->min);
        Widen(into, r->max);
    }
}

} // namespace

// ---- ChartSeries ----

ChartSeries::ChartSeries(ChartModel* model, SeriesKind kind)
    : model_(model), kind_(kind), ordered_(kind == SeriesKind::Line || kind == SeriesKind::Bar)
{
    // Only lines and bars start out X-ordered. Point and Gantt series keep the order in which
    // points were added until SetOrdered is called.
    look_.showInLegend = kind != SeriesKind::Gantt;
    if (kind == SeriesKind::Point)
        look_.pointer = PointerStyle::Rectangle;
}

int ChartSeries::Index() const
{
    for (int i = 0; i < model_->SeriesCount(); ++i) {
        if (model_->SeriesAt(i) == this)
            return i;
    }
    return -1;
}

void ChartSeries::LookChanged()
{
    ++lookRevision_;
    // Active and axis decide which data the axes follow.
    model_->NoteChange(kChartSeriesChanged | kChartAxesChanged);
}

// For changes to points already there: the higher revision tells a reader that what it derived
// from the old points is stale, and the ranges are computed anew at the next XRange or YRange.
void ChartSeries::Rewritten()
{
    ++dataRevision_;
    rangesValid_ = false;
    model_->NoteChange(kChartDataChanged);
}

// For points added at the end only. The revision stays as it is, so a reader can tell growth from
// a rewrite and take just the new points. The caller must have brought the ranges up to date with
// ExtendRanges before.
void ChartSeries::Appended()
{
    model_->NoteChange(kChartDataChanged);
}

void ChartSeries::SetLook(const SeriesLook& look)
{
    if (look == look_)
        return;
    const bool rangesMove = kind_ == SeriesKind::Bar && look.axis != look_.axis;
    look_ = look;
    look_.penWidth = std::max(0, look_.penWidth);
    if (rangesMove)
        rangesValid_ = false;
    LookChanged();
}

void ChartSeries::SetTitle(const QString& title)
{
    EditLook([&](SeriesLook& l) { l.title = title; });
}
void ChartSeries::SetColor(int32_t color)
{
    EditLook([&](SeriesLook& l) { l.color = color; });
}
void ChartSeries::SetPenWidth(int width)
{
    EditLook([&](SeriesLook& l) { l.penWidth = width; });
}
void ChartSeries::SetStairs(bool on)
{
    EditLook([&](SeriesLook& l) { l.stairs = on; });
}
void ChartSeries::SetActive(bool on)
{
    EditLook([&](SeriesLook& l) { l.active = on; });
}
void ChartSeries::SetAxis(VertAxis axis)
{
    EditLook([&](SeriesLook& l) { l.axis = axis; });
}
void ChartSeries::SetMarksVisible(bool on)
{
    EditLook([&](SeriesLook& l) { l.marksVisible = on; });
}

// Turning order on sorts the points, so indices held by callers may then mean other points.
// Turning it off leaves them where they are.
void ChartSeries::SetOrdered(bool on)
{
    if (on == ordered_)
        return;
    ordered_ = on;
    if (on && !std::is_sorted(x_.begin(), x_.end()))
        SortPoints();
    Rewritten(); // a view draws ordered lines differently
}

QString ChartSeries::Label(int i) const
{
    // The cast makes a negative index huge, so one comparison catches both ends. It also covers
    // the case where no label was ever given and the array is empty.
    return size_t(i) < labels_.size() ? labels_[size_t(i)] : QString();
}

int32_t ChartSeries::PointColor(int i) const
{
    return size_t(i) < colors_.size() ? colors_[size_t(i)] : kChartKeepColor;
}

// A colour given to a point counts only while colorEachPoint is on; else, or when the point has
// none, the series colour is used.
int32_t ChartSeries::DrawColor(int i) const
{
    const int32_t c = PointColor(i);
    return look_.colorEachPoint && c != kChartKeepColor ? c : look_.color;
}

// Position after any points of equal X, so later arrivals stay behind earlier ones: with 1, 2, 2,
// 3 a new 2 goes to index 3. The points must be sorted.
int ChartSeries::InsertAt(double x) const
{
    return int(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin());
}

// Puts one point into all arrays in use, without touching ranges or revision; that is left to the
// caller. A Gantt bar gets its own start as end, which AddBar and MovePoint then overwrite.
void ChartSeries::InsertPoint(int at, double x, double y, const QString& label, int32_t color)
{
    const size_t n = x_.size();
    const size_t pos = size_t(at);
    // Labels and colours come into being with the first one given.
    const bool withLabels = !labels_.empty() || !label.isEmpty();
    const bool withColors = !colors_.empty() || color != kChartKeepColor;
    // Points added before the first label get empty ones here, ahead of the insert, so that index
    // pos is valid in this array too. The colours below are filled up the same way.
    if (withLabels)
        labels_.resize(n);
    if (withColors)
        colors_.resize(n, kChartKeepColor);
    x_.insert(x_.begin() + long(pos), x);
    y_.insert(y_.begin() + long(pos), y);
    if (kind_ == SeriesKind::Gantt)
        end_.insert(end_.begin() + long(pos), x);
    if (withLabels)
        labels_.insert(labels_.begin() + long(pos), label);
    if (withColors)
        colors_.insert(colors_.begin() + long(pos), color);
}

// Keeps valid ranges in step with one added point, instead of a scan of the whole series. When
// they are invalid nothing is lost: the next read scans all points, this one included. Series
// without bar ends pass x as end.
void ChartSeries::ExtendRanges(double x, double y, double end)
{
    if (!rangesValid_)
        return;
    Widen(xRange_, x);
    Widen(xRange_, end);
    Widen(yRange_, y);
    if (kind_ == SeriesKind::Bar)
        Widen(yRange_, 0);
}

void ChartSeries::RecomputeRanges() const
{
    xRange_.reset();
    yRange_.reset();
    for (size_t i = 0; i < x_.size(); ++i) {
        Widen(xRange_, x_[i]);
        Widen(yRange_, y_[i]);
    }
    for (double e : end_)
        Widen(xRange_, e);
    // The Y range of bars takes in zero: values 40 and 50 give 0..50. An empty series is left out,
    // so that it gives no range rather than 0..0.
    if (kind_ == SeriesKind::Bar && !x_.empty())
        Widen(yRange_, 0);
    rangesValid_ = true;
}

std::optional<AxisRange> ChartSeries::XRange() const
{
    if (!rangesValid_)
        RecomputeRanges();
    return xRange_;
}

std::optional<AxisRange> ChartSeries::YRange() const
{
    if (!rangesValid_)
        RecomputeRanges();
    return yRange_;
}

// Returns the index the point got. In an ordered series a smaller X than the last goes into the
// middle and counts as a rewrite, since later points shift; an equal or larger X takes the cheap
// path at the end.
int ChartSeries::AddXY(double x, double y, const QString& label, int32_t color)
{
    const int n = Count();
    if (ordered_ && n > 0 && x < x_.back()) {
        const int at = InsertAt(x);
        InsertPoint(at, x, y, label, color);
        Rewritten();
        return at;
    }
    InsertPoint(n, x, y, label, color);
    ExtendRanges(x, y, x);
    Appended();
    return n;
}

void ChartSeries::Append(std::span<const double> xs, std::span<const double> ys)
{
    // Surplus values of the longer span are ignored.
    const size_t add = std::min(xs.size(), ys.size());
    if (add == 0)
        return;
    const size_t n = x_.size();
    x_.insert(x_.end(), xs.begin(), xs.begin() + long(add));
    y_.insert(y_.end(), ys.begin(), ys.begin() + long(add));
    if (kind_ == SeriesKind::Gantt)
        end_.insert(end_.end(), xs.begin(), xs.begin() + long(add));
    if (!labels_.empty())
        labels_.resize(x_.size());
    if (!colors_.empty())
        colors_.resize(x_.size(), kChartKeepColor);
    // The check starts at the last old point, so the seam is tested too: after 1, 2, 5 the new 4,
    // 6 are sorted in themselves but 5, 4 is not. The older points are known to be in order and
    // need no check.
    if (ordered_ && !std::is_sorted(x_.begin() + long(n > 0 ? n - 1 : 0), x_.end())) {
        SortPoints();
        Rewritten();
        return;
    }
    for (size_t i = n; i < x_.size(); ++i)
        ExtendRanges(x_[i], y_[i], x_[i]);
    Appended();
}

// Replaces all points and drops labels and point colours. When the lengths differ, both are cut to
// the shorter one.
void ChartSeries::Assign(std::vector<double> xs, std::vector<double> ys)
{
    const size_t n = std::min(xs.size(), ys.size());
    xs.resize(n);
    ys.resize(n);
    x_ = std::move(xs);
    y_ = std::move(ys);
    labels_.clear();
    colors_.clear();
    // Bars start with no length, and their ends are set before the sort below so that they are
    // moved along with their starts.
    if (kind_ == SeriesKind::Gantt)
        end_ = x_;
    else
        end_.clear();
    if (ordered_ && !std::is_sorted(x_.begin(), x_.end()))
        SortPoints();
    Rewritten();
}

void ChartSeries::Reserve(int n)
{
    if (n <= 0)
        return;
    x_.reserve(size_t(n));
    y_.reserve(size_t(n));
    if (kind_ == SeriesKind::Gantt)
        end_.reserve(size_t(n));
}

// Sorts a list of indices first, then rearranges each array by it, so a point keeps its Y, end,
// label and colour. X of 3, 1, 2 gives the order 1, 2, 0. The stable sort keeps points of equal X
// in their former order.
void ChartSeries::SortPoints()
{
    std::vector<size_t> order(x_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x_[a] < x_[b]; });
    auto permute = [&](auto& v) {
        // Arrays not in use stay empty; reading them by the index list would run out of bounds.
        if (v.empty())
            return;
        std::remove_reference_t<decltype(v)> out;
        out.reserve(v.size());
        for (size_t i : order)
            out.push_back(std::move(v[i]));
        v = std::move(out);
    };
    permute(x_);
    permute(y_);
    permute(end_);
    permute(labels_);
    permute(colors_);
}

// Takes the point out of all arrays and inserts it again at its sorted place. It must be out
// before InsertAt runs, because the binary search needs the remaining points in order.
void ChartSeries::MovePoint(int from)
{
    const size_t f = size_t(from);
    const double x = x_[f], y = y_[f];
    const double e = end_.empty() ? x : end_[f];
    const QString label = Label(from);
    const int32_t color = PointColor(from);
    x_.erase(x_.begin() + long(f));
    y_.erase(y_.begin() + long(f));
    if (!end_.empty())
        end_.erase(end_.begin() + long(f));
    if (!labels_.empty())
        labels_.erase(labels_.begin() + long(f));
    if (!colors_.empty())
        colors_.erase(colors_.begin() + long(f));
    const int at = InsertAt(x);
    InsertPoint(at, x, y, label, color);
    // InsertPoint has set the end to x, so the saved end is put back.
    if (!end_.empty())
        end_[size_t(at)] = e;
}

void ChartSeries::SetY(int i, double y)
{
    if (i < 0 || i >= Count())
        return;
    y_[size_t(i)] = y;
    Rewritten();
}

void ChartSeries::SetXY(int i, double x, double y)
{
    if (i < 0 || i >= Count())
        return;
    x_[size_t(i)] = x;
    y_[size_t(i)] = y;
    if (ordered_) {
        // Only the two neighbours need a look, as the rest was in order before. With X of 1, 2, 3,
        // setting point 0 to 5 moves it to index 2 and the others one down, so i may mean another
        // point after this call.
        const bool afterPrev = i == 0 || x_[size_t(i) - 1] <= x;
        const bool beforeNext = i + 1 >= Count() || x <= x_[size_t(i) + 1];
        if (!afterPrev || !beforeNext)
            MovePoint(i);
    }
    Rewritten();
}

void ChartSeries::SetLabel(int i, const QString& label)
{
    if (i < 0 || i >= Count())
        return;
    // An empty label does not bring the array into being; SetPointColor treats kChartKeepColor
    // likewise.
    if (labels_.empty()) {
        if (label.isEmpty())
            return;
        labels_.resize(x_.size());
    }
    labels_[size_t(i)] = label;
    Rewritten();
}

void ChartSeries::SetPointColor(int i, int32_t color)
{
    if (i < 0 || i >= Count())
        return;
    if (colors_.empty()) {
        if (color == kChartKeepColor)
            return;
        colors_.resize(x_.size(), kChartKeepColor);
    }
    colors_[size_t(i)] = color;
    Rewritten();
}

void ChartSeries::Delete(int i)
{
    if (i < 0 || i >= Count())
        return;
    const long at = i;
    x_.erase(x_.begin() + at);
    y_.erase(y_.begin() + at);
    if (!end_.empty())
        end_.erase(end_.begin() + at);
    if (!labels_.empty())
        labels_.erase(labels_.begin() + at);
    if (!colors_.empty())
        colors_.erase(colors_.begin() + at);
    Rewritten();
}

// An already empty series raises no revision and sends no change.
void ChartSeries::Clear()
{
    if (x_.empty() && labels_.empty() && colors_.empty())
        return;
    x_.clear();
    y_.clear();
    end_.clear();
    labels_.clear();
    colors_.clear();
    Rewritten();
}

// Exact comparison of both values, without tolerance; the first match wins. In an ordered series a
// binary search narrows the search to the points of equal X, which are then compared by Y.
int ChartSeries::IndexOf(double x, double y) const
{
    if (ordered_) {
        auto [lo, hi] = std::equal_range(x_.begin(), x_.end(), x);
        for (auto it = lo; it != hi; ++it) {
            const size_t i = size_t(it - x_.begin());
            if (y_[i] == y)
                return int(i);
        }
        return -1;
    }
    for (size_t i = 0; i < x_.size(); ++i) {
        if (x_[i] == x && y_[i] == y)
            return int(i);
    }
    return -1;
}

// Series of other kinds have no bar ends, so there the end is dropped and the start becomes X.
int ChartSeries::AddBar(double start, double end, double y, const QString& label, int32_t color)
{
    if (kind_ != SeriesKind::Gantt)
        return AddXY(start, y, label, color);
    const int n = Count();
    InsertPoint(n, start, y, label, color);
    end_[size_t(n)] = end;
    ExtendRanges(start, y, end);
    Appended();
    return n;
}

double ChartSeries::End(int i) const
{
    return kind_ == SeriesKind::Gantt ? end_[size_t(i)] : x_[size_t(i)];
}

void ChartSeries::SetEnd(int i, double end)
{
    if (kind_ != SeriesKind::Gantt || i < 0 || i >= Count())
        return;
    end_[size_t(i)] = end;
    Rewritten();
}

// ---- ChartModel ----

ChartModel::ChartModel(QObject* parent) : QObject(parent) {}

ChartModel::~ChartModel() = default;

void ChartModel::BeginUpdate()
{
    ++updateDepth_;
}

// Calls nest, and only the outermost one sends the gathered flags, as a single signal. A call
// without a matching BeginUpdate does nothing.
void ChartModel::EndUpdate()
{
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ == 0 && pending_ != 0) {
        const int what = pending_;
        // Cleared before the signal, so a slot that opens an update of its own does not send the
        // same flags again.
        pending_ = 0;
        emit changed(what);
    }
}

void ChartModel::NoteChange(int what)
{
    if (updateDepth_ > 0)
        pending_ |= what;
    else
        emit changed(what);
}

ChartSeries* ChartModel::SeriesAt(int i) const
{
    return i >= 0 && i < SeriesCount() ? series_[size_t(i)].get() : nullptr;
}

// The series is held by pointer, so the returned reference survives later additions; it ends when
// the series is removed.
ChartSeries& ChartModel::AddSeries(SeriesKind kind, const QString& title)
{
    auto s = std::unique_ptr<ChartSeries>(new ChartSeries(this, kind));
    s->look_.title = title;
    // The colour follows the number of series present and starts over after the 15 of the palette:
    // the 16th series is red again.
    s->look_.color = kPalette[series_.size() % std::size(kPalette)];
    series_.push_back(std::move(s));
    NoteChange(kChartStructureChanged | kChartAxesChanged);
    return *series_.back();
}

void ChartModel::RemoveSeries(int i)
{
    if (i < 0 || i >= SeriesCount())
        return;
    series_.erase(series_.begin() + i);
    NoteChange(kChartStructureChanged | kChartAxesChanged);
}

void ChartModel::RemoveAllSeries()
{
    if (series_.empty())
        return;
    series_.clear();
    NoteChange(kChartStructureChanged | kChartAxesChanged);
}

void ChartModel::ClearAll()
{
    // Bracketed so that clearing many series sends one signal, or none when all were empty.
    BeginUpdate();
    for (auto& s : series_)
        s->Clear();
    EndUpdate();
}

void ChartModel::SetAxis(AxisId id, const AxisSettings& settings)
{
    AxisSettings& a = axes_[size_t(id)];
    if (a == settings)
        return;
    a = settings;
    NoteChange(kChartAxesChanged);
}

void ChartModel::SetAxisRange(AxisId id, double min, double max)
{
    if (min > max)
        std::swap(min, max);
    EditAxis(id, [&](AxisSettings& a) {
        a.automaticMinimum = a.automaticMaximum = false;
        a.minimum = min;
        a.maximum = max;
    });
}

void ChartModel::SetAxisAutomatic(AxisId id)
{
    EditAxis(id, [](AxisSettings& a) { a.automaticMinimum = a.automaticMaximum = true; });
}

// The union over active series, without pies, which have no axes. The bottom axis takes X from all
// of them; a vertical axis takes Y only from the series assigned to it. Empty when no finite value
// is found, which ResolveRange then handles.
std::optional<AxisRange> ChartModel::DataRange(AxisId id) const
{
    std::optional<AxisRange> r;
    for (const auto& s : series_) {
        if (!s->Active() || s->Kind() == SeriesKind::Pie)
            continue;
        if (id == AxisId::Bottom)
            Join(r, s->XRange());
        else if ((s->Axis() == VertAxis::Right) == (id == AxisId::Right))
            Join(r, s->YRange());
    }
    return r;
}

AxisRange ChartModel::Range(AxisId id) const
{
    return ResolveRange(Axis(id), DataRange(id));
}

bool ChartModel::AxisInUse(AxisId id) const
{
    if (id == AxisId::Bottom)
        return true;
    bool left = false, right = false;
    for (const auto& s : series_) {
        if (!s->Active() || s->Kind() == SeriesKind::Pie)
            continue;
        (s->Axis() == VertAxis::Right ? right : left) = true;
    }
    // The left axis is also in use when no series needs either side, so an empty chart still has
    // one. It goes only when all drawn series are on the right.
    return id == AxisId::Right ? right : (left || !right);
}

void ChartModel::SetLook(const ChartLook& look)
{
    if (look == look_)
        return;
    look_ = look;
    NoteChange(kChartLookChanged);
}

void ChartModel::SetDepth3D(int depth)
{
    EditLook([&](ChartLook& l) {
        l.view3D = depth > 1;
        l.depth3D = std::max(1, depth);
    });
}

ZoomState ChartModel::CurrentZoomState() const
{
    ZoomState z;
    for (size_t i = 0; i < axes_.size(); ++i)
        z.axes[i] = {axes_[i].automaticMinimum, axes_[i].automaticMaximum, axes_[i].minimum,
                     axes_[i].maximum};
    return z;
}

// Puts back only the ends and whether they are automatic; other axis settings, changed since the
// zoom, are kept.
void ChartModel::RestoreZoomState(const ZoomState& z)
{
    for (size_t i = 0; i < axes_.size(); ++i) {
        axes_[i].automaticMinimum = z.axes[i].automaticMinimum;
        axes_[i].automaticMaximum = z.axes[i].automaticMaximum;
        axes_[i].minimum = z.axes[i].minimum;
        axes_[i].maximum = z.axes[i].maximum;
    }
    NoteChange(kChartAxesChanged);
}

// Sets the given ranges as manual ends; axes without a usable range stay as they are. The array
// order must match the indices of axes_: bottom, left, right.
void ChartModel::Zoom(const ZoomRanges& ranges)
{
    const std::optional<AxisRange>* by[] = {&ranges.bottom, &ranges.left, &ranges.right};
    bool any = false;
    // Checked before anything is stored, so a zoom without one usable range leaves no undo step
    // behind.
    for (const auto* r : by)
        any = any || (*r && (*r)->min != (*r)->max && std::isfinite((*r)->min) && std::isfinite((*r)->max));
    if (!any)
        return;
    zoomHistory_.push_back(CurrentZoomState());
    for (size_t i = 0; i < 3; ++i) {
        const auto& r = *by[i];
        if (!r || r->min == r->max || !std::isfinite(r->min) || !std::isfinite(r->max))
            continue;
        AxisSettings& a = axes_[i];
        a.automaticMinimum = a.automaticMaximum = false;
        // A range dragged backwards is accepted and turned round.
        a.minimum = std::min(r->min, r->max);
        a.maximum = std::max(r->min, r->max);
    }
    NoteChange(kChartAxesChanged);
    emit zoomed();
}

void ChartModel::ZoomPercent(double percent)
{
    // Written this way round so that NaN is refused as well.
    if (!(percent > 0))
        return;
    ZoomRanges z;
    std::optional<AxisRange>* by[] = {&z.bottom, &z.left, &z.right};
    for (size_t i = 0; i < 3; ++i) {
        const AxisRange r = Range(AxisId(i));
        const double c = (r.min + r.max) / 2;
        // Above 100 zooms in about the middle: at 200 percent 0..10 has centre 5 and half width
        // 2.5, giving 2.5..7.5. At 50 percent it becomes -5..15.
        const double h = r.Span() / 2 * 100 / percent;
        *by[i] = AxisRange{c - h, c + h};
    }
    Zoom(z);
}

// Goes back to the state before the first zoom, however many followed. The history is emptied
// before the signals go out, so slots already see it empty.
void ChartModel::UndoZoom()
{
    if (zoomHistory_.empty())
        return;
    const ZoomState first = zoomHistory_.front();
    zoomHistory_.clear();
    RestoreZoomState(first);
    emit unzoomed();
}

void ChartModel::UndoLastZoom()
{
    if (zoomHistory_.empty())
        return;
    const ZoomState last = zoomHistory_.back();
    zoomHistory_.pop_back();
    RestoreZoomState(last);
    emit unzoomed();
}

// Moves what the axis shows now, which makes an automatic axis manual. No undo step is stored, but
// undoing an earlier zoom also takes back the scroll.
void ChartModel::Scroll(AxisId id, double delta)
{
    if (delta == 0 || !std::isfinite(delta))
        return;
    const AxisRange r = Range(id);
    SetAxisRange(id, r.min + delta, r.max + delta);
    emit scrolled();
}

// ---- Helpers ----

SnapResult SnapToNearest(const ChartModel& model, double x, int first, int last, NearestTie tie,
                         double maxDistance, int minPoints)
{
    SnapResult best;
    first = std::max(first, 0);
    last = std::min(last, model.SeriesCount() - 1);
    for (int s = first; s <= last; ++s) {
        const ChartSeries& series = *model.SeriesAt(s);
        // At least one point is needed even when minPoints is 0, since NearestIndex answers -1 for
        // none and that would be used as an index.
        if (series.Count() < std::max(minPoints, 1))
            continue;
        const int i = NearestIndex(series.XValues(), x, tie, series.Ordered());
        const double d = std::fabs(series.X(i) - x);
        // Both comparisons are strict: a point exactly maxDistance away does not count, and of
        // equally near points the one in the lower series wins.
        if (d < maxDistance && (!best || d < best.distance))
            best = {s, i, d};
    }
    return best;
}

// ValueAtX needs ascending X, so the series should be ordered. A stairs line gives the value of
// its last point at or before x, matching how it holds that value up to the next point.
std::optional<double> SeriesValueAt(const ChartSeries& series, double x)
{
    return ValueAtX(series.XValues(), series.YValues(), x,
                    series.Stairs() ? ValueAtMode::Step : ValueAtMode::Interpolate);
}

int GanttBarAt(const ChartSeries& series, double x, double y, double yHalfHeight)
{
    // Searched from the end, so where bars overlap the one with the highest index is found. Start
    // and end may be the wrong way round, and both edges belong to the bar.
    for (int i = series.Count() - 1; i >= 0; --i) {
        const double a = std::min(series.Start(i), series.End(i));
        const double b = std::max(series.Start(i), series.End(i));
        if (x >= a && x <= b && std::fabs(series.Y(i) - y) <= yHalfHeight)
            return i;
    }
    return -1;
}

// Among the points inside both tolerances the one nearest in X wins; Y only decides whether a
// point qualifies. With equal X distance the first index is kept.
int PointNear(const ChartSeries& series, double x, double y, double xTol, double yTol)
{
    int best = -1;
    double bestD = 0;
    int from = 0, to = series.Count();
    if (series.Ordered()) {
        const auto xs = series.XValues();
        // Ordered points outside x - xTol to x + xTol are skipped by binary search, so a long line
        // costs little per mouse move.
        from = int(std::lower_bound(xs.begin(), xs.end(), x - xTol) - xs.begin());
        to = int(std::upper_bound(xs.begin(), xs.end(), x + xTol) - xs.begin());
    }
    for (int i = from; i < to; ++i) {
        const double dx = std::fabs(series.X(i) - x);
        if (dx > xTol || std::fabs(series.Y(i) - y) > yTol)
            continue;
        if (best < 0 || dx < bestD) {
            best = i;
            bestD = dx;
        }
    }
    return best;
}

// Turns a stream of on/off samples into bars: the first "on" opens a bar from t - lead to t +
// lead, further ones set its end to t, and "off" closes it. Returns the bar's index, or -1 while
// off.
int GanttTrack::Feed(ChartSeries& gantt, double t, bool on, double y, int32_t color,
                     const QString& label, double lead, double quietGap)
{
    if (!on) {
        openBar = -1;
        return -1;
    }
    // The count is checked because the series may have been cleared since the bar was opened; a
    // new bar is then begun.
    if (openBar >= 0 && openBar < gantt.Count()) {
        gantt.SetEnd(openBar, t);
        lastTime = t;
        return openBar;
    }
    // A bar soon after the last "on" gets a blank instead of repeating the label. With quietGap 10
    // and the last "on" at 100, a bar at 105 is blank and one at 115 is labelled. "Off" samples do
    // not move lastTime.
    const QString text = t - lastTime < quietGap ? QStringLiteral(" ") : label;
    openBar = gantt.AddBar(t - lead, t + lead, y, text, color);
    lastTime = t;
    return openBar;
}

} // namespace vz
