#include "vizirad/core/file_dialog.h"

#include "platform/paths/paths.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace vz {

// Folders always pass; a file passes when its name matches one of the masks
// (wildcards "*" and "?", case as Windows names it: ignored).
class MaskProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetMasks(const QStringList& masks)
    {
        patterns_.clear();
        // The whole name matches the mask.
        // "*.*" is every file, as on Windows, names without a dot too.
        for (const QString& m : masks)
            patterns_.emplace_back(QRegularExpression::wildcardToRegularExpression(
                                       m == QLatin1String("*.*") ? QStringLiteral("*") : m),
                                   QRegularExpression::CaseInsensitiveOption);
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || patterns_.empty())
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index))
            return true;
        const QString name = files->fileName(index);
        for (const QRegularExpression& p : patterns_)
            if (p.match(name).hasMatch())
                return true;
        return false;
    }

private:
    std::vector<QRegularExpression> patterns_;
};

MaskedFileDialog::MaskedFileDialog(QWidget* parent, const QString& dir, const QString& filter)
    : QFileDialog(parent, QString(), dir)
{
    // The proxy needs Qt's own dialog.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    QStringList names;
    for (const DialogFilterEntry& e : ParseDialogFilter(filter)) {
        // Qt's model passes every name ("*"); the proxy applies the masks.
        names << e.caption + QStringLiteral(" (*)");
        filterMasks_.push_back(e.masks);
    }
    setOption(QFileDialog::HideNameFilterDetails);
    proxy_ = new MaskProxy(this);
    setProxyModel(proxy_);
    if (!names.isEmpty()) {
        setNameFilters(names);
        if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            connect(types, &QComboBox::activated, this, &MaskedFileDialog::UseFilter);
        UseFilter(0);
    }
}

void MaskedFileDialog::UseFilter(int index)
{
    masks_ = index >= 0 && size_t(index) < filterMasks_.size() ? filterMasks_[size_t(index)]
                                                               : QStringList();
    proxy_->SetMasks(masks_);
}

std::optional<QString> ChooseFileToOpen(QWidget* parent, const QString& dir, const QString& filter)
{
    MaskedFileDialog dialog(parent, dir, filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace vz
