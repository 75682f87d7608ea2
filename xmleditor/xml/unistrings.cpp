/*
 * Implements the string list and the UTF-16 text helpers. The list's changing methods check the
 * index first, then call Changing, touch mItems and call Changed; Exchange is the exception and
 * fires nothing. Add and AddObject are built on Insert and PutObject and get their events from
 * them. Searches without case fold both sides with LowerW, as SameTextW does, so the two agree on
 * what is equal.
 */
#include "xmleditor/xml/unistrings.h"

#include <climits>
#include <string>
#include <utility>

namespace vz::xml {

namespace {

std::string IndexMessage(int index)
{
    return "List index out of bounds (" + std::to_string(index) + ")";
}

} // namespace

EListIndexError::EListIndexError(int index) : std::out_of_range(IndexMessage(index)), mIndex(index) {}

TmacUniStringList::TmacUniStringList() = default;

TmacUniStringList::~TmacUniStringList()
{
    // Notifications go to handlers of a list that is going away: skip them.
    OnChange = nullptr;
    OnChanging = nullptr;
    // Empties the vector directly; the Object pointers are dropped, not freed.
    mItems.clear();
}

void TmacUniStringList::Changed()
{
    if (OnChange)
        OnChange(*this);
}

void TmacUniStringList::Changing()
{
    if (OnChanging)
        OnChanging(*this);
}

// Valid indexes are 0 to Limit - 1. The accessors pass GetCount(), while Insert passes one more so
// that it can append. The vector access that follows is unchecked, so an override of GetCount must
// not report more entries than mItems holds.
void TmacUniStringList::CheckIndex(int Index, int Limit) const
{
    if (Index < 0 || Index >= Limit)
        throw EListIndexError(Index);
}

QString TmacUniStringList::Get(int Index) const
{
    CheckIndex(Index, GetCount());
    return mItems[size_t(Index)].String;
}

int TmacUniStringList::GetCount() const { return int(mItems.size()); }

void* TmacUniStringList::GetObject(int Index) const
{
    CheckIndex(Index, GetCount());
    return mItems[size_t(Index)].Object;
}

void TmacUniStringList::Put(int Index, const QString& S)
{
    // Checked before Changing, so a bad index throws without firing an event.
    CheckIndex(Index, GetCount());
    Changing();
    mItems[size_t(Index)].String = S;
    Changed();
}

void TmacUniStringList::PutObject(int Index, void* Obj)
{
    CheckIndex(Index, GetCount());
    Changing();
    mItems[size_t(Index)].Object = Obj;
    Changed();
}

// Keeps no flag or nesting count: changes made between the two calls still fire their own events.
void TmacUniStringList::SetUpdateState(bool Updating)
{
    if (Updating)
        Changing();
    else
        Changed();
}

QString TmacUniStringList::GetTextStr() const
{
    qsizetype size = 0;
    // The 2 is for the CR LF after each entry, so the text is built in one allocation: "a" and ""
    // need 3 + 2 = 5.
    for (const auto& item : mItems)
        size += item.String.size() + 2;
    QString result;
    result.reserve(size);
    for (const auto& item : mItems) {
        result += item.String;
        result += u"\r\n";
    }
    return result;
}

int TmacUniStringList::Add(const QString& S)
{
    const int index = GetCount();
    Insert(index, S);
    return index;
}

// A non-null Obj fires two event pairs, one from Insert and one from PutObject, and during the
// first the entry's object is still null. The index is tested again because handlers run inside
// Add and may have shortened the list.
int TmacUniStringList::AddObject(const QString& S, void* Obj)
{
    const int index = Add(S);
    if (Obj && index >= 0 && index < GetCount())
        PutObject(index, Obj);
    return index;
}

void TmacUniStringList::Clear()
{
    if (mItems.empty())
        return;
    Changing();
    try {
        while (!mItems.empty())
            mItems.pop_back();
    } catch (...) {
        // Closes the pair opened by Changing even when the removal fails, so a listener is not
        // left waiting.
        Changed();
        throw;
    }
    Changed();
}

void TmacUniStringList::Delete(int Index)
{
    CheckIndex(Index, GetCount());
    Changing();
    mItems.erase(mItems.begin() + Index);
    Changed();
}

void TmacUniStringList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1, GetCount());
    // Both indexes are checked before the swap, so a bad second one leaves the list as it was.
    // String and object move together.
    CheckIndex(Index2, GetCount());
    std::swap(mItems[size_t(Index1)], mItems[size_t(Index2)]);
}

bool TmacUniStringList::Find(const QString& S, int& Index, bool CaseSensitive) const
{
    Index = IndexOf(S, CaseSensitive);
    return Index != -1;
}

int TmacUniStringList::IndexOf(const QString& S, bool CaseSensitive) const
{
    if (CaseSensitive) {
        for (size_t i = 0; i < mItems.size(); ++i)
            if (SameStrW(mItems[i].String, S))
                return int(i);
        return -1;
    }
    // S is folded once, outside the loop; each entry is folded anew as it is compared.
    const QString folded = LowerW(S);
    for (size_t i = 0; i < mItems.size(); ++i)
        if (SameStrW(LowerW(mItems[i].String), folded))
            return int(i);
    return -1;
}

void TmacUniStringList::Insert(int Index, const QString& S)
{
    CheckIndex(Index, GetCount() + 1);
    Changing();
    mItems.insert(mItems.begin() + Index, TmacUniStringItem{S, nullptr});
    Changed();
}

bool IsWhiteOnly(QStringView S)
{
    for (QChar c : S)
        if (!IsWhiteChar(c))
            return false;
    return true;
}

QString TrimLeftW(const QString& S)
{
    qsizetype i = 0;
    while (i < S.size() && IsWhiteChar(S[i]))
        ++i;
    return i == 0 ? S : S.mid(i);
}

QString TrimRightW(const QString& S)
{
    qsizetype n = S.size();
    while (n > 0 && IsWhiteChar(S[n - 1]))
        --n;
    return n == S.size() ? S : S.left(n);
}

// For text that is all white space the right trim already returns an empty string, leaving the
// left trim nothing to do.
QString TrimW(const QString& S) { return TrimLeftW(TrimRightW(S)); }

QString EmptyIfWhiteW(const QString& S) { return IsWhiteOnly(S) ? QString() : S; }

QString ReverseW(const QString& S)
{
    QString result;
    result.reserve(S.size());
    qsizetype i = S.size();
    while (i > 0) {
        // Going backwards, the low half is met first; both halves are appended in their original
        // order. An unpaired surrogate is moved like any other unit.
        if (i >= 2 && S[i - 1].isLowSurrogate() && S[i - 2].isHighSurrogate()) {
            result += S[i - 2];
            result += S[i - 1];
            i -= 2;
        } else {
            result += S[i - 1];
            --i;
        }
    }
    return result;
}

QString ExpandTabsW(const QString& S, int Width)
{
    // Also keeps the modulo below from dividing by zero.
    if (Width <= 0)
        Width = 1;
    QString result;
    result.reserve(S.size());
    qint64 column = 0;
    for (QChar c : S) {
        if (c == u'\t') {
            // Gives 1 to Width spaces: with Width 4, column 2 gives 2 and column 4 gives 4.
            const qint64 spaces = Width - column % Width;
            result.append(QString(qsizetype(spaces), u' '));
            column += spaces;
        } else if (IsLineBreak(c)) {
            result += c;
            column = 0;
        } else {
            result += c;
            ++column;
        }
    }
    return result;
}

bool SameStrW(QStringView A, QStringView B)
{
    return A.size() == B.size() && A.compare(B, Qt::CaseSensitive) == 0;
}

bool SameTextW(QStringView A, QStringView B) { return SameStrW(LowerW(A), LowerW(B)); }

// Pairs are decoded first, because QChar::toLower on one half of a pair cannot see the letter. The
// result has as many units as S.
QString LowerW(QStringView S)
{
    QString result;
    result.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (c.isHighSurrogate() && i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, S[i + 1]));
            result += QChar(QChar::highSurrogate(lower));
            result += QChar(QChar::lowSurrogate(lower));
            ++i;
        } else {
            result += c.toLower();
        }
    }
    return result;
}

QString ReplaceW(const QString& S, const QString& Find, const QString& Repl, bool All)
{
    // An empty Find would match at from without moving it on, and with All the loop would not end.
    if (Find.isEmpty())
        return S;
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = S.indexOf(Find, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        result += QStringView(S).mid(from, at - from);
        result += Repl;
        // Continues in S after the match, so matches cannot overlap and text from Repl is not
        // searched.
        from = at + Find.size();
        if (!All)
            break;
    }
    // Adds what follows the last match, or the whole of S when there was none.
    result += QStringView(S).mid(from);
    return result;
}

int PosFromW(QStringView Sub, QStringView S, int Offset)
{
    // The limit on Offset keeps Offset + 1, the lowest position that can be returned, within int.
    if (Sub.isEmpty() || Offset < 0 || Offset > INT_MAX - 1 || S.size() <= Offset)
        return 0;
    const qsizetype at = S.indexOf(Sub, Offset, Qt::CaseSensitive);
    return at < 0 ? 0 : int(at + 1);
}

} // namespace vz::xml
