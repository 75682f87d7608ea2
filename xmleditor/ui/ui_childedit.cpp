#include "xmleditor/ui/ui_childedit.h"

#include "xmleditor/core/definedtypes.h"
#include "xmleditor/ui/edsettings.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_highlighter.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/xml/domparser.h"
#include "xmleditor/xml/domtree.h"
#include "xmleditor/xml/dtdmodel.h"
#include "xmleditor/xml/pathinfo.h"
#include "xmleditor/xml/saxparser.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QInputMethod>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <vector>

namespace vz::qxed {

namespace {

QString EncodingCodeName(const QString& name)
{
    return name.trimmed().toLower();
}

int CodeOfEncodingName(const QString& name)
{
    const QString n = EncodingCodeName(name);
    if (n == QLatin1String("utf-8"))
        return encUtf8;
    if (n == QLatin1String("utf-16"))
        return encUtf16LE;
    return encAnsi;
}

// The text as the XML parser reads it: a U+FEFF at the start stands where
// a signature stands and is no part of the document.
QString ParserText(const QString& text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

// The editor control's own accessible interface counts every character
// before the caret each time the control updates (each key, each drawing),
// so a key would cost in proportion to the text before the place edited.
// While no assistive technology listens the control gets a plain one; when
// one starts (or stops), the editors' interfaces are made anew to suit.
bool gAssistiveListening = false;

bool AssistiveTechnologyListens() { return gAssistiveListening || QAccessible::isActive(); }

QAccessibleInterface* PlainEditorAccessible(const QString& className, QObject* object)
{
    if (AssistiveTechnologyListens() || className != QLatin1String("QsciScintilla") || !object
        || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
}

class EditorAccessibleSwitch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        gAssistiveListening = active;
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<QsciScintilla*>(w))
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
};

void InstallPlainEditorAccessible()
{
    static EditorAccessibleSwitch observer;
    static const bool installed = [] {
        QAccessible::installFactory(PlainEditorAccessible);
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    (void)installed;
}

// Whether a line of the text is longer than limit, read from where its
// lines start: only a line whose span is longer is measured, so the check
// costs the number of lines, not of characters.
bool AnyLineLongerThan(const std::vector<qsizetype>& starts, const QString& text, qsizetype limit)
{
    for (std::size_t l = 0; l < starts.size(); ++l) {
        const qsizetype next = l + 1 < starts.size() ? starts[l + 1] : text.size();
        if (next - starts[l] > limit && LineTextEnd(starts, text, int(l)) - starts[l] > limit)
            return true;
    }
    return false;
}

// The editor control, with a way to end its showing of a drag's place.
class MemoControl : public QsciScintilla {
public:
    using QsciScintilla::QsciScintilla;
    // As a drag leaving the control ends it. The event is given to the
    // control's handler itself: sent through the application outside a
    // drag under way, a drag's leave does not reach it.
    void EndDrag()
    {
        QDragLeaveEvent leave;
        dragLeaveEvent(&leave);
    }
};

} // namespace

bool IsFileReadOnly(const QString& fileName)
{
    const QFileInfo fi(fileName);
    if (!fi.isFile())
        return false;
    // The owner's write bit stands for the read-only attribute.
    return !(fi.permissions() & QFileDevice::WriteOwner) || !fi.isWritable();
}

bool FileIsReadable(const QString& fileName)
{
    QFile f(fileName);
    return QFileInfo(fileName).isFile() && f.open(QIODevice::ReadOnly);
}

TChildEditForm::TChildEditForm(DocumentHost* host, QWidget* parent)
    : QWidget(parent), mHost(host)
{
    setObjectName(QStringLiteral("ChildEditForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    mNotebook = new QStackedWidget(this);
    mNotebook->setObjectName(QStringLiteral("Notebook"));

    auto* textPage = new QWidget(mNotebook);
    textPage->setObjectName(QStringLiteral("Text"));
    InstallPlainEditorAccessible();
    mMemo = new MemoControl(textPage);
    mMemo->setObjectName(QStringLiteral("UniMemo"));
    mMemo->setUtf8(true);
    ApplyWordWrap(false);
    mMemo->setEolMode(QsciScintilla::EolWindows);
    mMemo->setEdgeMode(QsciScintilla::EdgeLine);
    mMemo->setEdgeColumn(120);
    mMemo->setMarginLineNumbers(0, true);
    mMemo->setMarginWidth(0, 42);
    mMemo->setMarginsBackgroundColor(QColor(0xA5, 0xCB, 0xF7));   // BGR 16239525
    mMemo->setContextMenuPolicy(Qt::NoContextMenu);
    mMemo->viewport()->installEventFilter(this);
    mMemo->installEventFilter(this);

    mMessagePanel = new QFrame(textPage);
    mMessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    mMessageImage = new QLabel(mMessagePanel);
    mMessageImage->setObjectName(QStringLiteral("ImageNotebook"));
    mMessageLabel = new QLabel(mMessagePanel);
    mMessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    mMessageLabel->setWordWrap(true);
    auto* closeMessage = new QToolButton(mMessagePanel);
    closeMessage->setObjectName(QStringLiteral("CloseMessageButton"));
    closeMessage->setToolTip(QStringLiteral("Close message bar"));
    closeMessage->setText(QStringLiteral("x"));
    connect(closeMessage, &QToolButton::clicked, mMessagePanel, &QWidget::hide);
    auto* msgRow = new QHBoxLayout(mMessagePanel);
    msgRow->addWidget(mMessageImage);
    msgRow->addWidget(mMessageLabel, 1);
    msgRow->addWidget(closeMessage);
    mMessagePanel->hide();

    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(mMemo, 1);
    textLayout->addWidget(mMessagePanel);

    mTree = new QTreeWidget(mNotebook);
    mTree->setObjectName(QStringLiteral("DOMTreeList"));
    mTree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    mTree->setColumnWidth(0, 208);
    mNotebook->addWidget(textPage);
    mNotebook->addWidget(mTree);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mNotebook);

    mHighlighter = new TXmlHighlighter(this);
    mHighlighter->setObjectName(QStringLiteral("EditorHighlighter"));

    connect(mMemo, &QsciScintilla::textChanged, this, [this] { NotifyState(); });
    // Every change the control makes to the text shown whole goes into the
    // history. A change that made a line too long (text the control put in
    // by itself, a drop or the primary selection; a step applied): the text
    // is shown in pieces once the control or the step is done.
    connect(mMemo, &QsciScintilla::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length, int linesAdded, int, int, int, int, int) {
                // A key the control runs on the view of a text shown in
                // pieces: its edits are taken for the document's text.
                if (mCapture) {
                    CaptureViewEdit(position, type, text, length);
                    return;
                }
                // Notices given again after a key were followed as each
                // change stood (HoldNotice).
                if (mReplayingNotices)
                    return;
                if (mHoldingNotices) {
                    HoldNotice(position, type, length);
                    return;
                }
                FollowControlChange(position, type, text, length, linesAdded);
            });
    connect(mMemo, &QsciScintilla::cursorPositionChanged, this, [this] { NotifyState(); });
    connect(mMemo, &QsciScintilla::selectionChanged, this, [this] {
        // The control has just made the view's selection the primary one;
        // shown in pieces that is the document's own text, not the view's
        // with its breaks between pieces (a NUL a blank, as Copy gives it).
        if (mInPieces && !mCapture && QApplication::clipboard()->supportsSelection() && HasSelection())
            QApplication::clipboard()->setText(SelectedText().replace(QChar(0), u' '), QClipboard::Selection);
        NotifyState();
    });
    connect(mMemo, &QsciScintilla::modificationChanged, this, [this] { NotifyState(); });

    if (mHost) {
        SetPageNumber(mHost->DocReservePage(this));
        mHost->DocCreated(this, GetDocumentName());
    } else {
        RefreshCaption();
    }
    mCreating = false;
    mFormLoaded = true;
    NotifyState();
}

TChildEditForm::~TChildEditForm()
{
    if (mHost)
        mHost->DocDestroyed(this, GetDocumentName());
}

void TChildEditForm::SetPageNumber(int page)
{
    mPageNumber = page;
    RefreshCaption();
}

QString TChildEditForm::GetDocumentName() const
{
    if (!mFileName.isEmpty())
        return mFileName;
    QString name = QStringLiteral("New page %1").arg(mPageNumber + 1);
    const QString ext = mDefaultExtension.trimmed();
    if (!ext.isEmpty())
        name += u'.' + ext;
    return name;
}

QString TChildEditForm::DocumentExtension() const
{
    const QString name = GetDocumentName();
    const QString file = QFileInfo(name).fileName();
    const int dot = file.lastIndexOf(u'.');
    return dot < 0 ? QString() : file.mid(dot + 1).trimmed();
}

void TChildEditForm::RefreshCaption()
{
    QString caption = GetDocumentName();
    if (IsReadOnlyOnDisk())
        caption += QStringLiteral(" - (Readonly)");
    setWindowTitle(caption);
}

bool TChildEditForm::IsModified() const { return !mHistory.AtSavePoint(); }

void TChildEditForm::SetModified(bool value)
{
    if (value)
        mHistory.ForgetSavePoint();
    else
        SetSavePoint();
    NotifyState();
}

void TChildEditForm::SetSavePoint() { mHistory.SetSavePoint(); }
bool TChildEditForm::IsReadOnly() const { return mReadOnly; }
bool TChildEditForm::IsReadOnlyOnDisk() const { return !mFileName.isEmpty() && IsFileReadOnly(mFileName); }
bool TChildEditForm::CanSave() const { return mFormLoaded && !mCreating && !mLoading && IsModified(); }
bool TChildEditForm::HasSelection() const
{
    // Asked of the control as it stands (its own answer follows only once
    // the window is updated). A selection of only the break between two
    // pieces selects nothing.
    return !mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONEMPTY) && (!mInPieces || AnchorPlace() != CaretPlace());
}
bool TChildEditForm::TextEmpty() const { return mMemo->length() == 0; }
// Steps are taken back only in a document that may be changed.
bool TChildEditForm::CanUndo() const { return !mReadOnly && mHistory.CanUndo(); }
bool TChildEditForm::CanRedo() const { return !mReadOnly && mHistory.CanRedo(); }
bool TChildEditForm::WordWrap() const { return mMemo->wrapMode() != QsciScintilla::WrapNone; }
bool TChildEditForm::GutterVisible() const { return mMemo->marginWidth(0) > 0; }
bool TChildEditForm::TreePageShown() const { return mNotebook->currentIndex() == 1; }

bool TChildEditForm::CanPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return !IsReadOnly() && data && data->hasText();
}

void TChildEditForm::EndUpdateLock()
{
    if (mUpdateLock > 0 && --mUpdateLock == 0)
        NotifyState();
}

void TChildEditForm::NotifyState()
{
    // The view a key runs on over several selections is not yet the text's.
    if (mCapture)
        return;
    if (mFormLoaded && !mLoading && !mCreating && mUpdateLock == 0 && mHost)
        mHost->DocStateChanged(this);
}

int TChildEditForm::QuerySave()
{
    if (!mAskToSave)
        return mrNo;
    const int r = XMessageDlg(QStringLiteral("Confirmation"),
        QStringLiteral("File: \"%1\" has been modified.\rDo you want to save the changes?")
            .arg(GetDocumentName()),
        XMessageType::Confirmation, XButtons({xbYes, xbNo, xbCancel}), this);
    return r == mrYes || r == mrNo ? r : mrCancel;
}

bool TChildEditForm::CloseQuery()
{
    mClosing = true;
    mMemo->selectAll(false);
    bool ok = true;
    if (CanSave()) {
        const int r = QuerySave();
        if (r == mrCancel)
            ok = false;
        else if (r == mrYes)
            ok = SaveDocument();
    }
    if (ok) {
        mSaving = true;
        StopWatch();
    }
    mClosing = ok;
    return ok;
}

void TChildEditForm::closeEvent(QCloseEvent* event)
{
    bool ok = false;
    try {
        ok = CloseQuery();
    } catch (const std::exception& e) {
        XMessageDlg(QStringLiteral("Error"), QString::fromUtf8(e.what()), XMessageType::Error,
                    XButtons({xbOK}), this);
    } catch (...) {
        XMessageDlg(QStringLiteral("Error"), QStringLiteral("Unknown error"), XMessageType::Error,
                    XButtons({xbOK}), this);
    }
    if (ok)
        event->accept();
    else
        event->ignore();
}

