#include "xmleditor/ui/ui_childedit.h"

#include "xmleditor/core/definedtypes.h"
#include "xmleditor/ui/edsettings.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_messagebox.h"
#include "xmleditor/xml/saxparser.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexerxml.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSaveFile>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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

} // namespace

bool IsFileReadOnly(const QString& fileName)
{
    const QFileInfo fi(fileName);
    if (!fi.isFile())
        return false;
    return !fi.isWritable();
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
    mMemo = new QsciScintilla(textPage);
    mMemo->setObjectName(QStringLiteral("UniMemo"));
    mMemo->setUtf8(true);
    mMemo->setEdgeMode(QsciScintilla::EdgeLine);
    mMemo->setEdgeColumn(120);
    mMemo->setMarginLineNumbers(0, true);
    mMemo->setMarginWidth(0, 42);
    mMemo->setMarginsBackgroundColor(QColor(0xA5, 0xCB, 0xF7));   // BGR 16239525
    mMemo->setContextMenuPolicy(Qt::NoContextMenu);
    mMemo->viewport()->installEventFilter(this);

    mMessagePanel = new QFrame(textPage);
    mMessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    mMessageLabel = new QLabel(mMessagePanel);
    mMessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    auto* closeMessage = new QToolButton(mMessagePanel);
    closeMessage->setObjectName(QStringLiteral("CloseMessageButton"));
    closeMessage->setToolTip(QStringLiteral("Close message bar"));
    closeMessage->setText(QStringLiteral("x"));
    connect(closeMessage, &QToolButton::clicked, mMessagePanel, &QWidget::hide);
    auto* msgRow = new QHBoxLayout(mMessagePanel);
    msgRow->addWidget(mMessageLabel, 1);
    msgRow->addWidget(closeMessage);
    mMessagePanel->hide();

    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(mMemo, 1);
    textLayout->addWidget(mMessagePanel);

    mTree = new QTreeWidget(mNotebook);
    mTree->setObjectName(QStringLiteral("DOMTreeList"));
    mTree->setHeaderHidden(true);
    mNotebook->addWidget(textPage);
    mNotebook->addWidget(mTree);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mNotebook);

    mHighlighter = new QsciLexerXML(this);
    mHighlighter->setObjectName(QStringLiteral("EditorHighlighter"));

    connect(mMemo, &QsciScintilla::textChanged, this, &TChildEditForm::NotifyState);
    connect(mMemo, &QsciScintilla::cursorPositionChanged, this, [this] { NotifyState(); });
    connect(mMemo, &QsciScintilla::selectionChanged, this, &TChildEditForm::NotifyState);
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

bool TChildEditForm::IsModified() const { return mMemo->isModified(); }
void TChildEditForm::SetModified(bool value) { mMemo->setModified(value); NotifyState(); }
bool TChildEditForm::IsReadOnly() const { return mMemo->isReadOnly(); }
bool TChildEditForm::IsReadOnlyOnDisk() const { return !mFileName.isEmpty() && IsFileReadOnly(mFileName); }
bool TChildEditForm::CanSave() const { return mFormLoaded && !mCreating && !mLoading && IsModified(); }
bool TChildEditForm::HasSelection() const { return mMemo->hasSelectedText(); }
bool TChildEditForm::TextEmpty() const { return mMemo->length() == 0; }
bool TChildEditForm::CanUndo() const { return mMemo->isUndoAvailable(); }
bool TChildEditForm::CanRedo() const { return mMemo->isRedoAvailable(); }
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
    if (ok)
        mSaving = true;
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
    }
    if (ok)
        event->accept();
    else
        event->ignore();
}

bool TChildEditForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mMemo->viewport()) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease)
            NotifyState();
        if (event->type() == QEvent::FocusIn && mHost)
            mHost->DocActivated(this);
    }
    return QWidget::eventFilter(watched, event);
}

void TChildEditForm::ClearDocument()
{
    mMemo->clear();
    mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    mMemo->setModified(false);
}

QString TChildEditForm::DeclaredEncodingOf(const QString& text)
{
    try {
        xml::TOJUniSaxParser parser;
        parser.SetRaiseErrors(false);
        parser.Parse(text);
        const QString enc = parser.Encoding();
        return xml::IsKnownEncoding(enc) ? enc : QString();
    } catch (...) {
        return {};
    }
}

QString TChildEditForm::DeclaredEncoding() const
{
    return DeclaredEncodingOf(mMemo->text());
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
    mMemo->clear();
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
                decoded.text.replace(QChar(0), QChar(u' '));
                mMemo->setText(decoded.text);
                mFileName = path;
                loaded = true;
                result = decoded.encoding;
            }
        }
    } catch (...) {
        loaded = false;
    }
    if (loaded) {
        mMemo->setReadOnly(IsReadOnlyOnDisk());
        mEncoding = result;
        mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
        mMemo->setModified(false);
        if (mHost)
            mHost->DocRenamed(this, GetDocumentName());
        ApplyFileType(false);
    }
    QApplication::restoreOverrideCursor();
    RefreshCaption();
    mSaving = false;
    mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    mMemo->setModified(false);
    mLoading = false;
    NotifyState();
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

