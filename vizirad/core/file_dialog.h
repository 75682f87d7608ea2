#pragma once
// The open-file dialog of the program's "caption|mask;mask|..." filters.
//
// Qt's file dialog takes the patterns of a filter only when they are
// ASCII inside the last parentheses; a controller or block name in Russian
// ("*Теплица*Тек*.dcf") would list no file. This dialog shows the captions
// and lists the names that match the masks as given (MaskMatches of
// platform/paths), by its own proxy over the dialog's file model.
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vz {

class MaskedFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // Opens on `dir` (a folder, or a folder and a file name, which the name
    // field shows) with the filter pairs of `filter`, the first one
    // selected. Hidden files are listed like others.
    MaskedFileDialog(QWidget* parent, const QString& dir, const QString& filter);
    // The masks of the filter selected now.
    QStringList Masks() const { return masks_; }

private:
    void UseFilter(int index);

    std::vector<QStringList> filterMasks_;
    QStringList masks_;
    class MaskProxy* proxy_ = nullptr;
};

// Runs the dialog modally: the chosen existing file, or nothing.
std::optional<QString> ChooseFileToOpen(QWidget* parent, const QString& dir, const QString& filter);

} // namespace vz
