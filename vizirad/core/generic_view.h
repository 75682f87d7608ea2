#pragma once
// The generic view: what a controller type gets while its family's own view
// class has not come yet. It creates a state block that reads the first
// bytes of the controller's block 0, polls it like every view and shows it
// in a block grid.
#include "vizirad/core/factory.h"
#include "vizirad/core/view_base.h"

#include <memory>

namespace vz {

class GridModel;
class GridView;

// Bytes of the controller's state block that the generic view reads.
inline constexpr int kGenericStateSize = 64;

class TFGenericView : public TFPicCtr {
    Q_OBJECT
public:
    // A view standing in for `cls`.
    explicit TFGenericView(ViewClass cls, QWidget* parent = nullptr);
    ~TFGenericView() override;

    // The class it stands in for.
    ViewClass Class() const { return class_; }

    // The base setup, the type name (the class's name without "TF") and
    // the state block. The virtual weather station also sets MeteoViewOpen.
    void Setup(const TControllerId& id) override;
    // Fills the grid from the state block.
    void RefreshView() override;

    GridModel* Grid = nullptr;
    GridView* BlockGrid = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ViewClass class_;
};

// A generic view for the class (the factory's default).
std::unique_ptr<TFPicCtr> MakeGenericView(ViewClass cls);

} // namespace vz