bool TChildEditForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mMemo && event->type() == QEvent::ShortcutOverride && mInPieces && !mReadOnly) {
        // The control's own line commands and Tab come before the frame's
        // shortcuts, as they do while the control itself may edit.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QsciCommand* bound =
            mMemo->standardCommands()->boundTo(key->key() | int(key->modifiers() & ~Qt::KeypadModifier));
        if (bound && (bound->command() == QsciCommand::Tab || bound->command() == QsciCommand::Backtab
                      || KeyCommandOf(key) != 0)) {
            event->accept();
            return true;
        }
    }
    if (watched == mMemo && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The control's keys for Undo and Redo take the document's history.
        if (const QsciCommand* bound =
                mMemo->standardCommands()->boundTo(key->key() | int(key->modifiers() & ~Qt::KeypadModifier))) {
            if (bound->command() == QsciCommand::Undo || bound->command() == QsciCommand::Redo) {
                if (bound->command() == QsciCommand::Undo)
                    Undo();
                else
                    Redo();
                return true;
            }
        }
        // A composition ends first: the key acts on the text and selection
        // as they were before it.
        EndComposition();
        const Step step(this, TypingOf(key));
        if (TypeKey(key))
            return true;
        if (!mInPieces && !mMemo->isReadOnly()) {
            // The control types the key itself; what it changes is one step
            // (a deletion of a word, a new line and its indentation), or
            // typing that goes on the step before. Keys that type, delete,
            // indent or start a new line, the control's paste and cut keys
            // and its line and word commands have the control's notices held
            // back while it runs them.
            const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            const bool typesText = plain && !key->text().isEmpty()
                                   && std::all_of(key->text().cbegin(), key->text().cend(), [](QChar c) {
                                          return c.unicode() >= 0x20 && c.unicode() != 0x7F;
                                      });
            if (typesText && !key->text()[0].isPrint()) {
                // Text the control's key handling drops (a character beyond
                // U+FFFF, a format character) is typed as it types an input
                // method's.
                TypeInControl(key->text());
                return true;
            }
            const bool typing = typesText
                                || (plain
                                    && (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete
                                        || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                                        || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab));
            const QsciCommand* bound =
                mMemo->standardCommands()->boundTo(key->key() | int(key->modifiers() & ~Qt::KeypadModifier));
            const bool pastes =
                bound && (bound->command() == QsciCommand::Paste || bound->command() == QsciCommand::SelectionCut);
            if (typing || pastes || KeyCommandOf(key) != 0)
                WithHeldNotices([&] { static_cast<QObject*>(mMemo)->event(event); });
            else
                static_cast<QObject*>(mMemo)->event(event);
            return true;
        }
    }
    if (watched == mMemo && event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (const QString commit = input->commitString(); !commit.isEmpty()) {
            // Text an input method commits ends its composition as a key
            // does (what the control showed of it taken back) and is typed
            // as keys type it, in either view (a new composition or a
            // replacement that comes with it is dropped, as the control
            // drops them).
            TakeBackComposition();
            // A character at a time, as keys type them (a pair of
            // surrogates being one): typing over the text, a column, ">"
            // and the steps of the history alike.
            for (qsizetype i = 0; i < commit.size();) {
                const qsizetype n = commit[i].isHighSurrogate() && i + 1 < commit.size() && commit[i + 1].isLowSurrogate() ? 2 : 1;
                const QString typed = commit.mid(i, n);
                i += n;
                const Step step(this, TypingOfText(typed));
                if (!TypeText(typed) && !mInPieces && !mMemo->isReadOnly())
                    TypeInControl(typed);
            }
            event->accept();
            return true;
        }
        if (!mInPieces && !mMemo->isReadOnly()) {
            ComposeInControl(input);
            event->accept();
            return true;
        }
    }
    if (watched == mMemo->viewport() && event->type() == QEvent::Drop && !mPassingDrop && !mInPieces
        && !mMemo->isReadOnly()) {
        // A drop the control makes itself is one step, its notices held
        // back; the event goes on to the control through the filters after
        // this one.
        const Step step(this);
        WithHeldNotices([&] {
            mPassingDrop = true;
            QCoreApplication::sendEvent(watched, event);
            mPassingDrop = false;
        });
        EndDragInControl();
        return true;
    }
    if (watched == mMemo->viewport() && mInPieces && !mReadOnly && !mPassingDrop
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        // Text dropped on the text shown in pieces goes into the document's
        // own text where it was dropped, one step, selected as the control
        // selects what it takes; the control shows where it would go.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData() && drag->mimeData()->hasText()) {
            if (event->type() == QEvent::Drop) {
                const QPoint at = drag->position().toPoint();
                // A point left of or above the part in sight (the view
                // scrolled) is a place of the text too, as the control
                // reads it for its own drop.
                const long pos = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMPOINT,
                                                      static_cast<unsigned long>(long(at.x())), long(at.y()));
                const qsizetype offset = OffsetOfPlace(mLineStarts, mWholeText, TextPlaceOfByte(pos));
                // As the control takes a drop: up to a NUL, its line breaks
                // the editor's own.
                QString text = drag->mimeData()->text();
                if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
                    text.truncate(nul);
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
                if (const QString eol = EditorEol(); eol != QLatin1String("\n"))
                    text.replace(QStringLiteral("\n"), eol);
                EndDragInControl();
                ReplaceText(offset, offset, text, offset, offset + text.size());
            } else {
                mPassingDrop = true;
                QCoreApplication::sendEvent(watched, event);
                mPassingDrop = false;
            }
            drag->acceptProposedAction();
            return true;
        }
    }
    if (watched == mMemo->viewport() && event->type() == QEvent::MouseButtonPress)
        EndComposition();
    if (watched == mMemo->viewport() && event->type() == QEvent::MouseButtonPress && mHost) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && mouse->buttons() == Qt::RightButton
            && mouse->modifiers() == Qt::NoModifier) {
            mHost->DocContextMenu(this, mouse->globalPosition().toPoint());
            return true;
        }
    }
    if (watched == mMemo->viewport()) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease)
            NotifyState();
        if (event->type() == QEvent::FocusIn && mHost)
            mHost->DocActivated(this);
    }
    return QWidget::eventFilter(watched, event);
}

void TChildEditForm::EndDragInControl()
{
    static_cast<MemoControl*>(mMemo)->EndDrag();
}

void TChildEditForm::ComposeInControl(QInputMethodEvent* input)
{
    if (input->preeditString().isEmpty()) {
        // Cancelled: nothing of it stays.
        TakeBackComposition();
        NotifyState();
        return;
    }
    if (!mComposing) {
        // From here on the control's own history holds only what it does
        // for the composition (a selection it takes out first, then the text
        // being composed and what it types over), so that all of it can be
        // taken back when the composition ends.
        mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
        mComposeSelection = ReadControlSelection();
        mComposing = true;
    }
    mComposeEvent = true;
    WithHeldNotices([&] { static_cast<QObject*>(mMemo)->event(input); });
    mComposeEvent = false;
    NotifyState();
}

void TChildEditForm::TakeBackComposition()
{
    if (!mComposing)
        return;
    mComposeEvent = true;
    WithHeldNotices([this] {
        QInputMethodEvent cancel;
        static_cast<QObject*>(mMemo)->event(&cancel);
        while (mMemo->SendScintilla(QsciScintilla::SCI_CANUNDO))
            mMemo->SendScintilla(QsciScintilla::SCI_UNDO);
    });
    mComposeEvent = false;
    mComposing = false;
    mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    GiveBackControlSelection(mComposeSelection);
}

TChildEditForm::ControlSelection TChildEditForm::ReadControlSelection() const
{
    using S = QsciScintilla;
    const auto get = [this](unsigned int message, unsigned long w = 0) { return mMemo->SendScintilla(message, w); };
    ControlSelection s;
    s.mode = int(get(S::SCI_GETSELECTIONMODE));
    s.moveExtends = get(S::SCI_GETMOVEEXTENDSSELECTION) != 0;
    s.main = get(S::SCI_GETMAINSELECTION);
    const long count = get(S::SCI_GETSELECTIONS);
    for (unsigned long i = 0; i < static_cast<unsigned long>(count); ++i)
        s.ranges.push_back({get(S::SCI_GETSELECTIONNANCHOR, i), get(S::SCI_GETSELECTIONNCARET, i),
                            get(S::SCI_GETSELECTIONNANCHORVIRTUALSPACE, i),
                            get(S::SCI_GETSELECTIONNCARETVIRTUALSPACE, i)});
    s.rectangle = {get(S::SCI_GETRECTANGULARSELECTIONANCHOR), get(S::SCI_GETRECTANGULARSELECTIONCARET),
                   get(S::SCI_GETRECTANGULARSELECTIONANCHORVIRTUALSPACE),
                   get(S::SCI_GETRECTANGULARSELECTIONCARETVIRTUALSPACE)};
    return s;
}

void TChildEditForm::GiveBackControlSelection(const ControlSelection& s)
{
    using S = QsciScintilla;
    const auto send = [this](unsigned int message, unsigned long w = 0, long l = 0) {
        mMemo->SendScintilla(message, w, l);
    };
    const auto u = [](long v) { return static_cast<unsigned long>(v); };
    if (s.ranges.empty())
        return;
    const ControlSelection::Range& first = s.ranges.front();
    if (s.mode == S::SC_SEL_STREAM && !s.moveExtends && s.ranges.size() == 1 && first.anchorSpace == 0
        && first.caretSpace == 0) {
        // The plain selection, set so that it repaints no more than it must.
        SelectBytes(first.anchor, first.caret);
        return;
    }
    // From a plain caret: a stream, moving the caret extending nothing.
    send(S::SCI_CLEARSELECTIONS);
    const bool column = s.mode == S::SC_SEL_RECTANGLE || s.mode == S::SC_SEL_THIN;
    if (column) {
        // Setting the mode to a column makes the main range its corners:
        // the corners are set after it. Each setting of a mode turns moving
        // that extends on unless it was on in that mode already.
        if (s.moveExtends && s.mode == S::SC_SEL_RECTANGLE)
            send(S::SCI_SETSELECTIONMODE, u(S::SC_SEL_RECTANGLE));
        send(S::SCI_SETRECTANGULARSELECTIONANCHOR, u(s.rectangle.anchor));
        send(S::SCI_SETRECTANGULARSELECTIONCARET, u(s.rectangle.caret));
        send(S::SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, u(s.rectangle.anchorSpace));
        send(S::SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, u(s.rectangle.caretSpace));
        if (s.mode == S::SC_SEL_THIN) {
            send(S::SCI_SETSELECTIONMODE, u(S::SC_SEL_THIN));
            if (!s.moveExtends)
                send(S::SCI_SETSELECTIONMODE, u(S::SC_SEL_THIN));
        }
    } else {
        send(S::SCI_SETSELECTION, u(first.caret), first.anchor);
        for (std::size_t i = 1; i < s.ranges.size(); ++i)
            send(S::SCI_ADDSELECTION, u(s.ranges[i].caret), s.ranges[i].anchor);
        if (s.mode != S::SC_SEL_STREAM || s.moveExtends) {
            send(S::SCI_SETSELECTIONMODE, u(s.mode));
            if (!s.moveExtends)
                send(S::SCI_SETSELECTIONMODE, u(s.mode));
        }
    }
    // Every range exactly as it was, with its virtual space (a column's
    // corners may span more lines than it has ranges, as after a key that
    // acts on its main range alone).
    while (column && mMemo->SendScintilla(S::SCI_GETSELECTIONS) > long(s.ranges.size()))
        send(S::SCI_DROPSELECTIONN, u(mMemo->SendScintilla(S::SCI_GETSELECTIONS) - 1));
    if (mMemo->SendScintilla(S::SCI_GETSELECTIONS) == long(s.ranges.size())) {
        for (std::size_t i = 0; i < s.ranges.size(); ++i) {
            const ControlSelection::Range& r = s.ranges[i];
            send(S::SCI_SETSELECTIONNANCHOR, i, r.anchor);
            send(S::SCI_SETSELECTIONNCARET, i, r.caret);
            send(S::SCI_SETSELECTIONNANCHORVIRTUALSPACE, i, r.anchorSpace);
            send(S::SCI_SETSELECTIONNCARETVIRTUALSPACE, i, r.caretSpace);
        }
        send(S::SCI_SETMAINSELECTION, u(s.main));
    }
    mMemo->ensureCursorVisible();
}

void TChildEditForm::EndComposition()
{
    if (!mComposing)
        return;
    TakeBackComposition();
    QGuiApplication::inputMethod()->reset();
    NotifyState();
}

void TChildEditForm::TypeInControl(const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    WithHeldNotices([&] { static_cast<QObject*>(mMemo)->event(&commit); });
}

void TChildEditForm::WithHeldNotices(const std::function<void()>& change)
{
    // An assistive technology hears of each change as the control makes it.
    if (mHoldingNotices || AssistiveTechnologyListens()) {
        change();
        return;
    }
    const long events = mMemo->SendScintilla(QsciScintilla::SCI_GETMODEVENTMASK);
    mMemo->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK,
                         static_cast<unsigned long>(QsciScintilla::SC_MOD_BEFOREINSERT | QsciScintilla::SC_MOD_BEFOREDELETE));
    mHoldingNotices = true;
    change();
    CloseHeldNotice();
    mHoldingNotices = false;
    mMemo->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK, static_cast<unsigned long>(events));
    std::vector<HeldNotice> held;
    held.swap(mHeldNotices);
    // The document followed each change as it stood; the others listening
    // hear of them now.
    mReplayingNotices = true;
    for (const HeldNotice& n : held)
        emit mMemo->SCN_MODIFIED(n.position, n.type, n.text.constData(), n.length, n.linesAdded, 0, 0, 0, 0, 0);
    mReplayingNotices = false;
}

void TChildEditForm::HoldNotice(int position, int type, int length)
{
    CloseHeldNotice();
    const int performed =
        type & (QsciScintilla::SC_PERFORMED_USER | QsciScintilla::SC_PERFORMED_UNDO | QsciScintilla::SC_PERFORMED_REDO);
    HeldNotice n;
    n.position = position;
    n.length = length;
    n.linesBefore = mMemo->SendScintilla(QsciScintilla::SCI_GETLINECOUNT);
    n.open = true;
    if (type & QsciScintilla::SC_MOD_BEFOREINSERT) {
        n.type = QsciScintilla::SC_MOD_INSERTTEXT | performed;
    } else if (type & QsciScintilla::SC_MOD_BEFOREDELETE) {
        // What goes, read while it still stands.
        n.type = QsciScintilla::SC_MOD_DELETETEXT | performed;
        const auto* data = reinterpret_cast<const char*>(mMemo->SendScintilla(
            QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), long(length)));
        n.text = data ? QByteArray(data, length) : QByteArray();
    } else {
        return;
    }
    mHeldNotices.push_back(n);
    // The document follows the change as the control makes it: where it is
    // and what goes, read before it is made, ...
    FollowControlChange(position, type, nullptr, length, 0);
}

void TChildEditForm::CloseHeldNotice()
{
    if (mHeldNotices.empty() || !mHeldNotices.back().open)
        return;
    HeldNotice& n = mHeldNotices.back();
    n.open = false;
    if (n.type & QsciScintilla::SC_MOD_INSERTTEXT) {
        // What came, read once it stands.
        const auto* data = reinterpret_cast<const char*>(mMemo->SendScintilla(
            QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(n.position), long(n.length)));
        n.text = data ? QByteArray(data, n.length) : QByteArray();
    }
    n.linesAdded = int(mMemo->SendScintilla(QsciScintilla::SCI_GETLINECOUNT) - n.linesBefore);
    // ... and what it made, read before the next change (or once the key is
    // done), so the history gets each edit at the offset it was made at.
    FollowControlChange(n.position, n.type, n.text.constData(), n.length, n.linesAdded);
}

void TChildEditForm::ClearDocument()
{
    SetEditorText(QString());
}

QString TChildEditForm::DeclaredEncodingOf(const QString& text)
{
    try {
        xml::TOJUniSaxParser parser;
        parser.SetRaiseErrors(false);
        parser.Parse(ParserText(text));
        const QString enc = parser.Encoding();
        return xml::IsKnownEncoding(enc) ? enc : QString();
    } catch (...) {
        return {};
    }
}

QString TChildEditForm::DeclaredEncoding() const
{
    return DeclaredEncodingOf(EditorText());
}

