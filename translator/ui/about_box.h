#pragma once
// The about box of the language-file editor.
#include <QDialog>

namespace vz {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace vz
