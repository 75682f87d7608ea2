#pragma once
// UTF-16 text helpers and an ordered list of UTF-16 strings, shared by the
// XML parser classes. Nothing here touches files or windows.
#include <QString>
#include <QStringView>

#include <functional>
#include <stdexcept>
#include <vector>

namespace vz::xml {

// Raised by TmacUniStringList for an index outside the list. The message is
// "List index out of bounds (<index>)".
class EListIndexError : public std::out_of_range {
public:
    explicit EListIndexError(int index);
    int Index() const { return mIndex; }

private:
    int mIndex;
};

// One entry: the string and an object reference the list does not own.
struct TmacUniStringItem {
    QString String;
    void* Object = nullptr;
};

// A list of UTF-16 strings kept in the order they were added or inserted;
// it never sorts. Changes that go through Put, PutObject, Insert, Delete and
// Clear are bracketed by OnChanging / OnChange.
class TmacUniStringList {
public:
    using TNotifyEvent = std::function<void(TmacUniStringList& Sender)>;

    TmacUniStringList();
    virtual ~TmacUniStringList();
    TmacUniStringList(const TmacUniStringList&) = delete;
    TmacUniStringList& operator=(const TmacUniStringList&) = delete;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    virtual QString Get(int Index) const;
    virtual int GetCount() const;
    virtual void* GetObject(int Index) const;
    virtual void Put(int Index, const QString& S);
    virtual void PutObject(int Index, void* Obj);
    // true: Changing; false: Changed.
    virtual void SetUpdateState(bool Updating);
    // Every string followed by CR LF.
    virtual QString GetTextStr() const;
    QString GetText() const { return GetTextStr(); }

    int Add(const QString& S);
    int AddObject(const QString& S, void* Obj);
    void Clear();
    void Delete(int Index);
    // Swaps two entries without firing events.
    void Exchange(int Index1, int Index2);
    bool Find(const QString& S, int& Index, bool CaseSensitive) const;
    // First index whose string equals S (after Unicode lower-case folding of
    // both when not CaseSensitive); -1 when none.
    int IndexOf(const QString& S, bool CaseSensitive) const;
    // Index may be 0 .. GetCount() inclusive.
    void Insert(int Index, const QString& S);

protected:
    virtual void Changed();
    virtual void Changing();

private:
    void CheckIndex(int Index, int Limit) const;

    std::vector<TmacUniStringItem> mItems;
};

// White space for these helpers is tab, space, carriage return and line feed.
inline bool IsBlank(QChar Ch) { return Ch == u'\t' || Ch == u' '; }
inline bool IsLineBreak(QChar Ch) { return Ch == u'\n' || Ch == u'\r'; }
inline bool IsWhiteChar(QChar Ch) { return IsBlank(Ch) || IsLineBreak(Ch); }

// True for an empty S too.
bool IsWhiteOnly(QStringView S);
QString TrimLeftW(const QString& S);
QString TrimRightW(const QString& S);
QString TrimW(const QString& S);
// '' when S is white space only, else S.
QString EmptyIfWhiteW(const QString& S);
// The characters in reverse order; a surrogate pair stays one character.
QString ReverseW(const QString& S);
// Tabs replaced by spaces up to the next stop every Width columns (0 counts
// as 1); columns restart after each CR or LF.
QString ExpandTabsW(const QString& S, int Width);
bool SameStrW(QStringView A, QStringView B);
bool SameTextW(QStringView A, QStringView B);
// Unicode simple lower-case mapping, character by character.
QString LowerW(QStringView S);
// First (or, with All, every) case-sensitive, non-overlapping occurrence of
// Find replaced by Repl, left to right. An empty Find replaces nothing.
QString ReplaceW(const QString& S, const QString& Find, const QString& Repl, bool All);
// 1-based index of the first Sub in S at or after position Offset + 1; 0 when
// not found, when Sub is empty, when Offset is negative or above 2147483646,
// or when S is not longer than Offset.
int PosFromW(QStringView Sub, QStringView S, int Offset);

} // namespace vz::xml
