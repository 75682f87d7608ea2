#pragma once
// One open document of the editor: a text page with the editor control and
// a tree page, the file it was loaded from, the encoding its next save
// writes, and the talk with the frame that hosts it.
#include "xmleditor/core/edithistory.h"
#include "xmleditor/ui/edtext.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

class QsciScintilla;
class QStackedWidget;
class QTreeWidget;
class QLabel;
class QFrame;
class QFileSystemWatcher;
class QKeyEvent;
class QInputMethodEvent;

namespace vz::qxed {

class TChildEditForm;
class TXmlHighlighter;

// The program's title: the frame's caption and that of its own questions.
inline constexpr const char* kApplicationTitle = "Velmora Editor";

// What a document tells its frame, and asks of it.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    virtual int DocReservePage(TChildEditForm* doc) = 0;                        // page number
    virtual void DocCreated(TChildEditForm* doc, const QString& name) = 0;
    virtual void DocDestroyed(TChildEditForm* doc, const QString& name) = 0;
    virtual void DocActivated(TChildEditForm* doc) = 0;
    virtual void DocStateChanged(TChildEditForm* doc) = 0;
    virtual void DocRenamed(TChildEditForm* doc, const QString& name) = 0;
    // Save As: true when a name was chosen (the frame then sets the
    // document's name and encoding).
    virtual bool DocSaveAsRequest(TChildEditForm* doc, const QString& name, int comboIndex) = 0;
    virtual bool DocInformUnmatchingEncoding() const = 0;
    // The right mouse button alone went down in the editor, at globalPos.
    virtual void DocContextMenu(TChildEditForm* doc, const QPoint& globalPos) = 0;
};

// A file that could be neither created nor opened for writing.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TChildEditForm : public QWidget {
    Q_OBJECT
