#pragma once
// Which data folder a view's records come from.
#include <QString>

namespace vz {

// Whether a view's data folder is the common data folder: its records come
// there as they are measured (a server of the view's writes them), so that
// it shows them as a live view does.
bool IsCommonDataFolder(const QString& dataDir);

} // namespace vz
