/*
 * Keeps the list of XML file types and carries it to and from the settings file. The list owns its
 * items through raw pointers, and each item points back to it, so setters and deletions report
 * through Changed, which sets the modified flag that saving depends on. Two more flags steer this:
 * one stops items from touching the list while it is being emptied, the other keeps added defaults
 * from counting as a change. Loading empties the list, adds the defaults and merges the stored
 * types over them, in that order.
 */
#include "xmleditor/core/definedtypes.h"

#include "platform/ini/ini_file.h"
#include "xmleditor/xml/saxparser.h"

#include <memory>

namespace vz::qxed {

// The encodings pass through SetEncoding, so a name that xml::IsKnownEncoding refuses would leave
// its type with an empty encoding.
const TDefaultExtensionRec DefaultExtensions[DefaultExtensionCount] = {
    {u"xml", u"utf-8", u"Xml File"},
    {u"qxpr", u"utf-16", u"Velmora Project File (.qxpr)"},
    {u"qxpa", u"utf-16", u"Velmora Page File (.qxpa)"},
    {u"qxco", u"utf-16", u"Velmora Component File (.qxco)"},
    {u"qxel", u"utf-16", u"Velmora Element File (.qxel)"},
};

bool IsValidExtension(const QString& Extension)
{
    if (Extension.isEmpty())
        return false;
    for (qsizetype i = 0; i < Extension.size(); ++i) {
        const QChar c = Extension.at(i);
        if (c == u' ')
            return false;
        // ".xml" passes and "tar.gz" does not. The leading dot stays part of the text, so ".xml"
        // and "xml" are two different types to IndexOf.
        if (c == u'.' && i > 0)
            return false;
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// --- TDefinedExtension ---

TDefinedExtension::~TDefinedExtension()
{
    // An item deleted on its own must leave the list, or a dangling pointer would stay in it.
    // While the list is clearing, it handles the pointers itself, and erasing here would upset its
    // loop.
    if (mOwner && !mOwner->Clearing()) {
        mOwner->Remove(this);
        mOwner->Changed();
    }
}

void TDefinedExtension::NotifyOwner()
{
    if (mOwner)
        mOwner->Changed();
}

void TDefinedExtension::SetExtension(const QString& Value)
{
    // Duplicates are not looked for: after renaming to an extension another item has, IndexOf
    // finds only the first of them.
    if (Value == mExtension || !IsValidExtension(Value))
        return;
    mExtension = Value;
    NotifyOwner();
}

void TDefinedExtension::SetEncoding(const QString& Value)
{
    // The stored name is lower case, so "UTF-8" over "utf-8" passes this test and marks the list
    // changed. An unknown name leaves the old encoding in place.
    if (Value == mEncoding || !xml::IsKnownEncoding(Value))
        return;
    mEncoding = Value.toLower();
    NotifyOwner();
}

void TDefinedExtension::SetDescription(const QString& Value)
{
    if (Value == mDescription)
        return;
    mDescription = Value;
    NotifyOwner();
}

// --- TDefinedExtensionList ---

TDefinedExtensionList::~TDefinedExtensionList()
{
    // Must come before the deletes: otherwise each item's destructor would erase from mItems and
    // invalidate the iterator.
    mClearing = true;
    for (auto it = mItems.rbegin(); it != mItems.rend(); ++it)
        delete *it;
    mItems.clear();
}

TDefinedExtension* TDefinedExtensionList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return mItems[size_t(Index)];
}

int TDefinedExtensionList::IndexOf(const QString& Extension) const
{
    // Blank means no character above U+0020, so tabs count as well as spaces. Other text is
    // compared whole and untrimmed: " xml" does not find "xml".
    bool blank = true;
    for (const QChar c : Extension)
        if (c.unicode() > u' ') {
            blank = false;
            break;
        }
    if (blank)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (mItems[size_t(i)]->Extension().compare(Extension, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TDefinedExtension* TDefinedExtensionList::Add(const QString& Extension, const QString& Encoding,
                                              const QString& Description)
{
    // Tested before the allocation, so a refusal leaves nothing behind and SetExtension below is
    // sure to accept the text. An unknown encoding does not refuse the type; it only stays empty.
    if (!IsValidExtension(Extension))
        return nullptr;
    auto* item = new TDefinedExtension(this);
    mItems.push_back(item);
    item->SetExtension(Extension);
    item->SetEncoding(Encoding);
    item->SetDescription(Description);
    Changed();
    return item;
}

void TDefinedExtensionList::Clear()
{
    if (mClearing)
        return;
    // With the flag up the items neither remove themselves nor report, so the whole clearing makes
    // one Changed call at the end, after the flag is down again.
    mClearing = true;
    while (!mItems.empty()) {
        TDefinedExtension* item = mItems.back();
        mItems.pop_back();
        delete item;
    }
    mClearing = false;
    Changed();
}

void TDefinedExtensionList::AddDefaults()
{
    if (mClearing)
        return;
    // Lowers the flag even when Add throws. Left up, it would make Changed ignore later edits, and
    // saving would skip them.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{mLoadingDefaults};
    mLoadingDefaults = true;
    for (const TDefaultExtensionRec& rec : DefaultExtensions) {
        const QString ext = QString::fromUtf16(rec.Extension);
        // A type already listed, in whatever case, keeps its own encoding and description.
        if (IndexOf(ext) < 0)
            Add(ext, QString::fromUtf16(rec.Encoding), QString::fromUtf16(rec.Description));
    }
}

void TDefinedExtensionList::Remove(TDefinedExtension* Item)
{
    // The item keeps its mOwner, so deleting it later still calls this list, which has to outlive
    // it. Marking the change is left to the caller.
    std::erase(mItems, Item);
}

void TDefinedExtensionList::Changed()
{
    if (!mLoadingDefaults)
        mModified = true;
}

TDefinedExtensionList& DefinedExtensions()
{
    // The language makes this first creation thread-safe; the list's own methods take no lock.
    static const std::unique_ptr<TDefinedExtensionList> list = std::make_unique<TDefinedExtensionList>();
    return *list;
}

// --- settings file ---

namespace {
constexpr auto kListSection = u"DefinedExtension";
}

void LoadDefinedExtensions(TDefinedExtensionList& List, const QString& SettingsFileName)
{
    List.Clear();
    List.AddDefaults();
    const IniFile ini(SettingsFileName);
    for (const QString& key : ini.Keys(QString::fromUtf16(kListSection))) {
        // A listed key without a section of its own is passed over. Otherwise the Extension value
        // inside the section names the type, not the key.
        if (!ini.SectionExists(key))
            continue;
        const QString ext = ini.ReadString(key, QStringLiteral("Extension"));
        if (ext.isEmpty())
            continue;
        const QString encoding = ini.ReadString(key, QStringLiteral("Encoding"), QStringLiteral("None"));
        const QString description = ini.ReadString(key, QStringLiteral("Description"));
        // Types added earlier in this loop are found too, so two sections naming "abc" and "ABC"
        // end as one item, with the later encoding if it is known. The first spelling stays.
        const int index = List.IndexOf(ext);
        if (index < 0) {
            List.Add(ext, encoding, description);
        } else {
            TDefinedExtension* item = List.GetItem(index);
            item->SetEncoding(encoding);
            if (!description.isEmpty())
                item->SetDescription(description);
        }
    }
    // Has to be last: Clear and the merge both mark the list changed, and the next save would
    // rewrite the file for nothing.
    List.SetModified(false);
}

bool SaveDefinedExtensions(TDefinedExtensionList& List, const QString& SettingsFileName)
{
    if (!List.Modified())
        return true;
    IniFile ini(SettingsFileName);
    const QString listSection = QString::fromUtf16(kListSection);
    // Read before the section is erased, because these keys are the only record of which type
    // sections the file holds.
    const QStringList oldKeys = ini.Keys(listSection);
    ini.EraseSection(listSection);
    // A type's section is named by its extension, which may also name a
    // section of other settings ("MRUList"): only the type's own keys go,
    // and the section itself when nothing else is left in it.
    for (const QString& key : oldKeys) {
        for (const char16_t* typeKey : {u"Extension", u"Encoding", u"Description"})
            ini.DeleteKey(key, QString::fromUtf16(typeKey));
        if (ini.Keys(key).isEmpty())
            ini.EraseSection(key);
    }
    for (int i = 0; i < List.Count(); ++i) {
        const TDefinedExtension* item = List.GetItem(i);
        // An extension the INI syntax cannot hold as a key or section name
        // is left out rather than breaking the file.
        if (!ini.WriteString(listSection, item->Extension(), QStringLiteral("1")))
            continue;
        // Repeats the section name because loading takes the extension from this value and skips a
        // section where it is empty.
        ini.WriteString(item->Extension(), QStringLiteral("Extension"), item->Extension());
        ini.WriteString(item->Extension(), QStringLiteral("Encoding"), item->Encoding());
        ini.WriteString(item->Extension(), QStringLiteral("Description"), item->Description());
    }
    return ini.Save();
}

} // namespace vz::qxed
