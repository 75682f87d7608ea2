#pragma once
// The names the open-file dialog lists in a folder, read through its proxy.
#include "vizirad/core/file_dialog.h"
#include "testsupport/test_util.h"

#include <QAbstractProxyModel>
#include <QFileSystemModel>

#include <optional>

namespace vz::testing {

// The names `dialog` lists in `dir` once its file model holds `files`
// entries (it reads the folder in a thread of its own), sorted; nullopt
// when the model never holds them.
inline std::optional<QStringList> ListedNames(const MaskedFileDialog& dialog, const QString& dir, int files)
{
    auto* proxy = qobject_cast<QAbstractProxyModel*>(dialog.proxyModel());
    auto* model = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
    if (!model || !testsupport::WaitUntil([&] { return model->rowCount(model->index(dir)) == files; }))
        return std::nullopt;
    QStringList names;
    const QModelIndex folder = proxy->mapFromSource(model->index(dir));
    for (int row = 0; row < proxy->rowCount(folder); ++row)
        names << proxy->index(row, 0, folder).data().toString();
    names.sort();
    return names;
}

} // namespace vz::testing
