// The movie finder on a 4 MiB game page: mostly ordinary markup, a few dozen quoted
// strings, and the movies near the end, where a page that embeds its game after a long
// article puts them.
//
//   embedded_movie_bench [benchmark flags]   runs the benchmarks
//   embedded_movie_bench --write-page=FILE    writes the generated page and exits
//   embedded_movie_bench --page=FILE ...      runs find_all on FILE instead of the generated page

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/movies/embedded_movie.hpp"

namespace {

// Length in bytes (4,194,304) of the generated page, which is filled to exactly this size. The
// hostile pages reach at least this size and may run slightly over.
constexpr std::size_t page_size = 4 * 1024 * 1024;

// Lays down a fixed head, then numbered diary blocks, then spaces, then the movies, so the result
// is exactly page_size long. Only the block number varies, so each run measures the same text.
std::string generated_page() {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Orchard Run</title>\n"
        "<link rel=stylesheet href=/css/site.css>\n</head>\n<body>\n";
    // Built before the filler because its length must be held back from the space the blocks may
    // use. The movies appear in several notations: object with param and embed, an unquoted embed,
    // a script string with escaped slashes and a swfobject call.
    const std::string movies =
        "<div id=\"game\">\n<object width=\"800\" height=\"600\" id=\"orchard\">\n"
        "  <param name=\"movie\" value=\"/media/orchard-run.swf?v=12\">\n"
        "  <param name=\"flashvars\" value=\"level=1&amp;lang=en\">\n"
        "  <embed src=\"/media/orchard-run.swf?v=12\" flashvars=\"level=1&amp;lang=en\" width=\"800\" height=\"600\"\n"
        "         type=\"application/x-shockwave-flash\" name=\"Orchard Run - Level 1\">\n</object>\n"
        "<embed src=/media/orchard-hud.swf type=application/x-shockwave-flash name=HUD>\n</div>\n"
        "<script>\n  var music = \"\\/media\\/orchard-music.swf\";\n"
        "  swfobject.embedSWF('/media/orchard-intro.swf', 'intro', '320', '240', '9.0.0', '/js/expressInstall.swf');\n"
        "</script>\n</body>\n</html>\n";
    std::size_t block = 0;
    while (page.size() + movies.size() < page_size) {
        std::string text = "<div class=post>\n<h2>Orchard diary, day " + std::to_string(block) +
                           "</h2>\n<p>The wasps came early this year, and the <b>apples</b> ripened in a rush. "
                           "We picked from dawn until the light went, and sorted the windfalls for the press. "
                           "<a href=/diary/" +
                           std::to_string(block) +
                           ">Read on</a> or <a href=/games/>play the game</a>.</p>\n"
                           "<ul><li>Baskets: 14</li><li>Wasps: too many</li><li>Cider: soon</li></ul>\n";
        // A few dozen quoted strings across the page, as attribute values.
        if (block % 600 == 0) text += "<p><span title=\"note " + std::to_string(block) + "\">*</span></p>\n";
        text += "</div>\n";
        // A block that would eat into the room kept for the movies is dropped whole. This keeps
        // the unsigned subtraction after the loop from wrapping round to a huge count.
        if (page.size() + text.size() + movies.size() > page_size) break;
        page += text;
        ++block;
    }
    // Spaces fill the gap left by the dropped block, which is always shorter than that block.
    page.append(page_size - page.size() - movies.size(), ' ');
    page += movies;
    return page;
}

// Global because benchmark functions receive nothing but their State. main sets it before any
// benchmark runs.
std::string page_text;

void BM_FindAll(benchmark::State& state) {
    // Parsed outside the loop, so the time covers find_all alone.
    const Url address = Url::parse("https://games.example.com/orchard/play.html").value();
    std::size_t found = 0;
    for (auto _ : state) {
        auto movies = EmbeddedMovie::find_all(page_text, address);
        found = movies.size();
        benchmark::DoNotOptimize(movies);
    }
    state.counters["movies"] = double(found);
    // Uses the real text length, so the rate also holds for a file given with --page.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(page_text.size()));
}
BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond);

// Pages built to be slow: they must stay linear in the page size.
void BM_FindAllHostile(benchmark::State& state) {
    const Url address = Url::parse("https://games.example.com/orchard/play.html").value();
    std::string page;
    // The argument, 0 to 4, comes from the DenseRange below and picks the shape of the page.
    switch (state.range(0)) {
        case 0:
            page.assign(page_size, '<');
            break;
        case 1:
            page.assign(page_size, '"');
            break;
        // A tag that is never closed: 4 MiB of spaces follow its attribute and no '>' ever comes.
        case 2:
            page = "<embed src=a.swf " + std::string(page_size, ' ');
            break;
        // Objects that open and never close. The piece is 49 bytes, so 85,599 of them make a page
        // of 4,194,351 bytes.
        case 3:
            while (page.size() < page_size) page += "<object data=a.swf><param name=movie value=b.swf>";
            break;
        // Scripts that never close, each holding a title and a quoted movie name. This is case 4,
        // the end of the range.
        default:
            while (page.size() < page_size) page += "<script><title>t</title>\"a.swf\"";
            break;
    }
    for (auto _ : state) benchmark::DoNotOptimize(EmbeddedMovie::find_all(page, address));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(page.size()));
}
// A new shape needs its own case and a higher upper bound here; without the case it would fall
// into default.
BENCHMARK(BM_FindAllHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    page_text = generated_page();
    // Compacts argv in place, with the program name staying at 0. For "--page=x
    // --benchmark_filter=Hostile" the first is consumed, the second moves to argv[1] and kept ends
    // at 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-page=", 13) == 0) {
            std::ofstream out(argv[i] + 13, std::ios::binary);
            out << page_text;
            return out ? 0 : 1;
        }
        if (std::strncmp(argv[i], "--page=", 7) == 0) {
            std::ifstream in(argv[i] + 7, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", argv[i] + 7);
                return 1;
            }
            std::ostringstream text;
            text << in.rdbuf();
            page_text = text.str();
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    // Must see only the arguments that were kept: a --page left in argv would be reported as
    // unrecognized and end the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
