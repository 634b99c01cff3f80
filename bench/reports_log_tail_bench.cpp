// log_tail on a 1 GiB log whose first part is a hole (a sparse file) and whose last
// 8 MiB are ordinary log lines: the tail must read only the last 4 MiB, keep 2,000 lines
// and compress them, whatever the file's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "reports/send.hpp"

namespace {

class SparseLog {
public:
    SparseLog() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-log-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        path_ = pattern;
        constexpr off_t size = off_t(1) << 30;
        constexpr off_t written = 8 << 20;
        std::string lines;
        for (int i = 0; lines.size() < std::size_t(written); ++i) {
            lines += "2024-03-07 09:05:02Z [4242] frame " + std::to_string(i) +
                     " took 16.7 ms in /home/player/.cache/nimbo/http/game.swf\n";
        }
        lines.resize(written);
        if (::ftruncate(fd, size - written) != 0 || ::lseek(fd, 0, SEEK_END) < 0 ||
            ::write(fd, lines.data(), lines.size()) != ssize_t(lines.size())) {
            path_.clear();
        }
        ::close(fd);
    }
    ~SparseLog() {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void BM_LogTailOfSparseGibibyte(benchmark::State& state) {
    static SparseLog log;
    if (log.path().empty()) {
        state.SkipWithError("could not make the sparse log");
        return;
    }
    std::size_t compressed = 0;
    for (auto _ : state) {
        auto tail = reports::send::log_tail(log.path());
        compressed = tail ? tail->size() : 0;
        benchmark::DoNotOptimize(tail);
    }
    state.counters["gzip_bytes"] = double(compressed);
}
BENCHMARK(BM_LogTailOfSparseGibibyte)->Unit(benchmark::kMillisecond);

}  // namespace
