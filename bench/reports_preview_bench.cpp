// The report preview with 10,000 session records in the sessions folder (a player that
// has run for a long time, or one that never cleans up): every record is read and checked
// on every preview. One record in ten is for the game asked about.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/report_form/preview.hpp"
#include "reports/session.hpp"

namespace {

// Joins the JSON by hand without escaping, so game and log must hold no quotes or backslashes. The
// game goes into both the name and the address inside the report, while log and started sit beside
// the report object.
std::string session_record(const std::string& game, unsigned started, const std::string& log) {
    return R"({"report":{"schema":2,"kind":"session","reason":null,"game":")" + game +
           R"(","game_url":"https://games.example/)" + game +
           R"(/play","time":"2024-03-07T09:05:02Z","session_seconds":3600,)"
           R"("app":{"version":"3.6.1","commit":"0123456789abcdef0123","platform":"linux"},)"
           R"("os":{"name":"Ubuntu","version":"22.4.0","arch":"x86_64"},)"
           R"("cpu":{"name":"AMD Ryzen 7 5800X 8-Core Processor","cores":8,"threads":16,)"
           R"("features":"sse4.2 popcnt avx avx2 fma bmi1 bmi2 f16c movbe -avx512f"},)"
           R"("memory_mb":{"total":32000,"free_at_report":20000,"process_peak":812},)"
           R"("gpus":[{"name":"AMD Radeon RX 6800","vendor":"0x1002","device":"0x73bf","driver":"Mesa 23.1",)"
           R"("api":"vulkan 1.3","memory_budget_mb":16384}],)"
           R"("display":{"width":2560,"height":1440,"scale":1.25,"refresh_hz":144,"hdr":false,"window":[1280,720]},)"
           R"("graphics":{"api_tried":["vulkan","gl"],"api_used":"vulkan","renderer":"wgpu",)"
           R"("frames_on":"vsync on, 2 buffers","drawing_scale":1.25,"quality":"high","msaa":4},)"
           R"("performance":{"game_fps":59.9,"frame_ms_median":16.6,"frame_ms_p95":18.2},)"
           R"("crash":null,"android":null,"ios":null},"log":")" +
           log + R"(","started":)" + std::to_string(started) + "}";
}

class Folders {
public:
    // Points the XDG folders at a fresh temporary root, then fills it. The variables stay set for
    // the rest of the process, so the code under test looks there as well.
    Folders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-preview-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself and returns a pointer to that same
        // buffer.
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        const auto sessions = root_ / "config/nimbo/reports/sessions";
        std::filesystem::create_directories(sessions);
        // One log of 5,000 lines serves all the records, each of which names it by its path.
        const auto log = root_ / "game.log";
        std::ofstream game_log(log);
        for (int i = 0; i < 5'000; ++i) game_log << "frame " << i << " took 16.7 ms\n";
        const std::string games[] = {"gx", "tx", "mx", "sx", "fx", "fw3d", "a1", "b2", "c3"};
        for (unsigned i = 0; i < 10'000; ++i) {
            // Every tenth record is for brm, 1,000 in all; the others cycle through the nine
            // names. The last brm record has started 9990, and nine newer ones for other games
            // follow it, so the newest file is not the answer.
            const std::string game = i % 10 == 0 ? "brm" : games[i % 9];
            // Starting at 100,000 gives each name six digits, so sorting by name and sorting by
            // started agree.
            std::ofstream(sessions / (std::to_string(100'000 + i) + ".json")) << session_record(game, i, log.string());
            // The temporary stream is closed at once and leaves an empty lock file beside the
            // record.
            std::ofstream(sessions / (std::to_string(100'000 + i) + ".lock"));
        }
    }
    ~Folders() { std::filesystem::remove_all(root_); }

private:
    std::filesystem::path root_;
};

// Made on the first call and shared by both benchmarks, so either can run alone and the 10,000
// records are written once. The folder is removed at normal exit, when the static is destroyed.
Folders& folders() {
    static Folders made;
    return made;
}

void BM_PreviewWithTenThousandSessions(benchmark::State& state) {
    // Called before the loop to keep the writing of the files out of the measured time.
    folders();
    for (auto _ : state) {
        auto json = reports::preview_json("brm", "crashed");
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_PreviewWithTenThousandSessions)->Unit(benchmark::kMillisecond);

// Times the search for the latest brm record by itself, over the same folder as the preview.
void BM_LatestSessionOfTenThousand(benchmark::State& state) {
    folders();
    for (auto _ : state) {
        auto record = reports::session::latest_for("brm");
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_LatestSessionOfTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace
