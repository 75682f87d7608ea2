#pragma once
// GUI-free services of the editor's windows: the five text encodings of
// document files (detection, decoding, encoding), tab expansion, the
// command-line parameters of a start and the scrambling of shortcut names.
#include "platform/paths/paths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace vz::qxed {

// The editor's encoding code of a document file.
enum EditorEncoding : uint8_t {
    encAnsi = 0,        // the ANSI code page (1251), no signature
    encUtf8 = 1,        // UTF-8 without signature
    encUtf8Bom = 2,     // EF BB BF, then UTF-8
    encUtf16LE = 3,     // FF FE, then 16-bit units low byte first
    encUtf16BE = 4,     // FE FF, then 16-bit units high byte first
    encUnknown = 5,     // undecided; as a save argument: keep the current one
};

// The entries of the encoding drop-down lists, positions 0 to 4.
QStringList EncodingComboItems();
// 0->0, 1->2, 2->1, 3->3, 4->4; any other code -1.
int EncodingToComboIndex(int code);
// 0->0, 1->2, 2->1, 3->3, 4->4; any other position encUnknown.
int ComboIndexToEncoding(int index);

// True when the sample holds a byte of 0x80 or more and no malformed UTF-8
// sequence. A sequence cut by the sample's end is completed from the
// look-ahead; when that is too short the answer is false.
bool IsUtf8Text(const QByteArray& sample, const QByteArray& lookAhead);

struct DetectResult {
    bool ok = false;
    int encoding = encAnsi;
};
// The encoding of a file from its signature or from a UTF-8 test of its
// first 1000 bytes. A missing,
// unreadable or shorter than 2 bytes file fails.
DetectResult DetectFileEncoding(const QString& fileName);

// Lenient UTF-8: the lead byte alone gives the length of a sequence; values
// above U+FFFF become surrogate pairs. A sequence cut by the end is dropped.
QString DecodeUtf8Lenient(const QByteArray& bytes);

// The text in the encoding, without signature. Codes 1 and 2 write UTF-8 (a
// surrogate pair as one four-byte sequence; a lone surrogate as the three
// bytes it was read from); 0 and 5 give code page 1251.
QByteArray EncodeWideText(const QString& text, int encoding);

// The text as the editor control holds it: UTF-8, with a lone surrogate as
// the three bytes of its value, so that it comes back as it went in.
QByteArray TextToEditorBytes(const QString& text);
// The editor control's bytes as text: UTF-8 where they are well formed, a
// three-byte surrogate form back to its unit, U+FEFF kept wherever it stands
// (the start included); any other byte that starts no well-formed unit
// becomes one U+FFFD of its own, so that the text of bytes cut between two
// units is the text of the whole cut there.
QString EditorBytesToText(QByteArrayView bytes);
// How many of the bytes the first `units` UTF-16 units of their text take
// (EditorBytesToText); never between the halves of a pair.
qsizetype EditorBytesOfUnits(QByteArrayView bytes, qsizetype units);

// The signature bytes written before the text of a file in that encoding.
QByteArray EncodingSignature(int encoding);

// False when a character of the text does not survive the trip through the
// ANSI code page (Latin-1 letters such as "é" included).
bool IsAnsiRepresentable(const QString& text);

// The characters of the text that the ANSI code page lacks, each of which a
// save in it writes as "?" (a surrogate pair counts as one): how many, and
// the index of the first (-1 when there is none).
struct AnsiGaps {
    qsizetype count = 0;
    qsizetype first = -1;
};
AnsiGaps CharsAnsiLacks(const QString& text);

// Tabs replaced by spaces up to the next multiple of width, columns counted
// from the start of each line; a width of 0 counts as 1.
QString ExpandTabs(const QString& text, int width);

// The offset of the first byte, from start on, that does not belong to a
// well-formed UTF-8 sequence (the lead byte of a broken or cut one); -1 when
// there is none.
qsizetype FirstInvalidUtf8(const QByteArray& bytes, qsizetype start = 0);
// True when every byte belongs to a well-formed UTF-8 sequence.
bool IsValidUtf8(const QByteArray& bytes);

// What a file's bytes become as a document. A UTF-16 signature decides
// whatever the size; the odd last byte of such a file is kept aside. UTF-8
// (with or without signature) is taken only for bytes that are valid UTF-8
// throughout; anything else is read as the ANSI code page, byte for byte, so
// that an unchanged save gives the same bytes. `xmlLike` says whether the
// file is of an XML type (then a declared "utf-8" turns undecided valid
// bytes, such as pure ASCII, into UTF-8); `declaredEncoding` reads the
// declaration of a text.
struct DecodedText {
    QString text;
    int encoding = encAnsi;
    // The last byte of a UTF-16 file of odd size, which is no whole unit:
    // written back after the text by a save in UTF-16.
    QByteArray oddByte;
    // Bytes that look like UTF-8 (its signature, a head that passes the
    // UTF-8 test, more well-formed multi-byte sequences than bad bytes, or a
    // "utf-8" declaration with any well-formed sequence) but break it
    // somewhere: the offset of the first bad byte; -1 otherwise. A
    // declaration alone is no such claim: code page text under a "utf-8"
    // declaration reads correctly in the code page.
    qsizetype badUtf8At = -1;
};
using DeclaredEncodingFn = QString (*)(const QString& text);
DecodedText DecodeFileBytes(const QByteArray& bytes, bool xmlLike, DeclaredEncodingFn declaredEncoding);

// Whether the file holds the text in the file's own encoding. UTF-8 files
// are always searched case-sensitively. The file is read in blocks, and a
// match may span two blocks. stopped (when given) is asked before every
// block; once it answers true the search ends with nothing found.
struct ContainsResult {
    bool found = false;
    int encoding = encAnsi;
};
ContainsResult FileContainsText(const QString& fileName, const QString& text, bool caseSensitive,
                                const std::function<bool()>& stopped = {});

// The name of the start tag that the text before pos (a character index)
// leaves open: the nearest tag before pos when it is a start tag and only
// text follows it. Empty for end tags, empty-element tags, comments,
// declarations, processing instructions, or when no tag is found. Double
// quotes hide what they enclose. The text before pos is read backwards only
// as far as the answer needs: ranOff (when given) says whether it reached
// the start of text, so that a caller with a part of a longer text knows to
// give more of it.
QString FindOpenTagName(QStringView text, qsizetype pos, bool* ranOff = nullptr);

// Block indent on whole lines: each line has its tabs expanded, then gets n
// spaces in front (indent) or loses up to n leading spaces (unindent).
// Lines are joined with CR LF. removedFirst and removedTotal count the
// spaces removed from the first line and from all lines.
struct BlockResult {
    QString text;
    int removedFirst = 0;
    int removedTotal = 0;
    int added = 0;        // characters added in all, tab expansion included
};
BlockResult IndentLines(const QStringList& lines, int n, int tabStops, bool indent);

// Long lines. The editor control lays a line out whole, at every key and
// every repaint of it, in time that grows with its length: a key on a line
// of kLongLineChars characters costs about 15 ms with the window drawn, one
// of twice as many 25 to 35 ms (the window benchmark in Release). A longer
// line is shown in pieces of kLinePieceChars characters, each on a line of
// its own (a page of them lays out as fast as a page of ordinary lines).
inline constexpr qsizetype kLongLineChars = 10000;
inline constexpr qsizetype kLinePieceChars = 1000;
// A piece grows by edits up to this many times kLinePieceChars before it is
// cut into pieces of kLinePieceChars (a key on it then costs a few times
// that of a piece as long as the others).
inline constexpr qsizetype kPieceGrowth = 4;
// The capacity given to a whole text shown in pieces of `chars`
// characters: an edit inserts into it in place, and only every eighth more
// of typing copies it all into a larger one.
inline qsizetype WholeTextRoom(qsizetype chars) { return chars + chars / 8 + 4096; }

// The longest line of the text (lines end at CR LF, LF or CR): its number
// (from 1) and length in characters; {0, 0} for an empty text.
struct LineLength {
    qsizetype line = 0;
    qsizetype length = 0;
};
LineLength LongestLine(const QString& text);

