// The document window's own costs on large texts, in the editor control as
// the program shows them (offscreen):
// - colouring: one-line files of base64, commas, Cyrillic and one long URL,
//   beside ordinary XML of many lines, at 2.5, 5 and 10 MiB, in bytes per
//   second; the same rate at every size is time linear in the size. Also
//   the styling alone (StyleXmlLine), one character typed at the end of the
//   line, after which the editor colours the line again, and opening a file
//   or typing a key with the window drawn (its layout included);
// - keys typed into the frame at the start, the middle and the end of a
//   one-line file of 80 KiB, 1 and 10 MiB, of 10 MiB of short lines, of the
//   longest line the editor lets the user edit and of a document of 50
//   characters: opening it, the CPU time of each key with the window drawn,
//   and what an idle window then takes of a core;
// - a short value pasted by the menu and taken back by Undo at the start,
//   the middle and the end of 10 MiB of short lines and of 50 characters;
//   pasted by Ctrl+V there and on a 10 MiB line, and dropped by the mouse
//   there, each taken back by Undo;
// - Tab typed and taken back by Ctrl+Z in 10 MiB of short lines, Return so
//   on a 10 MiB line (once, and eight times in a row), and Tab putting in
//   spaces there, and a value dropped by the mouse on that line, taken back
//   by the menu's Undo;
// - Backspace and Delete at borders of the pieces of a 10 MiB line, within
//   it, at the start of such a line after a short one (its lines wrapped
//   at the window's edge, timed once the control has wrapped them all, or
//   not) and within 10 MiB of short lines, each taken back by Ctrl+Z, made again by Ctrl+Y and taken
//   back again; the keys on the 10 MiB line each timed under its own name;
// - a letter, Tab, Return and Ctrl+V at the start, the middle and the end of
//   a 10 MiB line and of 10 MiB of short lines, each taken back by Ctrl+Z,
//   made again by Ctrl+Y and taken back again;
// - Replace All in one pass over 400,000 and 1,600,000 characters;
// - Prety Format of deep chains of elements;
// - Tree View: one element with n attributes beside n elements with one
//   attribute each.
// Texts are built once per kind and size, outside the timed loops.
#include "xmleditor/core/definedtypes.h"
#include "xmleditor/ui/edhighlight.h"
#include "xmleditor/ui/edtext.h"
#include "xmleditor/ui/ui_childedit.h"
#include "xmleditor/ui/ui_highlighter.h"
#include "xmleditor/ui/ui_mainframe.h"
#include "xmleditor/ui/ui_messagebox.h"

#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <time.h>

namespace {

using namespace vz::qxed;

enum Kind : int { kBase64, kCommas, kCyrillic, kLongUrl, kOrdinaryXml, kKindCount };

const char* KindName(int kind)
{
    static const char* const names[kKindCount] = {"base64", "commas", "cyrillic", "long-url", "ordinary-xml"};
    return kind >= 0 && kind < kKindCount ? names[kind] : "?";
}

// Ordinary XML: records with attributes, text with references, comments,
// CDATA and some Cyrillic, a line per element.
void AppendOrdinaryRecord(QByteArray& doc, int i)
{
    doc += "  <record id=\"" + QByteArray::number(i) + "\" kind=\"sensor\" unit='C'>\r\n";
    doc += "    <name>Greenhouse " + QByteArray::number(i % 40)
           + " \xd1\x82\xd0\xb5\xd0\xbf\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0</name>\r\n";
    if (i % 5 == 0)
        doc += "    <!-- checked &amp; stored, see http://example.org/records -->\r\n";
    if (i % 7 == 0)
        doc += "    <note><![CDATA[raw <text> & more]]></note>\r\n";
    doc += "    <text>Air temperature above the set point &gt; alarm &amp; vent opening.</text>\r\n";
    doc += "  </record>\r\n";
}

// A text of about kib KiB of the kind; all but ordinary XML on one line.
const QByteArray& Text(int kind, int kib)
{
    static std::map<std::pair<int, int>, QByteArray> cache;
    QByteArray& doc = cache[{kind, kib}];
    if (!doc.isEmpty())
        return doc;
    const qsizetype target = qsizetype(kib) * 1024;
    doc.reserve(target + 1024);
    if (kind == kOrdinaryXml) {
        doc += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<log>\r\n";
        for (int i = 0; doc.size() < target; ++i)
            AppendOrdinaryRecord(doc, i);
        doc += "</log>\r\n";
        return doc;
    }
    doc += "<data>";
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t seed = 1;
    switch (kind) {
    case kBase64:
        while (doc.size() < target) {
            seed = seed * 1103515245u + 12345u;
            doc += base64[(seed >> 16) & 63];
        }
        break;
    case kCommas:
        doc += QByteArray(target, ',');
        break;
    case kCyrillic:
        while (doc.size() < target)
            doc += "\xd1\x82\xd0\xb5\xd0\xbf\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0";
        break;
    case kLongUrl:
        doc += "http://example.org/";
        for (int i = 0; doc.size() < target; ++i)
            doc += "path-" + QByteArray::number(i) + "/";
        break;
    default:
        break;
    }
    doc += "</data>\r\n";
    return doc;
}

void ApplyArgs(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < kKindCount; ++kind)
        for (const int kib : {2560, 5120, 10240})
            b->Args({kind, kib});
    b->Unit(benchmark::kMillisecond);
}

