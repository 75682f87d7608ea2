#pragma once
// The editor's list of outside programs ("tools") started from its Tools
// menu. One shared list serves the whole program (CommandList()); it is
// stored in the settings file under [CommandList] "Count" and one section
// "Command_<n>" per tool, n from 1.
#include <QString>

#include <memory>
#include <vector>

namespace vz::qxed {

struct TCommandItem {
    QString Caption;       // shown in the Tools menu
    QString Application;   // path or bare name of the program
    QString WorkingDir;    // may be empty
    QString Parameters;    // with the placeholders the runner replaces
    bool OnExplorer = false;

    void SetCaption(const QString& Value) { Caption = Value; }
    void SetApplication(const QString& Value) { Application = Value; }
    void SetWorkingDir(const QString& Value) { WorkingDir = Value; }
    void SetParameters(const QString& Value) { Parameters = Value; }
};

class TCommandList {
public:
    // A stored "Count" above this reads as this many tools: a damaged
    // count must not make the editor allocate without end.
    static constexpr int MaxLoadedCount = 1000;

    int Count() const { return int(mItems.size()); }
    TCommandItem* GetItem(int Index) const;   // nullptr out of range
    TCommandItem* Add();                      // a tool with empty fields
    void Clear();

    // Replaces the list with the stored tools; a missing "Command_<n>"
    // section gives a tool with empty fields. Never reports an error.
    void LoadFromFile(const QString& FileName);
    // Erases the stored tool sections and writes the list. False when the
    // file could not be written (the caller need not report it).
    bool SaveToFile(const QString& FileName) const;

private:
    std::vector<std::unique_ptr<TCommandItem>> mItems;
};

// The shared list, created empty on first use and freed at program end.
TCommandList& CommandList();

} // namespace vz::qxed
