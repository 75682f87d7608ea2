/*
 * Hook fills a parser's event slots with lambdas that each append one string to Lines, in the
 * order the calls arrive. Ordinary events go through Add, which can also tell the parser to stop,
 * while errors are appended directly. Positions and StopAt are read as each event arrives, so set
 * them before the scan.
 */
#pragma once
// Records a SAX parser's events as short text lines, so a test can compare
// a whole scan with the trace it expects.
#include "xmleditor/xml/saxparser.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vz::xml::test {

struct Trace {
    QStringList Lines;
    bool Positions = true;
    // Event name that, when seen, answers CanContinue = false.
    QString StopAt;

    QString At(int Line, int Column) const
    {
        return Positions ? QStringLiteral("@%1:%2").arg(Line).arg(Column) : QString();
    }
    // The line is stored before the stop check, so the stopping event is still in Lines. StopAt
    // must equal the bare event name: "start" matches any start element but not "startdoc".
    void Add(const QString& Event, const QString& Text, bool& CanContinue)
    {
        Lines << Event + Text;
        if (!StopAt.isEmpty() && Event == StopAt)
            CanContinue = false;
    }

    // The lambdas capture this, so the Trace must stay alive at the same address while P can fire
    // events.
    void Hook(TOJCustomUniSaxParser& P)
    {
        P.OnStartDocument = [this](TOJComponent&, bool& cc) { Add("startdoc", "", cc); };
        P.OnEndDocument = [this](TOJComponent&, bool& cc) { Add("enddoc", "", cc); };
        P.OnStartElement = [this](TOJComponent&, const QString& n, int l, int c, bool& cc) {
            Add("start", ":" + n + At(l, c), cc);
        };
        P.OnEndElement = [this](TOJComponent&, const QString& n, int l, int c, bool& cc) {
            Add("end", ":" + n + At(l, c), cc);
        };
        // The delimiter follows the value directly: a, 1 and a double quote at 1:4 give
        // attr:a=1"@1:4.
        P.OnAttribute = [this](TOJComponent&, const QString& n, const QString& v, QChar d, int l, int c,
                               bool& cc) { Add("attr", ":" + n + "=" + v + d + At(l, c), cc); };
        P.OnCharData = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) {
            Add("chars", ":" + t + At(l, c), cc);
        };
        P.OnProcessingInstruction = [this](TOJComponent&, const QString& t, const QString& d, int l, int c,
                                           bool& cc) { Add("pi", ":" + t + "|" + d + At(l, c), cc); };
        P.OnComment = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) {
            Add("comment", ":" + t + At(l, c), cc);
        };
        P.OnStartCData = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) {
            Add("cdata<", ":" + t + At(l, c), cc);
        };
        P.OnEndCData = [this](TOJComponent&, const QString& t, int l, int c, bool& cc) {
            Add("cdata>", ":" + t + At(l, c), cc);
        };
        P.OnDTDStart = [this](TOJComponent&, const QString& n, const QString& p, const QString& s, int l, int c,
                              bool& cc) { Add("dtdstart", ":" + n + "|" + p + "|" + s + At(l, c), cc); };
        P.OnDTDFileStart = [this](TOJComponent&, const QString& n, const QString& p, const QString& s, int l,
                                  int c, bool& cc) { Add("dtdfile", ":" + n + "|" + p + "|" + s + At(l, c), cc); };
        P.OnDTDEnd = [this](TOJComponent&, const QString& n, int l, int c, bool& cc) {
            Add("dtdend", ":" + n + At(l, c), cc);
        };
        P.OnError = [this](TOJComponent&, int code, int l, int c, TOJSxTokenKind r, TOJSxTokenKind e,
                           const QString& v, const QString&) {
            // There is no CanContinue here, so StopAt cannot act on errors. v is substituted last,
            // so a percent sign in it is not taken for a placeholder.
            Lines << QStringLiteral("error:%1%2 %3>%4 %5").arg(code).arg(At(l, c)).arg(int(r)).arg(int(e)).arg(v);
        };
    }
};

} // namespace vz::xml::test
