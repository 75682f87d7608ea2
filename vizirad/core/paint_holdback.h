#pragma once
// Holds back the drawing of a widget whose content changes in a flood (the
// event journal takes a line at every refresh of every controller view).
//
// The first change after a quiet spell is drawn at once. Changes that come
// within kPaintHoldbackMs after it are drawn together when that moment is
// over, and a new moment begins: however fast the changes come, the widget
// is drawn a few times a second and the newest change shows within the
// moment. Only the drawing waits: the widget and its models take every
// change at once.
//
// The operator's own input on the widget or its panel (mouse buttons, wheel,
// keys), a resize, hiding and showing, and any painting of the area from
// outside (its window drawn again, QWidget::grab or render of a parent) end
// a holdback at once.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace vz {

// How long changes that follow a drawn one wait to be drawn together.
inline constexpr int kPaintHoldbackMs = 220;

class PaintHoldback : public QObject {
public:
    // Holds back the drawing of `held` (with its children); input on `scope`
    // (`held` or a parent of it) ends a holdback. Lives as long as `held`.
    PaintHoldback(QWidget& held, QWidget& scope);
    ~PaintHoldback() override;

    // A change of the widget is coming: call before it changes.
    void Change();
    // Draws what waits now and ends the moment: the next change is drawn at
    // once.
    void Release();
    // Drawing waits.
    bool Holding() const { return holding_; }
    // The length of the moment (kPaintHoldbackMs); one under way starts
    // again with it.
    void SetMoment(int ms) { moment_.setInterval(ms); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Draw();
    void MomentOver();
    bool InScope(QObject* object) const;
    // Watches the paints of the held widget's parents, the ones it has now.
    void WatchParents();
    // A paint of `widget` (the held widget's window or a parent on the way
    // to it) that reaches the held widget's area.
    bool PaintsOver(QWidget* widget, QEvent* event) const;

    QWidget& held_;
    QWidget& scope_;
    QTimer moment_;
    QList<QPointer<QWidget>> parents_; // parents outside the scope watched
    bool holding_ = false;
    // The held widget was drawn since the moment began: a change before
    // that is drawn with the paint already on its way.
    bool drawn_ = false;
};

} // namespace vz