int TChildEditForm::LoadFromFile(const QString& path, bool& loaded)
{
    loaded = false;
    int result = encUnknown;
    if (CanSave()) {
        const int r = QuerySave();
        if (r == mrCancel || (r == mrYes && !SaveDocument()))
            return result;
    }
    mLoading = true;
    result = mEncoding;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mSaving = false;
    StopWatch();
    mMemo->clear();
    mOddByte.clear();
    mKeepBytes = false;
    qsizetype badUtf8At = -1;
    uint8_t badByte = 0;
    try {
        QFile f(path);
        if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            if (f.error() == QFileDevice::NoError) {
                const QString ext = QFileInfo(path).suffix();
                const bool xmlLike = ext.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
                    || ext.compare(QLatin1String("xsl"), Qt::CaseInsensitive) == 0
                    || DefinedExtensions().IndexOf(ext) >= 0;
                DecodedText decoded = DecodeFileBytes(bytes, xmlLike, &DeclaredEncodingOf);
                if (mOptions & eoConvertTabsToSpacesOnLoad)
                    decoded.text = ExpandTabs(decoded.text, mTabStops);
                // New lines follow the file's own line breaks.
                mMemo->setEolMode(decoded.text.contains(QLatin1String("\r\n")) ? QsciScintilla::EolWindows
                                  : decoded.text.contains(u'\n')                 ? QsciScintilla::EolUnix
                                                                                  : QsciScintilla::EolWindows);
                SetEditorText(decoded.text);   // NUL characters stay
                mFileName = path;
                loaded = true;
                result = decoded.encoding;
                mOddByte = decoded.oddByte;
                badUtf8At = decoded.badUtf8At;
                mKeepBytes = badUtf8At >= 0;
                if (mKeepBytes)
                    badByte = uint8_t(bytes[badUtf8At]);
            }
        }
    } catch (...) {
        loaded = false;
    }
    if (loaded) {
        RefreshStamp();
        mReadOnly = IsReadOnlyOnDisk();
        ApplyReadOnly();
        mEncoding = result;
        mHistory.Clear();
        SetSavePoint();
        if (mHost)
            mHost->DocRenamed(this, GetDocumentName());
        ApplyFileType(false);
    }
    QApplication::restoreOverrideCursor();
    RefreshCaption();
    mSaving = false;
    StartWatch();
    mHistory.Clear();
    SetSavePoint();
    mLoading = false;
    NotifyState();
    if (loaded && mInPieces)
        ShowPiecesNotice();
    if (loaded && badUtf8At >= 0) {
        ShowMessageBar(QStringLiteral("The file is not valid UTF-8: the byte 0x%1 at offset %2 breaks it. It is shown "
                                      "byte for byte in the ANSI code page and saved the same way.")
                           .arg(uint(badByte), 2, 16, QLatin1Char('0'))
                           .arg(badUtf8At),
                       2);
    }
    return result;
}

bool TChildEditForm::AskChangeEncoding() const
{
    return XMessageDlg(QStringLiteral("Information"),
               QStringLiteral("Typed or defined default encoding does not match save encoding for\r'%1'."
                              "\r\rDo yo want to change file's save encoding to typed encoding?")
                   .arg(GetDocumentName()),
               XMessageType::Information, XButtons({xbYes, xbNo}))
        == mrYes;
}

bool TChildEditForm::AskKeepBytesDespiteGaps(const QString& text) const
{
    const AnsiGaps gaps = CharsAnsiLacks(text);
    if (gaps.count == 0)
        return true;
    const qsizetype first = gaps.first;
    const qsizetype width = text[first].isHighSurrogate() && first + 1 < text.size() ? 2 : 1;
    const QString before = text.left(first);
    // Lines end with LF or CR LF, or with CR alone where the text has no LF.
    const qsizetype line = 1 + (before.contains(u'\n') ? before.count(u'\n') : before.count(u'\r'));
    return XMessageDlg(QString::fromLatin1(kApplicationTitle),
               QStringLiteral("The file is kept byte for byte in the ANSI code page, which lacks %1 of the "
                              "characters in the text (the first is \"%2\" in line %3). Saving writes each of "
                              "them as \"?\". Do you want to save it anyway?")
                   .arg(gaps.count)
                   .arg(text.mid(first, width))
                   .arg(line),
               XMessageType::Confirmation, XButtons({xbYes, xbNo}))
        == mrYes;
}

bool TChildEditForm::SaveToFile(const QString& path, int encoding)
{
    EndComposition();
    if (encoding == encUnknown)
        encoding = mEncoding;
    const int typeIndex = DefinedExtensions().IndexOf(DocumentExtension());
    // Bytes kept as read are never encoded again behind the user's back.
    const bool keepBytes = mKeepBytes && encoding == encAnsi;
    if (mHost && mHost->DocInformUnmatchingEncoding() && typeIndex >= 0 && !keepBytes) {
        const QString typed = DeclaredEncoding().trimmed();
        QString declared = typed;
        if (!xml::IsKnownEncoding(declared))
            declared = DefinedExtensions().GetItem(typeIndex)->Encoding();
        if (!xml::IsKnownEncoding(declared))
            declared.clear();
        int code = CodeOfEncodingName(declared);
        if (code == encUtf8 && encoding == encAnsi && typed.isEmpty())
            code = encAnsi;
        if (code != encoding && AskChangeEncoding())
            encoding = code;
    }

    QByteArray bytes;
    const QString text = EditorText();
    switch (encoding) {
    case encAnsi:
        if (keepBytes && !AskKeepBytesDespiteGaps(text))
            return false;
        if (!keepBytes && !IsAnsiRepresentable(text)
            && XMessageDlg(QString::fromLatin1(kApplicationTitle),
                   QStringLiteral("Text contains characters in unicode format which will be lost if you "
                                  "save it in ANSI format. Do you want to save it in unicode format?"),
                   XMessageType::Confirmation, XButtons({xbYes, xbNo}), nullptr, xbNo)
                == mrYes) {
            encoding = encUtf16LE;
            bytes = EncodingSignature(encoding) + EncodeWideText(text, encoding);
        } else {
            bytes = EncodeWideText(text, encAnsi);
        }
        break;
    case encUtf8:
    case encUtf8Bom:
    case encUtf16LE:
    case encUtf16BE:
        bytes = EncodingSignature(encoding) + EncodeWideText(text, encoding);
        if (encoding == encUtf16LE || encoding == encUtf16BE)
            bytes += mOddByte;
        break;
    default:
        return false;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    mSaving = true;
    StopWatch();
    struct Restore {
        TChildEditForm* self;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            self->mSaving = false;
            self->StartWatch();
        }
    } restore{this};

    // Written through a temporary file and a rename; a folder that does not
    // allow that still lets an existing file be rewritten in place.
    bool written = false;
    QString error;
    {
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            written = out.write(bytes) == bytes.size() && out.commit();
            if (!written)
                error = out.errorString();
        } else {
            error = out.errorString();
        }
    }
    if (!written && QFileInfo(path).isFile()) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            written = out.write(bytes) == bytes.size() && out.flush();
            if (!written)
                error = out.errorString();
        } else {
            error = out.errorString();
        }
    }
    if (!written)
        throw SaveError(error.toStdString());

    if (encoding != encUtf16LE && encoding != encUtf16BE)
        mOddByte.clear();
    if (encoding != encAnsi)
        mKeepBytes = false;
    mEncoding = encoding;
    mFileName = path;
    RefreshStamp();
    if (!(mOptions & eoUndoAfterSave))
        mHistory.Clear();
    SetSavePoint();
    if (mHost)
        mHost->DocRenamed(this, GetDocumentName());
    RefreshCaption();
    NotifyState();
    return true;
}

bool TChildEditForm::SaveDocument()
{
    const int oldEncoding = mEncoding;
    const QString oldName = mFileName;
    bool ok = false;
    struct Renamed {
        TChildEditForm* self;
        ~Renamed()
        {
            if (self->mHost)
                self->mHost->DocRenamed(self, self->GetDocumentName());
        }
    } renamed{this};
    try {
        if ((mFileName.isEmpty() || IsFileReadOnly(mFileName)) && mHost) {
            if (!mHost->DocSaveAsRequest(this, GetDocumentName(), EncodingToComboIndex(mEncoding)))
                return false;
        }
        if (!mFileName.isEmpty())
            ok = SaveToFile(mFileName, mEncoding);
    } catch (...) {
        mEncoding = oldEncoding;
        mFileName = oldName;
        RefreshCaption();
        throw;
    }
    return ok;
}

bool TChildEditForm::SaveDocumentAs()
{
    if (!mHost || !mHost->DocSaveAsRequest(this, GetDocumentName(), EncodingToComboIndex(mEncoding)))
        return false;
    return !mFileName.isEmpty() && SaveToFile(mFileName, mEncoding);
}

bool TChildEditForm::LoadFileRequest(const QString& path)
{
    bool loaded = false;
    LoadFromFile(path, loaded);
    if (!loaded)
        ShowInfoMessage(QStringLiteral("An error occured while loading file \"%1\".").arg(path));
    return loaded;
}

bool TChildEditForm::SaveToFileRequest(const QString& path, int comboIndex)
{
    return SaveToFile(path, ComboIndexToEncoding(comboIndex));
}

void TChildEditForm::SetFileNameRequest(const QString& name)
{
    mFileName = name;
    RefreshCaption();
}

void TChildEditForm::SetEncodingRequest(int comboIndex)
{
    const int code = ComboIndexToEncoding(comboIndex);
    if (code != encUnknown)
        mEncoding = code;
}

void TChildEditForm::SetExtensionRequest(const QString& extension)
{
    QString ext = extension.trimmed();
    if (ext.startsWith(u'.'))
        ext = ext.mid(1);
    if (ext.isEmpty())
        return;
    mDefaultExtension = ext;
    RefreshCaption();
    ApplyFileType(true);
    if (mHost)
        mHost->DocRenamed(this, GetDocumentName());
}

void TChildEditForm::InsertDeclarationRequest(const QString& encodingName)
{
    const QString name = encodingName.trimmed();
    if (name.isEmpty())
        return;
    const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n").arg(name);
    if (mInPieces) {
        // At the head of the document's own text, the caret after it.
        if (!mReadOnly)
            ReplaceText(0, 0, decl, decl.size(), decl.size());
        return;
    }
    const Step step(this);
    mMemo->selectAll(false);
    mMemo->setCursorPosition(0, 0);
    mMemo->insertAt(decl, 0, 0);
    mMemo->setCursorPosition(1, 0);
}

void TChildEditForm::Rehighlight()
{
    mMemo->recolor();
    mMemo->update();
}

void TChildEditForm::ApplyFileType(bool isNewType)
{
    const int index = DefinedExtensions().IndexOf(DocumentExtension());
    const bool hadLexer = mMemo->lexer() != nullptr;
    const bool fileExists = QFileInfo(GetDocumentName()).isFile();
    if (index >= 0) {
        if (!hadLexer && (mOptions & eoUseSyntaxHighlighting))
            mMemo->setLexer(mHighlighter);
        if (isNewType && !fileExists) {
            const QString enc = DefinedExtensions().GetItem(index)->Encoding().toLower();
            if (enc == QLatin1String("utf-8"))
                mEncoding = encUtf8;
            else if (enc == QLatin1String("utf-16"))
                mEncoding = encUtf16LE;
        }
    } else {
        if (hadLexer)
            mMemo->setLexer(nullptr);
        if (isNewType && !fileExists)
            mEncoding = encAnsi;
    }
    if (hadLexer != (mMemo->lexer() != nullptr)) {
        // A lexer set has had the control colour the whole text already:
        // colouring it again would give the same styles a second time.
        if (mMemo->lexer()
            && mMemo->SendScintilla(QsciScintilla::SCI_GETENDSTYLED) >= mMemo->SendScintilla(QsciScintilla::SCI_GETLENGTH))
            mMemo->update();
        else
            Rehighlight();
    }
}

void TChildEditForm::Undo() { ApplyStep(true); }

void TChildEditForm::Redo() { ApplyStep(false); }

void TChildEditForm::UndoAll()
{
    while (ApplyStep(true)) {
    }
    mMemo->ensureCursorVisible();
}

void TChildEditForm::ClearUndo()
{
    mHistory.Clear();
    NotifyState();
}

bool TChildEditForm::ApplyStep(bool undo)
{
    if (mReadOnly)
        return false;
    EndComposition();
    const EditHistory::Step* step = undo ? mHistory.Undo() : mHistory.Redo();
    if (!step)
        return false;
    const bool wasInPieces = mInPieces;
    ++mUpdateLock;
    mApplying = true;
    const auto apply = [this](const TextEdit& e, bool back) {
        const QString& out = back ? e.inserted : e.removed;
        if (TextRange(e.at, e.at + out.size()) != out)
            return false;
        EditShownText(e.at, e.at + out.size(), back ? e.removed : e.inserted);
        // The document follows the change before the next edit is checked
        // against the text.
        CloseHeldNotice();
        return true;
    };
    // The edits in the order they are applied.
    std::vector<const TextEdit*> edits;
    for (const TextEdit& e : *step)
        edits.push_back(&e);
    if (undo)
        std::reverse(edits.begin(), edits.end());
    std::size_t done = 0;
    WithHeldNotices([&] {
        while (done < edits.size() && apply(*edits[done], undo))
            ++done;
        // An edit that does not fit the text is a fault of the history:
        // the text is not given one it never had, those applied are taken
        // back.
        if (done < edits.size())
            for (std::size_t i = done; i-- > 0;)
                apply(*edits[i], !undo);
    });
    const bool fits = done == edits.size();
    mApplying = false;
    mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    // Read before the step is dropped.
    const qsizetype caret = !fits ? (mInPieces ? PiecesCaret() : OffsetOfByte(mMemo->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)))
                            : undo ? EditHistory::CaretAfterUndo(*step)
                                   : EditHistory::CaretAfterRedo(*step);
    QString failed;
    if (!fits) {
        // The text stays; the steps beyond the faulty one that way go, the
        // others stay, and the log says so.
        const TextEdit& bad = *edits[done];
        qWarning("qxEd: %s: %s could not be applied at offset %lld of the text and is dropped with every step "
                 "beyond it; the text is left as it was",
                 qUtf8Printable(GetDocumentName()), undo ? "a step to undo" : "a step to redo",
                 static_cast<long long>(bad.at));
        failed = QStringLiteral("%1 could not be applied at offset %2 of the text: it is dropped with every step "
                                "beyond it, and the text is left as it was.")
                     .arg(undo ? QStringLiteral("The step to undo") : QStringLiteral("The step to redo"))
                     .arg(bad.at);
        mHistory.DropFailed(undo);
    }
    // Shown whole or in pieces as the lines of the text now ask.
    if (mInPieces ? !AnyLineLongerThan(mLineStarts, mWholeText, mLongLineChars) : mLongLinePending)
        ShowText(EditorText());
    mLongLinePending = false;
    SelectOffsets(caret, caret);
    --mUpdateLock;
    if (mInPieces && !wasInPieces)
        ShowPiecesNotice();
    // Said in the window, as other errors are.
    if (!failed.isEmpty())
        ShowMessageBar(failed, 2);
    NotifyState();
    return fits;
}

QString TChildEditForm::TextRange(qsizetype from, qsizetype to) const
{
    if (mInPieces)
        return mWholeText.mid(from, to - from);
    const long a = ByteOfOffset(from), b = ByteOfOffset(to);
    const auto* data = reinterpret_cast<const char*>(
        mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(a), b - a));
    return b > a && data ? EditorBytesToText(QByteArrayView(data, b - a)) : QString();
}

void TChildEditForm::EditShownText(qsizetype from, qsizetype to, const QString& text)
{
    if (mInPieces) {
        EditPieces(from, to, text);
        return;
    }
    const QByteArray bytes = TextToEditorBytes(text);
    const bool readOnly = mMemo->isReadOnly();
    mMemo->SendScintilla(QsciScintilla::SCI_SETREADONLY, 0UL);
    mMemo->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, static_cast<unsigned long>(ByteOfOffset(from)),
                         ByteOfOffset(to));
    mMemo->SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    if (readOnly)
        mMemo->SendScintilla(QsciScintilla::SCI_SETREADONLY, 1UL);
}

