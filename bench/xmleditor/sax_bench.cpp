// Megabytes per second of ParseDocument over a generated document, and of
// expat over the same bytes. The document is built once per size, outside
// the timed loops.
#include "xmleditor/xml/saxparser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <map>

#ifdef VZ_HAVE_EXPAT
#include <expat.h>
#endif

namespace {

using namespace vz::xml;

// A document of about Megabytes MiB (UTF-8): records with attributes, text
// with references, comments, CDATA and some Cyrillic, two levels deep.
const QByteArray& Document(int Megabytes)
{
    // A std::map keeps its nodes in place, so a reference returned for one size stays valid when
    // another size is added later. Callers hold it through their whole run.
    static std::map<int, QByteArray> cache;
    // The lookup makes an empty entry on first use; being empty marks it as not built yet.
    QByteArray& doc = cache[Megabytes];
    if (!doc.isEmpty())
        return doc;
    // The loop checks the size only before a record, so the last record and the closing tag run
    // past the target. A record is well under 1024 bytes, so the spare room saves a reallocation.
    const qsizetype target = qsizetype(Megabytes) * 1024 * 1024;
    doc.reserve(target + 1024);
    doc += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- generated -->\r\n<log>\r\n";
    for (int i = 0; doc.size() < target; ++i) {
        doc += "  <record id=\"" + QByteArray::number(i) + "\" kind=\"sensor\" unit='°C'>\r\n";
        // The last escape must be followed by a character that is no hex digit, as '<' is here, or
        // the compiler would read it into the escape.
        doc += "    <name>Greenhouse " + QByteArray::number(i % 40) + " \xd1\x82\xd0\xb5\xd0\xbf\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0</name>\r\n";
        doc += "    <value min=\"-40\" max=\"60\">" + QByteArray::number(i * 0.25, 'f', 2) + "</value>\r\n";
        // Record 0 has both the comment and the CDATA note; the two next meet in record 35.
        if (i % 5 == 0)
            doc += "    <!-- checked &amp; stored -->\r\n";
        if (i % 7 == 0)
            doc += "    <note><![CDATA[raw <text> & more]]></note>\r\n";
        doc += "    <text>Air temperature above the set point &gt; alarm &amp; vent opening, "
               "a longer run of character data so that the bulk path is taken as well as the short one, "
               "with some more words to pass one hundred characters.</text>\r\n";
        doc += "    <flag/>\r\n  </record>\r\n";
    }
    doc += "</log>\r\n";
    return doc;
}

// Declared ahead because the two benchmarks below call it before its definition.
void ParseDocument(benchmark::State& state, TOJSaxErrorOptions options);

// The document window's parser: references are not checked.
void BM_ParseDocument(benchmark::State& state)
{
    ParseDocument(state, {});
}
BENCHMARK(BM_ParseDocument)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The DOM parser's setting: every reference is checked.
void BM_ParseDocumentCheckingReferences(benchmark::State& state)
{
    ParseDocument(state, {sxCheckEscapes});
}
BENCHMARK(BM_ParseDocumentCheckingReferences)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void ParseDocument(benchmark::State& state, TOJSaxErrorOptions options)
{
    const QByteArray& bytes = Document(int(state.range(0)));
    // Decoded before the loop, so the time is that of parsing alone.
    const QString text = QString::fromUtf8(bytes);
    TOJUniSaxParser parser;
    parser.SetErrorOptions(options);
    qint64 elements = 0;
    // The count runs on over all iterations, as the one parser and its handler serve them all.
    parser.OnStartElement = [&](TOJComponent&, const QString&, int, int, bool&) { ++elements; };
    for (auto _ : state) {
        if (!parser.ParseDocument(text)) {
            state.SkipWithError("the generated document was rejected");
            break;
        }
        benchmark::DoNotOptimize(elements);
    }
    // Counted in UTF-8 bytes, not in the decoded text's UTF-16 units, so that the rate compares
    // with expat's.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    // kAvgIterations divides the sum by the iterations, giving the elements of one document: five
    // per record, a note in every seventh, and the root.
    state.counters["elements"] = benchmark::Counter(double(elements), benchmark::Counter::kAvgIterations);
}

// The editor decodes a file before it parses it: both steps together.
void BM_DecodeAndParseDocument(benchmark::State& state)
{
    const QByteArray& bytes = Document(int(state.range(0)));
    TOJUniSaxParser parser;
    for (auto _ : state) {
        // Decoded anew inside the loop, so each iteration pays for the conversion and the new
        // string.
        const QString text = QString::fromUtf8(bytes);
        if (!parser.ParseDocument(text)) {
            state.SkipWithError("the generated document was rejected");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeAndParseDocument)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

#ifdef VZ_HAVE_EXPAT
void BM_Expat(benchmark::State& state)
{
    const QByteArray& bytes = Document(int(state.range(0)));
    qint64 elements = 0;
    for (auto _ : state) {
        // An expat parser takes one document, so each iteration makes and frees its own, and the
        // time includes both.
        XML_Parser parser = XML_ParserCreate(nullptr);
        // The handlers are plain C callbacks without captures; the counter reaches them through
        // this pointer.
        XML_SetUserData(parser, &elements);
        XML_SetElementHandler(
            parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<qint64*>(data); },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        // XML_Parse takes an int length, which 8 MiB (8,388,608) fits; XML_TRUE marks the buffer
        // as the document's end.
        const bool ok = XML_Parse(parser, bytes.constData(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK;
        // Freed before the result is checked, so the break leaves no parser behind.
        XML_ParserFree(parser);
        if (!ok) {
            state.SkipWithError("expat rejected the generated document");
            break;
        }
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["elements"] = benchmark::Counter(double(elements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Expat)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
#endif

} // namespace