public:
    explicit TChildEditForm(DocumentHost* host, QWidget* parent = nullptr);
    ~TChildEditForm() override;

    QsciScintilla* Editor() const { return mMemo; }
    TXmlHighlighter* Highlighter() const { return mHighlighter; }

    // Name shown for the document: the file name, or "New page N.ext".
    QString GetDocumentName() const;
    QString DocumentExtension() const;
    const QString& FileName() const { return mFileName; }
    int Encoding() const { return mEncoding; }
    int PageNumber() const { return mPageNumber; }
    void SetPageNumber(int page);
    const QString& DefaultExtension() const { return mDefaultExtension; }

    uint16_t Options() const { return mOptions; }
    void SetOptions(uint16_t options) { mOptions = options; }
    int TabStops() const { return mTabStops; }
    void SetTabStops(int v) { mTabStops = v; }
    int BlockIndent() const { return mBlockIndent; }
    void SetBlockIndent(int v) { mBlockIndent = v; }
    bool AskToSave() const { return mAskToSave; }
    void SetAskToSave(bool v) { mAskToSave = v; }

    bool IsModified() const;
    void SetModified(bool value);
    bool IsReadOnly() const;
    bool IsReadOnlyOnDisk() const;
    bool CanSave() const;
    bool CanPaste() const;
    bool HasSelection() const;
    bool TextEmpty() const;
    bool CanUndo() const;
    bool CanRedo() const;
    bool WordWrap() const;
    bool GutterVisible() const;
    bool TreePageShown() const;

    void BeginUpdateLock() { ++mUpdateLock; }
    void EndUpdateLock();
    void NotifyState();

    // Asks whether to save a modified document: mrYes, mrNo or mrCancel.
    int QuerySave();

    // Loading and saving.
    int LoadFromFile(const QString& path, bool& loaded);
    // Throws SaveError when the file can be neither created nor opened.
    bool SaveToFile(const QString& path, int encoding);
    bool SaveDocument();
    bool SaveDocumentAs();
    void ClearDocument();

    // What the frame asks of a document.
    bool LoadFileRequest(const QString& path);                  // message box on failure
    bool SaveToFileRequest(const QString& path, int comboIndex);
    void SetFileNameRequest(const QString& name);
    void SetEncodingRequest(int comboIndex);
    void SetExtensionRequest(const QString& extension);
    void InsertDeclarationRequest(const QString& encodingName);
    void Rehighlight();

    void ApplyFileType(bool isNewType);
    // The encoding the XML declaration of the text names, when the parser
    // knows it; empty otherwise.
    QString DeclaredEncoding() const;
    static QString DeclaredEncodingOf(const QString& text);

    // Editing commands.
    void Undo();
    void Redo();
    void UndoAll();
    void ClearUndo();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    void DeleteSelection();
    void SelectAll();
    void ToggleReadOnly();
    // Word wrap as the operator asks for it (an XML file asks first).
    void SetWordWrap(bool on);
    // Lines wrapped at the window's edge or not, as the settings say. The
    // layouts of the lines in sight are kept either way, so that a drawing
    // lays out again only a line that changed.
    void ApplyWordWrap(bool on);
    void SetGutterVisible(bool on);
    void TabsToSpaces();
    void IndentBlock(int width);
    void UnindentBlock(int width);
    void ShowPage(bool tree);
    bool CheckWellFormed();
    bool SelectCurrentTag();
    bool ReformatXml(bool normalize);
    void CloseCurrentTag();
    // Checks the file on disk against the stamp of the last load or save
    // and offers to reload it when another program changed it.
    void CheckFileChanged();
    QTreeWidget* Tree() const { return mTree; }
    // Places of the document's own text, whatever the view shows: line from
    // 1 (GotoPosition, CaretPosition) or 0 (TextPlace), column in UTF-16
    // units from 0, as the parser counts them.
    void GotoPosition(int line, int column);
    void CaretPosition(int& line, int& column) const;
    TextPlace CaretPlace() const;
    TextPlace AnchorPlace() const;
    // Selects from anchor to caret and scrolls the caret into view.
    void SelectPlaces(TextPlace anchor, TextPlace caret);
    // The selected text and the word at the caret, taken from the
    // document's own text.
    QString SelectedText() const;
    QString WordAtCaret() const;
    // Selects the next hit of what, from the top when fromStart, else from
    // the caret (backwards: from the start of the selection); false when
    // there is none.
    bool FindText(const QString& what, bool forward, bool caseSensitive, bool wholeWords, bool fromStart);
    // Replaces from..to (offsets of the document's own text) with text in
    // one step the user can undo, then selects anchor..caret of the new text
    // (nothing when anchor is negative).
    // When always, from..to is replaced whole, a step even when the text
    // stays the same (as the control replaces a selection, and makes a step
    // for typing a character over itself).
    void ReplaceText(qsizetype from, qsizetype to, const QString& text, qsizetype anchor = -1, qsizetype caret = -1,
                     bool always = false);

    QString MessageText() const;
    bool MessageShown() const;

    // Ends an input method's composition open in the control, as a key
    // ends it: what the control showed of it (the text being composed, the
    // characters it typed over, the selection it took out) is taken back,
    // the selection given back, and the input method hears that it is gone.
    // Every command runs this first; nothing of a composition is ever part
    // of the document's text.
    void EndComposition();

    // The whole text of the editor, NUL characters included.
    QString EditorText() const;
    // A text with a line longer than kLongLineChars is shown in pieces
    // (SplitLongLines), read-only, and kept whole aside: EditorText() gives
    // it back whole, saves and the parser commands use it whole, and a
    // notice says so. Prety Format of it shows the result as usual when no
    // line of it is that long.
    void SetEditorText(const QString& text);
    bool ShownInPieces() const { return mInPieces; }
    // The length from which a line is shown in pieces; a text that then
    // shows otherwise is shown anew, its modified state kept.
    void SetLongLineLimit(qsizetype chars);
    qsizetype LongLineLimit() const { return mLongLineChars; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool CloseQuery();
    void RefreshCaption();
    // kind 0 clear, 1 well formed, 2 error; 1 and 2 show the bar.
    void ShowMessageBar(const QString& text, int kind);
    void ShowParserError(const QString& message, int line, int column);
    void StartWatch();
    void StopWatch();
    void RefreshStamp();
    QString TextWithoutLineBreak(int line) const;
    // A line of the view and a column in it (UTF-16 units), and the
    // control's byte position there.
    TextPlace ViewPlaceOfByte(long pos) const;
    long ByteOfViewPlace(TextPlace view) const;
    TextPlace TextPlaceOfByte(long pos) const;
    long ByteOfTextPlace(TextPlace place) const;
    // The document's own text and where its lines start.
    struct Snapshot {
        QString text;
        std::vector<qsizetype> starts;
    };
    Snapshot TextSnapshot() const;
    // The caret's and the anchor's offsets in the text shown in pieces.
    qsizetype PiecesCaret() const;
    qsizetype PiecesAnchor() const;
    // Selects from anchor to caret, offsets of the document's own text.
    void SelectOffsets(qsizetype anchor, qsizetype caret);
    // Selects the editor's bytes from anchor to caret, the caret shown.
    void SelectBytes(long anchor, long caret);
    // Shows the text, in pieces when a line of it is longer than the limit,
    // its history kept.
    void ShowText(const QString& text);
    // Takes back or makes again a step of the history in the view shown,
    // which then shows the text whole or in pieces as its lines ask; false
    // when there is none.
    bool ApplyStep(bool undo);
    // The text from..to of the document (offsets of its own text).
    QString TextRange(qsizetype from, qsizetype to) const;
    // Replaces from..to of the text shown, in either view; no step.
    void EditShownText(qsizetype from, qsizetype to, const QString& text);
    // The offset of the document's own text at a byte of the control's
    // text shown whole, and back.
    qsizetype OffsetOfByte(long pos) const;
    long ByteOfOffset(qsizetype offset) const;
    // A change the control made to the text shown whole: the line starts
    // follow it and the history gets it (unless it is a step applied).
    void FollowControlEdit(int position, int type, const char* text, int length, int linesAdded);
    // A notice of the control's change to the text shown whole: followed
    // (FollowControlEdit), and a line it made too long shows the text in
    // pieces once the control is done.
    void FollowControlChange(int position, int type, const char* text, int length, int linesAdded);
    // An edit of the text as a step of the history: joined to the step of
    // the command or key that is running, else one of its own.
    void RecordEdit(TextEdit edit, bool join = false);
    // Keys and commands: each edit they make, in either view, goes into one
    // step; typing (a character typed, Backspace or Delete of one character,
    // nothing selected) may go on the step before as the control lets it.
    class Step {
    public:
        Step(TChildEditForm* form, Typing typing = Typing::None);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
    private:
        TChildEditForm* mForm;
    };
    // What a key types, or text an input method commits, as the history
    // groups it.
    Typing TypingOf(const QKeyEvent* key) const;
    Typing TypingOfText(const QString& typed) const;
    // Replaces the editor's bytes from..to with text, in one undoable step.
    void ReplaceEditorRange(long from, long to, const QString& text);
    // Replaces [at, end) of the whole text shown in pieces, laying out again
    // only the pieces it touches (a large change, or one to a text shown
    // whole, shows the text anew); no step of any history.
    void EditPieces(qsizetype at, qsizetype end, const QString& inserted);
    // Replaces the selection with text as typed, in one undoable step, the
    // caret after it (caretAfter) or before it; a line that grows longer
    // than the limit shows the text in pieces.
    void ReplaceSelection(const QString& text, bool caretAfter);
    // A key typed into the text: true when it was taken here (every key
    // that types in a text shown in pieces, and one that makes a line of a
    // text shown whole too long).
    bool TypeKey(const QKeyEvent* key);
    // Text typed (by a key or an input method) in place of the selection.
    bool TypeText(const QString& typed);
    // A key over a column or several selections in a text shown in pieces,
    // on lines shown whole: run by the control on the view as it runs it
    // shown whole (run), its edits taken back from the view and made in the
    // document's own text one after another, the selection left as the
    // control left it. False where it does not apply.
    bool TypeOverRanges(const std::function<void()>& run);
    // Whether the control's selection is a column or several ranges.
    bool ControlHoldsRanges() const;
    // A place of the text for a byte of the view while the control runs
    // such a key, and an edit it makes then.
    TextPlace CapturedPlace(long pos) const;
    void CaptureViewEdit(int position, int type, const char* text, int length);
    struct CapturedEdit {
        TextPlace place;
        QString removed, inserted;
    };
    std::vector<CapturedEdit>* mCapture = nullptr;
    // From this line of the view on, the line of the text is the view's
    // less the shift.
    long mCaptureFirst = 0;
    long mCaptureShift = 0;
    // The command of the control's own key map bound to a key, when it is
    // one of the commands done here for a text shown in pieces (the line
    // commands, the deletions of a word or part of a line, the case of the
    // selection); 0 otherwise.
    int KeyCommandOf(const QKeyEvent* key) const;
    // Runs such a command on the document's own text, as the control runs
    // it on its own: one step.
    void RunKeyCommand(int command);
    // The classes the control's word keys read characters by.
    WordClasses WordClassesOfControl() const;
    // Tab (indent) or Shift+Tab over a selection of several lines of the
    // text shown in pieces: each line it touches indented by one step.
    void IndentSelectedLines(bool forwards);
    // The start tag open before the caret (FindOpenTagName).
    QString OpenTagNameAtCaret() const;
    // A change the control makes to a text shown whole (a key it types, a
    // paste, a step of the history applied, a drop, text an input method
    // commits, ">" with its end tag). The control's notices of each change
    // are held back while it runs and given after it, as it gives them:
    // its own handling of a notice counts every character before the
    // change, which would cost a change in proportion to the text before
    // the place edited. The document follows each change as it stands (the
    // removed text read before it goes, the inserted text before the next
    // change), so its history gets the same edits as from notices given at
    // once. While an assistive technology listens, or within a change held
    // so already, the change runs as it is.
    void WithHeldNotices(const std::function<void()>& change);
    void HoldNotice(int position, int type, int length);
    void CloseHeldNotice();
    struct HeldNotice {
        int position = 0;
        int type = 0;
        int length = 0;
        QByteArray text;   // inserted or removed
        long linesBefore = 0;
        int linesAdded = 0;
        bool open = false;   // read once the change stands
    };
    std::vector<HeldNotice> mHeldNotices;
    // An input method's event passed to the control shown whole, one that
    // composes or cancels: what the control shows of the composition is its
    // own and is neither recorded nor followed by a switch to pieces.
    void ComposeInControl(QInputMethodEvent* input);
    // Takes back whatever the control did for the composition open in it,
    // through its own history, and gives the selection back; nothing of it
    // is recorded.
    void TakeBackComposition();
    // Text typed shown whole that the control types itself, as an input
    // method's text (the control's key handling drops some, such as a
    // character beyond U+FFFF).
    void TypeInControl(const QString& text);
    bool mComposing = false;       // the control holds text being composed
    bool mComposeEvent = false;    // the control composes or takes it back
    // The control's selection as it stands (its bytes): its mode (a stream,
    // a column, a column typed into, whole lines), every range with the
    // virtual space at its ends, the main one, a column's corners, and
    // whether moving the caret extends it.
    struct ControlSelection {
        struct Range {
            long anchor = 0, caret = 0, anchorSpace = 0, caretSpace = 0;
        };
        int mode = 0;
        bool moveExtends = false;
        long main = 0;
        std::vector<Range> ranges;
        Range rectangle;
    };
    ControlSelection ReadControlSelection() const;
    // Gives the control that selection back, the main caret shown.
    void GiveBackControlSelection(const ControlSelection& selection);
    // The selection when the composition started.
    ControlSelection mComposeSelection;
    bool mHoldingNotices = false;
    bool mReplayingNotices = false;
    // A drop passed on to the control from within the form's filter.
    bool mPassingDrop = false;
    // Ends the control's showing of where a drag would drop. The control
    // ends it only when a drag leaves or the mouse is pressed, not after a
    // drop: until then it draws its one caret at the drop's place and
    // scrolls there, not to the caret, whenever it shows the caret.
    void EndDragInControl();
    // A text shown whole that got a line too long from the control itself
    // (not through a command of the form): shown in pieces.
    void ShowLongLinesInPieces();
    bool mLongLinePending = false;
    // The control's read-only state and input methods for the document's.
    void ApplyReadOnly();
    // The text as it stands is the one loaded or saved.
    void SetSavePoint();
    void IndentOrUnindent(int width, bool indent);
    QString EolText() const;
    // The break that ends the first line of text, else the editor's own.
    QString EolOf(const QString& text) const;
    // The editor's own line break.
    QString EditorEol() const;
    bool AskChangeEncoding() const;
    // A file kept byte for byte whose text holds characters the code page
    // lacks: true when the user lets them be saved as "?".
    bool AskKeepBytesDespiteGaps(const QString& text) const;
    bool FillTree(const QString& text);

    DocumentHost* mHost = nullptr;
    QStackedWidget* mNotebook = nullptr;
    QsciScintilla* mMemo = nullptr;
    TXmlHighlighter* mHighlighter = nullptr;
    QTreeWidget* mTree = nullptr;
    QFrame* mMessagePanel = nullptr;
    QLabel* mMessageLabel = nullptr;
    QLabel* mMessageImage = nullptr;
    QFileSystemWatcher* mWatch = nullptr;
    struct Stamp {
        qint64 time = -1;
        qint64 size = -1;
        int attributes = -1;
        QString name;
        bool operator==(const Stamp&) const = default;
    } mStamp;
    bool mStampCheckBusy = false;
    bool mAskingReload = false;

    bool mCreating = true;
    bool mClosing = false;
    bool mFormLoaded = false;
    bool mLoading = false;
    bool mSaving = false;
    bool mAskToSave = true;
    int mUpdateLock = 0;
    uint16_t mOptions = 0x47B7;
    int mBlockIndent = 2;
    int mTabStops = 8;
    int mEncoding = 0;
    // The odd last byte of a UTF-16 file, written back by a save in UTF-16.
    QByteArray mOddByte;
    // The file claimed UTF-8 but broke it and was read byte for byte in the
    // code page: saves in the code page keep those bytes and ask nothing
    // that would encode them a second time.
    bool mKeepBytes = false;
    // The text of a document shown in pieces.
    bool mInPieces = false;
    QString mWholeText;
    qsizetype mLongLineChars = kLongLineChars;
    PieceMap mPieceMap;
    // Where the lines of the document's own text start, in either view.
    std::vector<qsizetype> mLineStarts;
    // The document's read-only state: the file's, as last loaded or
    // toggled. The view of a text in pieces takes no keys besides.
    bool mReadOnly = false;
    // The one history of the document's text, in both views; the
    // control's own only tells where its steps start (a drop) and is
    // emptied after each key and command.
    EditHistory mHistory;
    // The key or command running (Step): how deep, how many edits it made,
    // how its first edit was typed.
    int mStepDepth = 0;
    int mStepEdits = 0;
    Typing mStepTyping = Typing::None;
    // A step of the history is being applied: the control's changes are
    // followed, not recorded.
    bool mApplying = false;
    // A change of the control about to be made: its offset and what it
    // removes.
    qsizetype mChangeAt = 0;
    QString mChangeRemoved;
    // The control's bytes before and after the change that the recorded
    // edit takes in besides (a unit the change cuts or joins).
    QByteArray mChangeHead, mChangeTail;
    bool mShowingText = false;
    void ShowPiecesNotice();
    QString mFileName;
    int mPageNumber = 0;
    QString mDefaultExtension = QStringLiteral("xml");
};

// False when no file of that name exists; true when it cannot be written.
bool IsFileReadOnly(const QString& fileName);
bool FileIsReadable(const QString& fileName);

} // namespace vz::qxed