qsizetype TChildEditForm::OffsetOfByte(long pos) const
{
    const long line = mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    const long start = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    if (line < 0 || std::size_t(line) >= mLineStarts.size())
        return 0;
    const auto* data = reinterpret_cast<const char*>(
        mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), pos - start));
    return mLineStarts[std::size_t(line)]
           + (pos > start && data ? EditorBytesToText(QByteArrayView(data, pos - start)).size() : 0);
}

long TChildEditForm::ByteOfOffset(qsizetype offset) const
{
    if (mLineStarts.empty())
        return 0;
    const auto it = std::upper_bound(mLineStarts.begin(), mLineStarts.end(), offset);
    const std::size_t line = it == mLineStarts.begin() ? 0 : std::size_t(it - mLineStarts.begin()) - 1;
    // The line with its break: an offset may fall between CR and LF.
    const long start = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = line + 1 < mLineStarts.size()
        ? mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1))
        : mMemo->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    const auto* data = reinterpret_cast<const char*>(
        mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    // Counted unit by unit of the bytes the control holds (a byte of no
    // unit being one), never between the halves of a pair.
    const qsizetype column = std::max<qsizetype>(0, offset - mLineStarts[line]);
    return start + (end > start && data ? long(EditorBytesOfUnits(QByteArrayView(data, end - start), column)) : 0);
}

void TChildEditForm::FollowControlChange(int position, int type, const char* text, int length, int linesAdded)
{
    if (mShowingText || mInPieces)
        return;
    FollowControlEdit(position, type, text, length, linesAdded);
    // Text put in, or a line break taken out (a step undone); what the
    // control shows of a composition is no text of the document.
    const bool inserted = type & QsciScintilla::SC_MOD_INSERTTEXT;
    if (mComposeEvent || mLongLinePending || !(inserted || (type & QsciScintilla::SC_MOD_DELETETEXT)))
        return;
    const unsigned long first = static_cast<unsigned long>(
        mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    const unsigned long last = static_cast<unsigned long>(mMemo->SendScintilla(
        QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position + (inserted ? length : 0))));
    for (unsigned long l = first; l <= last; ++l) {
        if (mMemo->SendScintilla(QsciScintilla::SCI_LINELENGTH, l) > mLongLineChars
            && TextWithoutLineBreak(int(l)).size() > mLongLineChars) {
            mLongLinePending = true;
            QMetaObject::invokeMethod(this, [this] { ShowLongLinesInPieces(); }, Qt::QueuedConnection);
            return;
        }
    }
}

void TChildEditForm::FollowControlEdit(int position, int type, const char* text, int length, int linesAdded)
{
    const auto range = [this](long a, long b) {
        const auto* data = reinterpret_cast<const char*>(
            mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(a), b - a));
        return b > a && data ? EditorBytesToText(QByteArrayView(data, b - a)) : QString();
    };
    const auto rawRange = [this](long a, long b) {
        const auto* data = reinterpret_cast<const char*>(
            mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(a), b - a));
        return b > a && data ? QByteArray(data, b - a) : QByteArray();
    };
    if (type & (QsciScintilla::SC_MOD_BEFOREINSERT | QsciScintilla::SC_MOD_BEFOREDELETE)) {
        // The control changes bytes, which may cut a unit of the text (a
        // surrogate's form, or bytes of no unit that a change joins into
        // one): the edit is recorded from the unit before the change to the
        // one after it, each started by a byte that continues nothing, so
        // that the text before and after it stays as it is.
        const bool removes = type & QsciScintilla::SC_MOD_BEFOREDELETE;
        const long size = mMemo->SendScintilla(QsciScintilla::SCI_GETLENGTH);
        const auto continues = [&](long at) {
            return at < size && (mMemo->SendScintilla(QsciScintilla::SCI_GETCHARAT, static_cast<unsigned long>(at)) & 0xC0) == 0x80;
        };
        const long after = position + (removes ? length : 0);
        long from = position;
        if (continues(position) || continues(after)) {
            from = std::max(0L, long(position) - 1);
            while (from > 0 && continues(from))
                --from;
        }
        long to = after;
        while (continues(to))
            ++to;
        mChangeAt = OffsetOfByte(from);
        mChangeHead = rawRange(from, position);
        mChangeTail = rawRange(after, to);
        mChangeRemoved = removes || from < position || to > after ? range(from, to) : QString();
        return;
    }
    const bool inserted = type & QsciScintilla::SC_MOD_INSERTTEXT;
    if (!inserted && !(type & QsciScintilla::SC_MOD_DELETETEXT))
        return;
    // What the change put in place of what it removed, as text.
    const QByteArray put = inserted ? (text ? QByteArray(text, length) : rawRange(position, position + length)) : QByteArray();
    const QString removed = mChangeRemoved;
    const QString added = mChangeHead.isEmpty() && mChangeTail.isEmpty() ? (put.isEmpty() ? QString() : EditorBytesToText(put))
                                                                          : EditorBytesToText(mChangeHead + put + mChangeTail);
    // The line starts from the line before the change to the last it
    // touches are read again; those after it move with it.
    const long changedLine =
        mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const std::size_t base = std::size_t(std::max(0L, changedLine - 1));
    const long last = mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                           static_cast<unsigned long>(position + (inserted ? length : 0)));
    const qsizetype oldFrom = qsizetype(last) + 1 - linesAdded;
    if (base >= mLineStarts.size() || oldFrom < qsizetype(base) + 1 || oldFrom > qsizetype(mLineStarts.size())) {
        mLineStarts = LineStarts(EditorText());
    } else {
        std::vector<qsizetype> middle;
        long from = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(base));
        qsizetype offset = mLineStarts[base];
        for (long l = long(base) + 1; l <= last; ++l) {
            const long to = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(l));
            offset += range(from, to).size();
            middle.push_back(offset);
            from = to;
        }
        mLineStarts.erase(mLineStarts.begin() + qsizetype(base) + 1, mLineStarts.begin() + oldFrom);
        mLineStarts.insert(mLineStarts.begin() + qsizetype(base) + 1, middle.begin(), middle.end());
        const qsizetype delta = added.size() - removed.size();
        for (std::size_t i = base + 1 + middle.size(); i < mLineStarts.size(); ++i)
            mLineStarts[i] += delta;
    }
    // A step applied is in the history already; what the control does for
    // a composition is taken back whole when it ends.
    if (mApplying || mComposeEvent)
        return;
    // Outside a key or command of the form (a drop) the control tells where
    // its steps start.
    RecordEdit(TextEdit{mChangeAt, removed, added}, !(type & QsciScintilla::SC_STARTACTION));
    // The control tells of the change before this notice: the state now.
    NotifyState();
}

void TChildEditForm::RecordEdit(TextEdit edit, bool join)
{
    Typing typing = Typing::None;
    if (mStepDepth > 0) {
        join = mStepEdits > 0;
        if (!join)
            typing = mStepTyping;
        ++mStepEdits;
    }
    // Typing is a character put in, or one taken out (a pair of surrogates
    // or CR LF being one).
    const auto oneCharacter = [](const QString& t) {
        return t.size() == 1
               || (t.size() == 2 && ((t[0].isHighSurrogate() && t[1].isLowSurrogate()) || t == QLatin1String("\r\n")));
    };
    if ((typing == Typing::Insert && !edit.removed.isEmpty())
        || (typing == Typing::Remove && (!edit.inserted.isEmpty() || !oneCharacter(edit.removed))))
        typing = Typing::None;
    mHistory.Record(std::move(edit), join, typing);
}

TChildEditForm::Step::Step(TChildEditForm* form, Typing typing) : mForm(form)
{
    if (mForm->mStepDepth == 0)
        mForm->EndComposition();
    if (mForm->mStepDepth++ == 0) {
        mForm->mStepEdits = 0;
        mForm->mStepTyping = typing;
    }
}

TChildEditForm::Step::~Step()
{
    if (--mForm->mStepDepth > 0)
        return;
    mForm->mStepTyping = Typing::None;
    // The control's own history holds nothing: a later step of the control
    // starts anew.
    mForm->mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    // A line the control made too long: shown in pieces now.
    if (mForm->mLongLinePending)
        mForm->ShowLongLinesInPieces();
}

Typing TChildEditForm::TypingOf(const QKeyEvent* key) const
{
    if (mReadOnly || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return Typing::None;
    const bool selected = mInPieces && !ControlHoldsRanges() ? PiecesAnchor() != PiecesCaret()
                                                              : !mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONEMPTY);
    if (selected)
        return Typing::None;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
        return Typing::Remove;
    return TypingOfText(key->text());
}

Typing TChildEditForm::TypingOfText(const QString& typed) const
{
    if (mReadOnly || typed.isEmpty() || typed == QLatin1String(">") || mMemo->overwriteMode())
        return Typing::None;
    const bool selected = mInPieces && !ControlHoldsRanges() ? PiecesAnchor() != PiecesCaret()
                                                              : !mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONEMPTY);
    if (selected)
        return Typing::None;
    for (const QChar c : typed)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return Typing::None;
    return Typing::Insert;
}

void TChildEditForm::CutToClipboard()
{
    if (!mInPieces) {
        // The control's own command, a column selection included.
        const Step step(this);
        mMemo->cut();
        NotifyState();
        return;
    }
    if (mReadOnly || !HasSelection())
        return;
    CopyToClipboard();
    DeleteSelection();
}

void TChildEditForm::CopyToClipboard()
{
    if (!mInPieces) {
        mMemo->copy();
        NotifyState();
        return;
    }
    // The document's own text, not the breaks between its pieces; a NUL
    // as the control copies it, a blank.
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText().replace(QChar(0), u' '));
}

void TChildEditForm::PasteFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (mReadOnly || !data || !data->hasText())
        return;
    if (!mInPieces) {
        const Step step(this);
        WithHeldNotices([this] { mMemo->paste(); });
        NotifyState();
        return;
    }
    if (TypeOverRanges([this] { mMemo->paste(); }))
        return;
    QString text = data->text();
    // The control pastes up to a NUL.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    // Line breaks become the editor's own, as the control pastes them.
    if (mMemo->SendScintilla(QsciScintilla::SCI_GETPASTECONVERTENDINGS)) {
        const QString eol = EditorEol();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        if (eol != QLatin1String("\n"))
            text.replace(QStringLiteral("\n"), eol);
    }
    ReplaceSelection(text, true);
}

void TChildEditForm::DeleteSelection()
{
    if (!mInPieces) {
        const Step step(this);
        mMemo->removeSelectedText();
        return;
    }
    if (mReadOnly || !HasSelection())
        return;
    // A column or several selections: as the control's Delete key takes
    // them shown whole (the key comes here, the control being read-only).
    if (TypeOverRanges([this] { mMemo->SendScintilla(QsciScintilla::SCI_CLEAR); }))
        return;
    const auto [a, c] = std::minmax({PiecesAnchor(), PiecesCaret()});
    ReplaceText(a, c, QString(), a, a);
}

void TChildEditForm::SelectAll() { mMemo->selectAll(true); }

void TChildEditForm::ToggleReadOnly()
{
    const QString name = GetDocumentName();
    if (!QFileInfo(name).isFile())
        return;
    mStampCheckBusy = true;
    QFile file(name);
    const QFileDevice::Permissions writable =
        QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    const QFileDevice::Permissions p = file.permissions();
    const bool makeReadOnly = !IsFileReadOnly(name);
    const bool ok = makeReadOnly
        ? file.setPermissions(p & ~writable)
        : file.setPermissions(p | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    if (!ok || IsFileReadOnly(name) != makeReadOnly) {
        if (ok)
            file.setPermissions(p);
        ShowInfoMessage(QStringLiteral("File: \"%1\" has no write access.").arg(name));
    } else {
        RefreshStamp();
        RefreshCaption();
        mReadOnly = IsReadOnlyOnDisk();
        ApplyReadOnly();
        NotifyState();
    }
    mStampCheckBusy = false;
}

void TChildEditForm::SetWordWrap(bool on)
{
    if (on && !mFileName.isEmpty()
        && DefinedExtensions().IndexOf(QFileInfo(mFileName).suffix()) >= 0)
        on = XMessageDlg(QStringLiteral("Confirm"),
                 QStringLiteral("XML does not allow word wrapping. Continue to set word wrap?"),
                 XMessageType::Confirmation, XButtons({xbYes, xbNo}), this)
            == mrYes;
    ApplyWordWrap(on);
    NotifyState();
}

void TChildEditForm::ApplyWordWrap(bool on)
{
    // The control's choice of layouts to keep comes with the wrap mode: all
    // of them wrapped, only the caret's line unwrapped, with which every
    // drawing would lay out every other line in sight again (on lines of a
    // text shown in pieces, most of a key's cost). Unwrapped the layouts of
    // the lines on the page are kept.
    mMemo->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    if (!on)
        mMemo->SendScintilla(QsciScintilla::SCI_SETLAYOUTCACHE, static_cast<unsigned long>(QsciScintilla::SC_CACHE_PAGE));
}

void TChildEditForm::SetGutterVisible(bool on)
{
    if (GutterVisible() != on)
        mMemo->setMarginWidth(0, on ? 42 : 0);
    NotifyState();
}

void TChildEditForm::TabsToSpaces()
{
    if (mReadOnly)
        return;
    const QString text = EditorText();
    const QString expanded = ExpandTabs(text, mTabStops);
    if (expanded == text)
        return;
    const TextPlace caret = CaretPlace();
    ReplaceText(0, text.size(), expanded);
    GotoPosition(caret.line + 1, int(caret.column));
}

QString TChildEditForm::EditorText() const
{
    if (mInPieces)
        return mWholeText;
    const long length = mMemo->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    const auto* data = reinterpret_cast<const char*>(mMemo->SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
    return data ? EditorBytesToText(QByteArrayView(data, length)) : QString();
}

void TChildEditForm::SetEditorText(const QString& text)
{
    ShowText(text);
    mHistory.Clear();
    SetSavePoint();
}

void TChildEditForm::ShowText(const QString& text)
{
    EndComposition();
    // setText stops at the first NUL; appending with a length does not.
    mShowingText = true;
    mInPieces = LongestLine(text).length > mLongLineChars;
    // A text of its own with room to grow: the first key would otherwise
    // copy the whole text (tens of milliseconds on 10 MiB).
    mWholeText = QString();
    if (mInPieces) {
        mWholeText.reserve(WholeTextRoom(text.size()));
        mWholeText.append(text);
    }
    mPieceMap = {};
    mMemo->setReadOnly(false);
    // The control's history is emptied after: it keeps no copy of either text.
    mMemo->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 0UL);
    mMemo->SendScintilla(QsciScintilla::SCI_CLEARALL);
    const QByteArray bytes = TextToEditorBytes(mInPieces ? SplitLongLines(text, kLinePieceChars, mPieceMap) : text);
    mLineStarts = LineStarts(text);
    mMemo->SendScintilla(QsciScintilla::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    mMemo->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 1UL);
    mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    ApplyReadOnly();
    mShowingText = false;
}

void TChildEditForm::ShowLongLinesInPieces()
{
    mLongLinePending = false;
    if (mInPieces)
        return;
    EndComposition();
    const QString text = EditorText();
    if (LongestLine(text).length <= mLongLineChars)
        return;
    // What the control did is in the history already.
    const TextPlace caret = CaretPlace();
    ShowText(text);
    SelectPlaces(caret, caret);
    ShowPiecesNotice();
    NotifyState();
}

void TChildEditForm::ApplyReadOnly()
{
    // The control takes no keys in pieces (they are typed here), but what
    // an input method commits comes all the same. A composition the
    // control holds is taken back first.
    EndComposition();
    mMemo->setReadOnly(mReadOnly || mInPieces);
    mMemo->setAttribute(Qt::WA_InputMethodEnabled, !mReadOnly);
}

void TChildEditForm::SetLongLineLimit(qsizetype chars)
{
    if (chars == mLongLineChars)
        return;
    const bool shownInPieces = mInPieces;
    mLongLineChars = chars;
    const QString text = EditorText();
    if ((LongestLine(text).length > mLongLineChars) == shownInPieces)
        return;
    ShowText(text);
    NotifyState();
}

void TChildEditForm::ShowPiecesNotice()
{
    const LineLength longest = LongestLine(mWholeText);
    ShowMessageBar(QStringLiteral("Line %1 holds %2 characters, more than the editor lays out at once (%3). The text "
                                  "is shown with its long lines in pieces of %4 characters, one piece a line. Keys "
                                  "and the commands of the menus edit the whole text, which is saved without the "
                                  "breaks between the pieces.")
                       .arg(longest.line)
                       .arg(longest.length)
                       .arg(mLongLineChars)
                       .arg(kLinePieceChars),
                   2);
}

TextPlace TChildEditForm::ViewPlaceOfByte(long pos) const
{
    const long line = mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    const long start = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = mMemo->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    pos = std::clamp(pos, start, std::max(start, end));
    if (pos <= start)
        return {int(line), 0};
    const auto* data = reinterpret_cast<const char*>(mMemo->SendScintilla(
        QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), pos - start));
    return {int(line), data ? EditorBytesToText(QByteArrayView(data, pos - start)).size() : 0};
}