// The text with every line longer than pieceChars broken into pieces of
// pieceChars characters (a surrogate pair is never cut), each piece after
// the first on a line of its own, started by LF.
QString SplitLongLines(const QString& text, qsizetype pieceChars);

// The lines of a text shown in pieces: for each line of the view, the line
// of the text (from 0) it belongs to and the column (UTF-16 units) of the
// text's line at which it starts. Both ascend together, so a place maps
// either way by a binary search.
struct PieceMap {
    std::vector<int> line;
    std::vector<qsizetype> column;
};
// As SplitLongLines, filling map with the lines of the view it gives.
QString SplitLongLines(const QString& text, qsizetype pieceChars, PieceMap& map);

// A place in a text: line from 0, column in UTF-16 units from 0.
struct TextPlace {
    int line = 0;
    qsizetype column = 0;
    bool operator==(const TextPlace&) const = default;
};
// The view line and its column that show the place of the text; a place at
// a piece's border is the start of the later piece.
TextPlace ViewOfTextPlace(const PieceMap& map, TextPlace place);
TextPlace TextPlaceOfView(const PieceMap& map, TextPlace view);

// An edit of a text shown in pieces, made in place: the text gets inserted
// in place of [at, end), its line starts and the map follow, and the view
// lines firstView up to endView (not included; numbers before the edit)
// are to be replaced by view, which ends with the break before the next
// view line, if any. Only the pieces the edit touches are laid out again: a
// piece grows or shrinks with what is typed into it, and is cut into pieces
// of pieceChars only once it is longer than kPieceGrowth times that. No view
// line comes or goes where it can be helped (the view lines after it then
// keep their numbers and the control their layouts): an edit with no line
// break keeps the borders of the pieces beside it (what is typed at a
// border goes to the later piece); a line break added before pieces of the
// same line joins the rest of its piece to the next one (as many as it
// adds, while the joined piece stays within kPieceGrowth times pieceChars);
// where a break before pieces is taken away, a border is put there (or,
// at the start of a line, the longest piece of that line in the edit is
// cut). The text is the same whatever the borders.
struct PiecesEdit {
    int firstView = 0;
    int endView = 0;
    QString view;
};
PiecesEdit EditInPieces(QString& text, std::vector<qsizetype>& starts, PieceMap& map, qsizetype at, qsizetype end,
                        const QString& inserted, qsizetype pieceChars);

// The indentation of a line as the editor control counts it: its leading
// blanks, in columns (a tab to the next multiple of tabWidth) and in
// characters; the column a head of a line ends at (a character beyond U+FFFF
// one column); and the blanks that make an indentation of so many columns,
// tabs first where the control indents with tabs.
struct Indentation {
    int columns = 0;
    qsizetype chars = 0;
};
Indentation IndentationOf(QStringView line, int tabWidth);
int ColumnOf(QStringView head, int tabWidth);
// ColumnOf(head, tabWidth) % tabWidth, read from the last tab on (a tab
// ends at a stop): what Tab needs far into a long line.
int ColumnPastTabStop(QStringView head, int tabWidth);
QString IndentationText(int columns, int tabWidth, bool useTabs);

// Offset of the first character of every line (lines end at CR LF, LF or
// CR); an empty text has one line at 0.
std::vector<qsizetype> LineStarts(const QString& text);
// The end of a line's text (its offset), without its break.
qsizetype LineTextEnd(const std::vector<qsizetype>& starts, const QString& text, int line);
// The place of an offset, and the offset of a place (its column limited to
// the line, its line to the text).
TextPlace PlaceOfOffset(const std::vector<qsizetype>& starts, const QString& text, qsizetype offset);
qsizetype OffsetOfPlace(const std::vector<qsizetype>& starts, const QString& text, TextPlace place);

// The next hit of what in text: forward, the first that starts at or after
// from; backward, the last that ends at or before from. Case ignored: by
// the case folding of every script. Whole words: no word character (a
// letter, digit or combining mark of any script, or "_"; a pair of
// surrogates read as its one character) touches it on either side, so
// punctuation such as "«" is a border. -1 when there is none.
qsizetype FindInText(const QString& text, const QString& what, qsizetype from, bool forward, bool caseSensitive,
                     bool wholeWords);
