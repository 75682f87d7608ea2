#pragma once
// The editor's list of XML file types: extensions treated as XML documents,
// each with a default encoding and a description. One shared list serves the
// whole program (DefinedExtensions()); five built-in types are always there
// after loading from the settings file.
#include <QString>

#include <vector>

namespace vz::qxed {

class TDefinedExtensionList;

// One file type. Created by TDefinedExtensionList::Add, which owns it.
// Deleting an item takes it out of its list and marks the list changed.
class TDefinedExtension {
public:
    ~TDefinedExtension();
    TDefinedExtension(const TDefinedExtension&) = delete;
    TDefinedExtension& operator=(const TDefinedExtension&) = delete;

    TDefinedExtensionList* Owner() const { return mOwner; }
    const QString& Extension() const { return mExtension; }
    const QString& Encoding() const { return mEncoding; }       // "" or a known name, lower case
    const QString& Description() const { return mDescription; }

    // Each ignores a value equal (case-sensitively) to the stored one.
    void SetExtension(const QString& Value);     // kept only when IsValidExtension
    void SetEncoding(const QString& Value);      // kept, lower-cased, only when known
    void SetDescription(const QString& Value);

private:
    friend class TDefinedExtensionList;
    explicit TDefinedExtension(TDefinedExtensionList* Owner) : mOwner(Owner) {}
    void NotifyOwner();

    TDefinedExtensionList* mOwner = nullptr;
    QString mExtension;
    QString mEncoding;
    QString mDescription;
};

struct TDefaultExtensionRec {
    const char16_t* Extension;
    const char16_t* Encoding;
    const char16_t* Description;
};
inline constexpr int DefaultExtensionCount = 5;
extern const TDefaultExtensionRec DefaultExtensions[DefaultExtensionCount];

class TDefinedExtensionList {
public:
    TDefinedExtensionList() = default;
    ~TDefinedExtensionList();
    TDefinedExtensionList(const TDefinedExtensionList&) = delete;
    TDefinedExtensionList& operator=(const TDefinedExtensionList&) = delete;

    int Count() const { return int(mItems.size()); }
    TDefinedExtension* GetItem(int Index) const;     // nullptr out of range
    // First item whose extension equals Extension without regard to case;
    // -1 for an empty or blank argument or when none matches.
    int IndexOf(const QString& Extension) const;
    // Appends a type; nullptr (and no change) when the extension is invalid.
    // Does not look for duplicates: callers use IndexOf first.
    TDefinedExtension* Add(const QString& Extension, const QString& Encoding, const QString& Description);
    void Clear();                  // deletes every item; marks the list changed
    void AddDefaults();            // adds the missing built-in types without marking a change
    void Remove(TDefinedExtension* Item);   // takes it out without deleting it

    bool Clearing() const { return mClearing; }
    bool LoadingDefaults() const { return mLoadingDefaults; }
    bool Modified() const { return mModified; }
    void SetModified(bool Value) { mModified = Value; }
    void Changed();

private:
    std::vector<TDefinedExtension*> mItems;
    bool mClearing = false;
    bool mLoadingDefaults = false;
    bool mModified = false;
};

// Not empty, no space, no \ / : * ? " < > |, and a "." only as the first character.
bool IsValidExtension(const QString& Extension);

// The shared list, created empty on first use and freed at program end.
TDefinedExtensionList& DefinedExtensions();

// The settings-file sections: [DefinedExtension] lists the extensions as keys
// with the value "1"; a section named by each extension holds "Extension",
// "Encoding" and "Description".
//
// Loading clears the list, adds the built-in types, then merges the stored
// ones (a stored encoding, and a non-empty description, override a built-in
// type's) and leaves the list unmodified. A missing or damaged file leaves
// the defaults; nothing is reported.
void LoadDefinedExtensions(TDefinedExtensionList& List, const QString& SettingsFileName);
// Writes the list only when it is modified: the old type sections go, then
// each type is written in list order. False when the file could not be
// written (the caller need not report it).
bool SaveDefinedExtensions(TDefinedExtensionList& List, const QString& SettingsFileName);

} // namespace vz::qxed