long TChildEditForm::ByteOfViewPlace(TextPlace view) const
{
    const int lines = int(mMemo->SendScintilla(QsciScintilla::SCI_GETLINECOUNT));
    const int line = std::clamp(view.line, 0, std::max(0, lines - 1));
    const long start = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const QString text = TextWithoutLineBreak(line);
    qsizetype column = std::clamp<qsizetype>(view.column, 0, text.size());
    // Never between the halves of a pair.
    if (column > 0 && column < text.size() && text[column - 1].isHighSurrogate() && text[column].isLowSurrogate())
        --column;
    return start + long(TextToEditorBytes(text.left(column)).size());
}

TextPlace TChildEditForm::TextPlaceOfByte(long pos) const
{
    const TextPlace view = ViewPlaceOfByte(pos);
    return mInPieces ? TextPlaceOfView(mPieceMap, view) : view;
}

long TChildEditForm::ByteOfTextPlace(TextPlace place) const
{
    return ByteOfViewPlace(mInPieces ? ViewOfTextPlace(mPieceMap, place) : place);
}

TextPlace TChildEditForm::CaretPlace() const
{
    return TextPlaceOfByte(mMemo->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS));
}

TextPlace TChildEditForm::AnchorPlace() const
{
    return TextPlaceOfByte(mMemo->SendScintilla(QsciScintilla::SCI_GETANCHOR));
}

void TChildEditForm::SelectPlaces(TextPlace anchor, TextPlace caret)
{
    SelectBytes(ByteOfTextPlace(anchor), ByteOfTextPlace(caret));
}

void TChildEditForm::SelectBytes(long anchor, long caret)
{
    // The control's own command for a selection repaints every line from
    // the top of the view to the caret (it forgets the old selection before
    // it compares it with the new one); a caret alone repaints its line.
    if (anchor == caret)
        mMemo->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret));
    else
        mMemo->SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(anchor), caret);
    mMemo->ensureCursorVisible();
}

TChildEditForm::Snapshot TChildEditForm::TextSnapshot() const
{
    return {EditorText(), mLineStarts};
}

qsizetype TChildEditForm::PiecesCaret() const { return OffsetOfPlace(mLineStarts, mWholeText, CaretPlace()); }
qsizetype TChildEditForm::PiecesAnchor() const { return OffsetOfPlace(mLineStarts, mWholeText, AnchorPlace()); }

void TChildEditForm::SelectOffsets(qsizetype anchor, qsizetype caret)
{
    if (mInPieces) {
        SelectPlaces(PlaceOfOffset(mLineStarts, mWholeText, anchor), PlaceOfOffset(mLineStarts, mWholeText, caret));
        return;
    }
    SelectBytes(ByteOfOffset(anchor), ByteOfOffset(caret));
}

QString TChildEditForm::SelectedText() const
{
    if (!mInPieces && mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONS) > 1) {
        // A column or several selections: as the control copies them.
        const long size = mMemo->SendScintilla(QsciScintilla::SCI_GETSELTEXT, 0UL, static_cast<const char*>(nullptr));
        QByteArray bytes(std::max(0L, size), '\0');
        // The length counts the NUL the control ends the text with.
        const long length = mMemo->SendScintilla(QsciScintilla::SCI_GETSELTEXT, 0UL, bytes.data()) - 1;
        return EditorBytesToText(QByteArrayView(bytes).first(std::clamp(length, 0L, long(bytes.size()))));
    }
    if (!mInPieces) {
        // Read by length: a NUL in it comes back as it stands.
        const long from = mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
        const long to = mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
        const auto* data = reinterpret_cast<const char*>(
            mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
        return to > from && data ? EditorBytesToText(QByteArrayView(data, to - from)) : QString();
    }
    const auto [a, c] = std::minmax({PiecesAnchor(), PiecesCaret()});
    return mWholeText.mid(a, c - a);
}

QString TChildEditForm::WordAtCaret() const
{
    if (mInPieces)
        return WordAt(mWholeText, PiecesCaret());
    const TextPlace caret = CaretPlace();
    return WordAt(TextWithoutLineBreak(caret.line), caret.column);
}

bool TChildEditForm::FindText(const QString& what, bool forward, bool caseSensitive, bool wholeWords, bool fromStart)
{
    // The document's own text, whatever the view shows: one rule for case
    // and words, and a hit across the border of two pieces counts.
    const Snapshot now = TextSnapshot();
    qsizetype from = 0;
    if (!fromStart) {
        const qsizetype a = OffsetOfPlace(now.starts, now.text, AnchorPlace());
        const qsizetype c = OffsetOfPlace(now.starts, now.text, CaretPlace());
        from = !forward && a != c ? std::min(a, c) : c;
    }
    const qsizetype at = FindInText(now.text, what, from, fromStart || forward, caseSensitive, wholeWords);
    if (at < 0)
        return false;
    SelectPlaces(PlaceOfOffset(now.starts, now.text, at), PlaceOfOffset(now.starts, now.text, at + what.size()));
    return true;
}

void TChildEditForm::ReplaceText(qsizetype from, qsizetype to, const QString& text, qsizetype anchor, qsizetype caret,
                                 bool always)
{
    qsizetype at = 0, end = 0;
    QString inserted, removed;
    {
        const Snapshot before = TextSnapshot();
        from = std::clamp<qsizetype>(from, 0, before.text.size());
        to = std::clamp<qsizetype>(to, from, before.text.size());
        // Only what differs is replaced: the history holds no more than that.
        // Text typed or pasted in place of the selection replaces all of it,
        // the same text too, as the control replaces it (Undo then leaves
        // the caret after all of it).
        qsizetype head = 0;
        qsizetype tail = 0;
        if (!always) {
            const qsizetype most = std::min(to - from, text.size());
            while (head < most && before.text[from + head] == text[head])
                ++head;
            while (tail < most - head && before.text[to - 1 - tail] == text[text.size() - 1 - tail])
                ++tail;
        }
        at = from + head;
        end = to - tail;
        inserted = text.mid(head, text.size() - head - tail);
        removed = before.text.mid(at, end - at);
        if (at == end && inserted.isEmpty()) {
            if (anchor >= 0)
                SelectOffsets(anchor, caret);
            NotifyState();
            return;
        }
        if (!mInPieces) {
            const QString after = before.text.left(at) + inserted + before.text.mid(end);
            if (LongestLine(after).length <= mLongLineChars) {
                ReplaceEditorRange(ByteOfOffset(at), ByteOfOffset(end), inserted);
                if (anchor >= 0)
                    SelectOffsets(anchor, caret);
                NotifyState();
                return;
            }
            // Shown in pieces from now on, as a text read from a file.
            RecordEdit({at, removed, inserted});
            ShowText(after);
            if (anchor >= 0)
                SelectOffsets(anchor, caret);
            if (mInPieces)
                ShowPiecesNotice();
            NotifyState();
            return;
        }
    }
    // Shown in pieces: laid out again only where the change falls.
    RecordEdit({at, removed, inserted});
    if (removed != inserted)
        EditPieces(at, end, inserted);
    if (anchor >= 0)
        SelectOffsets(anchor, caret);
    NotifyState();
}

void TChildEditForm::EditPieces(qsizetype at, qsizetype end, const QString& inserted)
{
    // A change as large as a long line (a command's over much of the text)
    // shows the text anew, in pieces or whole as its lines now ask; a key
    // lays out again only the pieces it touches.
    if (!mInPieces || (end - at) + inserted.size() >= kLongLineChars) {
        QString after = EditorText();
        after.replace(at, end - at, inserted);
        ShowText(after);
        return;
    }
    const PiecesEdit e = EditInPieces(mWholeText, mLineStarts, mPieceMap, at, end, inserted, kLinePieceChars);
    const long lines = mMemo->SendScintilla(QsciScintilla::SCI_GETLINECOUNT);
    const long from = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(e.firstView));
    const long to = e.endView < lines
        ? mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(e.endView))
        : mMemo->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    const QByteArray bytes = TextToEditorBytes(e.view);
    // Only the bytes that differ are replaced: a key that keeps the breaks
    // between the pieces lays out again the one line it changed, not every
    // line in sight. Both ends stay on the borders of characters.
    const auto* old = reinterpret_cast<const char*>(
        mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    const qsizetype oldSize = old ? qsizetype(to - from) : 0;
    const auto isTail = [](char c) { return (uchar(c) & 0xC0) == 0x80; };
    qsizetype head = 0;
    while (head < oldSize && head < bytes.size() && old[head] == bytes[head])
        ++head;
    while (head > 0 && ((head < oldSize && isTail(old[head])) || (head < bytes.size() && isTail(bytes[head]))))
        --head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < bytes.size() - head
           && old[oldSize - 1 - tail] == bytes[bytes.size() - 1 - tail])
        ++tail;
    while (tail > 0 && ((isTail(old[oldSize - tail])) || isTail(bytes[bytes.size() - tail])))
        --tail;
    // The view is no history of its own: every step is one of the whole text.
    mShowingText = true;
    mMemo->SendScintilla(QsciScintilla::SCI_SETREADONLY, 0UL);
    mMemo->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 0UL);
    mMemo->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, static_cast<unsigned long>(from + long(head)),
                         to - long(tail));
    // Nobody hears of the view's change: the step is the document's, taken
    // already. The control's notice of a change counts every character
    // before it (for its accessibility events), which would cost a key in
    // proportion to the text before the place edited.
    const long events = mMemo->SendScintilla(QsciScintilla::SCI_GETMODEVENTMASK);
    mMemo->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK, 0UL);
    mMemo->SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size() - head - tail),
                         bytes.constData() + head);
    mMemo->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK, static_cast<unsigned long>(events));
    mMemo->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 1UL);
    mMemo->SendScintilla(QsciScintilla::SCI_SETREADONLY, 1UL);
    mShowingText = false;
}

QString TChildEditForm::TextWithoutLineBreak(int line) const
{
    // Read by length, as the whole text is: a NUL or a lone surrogate on the
    // line comes back as it stands.
    const long from = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long to = mMemo->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    if (from < 0 || to <= from)
        return {};
    const auto* data = reinterpret_cast<const char*>(mMemo->SendScintilla(
        QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    return data ? EditorBytesToText(QByteArrayView(data, to - from)) : QString();
}

void TChildEditForm::ReplaceEditorRange(long from, long to, const QString& text)
{
    // One undoable step, by length: setText and replaceSelectedText stop
    // at the first NUL and write a lone surrogate as "?".
    const QByteArray bytes = TextToEditorBytes(text);
    const Step step(this);
    mMemo->beginUndoAction();
    mMemo->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), to);
    mMemo->SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    mMemo->endUndoAction();
}

void TChildEditForm::IndentBlock(int width)
{
    if (width <= 0 || IsReadOnly() || !HasSelection())
        return;
    IndentOrUnindent(width, true);
}

void TChildEditForm::UnindentBlock(int width)
{
    if (width <= 0 || IsReadOnly() || !HasSelection())
        return;
    IndentOrUnindent(width, false);
}

void TChildEditForm::IndentOrUnindent(int width, bool indent)
{
    // Whole lines of the document's own text, whatever the view shows.
    const TextPlace anchor = AnchorPlace();
    const TextPlace caret = CaretPlace();
    const bool caretAtStart = caret.line < anchor.line || (caret.line == anchor.line && caret.column < anchor.column);
    const TextPlace first = caretAtStart ? caret : anchor;
    const TextPlace last = caretAtStart ? anchor : caret;
    const bool endsAtLineStart = last.column == 0 && last.line > first.line;
    const int lastLine = endsAtLineStart ? last.line - 1 : last.line;
    const Snapshot before = TextSnapshot();
    QStringList lines;
    for (int l = first.line; l <= lastLine; ++l)
        lines.append(before.text.mid(before.starts[l], LineTextEnd(before.starts, before.text, l) - before.starts[l]));
    const BlockResult r = IndentLines(lines, width, mTabStops, indent);
    if (!indent && r.removedTotal == 0)
        return;
    const int n = std::min(width, 20);
    const qsizetype lastBefore = ExpandTabs(lines.last(), mTabStops).size();
    ReplaceText(before.starts[first.line], LineTextEnd(before.starts, before.text, lastLine),
                QString(r.text).replace(QStringLiteral("\r\n"), EolOf(before.text)));
    const Snapshot now = TextSnapshot();
    const qsizetype lastAfter = LineTextEnd(now.starts, now.text, lastLine) - now.starts[lastLine];
    TextPlace from{first.line, indent ? first.column + n : std::max<qsizetype>(0, first.column - r.removedFirst)};
    TextPlace to{last.line, 0};
    if (!endsAtLineStart)
        to.column = indent ? std::min(last.column + n, lastAfter)
                           : std::max<qsizetype>(0, last.column - (lastBefore - lastAfter));
    if (caretAtStart)
        SelectPlaces(to, from);
    else
        SelectPlaces(from, to);
    NotifyState();
}

