#include "core/security/PublicTextSanitizer.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

// A long service error: a stack of upstream messages with the details the client must scrub, in both
// scripts, repeated up to the requested size.
QString longErrorText(qsizetype bytes) {
    const QString chunk = QStringLiteral(
        "upstream error: provider=volcengine, model=\"seedream-3.0-t2i\"; api_key='sk-9f8e7d6c5b4a3210' "
        "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig rejected by 火山引擎方舟 (doubao) at "
        "gateway; "
        "retry with a smaller image or contact support. 生成失败，请稍后重试。\n");
    QString text;
    text.reserve(bytes + chunk.size());
    while (text.toUtf8().size() < bytes)
        text += chunk;
    return text;
}

QString cleanText(qsizetype bytes) {
    const QString chunk =
        QStringLiteral("图片生成超时，请检查网络连接后重试。The request timed out after 30 seconds.\n");
    QString text;
    while (text.toUtf8().size() < bytes)
        text += chunk;
    return text;
}

void BM_SanitizeLongError(benchmark::State& state) {
    const QString text = longErrorText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PublicTextSanitizer::sanitize(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SanitizeLongError)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

void BM_SanitizeCleanText(benchmark::State& state) {
    const QString text = cleanText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PublicTextSanitizer::sanitize(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SanitizeCleanText)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
