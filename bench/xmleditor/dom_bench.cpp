// The DOM parser over one element with n attributes, beside n elements with
// one attribute each: the duplicate check keeps the first within a small
// factor of the second (both linear in n).
#include "xmleditor/xml/domparser.h"
#include "xmleditor/xml/domtree.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>

namespace {

using namespace vz::xml;

QString OneElementManyAttributes(int n)
{
    QString text = QStringLiteral("<r");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral(" a%1=\"v\"").arg(i);
    text += QStringLiteral("/>");
    return text;
}

QString ManyElementsOneAttribute(int n)
{
    QString text = QStringLiteral("<r>");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("<e a%1=\"v\"/>").arg(i);
    text += QStringLiteral("</r>");
    return text;
}

void Parse(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        TOJDomParser parser;
        parser.SetRaiseErrors(true);
        std::unique_ptr<TOJDomDocument> doc = parser.ParseText(text, true);
        if (!doc) {
            state.SkipWithError("not parsed");
            return;
        }
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DomOneElementManyAttributes(benchmark::State& state)
{
    Parse(state, OneElementManyAttributes(int(state.range(0))));
}
BENCHMARK(BM_DomOneElementManyAttributes)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DomManyElementsOneAttribute(benchmark::State& state)
{
    Parse(state, ManyElementsOneAttribute(int(state.range(0))));
}
BENCHMARK(BM_DomManyElementsOneAttribute)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