// Every hit of what from `from` on (forward) or before it (backward)
// replaced by with, as replacing them one at a time finds them: each next
// hit is looked for in the text as replaced so far (forward after the last
// replacement, backward from its start), so a word border beside a hit is
// read from the replacement next to it. One pass over the text.
struct ReplaceAllResult {
    QString text;
    qsizetype count = 0;
    // The last replacement in the new text; -1 when there was none.
    qsizetype lastFrom = -1;
    qsizetype lastTo = -1;
};
ReplaceAllResult ReplaceAllInText(const QString& text, const QString& what, const QString& with, qsizetype from,
                                  bool forward, bool caseSensitive, bool wholeWords);
// The word at an offset (its characters on both sides), empty when there is
// none.
QString WordAt(const QString& text, qsizetype offset);

// The classes the editing control sorts characters into for its word keys.
// Below U+0080 the control's own sets decide (wordChars, blankChars: the
// characters it counts as word characters and as blanks; CR and LF are line
// breaks, any other one punctuation); above, the character's Unicode category
// (a letter, digit or mark is a word character, a line or paragraph
// separator a line break, a space, control, format or unassigned character a
// blank, the rest punctuation, a surrogate without its partner included).
enum class WordClass { Blank, LineBreak, Word, Punctuation };
struct WordClasses {
    QByteArray wordChars, blankChars;
    WordClass Of(char32_t c) const;
};
// Where typing over the text (overtype) from column of line ends what it
// replaces: a character of the line for each one typed, a pair of
// surrogates being one character either side, no further than the line's
// end.
qsizetype OvertypeEnd(QStringView line, qsizetype column, QStringView typed);

// Where the control's word keys stop from pos: backwards (delta < 0) over
// blanks and then over characters of one class; forwards over characters of
// the class at pos and then over blanks. A pair of surrogates is one
// character.
qsizetype NextWordStart(QStringView text, qsizetype pos, int delta, const WordClasses& classes);

// Command line. NextParam takes the parameter that starts at pos (blanks and
// a pair of quotes before it skipped; quotes inside dropped) and moves pos
// behind it; at most 4096 characters are collected.
QString NextParam(const QString& commandLine, int& pos);
// Every parameter of a command line, the program's own name first.
QStringList SplitCommandLine(const QString& commandLine);
// The parameters as a command line: quoted where they hold a blank.
QString JoinCommandLine(const QStringList& args);

// True when the arguments (the program's own name not included) ask to hand
// the file over to a running editor: at least two parameters after trimming
// and dropping one leading "-" (or "/", unless the parameter names an
// existing file, as absolute paths do), the first an existing file, and one of
// the others "nw", "new" or "newwindow" in any case.
bool HandOverRequested(const QStringList& args);

// Masks are collapsed by CollapseStars (platform/paths/paths.h).
using vz::CollapseStars;

// Whether a command-line argument as the system gives it (bytes) reads as
// a file name without loss: names are read as UTF-8, so a name in another
// encoding names no file here.
bool ArgumentReadsAsName(const QByteArray& argument);

// The command line a starting process hands over (all: its own name first):
// the file of the request made absolute in currentDir, the sender's folder,
// at parameter 1, followed by the parameters after it. The receiving editor
// runs in a folder of its own.
QString HandOverCommandLine(const QStringList& all, const QString& currentDir);

// Parameter 2 of a start: "line[:column]", each -1 when not a number.
struct LineColumn {
    int line = -1;
    int column = -1;
};
LineColumn ParseLineColumn(const QString& text);

// Text before the first separator; text keeps what follows it. found is
// false for an empty text.
QString NextToken(QString& text, QChar separator, bool& found);

// The program's file version, major.minor.release.build, and its two halves
// as the about box shows them: "1.2" and "0.0".
inline constexpr int kFileVersion[4] = {1, 2, 0, 0};
QString GetFileVersionText();
QString GetFileBuildText();

// Reversible scrambling of shortcut names (hex digits in reverse order).
QString ScrambleName(const QString& text);
QString UnscrambleName(const QString& text);   // "" for an odd length

} // namespace vz::qxed
