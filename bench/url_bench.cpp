// URL parsing speed over the web-platform tests' inputs, plus one typical game address.

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

// base points into Corpus::bases, or is null when the input is to be parsed without a base.
struct Input {
    std::string text;
    const Url* base;
};

// The data holds lone surrogates as JSON escapes, which the JSON reader rejects; a
// string handed to a URL parser from script carries U+FFFD there instead.
std::string replace_lone_surrogates(const std::string& text) {
    auto unit_at = [&](std::size_t at) -> long {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
        char* end = nullptr;
        std::string digits = text.substr(at + 2, 4);
        long value = std::strtol(digits.c_str(), &end, 16);
        return end == digits.c_str() + 4 ? value : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
            out.append(text, i, 2);
            ++i;
            continue;
        }
        long unit = unit_at(i);
        // Also catches -1. Only one character is copied; the rest of an ordinary escape follows in
        // later passes.
        if (unit < 0xD800 || unit > 0xDFFF) {
            out.push_back(text[i]);
            continue;
        }
        long next = unit_at(i + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            out.append(text, i, 12);
            i += 11;
        } else {
            out += "\\ufffd";
            i += 5;
        }
    }
    return out;
}

struct Corpus {
    std::vector<Url> bases;
    std::vector<Input> inputs;
    std::size_t bytes = 0;

    Corpus() {
        std::ifstream file(ORVANE_WPT_URL_DIR "/urltestdata.json");
        std::stringstream text;
        text << file.rdbuf();
        // With exceptions off, a missing or malformed file gives a value that is no array. The
        // inputs then stay empty, which the benchmark reports as an error.
        auto tests = nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
        if (!tests.is_array()) return;
        // Collected first so that the number of possible bases is known before any pointer to one
        // is taken.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& test : tests) {
            if (!test.is_object()) continue;
            pairs.emplace_back(test["input"], test["base"].is_string() ? test["base"].get<std::string>() : "");
        }
        // Bases are parsed once, so the loop measures the inputs alone.
        bases.reserve(pairs.size());
        for (const auto& [input, base] : pairs) {
            const Url* base_url = nullptr;
            if (!base.empty()) {
                if (auto parsed = Url::parse(base)) {
                    // The reserve above covers one base per pair, so this never reallocates and
                    // earlier base pointers stay valid.
                    bases.push_back(parsed.value());
                    base_url = &bases.back();
                }
            }
            inputs.push_back({input, base_url});
            bytes += input.size();
        }
    }
};

// Handed out by reference: the base pointers of a copy would still point into the original's
// vector.
const Corpus& corpus() {
    static const Corpus instance;
    return instance;
}

void BM_ParseWptInputs(benchmark::State& state) {
    const auto& data = corpus();
    if (data.inputs.empty()) {
        state.SkipWithError("no WPT data found at " ORVANE_WPT_URL_DIR);
        return;
    }
    for (auto _ : state) {
        for (const auto& input : data.inputs) {
            // Inputs that fail to parse are timed and counted like the others.
            auto url = input.base ? Url::parse(input.text, *input.base) : Url::parse(input.text);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(data.inputs.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_ParseWptInputs);

void BM_ParseGameAddress(benchmark::State& state) {
    for (auto _ : state) {
        auto url = Url::parse("https://thistlewyn.example.com/play/client/Main.swf?version=3.5.0&lang=en");
        benchmark::DoNotOptimize(url);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_ParseGameAddress);

void BM_ParseRelativeAgainstBase(benchmark::State& state) {
    auto base = Url::parse("https://portal.example.com/games/thistlewyn/index.html");
    for (auto _ : state) {
        auto url = Url::parse("../../client/Main.swf?v=1", base.value());
        benchmark::DoNotOptimize(url);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_ParseRelativeAgainstBase);

}  // namespace

BENCHMARK_MAIN();
