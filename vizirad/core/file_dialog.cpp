#include "vizirad/core/file_dialog.h"

#include "platform/paths/paths.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include <algorithm>

namespace vz {

// Folders always pass; a file passes when its name matches one of the masks
// (MaskMatches).
class MaskProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetMasks(const QStringList& masks)
    {
        masks_ = masks;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || masks_.isEmpty())
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index))
            return true;
        const QString name = files->fileName(index);
        return std::any_of(masks_.cbegin(), masks_.cend(),
                           [&name](const QString& mask) { return MaskMatches(mask, name); });
    }

private:
    QStringList masks_;
};

namespace {

// The folder of "a folder, or a folder and a file name".
QString FolderOf(const QString& dir)
{
    return dir.isEmpty() || QFileInfo(dir).isDir() ? dir : ExtractFilePath(dir);
}

} // namespace

MaskedFileDialog::MaskedFileDialog(QWidget* parent, const QString& dir, const QString& filter)
    : QFileDialog(parent, QString(), FolderOf(dir))
{
    // The proxy needs Qt's own dialog.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Names that begin with a dot are files like any other on the system the
    // names come from (a controller may be called ".Теплица").
    setFilter(QFileDialog::filter() | QDir::Hidden);
    // The proposed name in the name field; a mask there lists nothing more
    // than the filter does.
    if (const QString name = dir.mid(FolderOf(dir).size()); !name.isEmpty())
        selectFile(name);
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
