/*
 * Colours whole lines of XML in the Scintilla editor whenever a range of text needs styling. The
 * requested range is widened to line boundaries, and StyleXmlLine turns each line plus the lexer
 * state before it into styles and a new state. That state is stored per line in the editor, so a
 * later call can resume from the line above its start.
 */
#include "xmleditor/ui/ui_highlighter.h"

#include "xmleditor/ui/edhighlight.h"

#include <Qsci/qsciscintilla.h>

#include <vector>

namespace vz::qxed {

TXmlHighlighter::TXmlHighlighter(QObject* parent) : QsciLexerCustom(parent) {}

const char* TXmlHighlighter::language() const { return "XML"; }

QString TXmlHighlighter::description(int style) const
{
    return style >= 0 && style < kXmlStyleCount ? QString::fromLatin1(XmlStyleSection(style)) : QString();
}

void TXmlHighlighter::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    const long firstLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    const long lastLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end - 1));
    auto state = XmlLexState::Text;
    if (firstLine > 0)
        state = XmlLexState(ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, static_cast<unsigned long>(firstLine - 1)));
    const long from = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
    const long lineCount = ed->SendScintilla(QsciScintilla::SCI_GETLINECOUNT);
    const long docLength = ed->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    const long lastEnd = lastLine + 1 < lineCount
        ? ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lastLine + 1))
        : docLength;
    // Only the lines being styled are made contiguous, not the whole text.
    const auto* text = reinterpret_cast<const char*>(ed->SendScintilla(
        QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), lastEnd - from));
    if (!text)
        return;
    // Styling starts at the line's beginning, not at start, because the saved state is only valid
    // there.
    startStyling(int(from));
    std::vector<uint8_t> styles;
    long pos = from;
    for (long line = firstLine; line <= lastLine; ++line) {
        // The line with its line break, so that styling ends where the next line starts.
        const long next = line + 1 < lineCount
            ? ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1))
            : docLength;
        // No copy is made: bytes points into the editor's own buffer and serves only this pass.
        const QByteArray bytes = QByteArray::fromRawData(text + (pos - from), qsizetype(next - pos));
        state = StyleXmlLine(bytes, state, styles);
        ed->SendScintilla(QsciScintilla::SCI_SETLINESTATE, static_cast<unsigned long>(line), long(state));
        // Runs of one style at a time.
        size_t i = 0;
        while (i < styles.size()) {
            size_t k = i;
            while (k < styles.size() && styles[k] == styles[i])
                ++k;
            // Styles 1,1,1,2 become two calls, (3, 1) and (1, 2).
            setStyling(int(k - i), styles[i]);
            i = k;
        }
        pos = next;
    }
}

} // namespace vz::qxed