// The styling alone, a line at a time, the state carried over.
void BM_StyleXmlLines(benchmark::State& state)
{
    const QByteArray& text = Text(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> styles;
    for (auto _ : state) {
        XmlLexState lex = XmlLexState::Text;
        qsizetype from = 0;
        while (from < text.size()) {
            qsizetype to = text.indexOf('\n', from);
            to = to < 0 ? text.size() : to + 1;
            lex = StyleXmlLine(QByteArray::fromRawData(text.constData() + from, to - from), lex, styles);
            from = to;
        }
        benchmark::DoNotOptimize(lex);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetLabel(KindName(int(state.range(0))));
}
BENCHMARK(BM_StyleXmlLines)->Apply(ApplyArgs);

// An editor control with the document window's highlighter, holding text.
struct Editor {
    explicit Editor(const QByteArray& text)
    {
        editor.setUtf8(true);
        highlighter = new TXmlHighlighter(&editor);
        editor.setLexer(highlighter);
        editor.SendScintilla(QsciScintilla::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()),
                             text.constData());
    }
    // Colours from pos to the end, as the control asks for after a change there.
    void ColourFrom(long pos)
    {
        editor.SendScintilla(QsciScintilla::SCI_COLOURISE, static_cast<unsigned long>(pos), -1L);
    }
    long Length() { return editor.SendScintilla(QsciScintilla::SCI_GETLENGTH); }
    long StyledTo() { return editor.SendScintilla(QsciScintilla::SCI_GETENDSTYLED); }

    QsciScintilla editor;
    TXmlHighlighter* highlighter = nullptr;
};

// The whole text coloured in the editor control.
void BM_ColourInEditor(benchmark::State& state)
{
    const QByteArray& text = Text(int(state.range(0)), int(state.range(1)));
    Editor ed(text);
    for (auto _ : state) {
        ed.ColourFrom(0);
        if (ed.StyledTo() != ed.Length()) {
            state.SkipWithError("not coloured to the end");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetLabel(KindName(int(state.range(0))));
}
BENCHMARK(BM_ColourInEditor)->Apply(ApplyArgs);

// One character typed at the end of the text: what colouring costs per key
// on that line.
void BM_TypeAtLineEnd(benchmark::State& state)
{
    const QByteArray& text = Text(int(state.range(0)), int(state.range(1)));
    Editor ed(text);
    ed.ColourFrom(0);
    for (auto _ : state) {
        const long at = ed.Length() - 2;   // before the final line break
        ed.editor.SendScintilla(QsciScintilla::SCI_INSERTTEXT, static_cast<unsigned long>(at), "x");
        ed.ColourFrom(at);
        if (ed.StyledTo() != ed.Length()) {
            state.SkipWithError("not coloured to the end");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetLabel(KindName(int(state.range(0))));
}
BENCHMARK(BM_TypeAtLineEnd)->Args({kBase64, 10240})->Args({kCommas, 10240})->Args({kOrdinaryXml, 10240})
    ->Unit(benchmark::kMillisecond);

// A file opened in the document window, which is then drawn once: reading,
// colouring what shows and laying it out, as an operator opens it.
void BM_OpenAndDraw(benchmark::State& state)
{
    const QByteArray& text = Text(int(state.range(0)), int(state.range(1)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    // The defined file types (xml among them) of a first start.
    LoadDefinedExtensions(DefinedExtensions(), dir.filePath(QStringLiteral("qxEd_1.2.ini")));
    for (auto _ : state) {
        TChildEditForm doc(nullptr);
        doc.resize(800, 600);
        bool loaded = false;
        doc.LoadFromFile(path, loaded);
        if (!loaded) {
            state.SkipWithError("not loaded");
            break;
        }
        if (!doc.Editor()->lexer()) {
            state.SkipWithError("no highlighter");
            break;
        }
        const QPixmap shot = doc.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetLabel(KindName(int(state.range(0))));
}
BENCHMARK(BM_OpenAndDraw)->Args({kBase64, 10240})->Args({kCommas, 10240})->Args({kOrdinaryXml, 10240})
    ->Unit(benchmark::kMillisecond);

// One character typed at the end of the open file's text, which the
// window then draws: what a key costs on that line as an operator sees it.
void BM_TypeAndDraw(benchmark::State& state)
{
    const QByteArray& text = Text(int(state.range(0)), int(state.range(1)));
    TChildEditForm doc(nullptr);
    doc.resize(800, 600);
    doc.Editor()->setLexer(doc.Highlighter());
    doc.SetEditorText(QString::fromUtf8(text));
    doc.Editor()->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    doc.Editor()->SendScintilla(QsciScintilla::SCI_CHARLEFT);   // before the final line break
    doc.Editor()->SendScintilla(QsciScintilla::SCI_CHARLEFT);
    benchmark::DoNotOptimize(doc.grab().cacheKey());
    for (auto _ : state) {
        doc.Editor()->insert(QStringLiteral("x"));
        const QPixmap shot = doc.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.SetLabel(KindName(int(state.range(0))));
}
BENCHMARK(BM_TypeAndDraw)->Args({kBase64, 10240})->Args({kCommas, 2560})->Args({kCommas, 5120})->Args({kCommas, 10240})->Args({kOrdinaryXml, 10240})
    ->Unit(benchmark::kMillisecond);

// The places a key is typed at: the start, the middle and the end of the
// document's own text (before its last line break).
enum Place : int { kStart, kMiddle, kEnd, kPlaceCount };
const char* const kPlaceNames[kPlaceCount] = {"start", "middle", "end"};

// The CPU time the process has taken, in seconds.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A key as the operator presses it into the editor.
void PressKey(QWidget* editor, int key)
{
    const QString letter = key == Qt::Key_X ? QStringLiteral("x") : QString();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, letter);
    QCoreApplication::sendEvent(editor, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, letter);
    QCoreApplication::sendEvent(editor, &up);
}

// What the operator does at a place: a key or a command of the frame,
// timed under the name of its counters.
struct Stroke {
    const char* name;
    std::function<void(TMainXmlEditForm& frame, QWidget* editor)> run;
};

// How the window is drawn after a stroke: the whole of it, every line in
// sight laid out and drawn anew as for a picture of it, or what the stroke
// changed, as the program's event loop repaints it.
enum Drawing : int { kWholeWindow, kWhatChanged };

void Draw(TMainXmlEditForm& frame, Drawing drawing)
{
    if (drawing == kWholeWindow)
        benchmark::DoNotOptimize(frame.grab().cacheKey());
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Runs the event loop until the control has wrapped the whole text, which
// it does after wrapping is switched on in its idle time, a page or so at a
// time from the top, styling each part before it wraps it: the text styled
// to its end is the last part wrapped. (The wrap count of the last line is
// no sign of it: the control lays a line out to answer that.) Meanwhile an
// edit takes the control's wrap back to the edited line, to wrap all after
// it again, and the drawing after a key wraps the lines in sight anew: keys
// timed then would time the wrap. The CPU time of the wait in wrapCpu; false
// if it takes longer than a few minutes (a guard, not a measure).
bool WaitForFirstWrap(QsciScintilla* editor, double& wrapCpu)
{
    const double before = CpuSeconds();
    QElapsedTimer waited;
    waited.start();
    while (editor->SendScintilla(QsciScintilla::SCI_GETENDSTYLED) < editor->SendScintilla(QsciScintilla::SCI_GETLENGTH)) {
        if (waited.elapsed() > 300000)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    wrapCpu = CpuSeconds() - before;
    return true;
}

// A stroke, the frame then drawn; its CPU time in seconds, and in keyOnly
// the part before the drawing.
double Strike(const Stroke& stroke, TMainXmlEditForm& frame, QWidget* editor, Drawing drawing,
              double* keyOnly = nullptr)
{
    const double before = CpuSeconds();
    stroke.run(frame, editor);
    if (keyOnly)
        *keyOnly = CpuSeconds() - before;
    Draw(frame, drawing);
    return CpuSeconds() - before;
}

// The share of a widget's area its paint events cover, summed.
class PaintedShare : public QObject {
public:
    explicit PaintedShare(QWidget* widget) : mWidget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == mWidget && event->type() == QEvent::Paint && counting) {
            double area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += double(r.width()) * r.height();
            share += area / std::max(1.0, double(mWidget->width()) * mWidget->height());
        }
        return false;
    }
    bool counting = false;
    double share = 0;

private:
    QWidget* mWidget;
};

Stroke KeyStroke(int key)
{
    return {"key", [key](TMainXmlEditForm&, QWidget* editor) { PressKey(editor, key); }};
}

Stroke CommandStroke(const char* name, const char* action)
{
    return {name, [action](TMainXmlEditForm& frame, QWidget*) {
                frame.Action(QString::fromLatin1(action))->trigger();
            }};
}

// A letter typed and taken away with Backspace, typed again and taken away
// with Delete.
const std::vector<Stroke>& TypingStrokes()
{
    static const std::vector<Stroke> strokes = {KeyStroke(Qt::Key_X), KeyStroke(Qt::Key_Backspace),
                                                KeyStroke(Qt::Key_X), KeyStroke(Qt::Key_Left),
                                                KeyStroke(Qt::Key_Delete)};
    return strokes;
}

// The same keys, each timed under a name of its own.
const std::vector<Stroke>& NamedTypingStrokes()
{
    static const std::vector<Stroke> strokes = [] {
        std::vector<Stroke> all = TypingStrokes();
        const char* const names[] = {"x", "backspace", "x", "left", "delete"};
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i].name = names[i];
        return all;
    }();
    return strokes;
}

// A value of the clipboard pasted by the menu and taken back by its Undo.
const std::vector<Stroke>& PasteStrokes()
{
    static const std::vector<Stroke> strokes = {CommandStroke("paste", "actEditPaste"),
                                                CommandStroke("undo", "actEditUndo")};
    return strokes;
}

// The clipboard pasted by the control's own key, Ctrl+V, and taken back by
// the menu's Undo.
const std::vector<Stroke>& PasteKeyStrokes()
{
    static const std::vector<Stroke> strokes = {
        {"ctrl_v", [](TMainXmlEditForm&, QWidget* editor) {
             QKeyEvent down(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
             QCoreApplication::sendEvent(editor, &down);
             QKeyEvent up(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
             QCoreApplication::sendEvent(editor, &up);
         }},
        CommandStroke("undo", "actEditUndo")};
    return strokes;
}

// A short value dropped by the mouse where the caret stands, from outside
// the editor, and taken back by the menu's Undo.
const std::vector<Stroke>& DropStrokes()
{
    static const std::vector<Stroke> strokes = {
        {"drop", [](TMainXmlEditForm&, QWidget* editor) {
             auto* ed = static_cast<QsciScintilla*>(editor);
             const long pos = ed->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
             const QPoint at(int(ed->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, pos)),
                             int(ed->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, pos)) + 2);
             QMimeData data;
             data.setText(QString::fromUtf16(u"<t>Температура 23,5 °C</t>"));
             QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(ed->viewport(), &enter);
             QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(ed->viewport(), &move);
             QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(ed->viewport(), &drop);
         }},
        CommandStroke("undo", "actEditUndo")};
    return strokes;
}

// A key with its modifiers and text as the operator presses it, timed under
// name.
Stroke ControlKeyStroke(const char* name, int key, Qt::KeyboardModifiers modifiers, const QString& text = QString())
{
    return {name, [key, modifiers, text](TMainXmlEditForm&, QWidget* editor) {
                QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
                QCoreApplication::sendEvent(editor, &down);
                QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
                QCoreApplication::sendEvent(editor, &up);
            }};
}

// Tab, or Return, typed and taken back by the control's Undo key, Ctrl+Z.
const std::vector<Stroke>& TabStrokes()
{
    static const std::vector<Stroke> strokes = {ControlKeyStroke("tab", Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")),
                                                ControlKeyStroke("ctrl_z", Qt::Key_Z, Qt::ControlModifier)};
    return strokes;
}

const std::vector<Stroke>& ReturnStrokes()
{
    static const std::vector<Stroke> strokes = {ControlKeyStroke("return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")),
                                                ControlKeyStroke("ctrl_z", Qt::Key_Z, Qt::ControlModifier)};
    return strokes;
}

// Backspace, then Delete, each taken back by Ctrl+Z, made again by Ctrl+Y
// and taken back again.
const std::vector<Stroke>& BackspaceDeleteRedoStrokes()
{
    static const std::vector<Stroke> strokes = [] {
        const Stroke undo = ControlKeyStroke("ctrl_z", Qt::Key_Z, Qt::ControlModifier);
        const Stroke redo = ControlKeyStroke("ctrl_y", Qt::Key_Y, Qt::ControlModifier);
        return std::vector<Stroke>{ControlKeyStroke("backspace", Qt::Key_Backspace, Qt::NoModifier), undo, redo, undo,
                                   ControlKeyStroke("delete", Qt::Key_Delete, Qt::NoModifier), undo, redo, undo};
    }();
    return strokes;
}

// A key or command, taken back by Ctrl+Z, made again by Ctrl+Y and taken
// back again: a letter (0), Tab (1), Return (2) or Ctrl+V (3).
const std::vector<Stroke>& KeyUndoRedoStrokes(int key)
{
    static const std::vector<std::vector<Stroke>> strokes = [] {
        const Stroke undo = ControlKeyStroke("ctrl_z", Qt::Key_Z, Qt::ControlModifier);
        const Stroke redo = ControlKeyStroke("ctrl_y", Qt::Key_Y, Qt::ControlModifier);
        const Stroke keys[] = {ControlKeyStroke("x", Qt::Key_X, Qt::NoModifier, QStringLiteral("x")),
                               TabStrokes()[0], ReturnStrokes()[0], PasteKeyStrokes()[0]};
        std::vector<std::vector<Stroke>> all;
        for (const Stroke& key : keys)
            all.push_back({key, undo, redo, undo});
        return all;
    }();
    return strokes[std::size_t(key)];
}

// Return typed eight times in a row, the caret after each, then each taken
// back by Ctrl+Z: a long line's pieces joined by one Return after another
// are cut again once too long, the dearest of the Returns.
const std::vector<Stroke>& ReturnsInARowStrokes()
{
    static const std::vector<Stroke> strokes = [] {
        std::vector<Stroke> all(8, ReturnStrokes()[0]);
        all.insert(all.end(), 8, ReturnStrokes()[1]);
        return all;
    }();
    return strokes;
}

// A file opened in the frame as an operator opens it, the window shown: the
// time to open and draw it, then per iteration a stroke (a key as the
// operator presses it, or a command) at the start, the middle and the end
// of the text in turn, the window drawn after each. <name>_cpu_ms_<place>
// is the mean CPU time of a stroke of that name there,
// worst_<name>_cpu_ms_<place> that of the dearest and
// undrawn_<name>_cpu_ms_<place> the mean of the stroke alone, before the
// window is drawn; draw_cpu_ms what drawing the window alone costs, the
// part of each stroke that is the drawing of every line in sight; idle_cpu
// the share of one core the window takes over one second of its event loop
// afterwards; pieces says whether the text is shown in pieces;
// first_<name>_cpu_ms is the first stroke after the open, at the start. Drawn what changed, painted_share is the mean share of
// the editor's area a stroke has painted. Wrapped at the window's edge,
// wrap_cpu_s is the CPU time the control took to wrap the whole text before
// the strokes.
// Where the three places are: the start, the middle and the end of the
// text; or a character within them (after the first, at the middle,
// before the last); or at a border of two pieces of its first line (the
// first border, the one nearest the middle, the last).
// Or on the text's second line: at its start, its middle and its end.
enum Places : int { kTextPlaces, kWithin, kPieceBorders, kSecondLine };

void StrokesAtThreePlaces(benchmark::State& state, const QByteArray& text, const char* label,
                          const std::vector<Stroke>& strokes, Drawing drawing = kWholeWindow,
                          Places at = kTextPlaces, bool wrapped = false, bool tabAsSpaces = false)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    // Any question the frame asks is answered No.
    SetMessageResponder([](const XMessageRequest&) { return int(mrNo); });
    TMainXmlEditForm frame(dir.filePath(QStringLiteral("qxEd_1.2.ini")));
    frame.resize(1000, 700);
    frame.show();
    QElapsedTimer opening;
    opening.start();
    const bool opened = frame.OpenFile(path, false);
    TChildEditForm* doc = frame.ActiveDocument();
    if (!opened || !doc) {
        state.SkipWithError("not opened");
        SetMessageResponder(nullptr);
        return;
    }
    benchmark::DoNotOptimize(frame.grab().cacheKey());
    const double openSeconds = double(opening.nsecsElapsed()) / 1e9;
    QsciScintilla* editor = doc->Editor();
    // Keys are timed once the control has wrapped the whole text, not while
    // it still does so in the background.
    double wrapCpu = 0;
    if (wrapped) {
        doc->ApplyWordWrap(true);
        if (!WaitForFirstWrap(editor, wrapCpu)) {
            state.SkipWithError("the text was not wrapped in time");
            SetMessageResponder(nullptr);
            return;
        }
    }
    if (tabAsSpaces)
        editor->setIndentationsUseTabs(false);
    editor->setFocus();

    // A copy of its own: one sharing the document's text would make the
    // first key copy the whole text, which the program never holds meanwhile.
    QString whole = doc->EditorText();
    whole.detach();
    const std::vector<qsizetype> starts = LineStarts(whole);
    qsizetype end = whole.size();
    while (end > 0 && (whole[end - 1] == u'\n' || whole[end - 1] == u'\r'))
        --end;
    qsizetype offsets[kPlaceCount] = {0, end / 2, end};
    if (at == kWithin) {
        offsets[kStart] = 1;
        offsets[kEnd] = end - 1;
    } else if (at == kSecondLine) {
        const qsizetype lineEnd = LineTextEnd(starts, whole, 1);
        offsets[kStart] = starts[1];
        offsets[kMiddle] = (starts[1] + lineEnd) / 2;
        offsets[kEnd] = lineEnd;
    } else if (at == kPieceBorders) {
        // The pieces of the first line start every kLinePieceChars.
        const qsizetype lineEnd = LineTextEnd(starts, whole, 0);
        offsets[kStart] = kLinePieceChars;
        offsets[kMiddle] = end / 2 / kLinePieceChars * kLinePieceChars;
        offsets[kEnd] = (lineEnd - 1) / kLinePieceChars * kLinePieceChars;
    }
    const TextPlace places[kPlaceCount] = {PlaceOfOffset(starts, whole, offsets[kStart]),
                                           PlaceOfOffset(starts, whole, offsets[kMiddle]),
                                           PlaceOfOffset(starts, whole, offsets[kEnd])};
    const auto goTo = [&](int place) {
        doc->GotoPosition(places[place].line + 1, int(places[place].column));
        benchmark::DoNotOptimize(frame.grab().cacheKey());
        // Nothing left to repaint from before the strokes.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const qint64 perPlace = qint64(strokes.size());
    // One round untimed: the first draws fill the caches of fonts and
    // layouts. The very first stroke after the open is kept apart: it is a
    // key the operator presses too.
    double firstStroke = -1;
    for (int place = 0; place < kPlaceCount; ++place) {
        goTo(place);
        for (const Stroke& stroke : strokes) {
            const double cpu = Strike(stroke, frame, editor, drawing);
            if (firstStroke < 0)
                firstStroke = cpu;
        }
    }
    // What drawing the window costs with no key before it (the least of a
    // few): the part of a key's time that is the drawing of every line in
    // sight.
    double drawOnly = 0;
    for (int i = 0; i < 5; ++i) {
        const double before = CpuSeconds();
        benchmark::DoNotOptimize(frame.grab().cacheKey());
        const double cpu = CpuSeconds() - before;
        drawOnly = i == 0 ? cpu : std::min(drawOnly, cpu);
    }
    // Per name of stroke and place: the CPU time in all, the dearest, how many.
    struct Times {
        double total = 0, worst = 0, keyTotal = 0;
        qint64 count = 0;
    };
    std::map<std::pair<std::string, int>, Times> times;
    PaintedShare painted(editor->viewport());
    qint64 n = 0;
    for (auto _ : state) {
        const int place = int(n / perPlace % kPlaceCount);
        if (n % perPlace == 0) {
            state.PauseTiming();
            goTo(place);
            state.ResumeTiming();
        }
        const Stroke& stroke = strokes[std::size_t(n % perPlace)];
        painted.counting = true;
        double keyOnly = 0;
        const double cpu = Strike(stroke, frame, editor, drawing, &keyOnly);
        painted.counting = false;
        Times& t = times[{stroke.name, place}];
        t.total += cpu;
        t.keyTotal += keyOnly;
        t.worst = std::max(t.worst, cpu);
        ++t.count;
        ++n;
    }
    if (doc->EditorText() != whole)
        state.SkipWithError("the strokes left another text");
    // One second of the event loop with the caret on the text.
    goTo(kMiddle);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const double cpu0 = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    // The loop only measures what an idle editor costs: no input reaches
    // the window meanwhile, so nothing the benchmark holds can be closed,
    // and the benchmark has nothing else running that could wait on it.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const double cpuSeconds = CpuSeconds() - cpu0;
    state.counters["open_s"] = openSeconds;
    if (wrapped)
        state.counters["wrap_cpu_s"] = wrapCpu;
    state.counters["idle_cpu"] = cpuSeconds / (double(idle.nsecsElapsed()) / 1e9);
    state.counters["pieces"] = doc->ShownInPieces() ? 1 : 0;
    for (const auto& [at, t] : times) {
        const std::string name = at.first + "_cpu_ms_" + kPlaceNames[at.second];
        state.counters[name] = t.count ? t.total * 1000 / double(t.count) : 0;
        state.counters["worst_" + name] = t.worst * 1000;
        // The stroke alone, before the window is drawn.
        state.counters["undrawn_" + name] = t.count ? t.keyTotal * 1000 / double(t.count) : 0;
    }
    state.counters["draw_cpu_ms"] = drawOnly * 1000;
    state.counters[std::string("first_") + strokes.front().name + "_cpu_ms"] = firstStroke * 1000;
    if (drawing == kWhatChanged)
        state.counters["painted_share"] = n ? painted.share / double(n) : 0;
    state.counters["line_chars"] = double(LongestLine(whole).length);
    state.SetLabel(label);
    SetMessageResponder(nullptr);
}

// Three rounds of the keys at the three places.
constexpr int kKeyIterations = 3 * 5 * kPlaceCount;

void KeysAtThreePlaces(benchmark::State& state, const QByteArray& text, const char* label)
{
    StrokesAtThreePlaces(state, text, label, TypingStrokes());
}

// A document of 50 characters.
QByteArray SmallDocument()
{
    return QStringLiteral("<r><t>Температура 23,5 °C</t><n>Теплица 4</n></r>\r\n").toUtf8();
}

// The keys with the window repainting what they changed, as the program
// draws it, in a line of 10 MiB, 10 MiB of short lines and 50 characters.
void BM_KeysRepaintingWhatChanged(benchmark::State& state)
{
    switch (state.range(0)) {
    case 0:
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64, 10 MiB", TypingStrokes(), kWhatChanged);
        break;
    case 1:
        StrokesAtThreePlaces(state, Text(kOrdinaryXml, 10240), "ordinary XML of short lines, 10 MiB", TypingStrokes(),
                             kWhatChanged);
        break;
    default:
        StrokesAtThreePlaces(state, SmallDocument(), "50 characters", TypingStrokes(), kWhatChanged);
        break;
    }
}
BENCHMARK(BM_KeysRepaintingWhatChanged)->DenseRange(0, 2)->Iterations(kKeyIterations)->Unit(benchmark::kMillisecond);

// One line of base64 of 80 KiB, 1 and 10 MiB.
void BM_LongLineKeys(benchmark::State& state)
{
    KeysAtThreePlaces(state, Text(kBase64, int(state.range(0))), "one line of base64");
}
BENCHMARK(BM_LongLineKeys)->Arg(80)->Arg(1024)->Arg(10240)->Iterations(kKeyIterations)->Unit(benchmark::kMillisecond);

// Ordinary XML of short lines, 10 MiB.
void BM_ShortLinesKeys(benchmark::State& state)
{
    KeysAtThreePlaces(state, Text(kOrdinaryXml, int(state.range(0))), "ordinary XML of short lines");
}
BENCHMARK(BM_ShortLinesKeys)->Arg(10240)->Iterations(kKeyIterations)->Unit(benchmark::kMillisecond);

// A short value pasted by the menu and taken back by Undo at the start,
// the middle and the end of ordinary XML of short lines, 10 MiB, and of a
// document of 50 characters beside it.
void BM_ShortLinesPasteUndo(benchmark::State& state)
{
    QApplication::clipboard()->setText(QString::fromUtf16(u"<t>Температура 23,5 °C</t>"));
    if (state.range(0) == 0)
        StrokesAtThreePlaces(state, SmallDocument(), "50 characters", PasteStrokes());
    else
        StrokesAtThreePlaces(state, Text(kOrdinaryXml, int(state.range(0))), "ordinary XML of short lines",
                             PasteStrokes());
}
BENCHMARK(BM_ShortLinesPasteUndo)->Arg(0)->Arg(10240)->Iterations(3 * 2 * kPlaceCount)->Unit(benchmark::kMillisecond);

// The clipboard pasted by Ctrl+V and a value dropped by the mouse, each
// taken back by Undo, at the start, the middle and the end of ordinary XML
// of short lines, 10 MiB (0: Ctrl+V, 1: a drop), and Ctrl+V on one line of
// base64 of 10 MiB (2).
void BM_PasteKeyAndDropUndo(benchmark::State& state)
{
    QApplication::clipboard()->setText(QString::fromUtf16(u"<t>Температура 23,5 °C</t>"));
    if (state.range(0) == 2)
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64", PasteKeyStrokes());
    else
        StrokesAtThreePlaces(state, Text(kOrdinaryXml, 10240), "ordinary XML of short lines",
                             state.range(0) == 0 ? PasteKeyStrokes() : DropStrokes());
}
BENCHMARK(BM_PasteKeyAndDropUndo)->DenseRange(0, 2)->Iterations(3 * 2 * kPlaceCount)->Unit(benchmark::kMillisecond);

// Tab at the start, the middle and the end of ordinary XML of short lines,
// 10 MiB (0), Return on one line of base64 of 10 MiB (1), each taken back by
// Ctrl+Z, and a value dropped by the mouse on that line and taken back by
// the menu's Undo (2); Tab putting in spaces to the next tab stop on that
// line, taken back by Ctrl+Z (3).
void BM_TabReturnAndDropUndo(benchmark::State& state)
{
    switch (state.range(0)) {
    case 0:
        StrokesAtThreePlaces(state, Text(kOrdinaryXml, 10240), "ordinary XML of short lines", TabStrokes());
        break;
    case 1:
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64", ReturnStrokes());
        break;
    case 2:
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64", DropStrokes());
        break;
    default:
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64, Tab as spaces", TabStrokes(),
                             kWholeWindow, kTextPlaces, false, true);
        break;
    }
}
BENCHMARK(BM_TabReturnAndDropUndo)->DenseRange(0, 3)->Iterations(3 * 2 * kPlaceCount)->Unit(benchmark::kMillisecond);

// Backspace and Delete, each taken back by Ctrl+Z, made again by Ctrl+Y and
// taken back again, on one line of base64 of 10 MiB at borders of its
// pieces (0) and at a character after its start, at its middle and before
// its end (1), and so in ordinary XML of short lines, 10 MiB (2); and at
// the start, the middle and the end of a line of base64 of 10 MiB after a
// short one (3): Backspace at its start takes its line break away; the
// same with the lines wrapped at the window's edge (4).
void BM_BackspaceDeleteRedo(benchmark::State& state)
{
    switch (state.range(0)) {
    case 3:
    case 4:
        StrokesAtThreePlaces(state, "<r>\r\n" + Text(kBase64, 10240),
                             state.range(0) == 3 ? "one line of base64 after a short one"
                                                 : "one line of base64 after a short one, wrapped",
                             BackspaceDeleteRedoStrokes(), kWholeWindow, kSecondLine, state.range(0) == 4);
        break;
    case 0:
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64, at borders of pieces",
                             BackspaceDeleteRedoStrokes(), kWholeWindow, kPieceBorders);
        break;
    case 1:
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64", BackspaceDeleteRedoStrokes(),
                             kWholeWindow, kWithin);
        break;
    default:
        StrokesAtThreePlaces(state, Text(kOrdinaryXml, 10240), "ordinary XML of short lines",
                             BackspaceDeleteRedoStrokes(), kWholeWindow, kWithin);
        break;
    }
}
BENCHMARK(BM_BackspaceDeleteRedo)->DenseRange(0, 4)->Iterations(2 * 8 * kPlaceCount)->Unit(benchmark::kMillisecond);

// A letter, Tab, Return and Ctrl+V (range 0: 0 to 3), each taken back by
// Ctrl+Z, made again by Ctrl+Y and taken back again, at the start, the
// middle and the end of one line of base64 of 10 MiB (range 1: 0) and of
// ordinary XML of short lines, 10 MiB (1).
void BM_KeyUndoRedo(benchmark::State& state)
{
    QApplication::clipboard()->setText(QString::fromUtf16(u"<t>Температура 23,5 °C</t>"));
    const int key = int(state.range(0));
    if (state.range(1) == 0)
        StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64", KeyUndoRedoStrokes(key));
    else
        StrokesAtThreePlaces(state, Text(kOrdinaryXml, 10240), "ordinary XML of short lines", KeyUndoRedoStrokes(key));
}
BENCHMARK(BM_KeyUndoRedo)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(2 * 4 * kPlaceCount)
    ->Unit(benchmark::kMillisecond);

// The keys typed at the start, the middle and the end of one line of
// base64 of 10 MiB, each timed under its own name, the whole window drawn
// (0) or what they changed repainted, as the program's event loop does (1).
void BM_LongLineKeysByName(benchmark::State& state)
{
    StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64, keys by name", NamedTypingStrokes(),
                         state.range(0) == 0 ? kWholeWindow : kWhatChanged);
}
BENCHMARK(BM_LongLineKeysByName)->DenseRange(0, 1)->Iterations(kKeyIterations)->Unit(benchmark::kMillisecond);

// Return eight times in a row at the start, the middle and the end of one
// line of base64 of 10 MiB, then Ctrl+Z as many times.
void BM_ReturnsInARowAndUndo(benchmark::State& state)
{
    StrokesAtThreePlaces(state, Text(kBase64, 10240), "one line of base64", ReturnsInARowStrokes());
}
BENCHMARK(BM_ReturnsInARowAndUndo)->Iterations(2 * 16 * kPlaceCount)->Unit(benchmark::kMillisecond);

// A document of 50 characters: what a key costs where the size adds nothing.
void BM_SmallDocumentKeys(benchmark::State& state)
{
    KeysAtThreePlaces(state, SmallDocument(), "50 characters");
}
BENCHMARK(BM_SmallDocumentKeys)->Iterations(kKeyIterations)->Unit(benchmark::kMillisecond);

// The map of pieces following keys on a line of 10 MiB, without the
// window: per iteration a character typed and taken back at the start, at
// a border of two pieces and in the middle of the line.
void BM_EditInPieces(benchmark::State& state)
{
    QString text = QString::fromLatin1(Text(kBase64, int(state.range(0))));
    PieceMap map;
    SplitLongLines(text, kLinePieceChars, map);
    std::vector<qsizetype> starts = LineStarts(text);
    const qsizetype places[] = {0, kLinePieceChars, text.size() / 2};
    qsizetype n = 0;
    for (auto _ : state) {
        const qsizetype at = places[n++ % 3];
        benchmark::DoNotOptimize(EditInPieces(text, starts, map, at, at, QStringLiteral("x"), kLinePieceChars));
        benchmark::DoNotOptimize(EditInPieces(text, starts, map, at, at + 1, QString(), kLinePieceChars));
    }
}
BENCHMARK(BM_EditInPieces)->Arg(10240)->Unit(benchmark::kMillisecond);

// The longest line the editor lets the user type into: just under the
// length from which a line is shown in pieces, of base64 or of Cyrillic
// (two bytes a character).
void BM_LongestEditableLineKeys(benchmark::State& state)
{
    const qsizetype chars = TChildEditForm(nullptr).LongLineLimit() - 100;
    const bool cyrillic = state.range(0) == 1;
    QString line = QStringLiteral("<data>");
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t seed = 1;
    while (line.size() < chars - 7) {
        seed = seed * 1103515245u + 12345u;
        line += cyrillic ? QChar(0x0430 + ((seed >> 16) & 31)) : QChar::fromLatin1(base64[(seed >> 16) & 63]);
    }
    line += QStringLiteral("</data>\r\n");
    KeysAtThreePlaces(state, line.toUtf8(), cyrillic ? "longest editable line, Cyrillic" : "longest editable line, base64");
}
BENCHMARK(BM_LongestEditableLineKeys)->Arg(0)->Arg(1)->Iterations(kKeyIterations)->Unit(benchmark::kMillisecond);

// Replace All over a text of n characters with a hit in every five, of
// Cyrillic in the other case as whole words, in one pass; hits replaced per
// second.
void BM_ReplaceAll(benchmark::State& state)
{
    const QString text = QString::fromUtf16(u"жар, ").repeated(state.range(0) / 5);
    const QString find = QString::fromUtf16(u"ЖАР"), with = QString::fromUtf16(u"холод");
    qsizetype hits = 0;
    for (auto _ : state) {
        const ReplaceAllResult r = ReplaceAllInText(text, find, with, 0, true, false, true);
        if (r.count != text.size() / 5) {
            state.SkipWithError("not every hit replaced");
            break;
        }
        hits = r.count;
        benchmark::DoNotOptimize(r.text.constData());
    }
    state.SetItemsProcessed(state.iterations() * hits);
}
BENCHMARK(BM_ReplaceAll)->Arg(400000)->Arg(1600000)->Unit(benchmark::kMillisecond);

// Prety Format of a chain of elements depth levels deep (tab stops 8): the
// text it writes grows with the square of the depth, as its indentation
// does; characters written per second show whether anything costs more.
// The deepest row stays below the size the command refuses to write.
void BM_PrettyFormatChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const QString text = QStringLiteral("<e>").repeated(depth) + QStringLiteral("</e>").repeated(depth);
    TChildEditForm doc(nullptr);
    doc.Editor()->setLexer(doc.Highlighter());
    qint64 written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.SetEditorText(text);
        state.ResumeTiming();
        if (!doc.ReformatXml(false)) {
            state.SkipWithError("not formatted");
            break;
        }
        written = doc.Editor()->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    }
    state.counters["characters"] = double(written);
    state.SetItemsProcessed(state.iterations() * written);
}
BENCHMARK(BM_PrettyFormatChain)->Arg(1000)->Arg(2000)->Arg(2500)->Unit(benchmark::kMillisecond);

QString OneElementManyAttributes(int n)
{
    QString text = QStringLiteral("<r");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral(" a%1=\"v\"").arg(i);
    return text + QStringLiteral("/>");
}

QString ManyElementsOneAttribute(int n)
{
    QString text = QStringLiteral("<r>");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("<e a%1=\"v\"/>").arg(i);
    return text + QStringLiteral("</r>");
}

// Tree View of the text, built in the document window and dropped again
// (the dropping not timed).
void TreeView(benchmark::State& state, const QString& text)
{
    TChildEditForm doc(nullptr);
    doc.SetEditorText(text);
    for (auto _ : state) {
        doc.ShowPage(true);
        state.PauseTiming();
        if (!doc.TreePageShown()) {
            state.SkipWithError("no tree");
            break;
        }
        doc.ShowPage(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TreeOneElementManyAttributes(benchmark::State& state)
{
    TreeView(state, OneElementManyAttributes(int(state.range(0))));
}
BENCHMARK(BM_TreeOneElementManyAttributes)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TreeManyElementsOneAttribute(benchmark::State& state)
{
    TreeView(state, ManyElementsOneAttribute(int(state.range(0))));
}
BENCHMARK(BM_TreeManyElementsOneAttribute)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
