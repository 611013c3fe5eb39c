/*
 * Times byte-by-byte appends to a ShardBufNode of 255 and 8192 bytes, and the copy of a CDataNode
 * that holds 255 bytes and a text.
 */
#include "Tool/Buffer/datanode.h"

#include <benchmark/benchmark.h>

// Frame parsers and capture queues append byte by byte.
static void BM_AppendByteByByte(benchmark::State& state)
{
    for (auto _ : state) {
        ShardBufNode node;
        for (int i = 0; i < state.range(0); ++i)
            node.AppendByte(uint8_t(i));
        benchmark::DoNotOptimize(node.GetData());
    }
    // Counts appended bytes, so the reported rate is per byte rather than per node.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendByteByByte)->Arg(255)->Arg(8192);

static void BM_CopyRecord(benchmark::State& state)
{
    CDataNode record;
    for (int i = 0; i < 255; ++i)
        record.AppendByte(uint8_t(i));
    record.SetText(ShardBufNode("summary of the frame"));
    for (auto _ : state) {
        CDataNode copy(record);
        benchmark::DoNotOptimize(copy.GetData());
    }
}
BENCHMARK(BM_CopyRecord);
