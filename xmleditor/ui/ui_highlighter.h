#pragma once
// The editor's XML highlighter on the text component: styles the text with
// StyleXmlLine, a line at a time, keeping each line's end state in the
// component's line state so that styling can start at any line.
#include <Qsci/qscilexercustom.h>

namespace vz::qxed {

class TXmlHighlighter : public QsciLexerCustom {
public:
    explicit TXmlHighlighter(QObject* parent = nullptr);

    const char* language() const override;
    QString description(int style) const override;
    void styleText(int start, int end) override;
};

} // namespace vz::qxed