QString TChildEditForm::EolText() const
{
    return EolOf(EditorText());
}

QString TChildEditForm::EolOf(const QString& text) const
{
    // Read from the text itself: a NUL in the first line hides nothing.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return QStringLiteral("\n");
        if (text[i] == u'\r')
            return i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return EditorEol();
}

QString TChildEditForm::EditorEol() const
{
    switch (mMemo->eolMode()) {
    case QsciScintilla::EolWindows: return QStringLiteral("\r\n");
    case QsciScintilla::EolMac: return QStringLiteral("\r");
    default: return QStringLiteral("\n");
    }
}

QString TChildEditForm::OpenTagNameAtCaret() const
{
    if (mInPieces)
        return FindOpenTagName(mWholeText, PiecesCaret());
    // Read back from the caret only as far as the tag before it: a key
    // costs no more in a long document than in a short one.
    const long caret = mMemo->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    for (long window = 4096;; window *= 8) {
        const long from = std::max(0L, caret - window);
        const auto* data = reinterpret_cast<const char*>(mMemo->SendScintilla(
            QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), caret - from));
        const QString before = data ? EditorBytesToText(QByteArrayView(data, caret - from)) : QString();
        bool ranOff = false;
        const QString name = FindOpenTagName(before, before.size(), &ranOff);
        if (!ranOff || from == 0)
            return name;
    }
}

void TChildEditForm::CloseCurrentTag()
{
    if (mReadOnly)
        return;
    const QString name = OpenTagNameAtCaret();
    if (name.isEmpty())
        return;
    // In place of the selection, the caret before it, one step.
    ReplaceSelection(QStringLiteral("</") + name + u'>', false);
}

void TChildEditForm::ReplaceSelection(const QString& text, bool caretAfter)
{
    if (mInPieces) {
        const auto [a, c] = std::minmax({PiecesAnchor(), PiecesCaret()});
        const qsizetype pos = caretAfter ? a + text.size() : a;
        ReplaceText(a, c, text, pos, pos, true);
        return;
    }
    const long from = mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    const long to = mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
    const long firstLine = mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(from));
    const long lastLine = mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(to));
    const long lineStart = mMemo->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
    const long lineEnd = mMemo->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(lastLine));
    const QByteArray bytes = TextToEditorBytes(text);
    // A character is at least a byte: most keys need no count of characters.
    bool fits = !text.contains(u'\n') && !text.contains(u'\r')
        && (from - lineStart) + bytes.size() + (lineEnd - to) <= mLongLineChars;
    if (!fits) {
        const auto range = [this](long a, long b) {
            const auto* data = reinterpret_cast<const char*>(
                mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(a), b - a));
            return b > a && data ? EditorBytesToText(QByteArrayView(data, b - a)) : QString();
        };
        fits = LongestLine(range(lineStart, from) + text + range(to, lineEnd)).length <= mLongLineChars;
    }
    if (fits) {
        ReplaceEditorRange(from, to, text);
        const long pos = caretAfter ? from + long(bytes.size()) : from;
        SelectBytes(pos, pos);
        NotifyState();
        return;
    }
    // A line too long for the control: the text is shown in pieces.
    const Snapshot now = TextSnapshot();
    const qsizetype a = OffsetOfPlace(now.starts, now.text, TextPlaceOfByte(from));
    const qsizetype c = OffsetOfPlace(now.starts, now.text, TextPlaceOfByte(to));
    const qsizetype pos = caretAfter ? a + text.size() : a;
    ReplaceText(a, c, text, pos, pos, true);
}