bool TChildEditForm::SaveToFile(const QString& path, int encoding)
{
    if (encoding == encUnknown)
        encoding = mEncoding;
    const int typeIndex = DefinedExtensions().IndexOf(DocumentExtension());
    if (mHost && mHost->DocInformUnmatchingEncoding() && typeIndex >= 0) {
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
    const QString text = mMemo->text();
    switch (encoding) {
    case encAnsi:
        if (!IsAnsiRepresentable(text)
            && XMessageDlg(QApplication::applicationDisplayName(),
                   QStringLiteral("Text contains characters in unicode format which will be lost if you "
                                  "save it in ANSI format. Do you want to save it in unicode format?"),
                   XMessageType::Confirmation, XButtons({xbYes, xbNo}))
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
        break;
    default:
        return false;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    mSaving = true;
    struct Restore {
        TChildEditForm* self;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            self->mSaving = false;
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

    mEncoding = encoding;
    mFileName = path;
    mMemo->setModified(false);
    if (!(mOptions & eoUndoAfterSave))
        mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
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
    if (hadLexer != (mMemo->lexer() != nullptr))
        Rehighlight();
}

void TChildEditForm::Undo() { mMemo->undo(); }
void TChildEditForm::Redo() { mMemo->redo(); }

void TChildEditForm::UndoAll()
{
    while (mMemo->isUndoAvailable())
        mMemo->undo();
}

void TChildEditForm::ClearUndo()
{
    mMemo->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    NotifyState();
}

void TChildEditForm::CutToClipboard() { mMemo->cut(); }
void TChildEditForm::CopyToClipboard() { mMemo->copy(); }
void TChildEditForm::PasteFromClipboard() { mMemo->paste(); }
void TChildEditForm::DeleteSelection() { mMemo->removeSelectedText(); }
void TChildEditForm::SelectAll() { mMemo->selectAll(true); }

void TChildEditForm::ToggleReadOnly()
{
    mMemo->setReadOnly(!mMemo->isReadOnly());
    NotifyState();
}

void TChildEditForm::SetWordWrap(bool on)
{
    mMemo->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    NotifyState();
}

void TChildEditForm::SetGutterVisible(bool on)
{
    mMemo->setMarginWidth(0, on ? 42 : 0);
    NotifyState();
}

void TChildEditForm::TabsToSpaces()
{
    const QString text = mMemo->text();
    const QString expanded = ExpandTabs(text, mTabStops);
    if (expanded == text)
        return;
    // One undoable step that replaces the whole text.
    mMemo->beginUndoAction();
    mMemo->selectAll(true);
    mMemo->replaceSelectedText(expanded);
    mMemo->endUndoAction();
}

void TChildEditForm::IndentBlock(int width)
{
    int lineFrom, indexFrom, lineTo, indexTo;
    mMemo->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    if (lineFrom < 0)
        return;
    if (indexTo == 0 && lineTo > lineFrom)
        --lineTo;
    mMemo->setIndentationWidth(width);
    mMemo->beginUndoAction();
    for (int l = lineFrom; l <= lineTo; ++l)
        mMemo->indent(l);
    mMemo->endUndoAction();
}

void TChildEditForm::UnindentBlock(int width)
{
    int lineFrom, indexFrom, lineTo, indexTo;
    mMemo->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    if (lineFrom < 0)
        return;
    if (indexTo == 0 && lineTo > lineFrom)
        --lineTo;
    mMemo->setIndentationWidth(width);
    mMemo->beginUndoAction();
    for (int l = lineFrom; l <= lineTo; ++l)
        mMemo->unindent(l);
    mMemo->endUndoAction();
}

void TChildEditForm::ShowPage(bool tree)
{
    if (tree)
        FillTree();
    mNotebook->setCurrentIndex(tree ? 1 : 0);
    NotifyState();
}

void TChildEditForm::FillTree()
{
    mTree->clear();
    xml::TOJUniSaxParser parser;
    parser.SetRaiseErrors(false);
    std::vector<QTreeWidgetItem*> stack;
    parser.OnStartElement = [&](xml::TOJComponent&, const QString& name, int, int, bool&) {
        auto* item = stack.empty() ? new QTreeWidgetItem(mTree, QStringList{name})
                                   : new QTreeWidgetItem(stack.back(), QStringList{name});
        stack.push_back(item);
    };
    parser.OnEndElement = [&](xml::TOJComponent&, const QString&, int, int, bool&) {
        if (!stack.empty())
            stack.pop_back();
    };
    parser.ParseDocument(mMemo->text());
    mTree->expandAll();
}

bool TChildEditForm::CheckWellFormed()
{
    xml::TOJUniSaxParser parser;
    parser.SetRaiseErrors(true);
    try {
        if (parser.ParseDocument(mMemo->text())) {
            ShowMessage(QStringLiteral("Document is well-formed."), false);
            return true;
        }
        ShowMessage(QStringLiteral("Document is not well-formed."), true);
    } catch (const xml::EOJSaxError& e) {
        ShowMessage(e.Message(), true);
        GotoPosition(e.Line(), std::max(0, e.Column() - 1));
    }
    return false;
}

void TChildEditForm::ShowMessage(const QString& text, bool error)
{
    mMessageLabel->setText(text);
    mMessagePanel->setProperty("error", error);
    mMessagePanel->show();
}

QString TChildEditForm::MessageText() const { return mMessageLabel->text(); }
bool TChildEditForm::MessageShown() const { return !mMessagePanel->isHidden(); }

void TChildEditForm::GotoPosition(int line, int column)
{
    const int lines = std::max(1, mMemo->lines());
    line = std::clamp(line, 1, lines);
    const QString lineText = mMemo->text(line - 1);
    int len = int(lineText.size());
    while (len > 0 && (lineText[len - 1] == u'\n' || lineText[len - 1] == u'\r'))
        --len;
    column = std::clamp(column, 0, len);
    mMemo->setSelection(line - 1, column, line - 1, column);
    mMemo->setCursorPosition(line - 1, column);
    mMemo->ensureCursorVisible();
}

void TChildEditForm::CaretPosition(int& line, int& column) const
{
    mMemo->getCursorPosition(&line, &column);
}

} // namespace vz::qxed
