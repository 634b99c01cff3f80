// cut_paths on 1 MiB of log-like text: words, paths under the home folder and elsewhere,
// Windows paths, and a little non-ASCII text and white space of other kinds.

#include <benchmark/benchmark.h>

#include <string>

#include "reports/cut_paths.hpp"

namespace {

std::string mebibyte_of_text() {
    const std::string pieces[] = {
        "loading /home/Player/.local/share/nimbo/saves/slot1.sol ok\n",
        "error at (/usr/lib/x86_64-linux-gnu/libGL.so.1) while drawing\n",
        "C:\\Users\\Player\\AppData\\game.exe said: héllo wörld\u00a0again\n",
        "frame 1234 took 16.7 ms; queue=[a b c] path='/tmp/x' 1/2 done\n",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < (1u << 20); ++i) text += pieces[i % 4];
    text.resize(1u << 20);
    return text;
}

void BM_CutPathsMebibyte(benchmark::State& state) {
    const std::string text = mebibyte_of_text();
    for (auto _ : state) {
        auto cut = reports::cut_paths_with_home(text, "/home/player");
        benchmark::DoNotOptimize(cut);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_CutPathsMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace
