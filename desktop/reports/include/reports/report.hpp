#pragma once

// The problem report record. The player writes one into every play-session record; the
// launcher reads it from there or builds one from its own facts. Copies are deep.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace reports {

struct App {
    std::string version;
    std::string commit;
    std::string platform;
};

struct Os {
    std::string name;
    std::string version;
    std::string arch;
};

struct Cpu {
    std::string name;
    std::optional<std::uint32_t> cores;
    std::uint32_t threads = 0;
    std::string features;
};

struct Memory {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> free_at_report;
    std::optional<std::uint64_t> process_peak;
};

struct Gpu {
    std::string name;
    std::string vendor;
    std::string device;
    std::string driver;
    std::string api;
    std::optional<std::uint64_t> memory_budget_mb;
};

struct Display {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1;
    std::optional<std::uint32_t> refresh_hz;
    std::optional<bool> hdr;
    std::optional<std::array<std::uint32_t, 2>> window;
};

struct Graphics {
    std::vector<std::string> api_tried;
    std::optional<std::string> api_used;
    std::optional<std::string> renderer;
    std::optional<std::string> frames_on;
    std::optional<double> drawing_scale;
    std::optional<std::string> quality;
    std::optional<std::uint32_t> msaa;
};

struct Performance {
    std::optional<double> game_fps;
    std::optional<double> frame_ms_median;
    std::optional<double> frame_ms_p95;
};

struct Crash {
    std::optional<std::string> code;
    std::optional<std::string> module;
    std::optional<std::string> message;
};

struct Android {
    std::optional<std::string> device;
    std::optional<std::string> soc;
    std::optional<std::string> gl_renderer;
    std::optional<std::string> gl_version;
    std::optional<std::uint32_t> api_level;
    std::optional<bool> tablet;
};

struct Ios {
    std::optional<std::string> device;
    std::optional<std::string> thermal_state;
    std::optional<bool> low_power;
};

struct Report {
    std::uint32_t schema = 1;
    std::string kind;
    std::optional<std::string> reason;
    std::optional<std::string> description;
    std::string game;
    std::optional<std::string> game_url;
    std::string time;
    std::optional<std::uint64_t> session_seconds;
    App app;
    Os os;
    Cpu cpu;
    Memory memory_mb;
    std::vector<Gpu> gpus;
    std::optional<Display> display;
    std::optional<Graphics> graphics;
    std::optional<Performance> performance;
    std::optional<Crash> crash;
    std::optional<Android> android;
    std::optional<Ios> ios;
};

// Reads one report from JSON text. The text must hold exactly one JSON object of the
// record's shape: unknown keys are skipped, a field named twice or a missing required
// field rejects the whole record, `null` stands only for optional fields, integers must
// be whole, non-negative and fit their width. The error text is for diagnosis only.
Result<Report> read_report(std::string_view json_text);

}  // namespace reports
