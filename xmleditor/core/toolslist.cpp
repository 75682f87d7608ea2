/*
 * Keeps the tool list in memory and moves it to and from an ini file. Loading empties the list,
 * then fills one new item per numbered section; saving first drops the sections the old count
 * covers, then writes the current items. Items count from 0 in memory and from 1 in the file, so
 * item 0 is stored as "Command_1".
 */
#include "xmleditor/core/toolslist.h"

#include "platform/ini/ini_file.h"

#include <algorithm>

namespace vz::qxed {

namespace {

const QString kListSection = QStringLiteral("CommandList");
const QString kCountKey = QStringLiteral("Count");
const QString kSectionPrefix = QStringLiteral("Command_");

QString ToolSection(int n) { return kSectionPrefix + QString::number(n); }

} // namespace

TCommandItem* TCommandList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return mItems[size_t(Index)].get();
}

TCommandItem* TCommandList::Add()
{
    // Each item has its own allocation, so the returned pointer stays valid while the vector
    // grows, until Clear() frees the item.
    mItems.push_back(std::make_unique<TCommandItem>());
    return mItems.back().get();
}

void TCommandList::Clear()
{
    while (!mItems.empty())
        mItems.pop_back();
}

void TCommandList::LoadFromFile(const QString& FileName)
{
    Clear();
    const IniFile ini(FileName);
    // A stored 5000 loads 1000 tools; zero or a negative count skips the loop and leaves the list
    // empty.
    const int count = std::min(ini.ReadInteger(kListSection, kCountKey, 0), MaxLoadedCount);
    for (int n = 1; n <= count; ++n) {
        TCommandItem* item = Add();
        const QString section = ToolSection(n);
        item->SetCaption(ini.ReadString(section, QStringLiteral("Caption")));
        item->SetApplication(ini.ReadString(section, QStringLiteral("Application")));
        item->SetWorkingDir(ini.ReadString(section, QStringLiteral("WorkingDir")));
        item->SetParameters(ini.ReadString(section, QStringLiteral("Parameters")));
        item->OnExplorer = ini.ReadBool(section, QStringLiteral("OnExplorer"), false);
    }
}

bool TCommandList::SaveToFile(const QString& FileName) const
{
    IniFile ini(FileName);
    // The old tool sections go: every "Command_<n>" with n from 1 to the old
    // count. Looking at the sections present keeps a damaged, huge count cheap.
    const int oldCount = ini.ReadInteger(kListSection, kCountKey, 0);
    for (const QString& section : ini.Sections()) {
        if (!section.startsWith(kSectionPrefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = section.mid(kSectionPrefix.size()).toInt(&ok);
        // The name is rebuilt from the number and compared, so "Command_007", which parses as 7,
        // stays because it is not "Command_7". With an old count of 5, "Command_6" stays too.
        if (ok && n >= 1 && n <= oldCount && section.compare(ToolSection(n), Qt::CaseInsensitive) == 0)
            ini.EraseSection(section);
    }
    // Overwrites the old count, so it must follow the erasing above.
    ini.WriteInteger(kListSection, kCountKey, Count());
    for (int i = 0; i < Count(); ++i) {
        const TCommandItem& item = *mItems[size_t(i)];
        const QString section = ToolSection(i + 1);
        ini.WriteString(section, QStringLiteral("Caption"), item.Caption);
        ini.WriteString(section, QStringLiteral("Application"), item.Application);
        ini.WriteString(section, QStringLiteral("WorkingDir"), item.WorkingDir);
        ini.WriteString(section, QStringLiteral("Parameters"), item.Parameters);
        ini.WriteBool(section, QStringLiteral("OnExplorer"), item.OnExplorer);
    }
    return ini.Save();
}

TCommandList& CommandList()
{
    static const std::unique_ptr<TCommandList> list = std::make_unique<TCommandList>();
    return *list;
}

} // namespace vz::qxed