bool TChildEditForm::TypeKey(const QKeyEvent* key)
{
    if (mInPieces) {
        // The control's line commands, on the document's own lines (a copy
        // of lines edits nothing and is made in a read-only document too).
        const int command = KeyCommandOf(key);
        if (command != 0 && (!mReadOnly || command == QsciScintillaBase::SCI_LINECOPY)) {
            RunKeyCommand(command);
            return true;
        }
    }
    if (mReadOnly || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const int k = key->key();
    const bool back = k == Qt::Key_Backspace, forth = k == Qt::Key_Delete;
    const bool newLine = k == Qt::Key_Return || k == Qt::Key_Enter;
    const bool tab = k == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    const bool backTab = k == Qt::Key_Backtab || (k == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (!back && !forth && !newLine && !tab && !backTab) {
        const QString typed = key->text();
        if (typed.isEmpty())
            return false;
        for (const QChar c : typed)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;
        return TypeText(typed);
    }
    // Shown whole, the control takes these keys itself.
    if (!mInPieces)
        return false;
    // Over a column or several selections, as the control takes them.
    if (TypeOverRanges([this, key] {
            QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            static_cast<QObject*>(mMemo)->event(&press);
        }))
        return true;
    // The editing keys as the control has them, on the whole text.
    const QString& text = mWholeText;
    const auto [lo, hi] = std::minmax({PiecesAnchor(), PiecesCaret()});
    const TextPlace place = PlaceOfOffset(mLineStarts, text, lo);
    const qsizetype lineStart = mLineStarts[std::size_t(place.line)];
    // The caret's line, read again after each change of the text.
    const auto lineNow = [&] {
        return QStringView(text).mid(lineStart, LineTextEnd(mLineStarts, text, place.line) - lineStart);
    };
    const QStringView line = lineNow();
    const int tabWidth = std::max(1, mMemo->tabWidth());
    const int indentStep = mMemo->indentationWidth() > 0 ? mMemo->indentationWidth() : tabWidth;
    const bool useTabs = mMemo->indentationsUseTabs();
    // The line's indentation set to columns, the caret at its end.
    const auto indentLine = [&](int columns) {
        const QString blanks = IndentationText(columns, tabWidth, useTabs);
        const qsizetype at = lineStart + IndentationOf(lineNow(), tabWidth).chars;
        ReplaceText(lineStart, at, blanks, lineStart + blanks.size(), lineStart + blanks.size());
    };
    if (newLine) {
        // A new line, indented as the nearest line above it with any text
        // when the editor indents by itself; its own blanks give way to it
        // unless they are as wide.
        QString inserted = EditorEol();
        qsizetype end = hi;
        qsizetype caret = lo + inserted.size();
        if (mMemo->autoIndent()) {
            QStringView above = line.left(place.column);
            for (int l = place.line; above.isEmpty() && l > 0;) {
                --l;
                above = QStringView(text).mid(mLineStarts[std::size_t(l)],
                                              LineTextEnd(mLineStarts, text, l) - mLineStarts[std::size_t(l)]);
            }
            const int columns = IndentationOf(above, tabWidth).columns;
            if (columns > 0) {
                qsizetype blanks = 0;
                while (hi + blanks < text.size() && (text[hi + blanks] == u' ' || text[hi + blanks] == u'\t'))
                    ++blanks;
                // Blanks after the caret as wide as the indentation stay.
                if (IndentationOf(QStringView(text).mid(hi, blanks), tabWidth).columns != columns) {
                    const QString indent = IndentationText(columns, tabWidth, useTabs);
                    inserted += indent;
                    end = hi + blanks;
                    if (indent.size() > blanks)
                        caret += indent.size() - blanks;
                }
            }
        }
        // All that goes and all that comes, as the control's edits take
        // them: an Undo leaves the caret where the control's would.
        ReplaceText(lo, end, inserted, caret, caret, true);
        return true;
    }
    if ((tab || backTab) && PlaceOfOffset(mLineStarts, text, PiecesAnchor()).line
                                != PlaceOfOffset(mLineStarts, text, PiecesCaret()).line) {
        IndentSelectedLines(tab);
        return true;
    }
    if (backTab) {
        // Within the indentation the line loses a step of it; elsewhere the
        // caret goes back to the tab stop before it.
        const qsizetype caretAt = PiecesCaret();
        const qsizetype column = caretAt - lineStart;
        const int columns = ColumnOf(line.left(column), tabWidth);
        const Indentation indentation = IndentationOf(line, tabWidth);
        if (mMemo->tabIndents() && columns <= indentation.columns) {
            indentLine(std::max(0, indentation.columns - indentStep));
            return true;
        }
        const int stop = std::max(0, (columns - 1) / tabWidth * tabWidth);
        qsizetype pos = column;
        for (int c = columns; pos > 0 && c > stop;) {
            --pos;
            if (pos > 0 && line[pos].isLowSurrogate() && line[pos - 1].isHighSurrogate())
                --pos;
            c = line[pos] == u'\t' ? ColumnOf(line.left(pos), tabWidth) : c - 1;
        }
        SelectOffsets(lineStart + pos, lineStart + pos);
        NotifyState();
        return true;
    }
    if (tab) {
        // The selection and what the key puts in: one step.
        const Step step(this);
        if (lo != hi)
            ReplaceText(lo, hi, QString(), lo, lo);
        // A caret within the line's blanks (its column no further right
        // than theirs: every character after them takes a column) indents
        // the line. Elsewhere the column is read, from the start of the
        // line, only for the spaces that reach the next tab stop.
        const Indentation indentation = IndentationOf(lineNow(), tabWidth);
        if (mMemo->tabIndents() && place.column <= indentation.chars) {
            indentLine(indentation.columns + indentStep - indentation.columns % indentStep);
        } else {
            const QString blanks = useTabs
                ? QStringLiteral("\t")
                : QString(tabWidth - ColumnPastTabStop(lineNow().left(place.column), tabWidth), u' ');
            ReplaceText(lo, lo, blanks, lo + blanks.size(), lo + blanks.size());
        }
        return true;
    }
    if (lo != hi) {
        ReplaceText(lo, hi, QString(), lo, lo);
        return true;
    }
    if (back && mMemo->backspaceUnindents()) {
        // Only a caret within the line's blanks unindents: its column is
        // read no further than they go, not from the start of a long line.
        const Indentation indentation = IndentationOf(line, tabWidth);
        const int column = place.column <= indentation.chars ? ColumnOf(line.left(place.column), tabWidth) : 0;
        if (column > 0 && column <= indentation.columns) {
            const int change = indentation.columns % indentStep == 0 ? indentStep : indentation.columns % indentStep;
            indentLine(indentation.columns - change);
            return true;
        }
    }
    // One character: a pair of surrogates, or CR LF, as one.
    const auto pairAt = [&text](qsizetype i) {
        return i >= 0 && i + 1 < text.size()
               && ((text[i] == u'\r' && text[i + 1] == u'\n')
                   || (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()));
    };
    qsizetype from = lo, to = lo;
    if (back && lo > 0)
        from = lo - (pairAt(lo - 2) ? 2 : 1);
    if (forth && lo < text.size())
        to = lo + (pairAt(lo) ? 2 : 1);
    if (from != to)
        ReplaceText(from, to, QString(), from, from);
    return true;
}

int TChildEditForm::KeyCommandOf(const QKeyEvent* key) const
{
    const QsciCommand* command = mMemo->standardCommands()->boundTo(
        key->key() | int(key->modifiers() & ~Qt::KeypadModifier));
    if (!command)
        return 0;
    switch (command->command()) {
    case QsciCommand::SelectionDuplicate:
    case QsciCommand::LineDuplicate:
    case QsciCommand::LineCut:
    case QsciCommand::LineCopy:
    case QsciCommand::LineDelete:
    case QsciCommand::LineTranspose:
    case QsciCommand::DeleteWordLeft:
    case QsciCommand::DeleteWordRight:
    case QsciCommand::DeleteLineLeft:
    case QsciCommand::DeleteLineRight:
    case QsciCommand::SelectionLowerCase:
    case QsciCommand::SelectionUpperCase:
        return int(command->command());
    default:
        return 0;
    }
}

void TChildEditForm::RunKeyCommand(int command)
{
    const QString& text = mWholeText;
    const qsizetype anchor = PiecesAnchor(), caret = PiecesCaret();
    const auto [lo, hi] = std::minmax(anchor, caret);
    const auto lineOf = [&](qsizetype offset) { return PlaceOfOffset(mLineStarts, text, offset).line; };
    // Where a line starts; past the last one, the end of the text.
    const auto startOf = [&](int line) {
        return line < int(mLineStarts.size()) ? mLineStarts[std::size_t(line)] : text.size();
    };
    // An offset after a deletion of [from, to), as the control moves it.
    const auto movedBy = [](qsizetype o, qsizetype from, qsizetype to) {
        return o <= from ? o : o >= to ? o - (to - from) : from;
    };
    switch (command) {
    case QsciScintillaBase::SCI_DELWORDLEFT:
    case QsciScintillaBase::SCI_DELLINELEFT: {
        // Back from the caret to the start of its word or line; the anchor
        // stays where the deletion leaves it.
        const qsizetype from = command == QsciScintillaBase::SCI_DELWORDLEFT
                                   ? NextWordStart(text, caret, -1, WordClassesOfControl())
                                   : startOf(lineOf(caret));
        ReplaceText(from, caret, QString(), movedBy(anchor, from, caret), from);
        return;
    }
    case QsciScintillaBase::SCI_DELWORDRIGHT:
    case QsciScintillaBase::SCI_DELLINERIGHT: {
        // The selection given up; on from the caret to the next word or to
        // the end of its line.
        const qsizetype to = command == QsciScintillaBase::SCI_DELWORDRIGHT
                                 ? NextWordStart(text, caret, 1, WordClassesOfControl())
                                 : LineTextEnd(mLineStarts, text, lineOf(caret));
        ReplaceText(caret, to, QString(), caret, caret);
        return;
    }
    case QsciScintillaBase::SCI_LOWERCASE:
    case QsciScintillaBase::SCI_UPPERCASE: {
        // The selection in the other case, as the control changes it: its
        // Latin letters A to Z, any other character as it is. It stays
        // selected; no step when nothing changes.
        const bool upper = command == QsciScintillaBase::SCI_UPPERCASE;
        QString changed = text.mid(lo, hi - lo);
        bool any = false;
        for (QChar& ch : changed) {
            const char16_t c = ch.unicode();
            if (upper ? (c >= u'a' && c <= u'z') : (c >= u'A' && c <= u'Z')) {
                ch = QChar(upper ? c - u'a' + u'A' : c - u'A' + u'a');
                any = true;
            }
        }
        if (any)
            ReplaceText(lo, hi, changed, anchor, caret);
        return;
    }
    case QsciScintillaBase::SCI_SELECTIONDUPLICATE:
    case QsciScintillaBase::SCI_LINEDUPLICATE: {
        // The selection after itself; without one, the caret's line after
        // its own, on a line of its own.
        if (command == QsciScintillaBase::SCI_SELECTIONDUPLICATE && lo != hi) {
            ReplaceText(hi, hi, text.mid(lo, hi - lo), anchor, caret);
            return;
        }
        const int line = lineOf(caret);
        const qsizetype end = LineTextEnd(mLineStarts, text, line);
        ReplaceText(end, end, EditorEol() + text.mid(startOf(line), end - startOf(line)), anchor, caret);
        return;
    }
    case QsciScintillaBase::SCI_LINECUT:
    case QsciScintillaBase::SCI_LINECOPY: {
        // Every line the selection touches, with its break.
        const qsizetype from = startOf(lineOf(lo));
        const qsizetype to = startOf(lineOf(hi) + 1);
        // The control copies a NUL as a blank.
        if (to > from)
            QApplication::clipboard()->setText(text.mid(from, to - from).replace(QChar(0), u' '));
        if (command == QsciScintillaBase::SCI_LINECUT)
            ReplaceText(from, to, QString(), from, from);
        else
            NotifyState();
        return;
    }
    case QsciScintillaBase::SCI_LINEDELETE: {
        const int line = lineOf(caret);
        const qsizetype from = startOf(line), to = startOf(line + 1);
        ReplaceText(from, to, QString(), movedBy(anchor, from, to), movedBy(caret, from, to));
        return;
    }
    case QsciScintillaBase::SCI_LINETRANSPOSE: {
        // The caret's line and the one above change places, their breaks
        // staying; the caret goes to the start of its line.
        const int line = lineOf(caret);
        if (line == 0)
            return;
        const qsizetype prevStart = startOf(line - 1), prevEnd = LineTextEnd(mLineStarts, text, line - 1);
        const qsizetype curStart = startOf(line), curEnd = LineTextEnd(mLineStarts, text, line);
        const QString previous = text.mid(prevStart, prevEnd - prevStart);
        const QString current = text.mid(curStart, curEnd - curStart);
        const qsizetype at = prevStart + current.size() + (curStart - prevEnd);
        // Two empty lines: the control changes nothing.
        if (previous.isEmpty() && current.isEmpty())
            return;
        // Both lines taken out and put back, as the control does it: a step
        // even when they are the same, and an Undo leaves the caret where
        // the control's would.
        ReplaceText(prevStart, curEnd, current + text.mid(prevEnd, curStart - prevEnd) + previous, at, at, true);
        return;
    }
    default:
        return;
    }
}

WordClasses TChildEditForm::WordClassesOfControl() const
{
    // The control's own sets below U+0080, read by length: a NUL among them
    // counts.
    const auto charsOf = [this](unsigned int message) {
        QByteArray chars(256, '\0');
        const long n = mMemo->SendScintilla(message, 0UL, chars.data());
        chars.truncate(std::clamp<long>(n, 0, 256));
        return chars;
    };
    return {charsOf(QsciScintillaBase::SCI_GETWORDCHARS), charsOf(QsciScintillaBase::SCI_GETWHITESPACECHARS)};
}

void TChildEditForm::IndentSelectedLines(bool forwards)
{
    const QString& text = mWholeText;
    const qsizetype anchor = PiecesAnchor(), caret = PiecesCaret();
    const TextPlace anchorPlace = PlaceOfOffset(mLineStarts, text, anchor);
    const TextPlace caretPlace = PlaceOfOffset(mLineStarts, text, caret);
    const int top = std::min(anchorPlace.line, caretPlace.line);
    int bottom = std::max(anchorPlace.line, caretPlace.line);
    // A last line the selection only reaches the start of stays as it is.
    if (mLineStarts[std::size_t(bottom)] == anchor || mLineStarts[std::size_t(bottom)] == caret)
        --bottom;
    const int tabWidth = std::max(1, mMemo->tabWidth());
    const int step = mMemo->indentationWidth() > 0 ? mMemo->indentationWidth() : tabWidth;
    const bool useTabs = mMemo->indentationsUseTabs();
    QString lines;
    const qsizetype blockStart = mLineStarts[std::size_t(top)];
    // From the start of the first line whose indentation changes to the end
    // of the last one's indentation, the old and the new (offsets in the
    // block): the whole of each indentation taken out and put in, as the
    // control does it, so that Undo leaves the caret where the control's
    // would.
    qsizetype from = -1, oldTo = -1, newTo = -1;
    for (int l = top; l <= bottom; ++l) {
        const qsizetype start = mLineStarts[std::size_t(l)], end = LineTextEnd(mLineStarts, text, l);
        const QStringView line = QStringView(text).mid(start, end - start);
        const Indentation indentation = IndentationOf(line, tabWidth);
        // An empty line gets no indentation.
        const int columns = forwards ? (line.isEmpty() ? 0 : indentation.columns + step)
                                     : std::max(0, indentation.columns - step);
        if (columns == indentation.columns) {
            lines += line;
        } else {
            if (from < 0)
                from = lines.size();
            lines += IndentationText(columns, tabWidth, useTabs);
            oldTo = start + indentation.chars - blockStart;
            newTo = lines.size();
            lines += line.mid(indentation.chars);
        }
        if (l < bottom)
            lines += QStringView(text).mid(end, mLineStarts[std::size_t(l) + 1] - end);
    }
    if (from >= 0)
        ReplaceText(blockStart + from, blockStart + oldTo, lines.mid(from, newTo - from), -1, -1, true);
    // Whole lines selected, as the control selects them.
    const Snapshot now = TextSnapshot();
    const auto startOf = [&now](int line) {
        return line < int(now.starts.size()) ? now.starts[std::size_t(line)] : now.text.size();
    };
    if (anchorPlace.line < caretPlace.line)
        SelectOffsets(startOf(anchorPlace.line), startOf(caretPlace.column == 0 ? caretPlace.line : caretPlace.line + 1));
    else
        SelectOffsets(startOf(anchorPlace.column == 0 ? anchorPlace.line : anchorPlace.line + 1), startOf(caretPlace.line));
    NotifyState();
}

bool TChildEditForm::TypeOverRanges(const std::function<void()>& run)
{
    using S = QsciScintilla;
    if (!mInPieces || mReadOnly || !ControlHoldsRanges())
        return false;
    // The lines the ranges are on, each a line of the text shown whole
    // (no border of pieces among them): there a line of the view is one of
    // the text, so what the control does on the view is what it does shown
    // whole.
    const ControlSelection before = ReadControlSelection();
    long first = std::numeric_limits<long>::max(), last = -1;
    for (const ControlSelection::Range& r : before.ranges) {
        for (const long pos : {r.anchor, r.caret}) {
            const long line = mMemo->SendScintilla(S::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
            first = std::min(first, line);
            last = std::max(last, line);
        }
    }
    const long views = long(mPieceMap.line.size());
    if (first < 0 || last >= views)
        return false;
    for (long v = first; v <= last; ++v) {
        const std::size_t i = std::size_t(v);
        if (mPieceMap.column[i] != 0 || (v + 1 < views && mPieceMap.line[i + 1] == mPieceMap.line[i]))
            return false;
    }
    mCaptureFirst = first;
    mCaptureShift = first - mPieceMap.line[std::size_t(first)];
    // The control runs it on the view, its edits taken as it makes them.
    std::vector<CapturedEdit> edits;
    mMemo->SendScintilla(S::SCI_EMPTYUNDOBUFFER);
    mMemo->SendScintilla(S::SCI_SETREADONLY, 0UL);
    mCapture = &edits;
    run();
    mCapture = nullptr;
    // The selection it leaves, as places of the text.
    const ControlSelection after = ReadControlSelection();
    struct Places {
        TextPlace anchor, caret;
    };
    std::vector<Places> places;
    for (const ControlSelection::Range& r : after.ranges)
        places.push_back({CapturedPlace(r.anchor), CapturedPlace(r.caret)});
    const Places corners{CapturedPlace(after.rectangle.anchor), CapturedPlace(after.rectangle.caret)};
    // The view is given back as it was; the edits are the document's, made
    // one after another as the control made them.
    mShowingText = true;
    while (mMemo->SendScintilla(S::SCI_CANUNDO))
        mMemo->SendScintilla(S::SCI_UNDO);
    mMemo->SendScintilla(S::SCI_EMPTYUNDOBUFFER);
    mMemo->SendScintilla(S::SCI_SETREADONLY, 1UL);
    mShowingText = false;
    {
        const Step step(this);
        for (const CapturedEdit& e : edits) {
            const qsizetype at = OffsetOfPlace(mLineStarts, mWholeText, e.place);
            if (QStringView(mWholeText).mid(at, e.removed.size()) != e.removed) {
                qWarning("qxEd: %s: a key over several selections changed the view where the text differs, at "
                         "offset %lld; the edits after it are left out",
                         qUtf8Printable(GetDocumentName()), static_cast<long long>(at));
                break;
            }
            ReplaceText(at, at + e.removed.size(), e.inserted, -1, -1, true);
        }
    }
    ControlSelection s = after;
    for (std::size_t i = 0; i < s.ranges.size(); ++i) {
        s.ranges[i].anchor = ByteOfTextPlace(places[i].anchor);
        s.ranges[i].caret = ByteOfTextPlace(places[i].caret);
    }
    s.rectangle.anchor = ByteOfTextPlace(corners.anchor);
    s.rectangle.caret = ByteOfTextPlace(corners.caret);
    GiveBackControlSelection(s);
    NotifyState();
    return true;
}

bool TChildEditForm::ControlHoldsRanges() const
{
    const long mode = mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONMODE);
    return mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONS) > 1 || mode == QsciScintilla::SC_SEL_RECTANGLE
           || mode == QsciScintilla::SC_SEL_THIN;
}

TextPlace TChildEditForm::CapturedPlace(long pos) const
{
    // From the first line of the ranges on, lines of the view are lines of
    // the text (a line break the key adds or takes away being one of both);
    // the lines above it are as they were.
    const TextPlace view = ViewPlaceOfByte(pos);
    if (view.line >= mCaptureFirst)
        return {int(view.line - mCaptureShift), view.column};
    return TextPlaceOfView(mPieceMap, view);
}

void TChildEditForm::CaptureViewEdit(int position, int type, const char* text, int length)
{
    const auto bytes = [this](long a, long b) {
        const auto* data = reinterpret_cast<const char*>(
            mMemo->SendScintilla(QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(a), b - a));
        return b > a && data ? QByteArray(data, b - a) : QByteArray();
    };
    // Each taken where the text before it stands as it did: a removal before
    // it is made, an insertion after.
    if (type & QsciScintilla::SC_MOD_BEFOREDELETE)
        mCapture->push_back({CapturedPlace(position), EditorBytesToText(bytes(position, position + length)), {}});
    else if (type & QsciScintilla::SC_MOD_INSERTTEXT)
        mCapture->push_back({CapturedPlace(position), {},
                             EditorBytesToText(text ? QByteArray(text, length) : bytes(position, position + length))});
}

bool TChildEditForm::TypeText(const QString& typed)
{
    if (mReadOnly)
        return false;
    const Step step(this);
    const bool overtype = mMemo->overwriteMode() && typed != QLatin1String(">");
    if (!mInPieces) {
        // The control types itself unless the line would grow too long.
        const long caret = mMemo->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
        const long line = mMemo->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
        const long length = mMemo->SendScintilla(QsciScintilla::SCI_LINELENGTH, static_cast<unsigned long>(line));
        if (typed.contains(u'\r') || typed.contains(u'\n') || length + 4 * typed.size() <= mLongLineChars
            || mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONS) > 1) {
            if (typed != QLatin1String(">"))
                return false;
            // The tag gets its ">" and, when it is a start tag, its end tag.
            WithHeldNotices([this] {
                mMemo->beginUndoAction();
                mMemo->replaceSelectedText(QStringLiteral(">"));
                CloseCurrentTag();
                mMemo->endUndoAction();
            });
            return true;
        }
        if (overtype && mMemo->SendScintilla(QsciScintilla::SCI_GETSELECTIONEMPTY)) {
            // Counted in characters, with what typing over the text takes.
            const QString lineText = TextWithoutLineBreak(int(line));
            const qsizetype column = ViewPlaceOfByte(caret).column;
            const qsizetype over = OvertypeEnd(lineText, column, typed) - column;
            if (lineText.size() - over + typed.size() <= mLongLineChars)
                return false;
            const qsizetype at = OffsetOfByte(caret);
            ReplaceText(at, at + over, typed, at + typed.size(), at + typed.size(), true);
            return true;
        }
    }
    if (mInPieces) {
        // Over a column or several selections, as the control types there
        // (">" put in place of the selection, its end tag after it).
        const bool tag = typed == QLatin1String(">");
        if (TypeOverRanges([this, &typed, tag] {
                if (tag) {
                    mMemo->replaceSelectedText(typed);
                } else {
                    QInputMethodEvent commit;
                    commit.setCommitString(typed);
                    static_cast<QObject*>(mMemo)->event(&commit);
                }
            })) {
            if (tag)
                CloseCurrentTag();
            return true;
        }
    }
    if (mInPieces && overtype && PiecesAnchor() == PiecesCaret()) {
        // Overtype: each character typed takes the place of the one after
        // the caret, a pair of surrogates being one, until the line ends.
        const qsizetype caret = PiecesCaret();
        const TextPlace place = PlaceOfOffset(mLineStarts, mWholeText, caret);
        const qsizetype lineStart = mLineStarts[std::size_t(place.line)];
        const qsizetype end = lineStart
            + OvertypeEnd(QStringView(mWholeText).mid(lineStart, LineTextEnd(mLineStarts, mWholeText, place.line) - lineStart),
                          place.column, typed);
        const qsizetype after = caret + typed.size();
        ReplaceText(caret, end, typed, after, after, true);
        return true;
    }
    ReplaceSelection(typed, true);
    // The ">" and the end tag after it: one step.
    if (typed == QLatin1String(">"))
        CloseCurrentTag();
    return true;
}

void TChildEditForm::ShowPage(bool tree)
{
    if (tree == TreePageShown())
        return;
    if (!tree) {
        mNotebook->setCurrentIndex(0);
        mTree->clear();
    } else {
        ShowMessageBar(QString(), 0);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool ok = FillTree(ParserText(EditorText()));
        QApplication::restoreOverrideCursor();
        if (ok)
            mNotebook->setCurrentIndex(1);
    }
    NotifyState();
}

namespace {

QTreeWidgetItem* NewTreeItem(QTreeWidgetItem* parent, QTreeWidget* tree, const xml::TOJDomItem* node)
{
    QString name = node->Name();
    QString value;
    int kind = -1001;
    if (node->Kind() == xml::skDocument) {
        name = QStringLiteral("DOM");
        kind = -1000;
    } else if (const auto* data = dynamic_cast<const xml::TOJDomDataStore*>(node)) {
        value = data->Data();
        kind = dynamic_cast<const xml::TOJDomComment*>(node) ? -1005
            : dynamic_cast<const xml::TOJDomCData*>(node) ? -1006
            : dynamic_cast<const xml::TOJDomProcessInst*>(node) ? -1004 : -1002;
    }
    auto* item = parent ? new QTreeWidgetItem(parent, QStringList{name, value})
                        : new QTreeWidgetItem(tree, QStringList{name, value});
    item->setData(0, Qt::UserRole + 1, kind);
    if (const auto* element = dynamic_cast<const xml::TOJDomElement*>(node)) {
        for (int i = 0; i < element->AttributeCount(); ++i) {
            const xml::TOJDomAttribute* a = element->GetAttribute(i);
            auto* attr = new QTreeWidgetItem(item, QStringList{a->Name(), a->Value()});
            attr->setData(0, Qt::UserRole + 1, -1003);
        }
    }
    return item;
}

// How deep the tree view may nest its rows. The view lays out and frees
// expanded rows recursively, once per level; far below this depth that fits
// the stack with room to spare.
constexpr int kMaxTreeDepth = 10000;

// The most characters Prety Format writes. The text is built whole in
// memory, and handed to the editor as UTF-8 (up to three bytes a
// character), which counts positions in 32-bit integers.
constexpr qint64 kMaxReformatChars = 64 * 1024 * 1024;

// The shape of a tree under root (root itself at level 0), walked with a
// list of its own: the deepest nesting of elements, and at most how many
// characters writing it as indented text gives (every node on lines of its
// own, indented indentSize per level below the top, opened and closed; the
// markup characters of a value escaped; the declarations of the
// internal subset, each on a line of its own, an attribute list with a
// line for each attribute, indented twice).
struct DomShape {
    int depth = 0;
    qint64 writtenBound = 0;
};

// A value as the writer may escape it: each markup character as a
// reference of up to six characters.
qint64 EscapedBound(const QString& value)
{
    qint64 n = value.size();
    for (const QChar c : value)
        if (c == u'<' || c == u'>' || c == u'&' || c == u'"' || c == u'\'')
            n += 5;
    return n;
}

qint64 DtdBound(const xml::TOJDomDTD* dtd, int indentSize)
{
    if (!dtd)
        return 0;
    qint64 bound = 64 + dtd->Name().size() + dtd->PublicId().size() + dtd->SystemId().size();
    for (int i = 0; i < dtd->DeclarationCount(); ++i) {
        const xml::TOJDomItem* d = dtd->Declaration(i);
        const qint64 line = 2 + indentSize + 40 + (d ? d->Name().size() : 0);
        if (const auto* element = dynamic_cast<const xml::TOJDomDTDElement*>(d)) {
            bound += 2 * line + 2 * qint64(element->ContentText().size());
            for (int a = 0; a < element->AttributeCount(); ++a) {
                const xml::TOJDomDTDAttribute* attribute = element->GetAttribute(a);
                bound += 2 + 2 * qint64(indentSize) + 40
                         + (attribute ? attribute->Name().size() + attribute->EnumValues().size()
                                                 + EscapedBound(attribute->DefaultValue())
                                           : 0);
            }
        } else if (const auto* notation = dynamic_cast<const xml::TOJDomDTDNotation*>(d)) {
            bound += line + notation->PublicId.size() + notation->SystemId.size();
        } else if (const auto* value = dynamic_cast<const xml::TOJDomAttribute*>(d)) {
            bound += line + EscapedBound(value->Value());
        } else if (const auto* data = dynamic_cast<const xml::TOJDomDataStore*>(d)) {
            bound += line + data->Data().size();
        } else {
            bound += line;
        }
    }
    return bound;
}

DomShape MeasureDom(const xml::TOJDomItem* root, int indentSize)
{
    DomShape shape;
    std::vector<std::pair<const xml::TOJDomItem*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        shape.depth = std::max(shape.depth, level);
        shape.writtenBound += 2 * (qint64(indentSize) * std::max(0, level - 1) + 2) + 2 * (node->Name().size() + 8);
        if (const auto* data = dynamic_cast<const xml::TOJDomDataStore*>(node))
            shape.writtenBound += EscapedBound(data->Data());
        if (const auto* element = dynamic_cast<const xml::TOJDomElement*>(node)) {
            for (int a = 0; a < element->AttributeCount(); ++a)
                if (const xml::TOJDomAttribute* attribute = element->GetAttribute(a))
                    shape.writtenBound += 4 + attribute->Name().size() + EscapedBound(attribute->Value());
            for (int i = 0; i < element->ChildCount(); ++i)
                pending.emplace_back(element->GetChild(i), level + 1);
        }
        if (const auto* document = dynamic_cast<const xml::TOJDomDocument*>(node))
            shape.writtenBound += DtdBound(document->Dtd(), indentSize) + 64 + document->Version().size()
                                  + document->Encoding().size();
    }
    return shape;
}

int DomDepth(const xml::TOJDomItem* root) { return MeasureDom(root, 0).depth; }

// The tree of the document, depth first with a list of its own, so that a
// deeply nested document cannot exhaust the stack.
void AddTreeNodes(QTreeWidget* tree, const xml::TOJDomItem* root)
{
    struct Pending {
        QTreeWidgetItem* parent;
        const xml::TOJDomItem* node;
    };
    std::vector<Pending> pending{{nullptr, root}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        QTreeWidgetItem* item = NewTreeItem(p.parent, tree, p.node);
        if (const auto* element = dynamic_cast<const xml::TOJDomElement*>(p.node)) {
            // Children are pushed last first, so they come out in order.
            for (int i = element->ChildCount() - 1; i >= 0; --i)
                pending.push_back({item, element->GetChild(i)});
        }
    }
}

} // namespace

bool TChildEditForm::FillTree(const QString& text)
{
    mTree->clear();
    xml::TOJDomParser parser;
    parser.SetRaiseErrors(true);
    try {
        std::unique_ptr<xml::TOJDomDocument> doc = parser.ParseText(text, true);
        if (!doc)
            return false;
        // Refused rather than shown: the view would overflow the stack.
        if (const int depth = DomDepth(doc.get()); depth > kMaxTreeDepth) {
            ShowMessageBar(QStringLiteral("The document is nested %1 levels deep; the tree view shows at most %2 levels.")
                               .arg(depth)
                               .arg(kMaxTreeDepth),
                           2);
            return false;
        }
        AddTreeNodes(mTree, doc.get());
        mTree->expandAll();
        return mTree->topLevelItemCount() > 0;
    } catch (const xml::EOJSaxError& e) {
        ShowParserError(e.Message(), e.Line(), e.Column());
    } catch (const std::exception& e) {
        ShowParserError(QString::fromUtf8(e.what()), parser.ErrorLine(), parser.ErrorColumn());
    }
    return false;
}

void TChildEditForm::ShowParserError(const QString& message, int line, int column)
{
    ShowMessageBar(message, 2);
    GotoPosition(line, std::max(0, column - 1));
}

bool TChildEditForm::CheckWellFormed()
{
    ShowMessageBar(QString(), 0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    xml::TOJUniSaxParser parser;
    parser.SetRaiseErrors(true);
    bool ok = false;
    try {
        ok = parser.ParseDocument(ParserText(EditorText()));
        if (ok)
            ShowMessageBar(QStringLiteral("Document is well formed."), 1);
        else
            ShowParserError(parser.GetErrorMessage(parser.LastError()), parser.Line(), parser.Column());
    } catch (const xml::EOJSaxError& e) {
        ShowParserError(e.Message(), e.Line(), e.Column());
    } catch (const std::exception& e) {
        ShowMessageBar(QString::fromUtf8(e.what()), 2);
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

bool TChildEditForm::SelectCurrentTag()
{
    ShowMessageBar(QString(), 0);
    xml::TOJUniSaxParser parser;
    parser.SetRaiseErrors(true);
    try {
        std::unique_ptr<xml::TOJPathInfo> info = parser.ParsePathInfo(ParserText(EditorText()));
        if (!info)
            return false;
        // Lines and columns of the document's own text, as the parser counts
        // them.
        const TextPlace caret = CaretPlace();
        const xml::TOJPathInfo* span = info->FindAt(caret.line + 1, int(caret.column));
        if (!span)
            return false;
        SelectPlaces({span->StartLine - 1, span->StartColumn}, {span->EndLine - 1, span->EndColumn});
        NotifyState();
        return true;
    } catch (const xml::EOJSaxError& e) {
        ShowParserError(e.Message(), e.Line(), e.Column());
    } catch (const std::exception& e) {
        ShowMessageBar(QString::fromUtf8(e.what()), 2);
    }
    return false;
}

bool TChildEditForm::ReformatXml(bool normalize)
{
    ShowMessageBar(QString(), 0);
    xml::TOJDomParser parser;
    parser.SetRaiseErrors(true);
    try {
        const QString source = EditorText();
        std::unique_ptr<xml::TOJDomDocument> doc = parser.ParseText(ParserText(source), true);
        if (!doc)
            return false;
        // Each level indents every line below it: the text grows with the
        // square of the depth. Refused, as the tree view refuses it, beyond
        // the depth that view shows, and wherever the indented text could
        // outgrow the editor.
        const DomShape shape = MeasureDom(doc.get(), mTabStops);
        if (shape.depth > kMaxTreeDepth) {
            ShowMessageBar(QStringLiteral("The document is nested %1 levels deep; it is reformatted only when "
                                          "nested at most %2 levels.")
                               .arg(shape.depth)
                               .arg(kMaxTreeDepth),
                           2);
            return false;
        }
        // What the writer gives, and the spaces of every tab it expands.
        const qint64 grown = shape.writtenBound + qint64(source.count(u'\t')) * std::max(0, mTabStops - 1);
        if (grown > kMaxReformatChars) {
            ShowMessageBar(QStringLiteral("Indented by %1 per level, the document could grow to %2 characters, "
                                          "more than Prety Format writes (%3); it is not reformatted.")
                               .arg(mTabStops)
                               .arg(grown)
                               .arg(kMaxReformatChars),
                           2);
            return false;
        }
        doc->ExpandTabs(mTabStops);
        QString text = doc->WriteToString(mTabStops, normalize, true);
        if (source.startsWith(QChar(0xFEFF)))
            text.prepend(QChar(0xFEFF));
        // One step the user can undo, whichever way the result is shown.
        ReplaceText(0, source.size(), text, 0, 0);
        if (mInPieces)
            ShowPiecesNotice();
        Rehighlight();
        NotifyState();
        return true;
    } catch (const xml::EOJSaxError& e) {
        ShowParserError(e.Message(), e.Line(), e.Column());
    } catch (const std::exception& e) {
        ShowParserError(QString::fromUtf8(e.what()), parser.ErrorLine(), parser.ErrorColumn());
    }
    return false;
}

void TChildEditForm::ShowMessageBar(const QString& text, int kind)
{
    mMessageLabel->setText(text);
    mMessagePanel->setProperty("kind", kind);
    static const QStyle::StandardPixmap icons[3] = {QStyle::SP_CustomBase, QStyle::SP_DialogApplyButton,
                                                    QStyle::SP_MessageBoxCritical};
    if (kind == 1 || kind == 2) {
        mMessageImage->setPixmap(style()->standardIcon(icons[kind]).pixmap(16, 16));
        QApplication::beep();
        mMessagePanel->show();
    } else {
        mMessageImage->clear();
    }
}

// ---- watching the file ------------------------------------------------------

void TChildEditForm::RefreshStamp()
{
    const QFileInfo fi(GetDocumentName());
    if (!fi.isFile()) {
        mStamp = {};
        return;
    }
    mStamp = {fi.lastModified().toMSecsSinceEpoch(), fi.size(), int(fi.permissions()), fi.fileName()};
}

void TChildEditForm::StartWatch()
{
    if (mClosing || mSaving)
        return;
    StopWatch();
    const QFileInfo fi(GetDocumentName());
    if (mFileName.isEmpty() || !fi.absoluteDir().exists())
        return;
    mWatch = new QFileSystemWatcher(this);
    mWatch->addPath(fi.absolutePath());
    if (fi.isFile())
        mWatch->addPath(fi.absoluteFilePath());
    const auto changed = [this] {
        if (mSaving)
            return;
        mSaving = true;
        try {
            CheckFileChanged();
        } catch (const std::exception& e) {
            // A reload that failed (its save question included) is reported
            // as every other failed command is.
            mStampCheckBusy = false;
            mAskingReload = false;
            XMessageDlg(QStringLiteral("Error"), QString::fromUtf8(e.what()), XMessageType::Error,
                        XButtons({xbOK}), this);
        } catch (...) {
            mStampCheckBusy = false;
            mAskingReload = false;
            XMessageDlg(QStringLiteral("Error"), QStringLiteral("Unknown error"), XMessageType::Error,
                        XButtons({xbOK}), this);
        }
        mSaving = false;
        // A rewritten file may have left the watch list.
        if (mWatch && QFileInfo(mFileName).isFile() && !mWatch->files().contains(mFileName))
            mWatch->addPath(mFileName);
    };
    connect(mWatch, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(mWatch, &QFileSystemWatcher::fileChanged, this, changed);
}

void TChildEditForm::StopWatch()
{
    if (!mWatch)
        return;
    mWatch->disconnect(this);
    mWatch->deleteLater();
    mWatch = nullptr;
}

void TChildEditForm::CheckFileChanged()
{
    if (mStampCheckBusy || mAskingReload)
        return;
    mStampCheckBusy = true;
    const Stamp before = mStamp;
    RefreshStamp();
    const bool found = mStamp.size >= 0;
    if (found && before.size >= 0 && !(before == mStamp)) {
        mAskingReload = true;
        if (auto* top = window()) {
            top->raise();
            top->activateWindow();
        }
        const int answer = XMessageDlg(QStringLiteral("Confirmation"),
            QStringLiteral("File: \"%1\" changed. Do you want to reload?").arg(GetDocumentName()),
            XMessageType::Confirmation, XButtons({xbYes, xbNo}), this);
        if (answer == mrYes) {
            bool loaded = false;
            mStampCheckBusy = false;
            mSaving = false;
            LoadFromFile(mFileName, loaded);
            mStampCheckBusy = true;
        }
        RefreshStamp();
        mAskingReload = false;
    }
    mStampCheckBusy = false;
}

void TChildEditForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!mWatch && !mFileName.isEmpty())
        StartWatch();
}

QString TChildEditForm::MessageText() const { return mMessageLabel->text(); }
bool TChildEditForm::MessageShown() const { return !mMessagePanel->isHidden(); }

void TChildEditForm::GotoPosition(int line, int column)
{
    // A place of the document's own text (a parser's error, the Go to
    // dialog), shown wherever the view holds it.
    TextPlace place{line - 1, column};
    if (mInPieces) {
        place.line = std::clamp(place.line, 0, int(mLineStarts.size()) - 1);
        place.column = std::clamp<qsizetype>(place.column, 0,
                                             LineTextEnd(mLineStarts, mWholeText, place.line) - mLineStarts[place.line]);
    } else {
        place.line = std::clamp(place.line, 0, std::max(1, mMemo->lines()) - 1);
        place.column = std::clamp<qsizetype>(place.column, 0, TextWithoutLineBreak(place.line).size());
    }
    SelectPlaces(place, place);
}

void TChildEditForm::CaretPosition(int& line, int& column) const
{
    const TextPlace caret = CaretPlace();
    line = caret.line;
    column = int(caret.column);
}

} // namespace vz::qxed
