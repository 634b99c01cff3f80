#pragma once

// A fresh folder under the system's temporary folder, removed again with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testing_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-reports-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a file below the folder, creating its parents.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
        const auto target = path_ / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        return target;
    }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A complete report record as the player writes one, for game `game`.
inline std::string report_json(std::string_view game, std::string_view extra = "") {
    std::string json = R"({"schema":2,"kind":"session","game":")";
    json += game;
    json += R"(","time":"2024-03-07T09:05:02Z","session_seconds":61,)"
            R"("app":{"version":"3.6.1","commit":"0123456789abcdef","platform":"linux"},)"
            R"("os":{"name":"Ubuntu","version":"22.4.0","arch":"x86_64"},)"
            R"("cpu":{"name":"Test CPU","cores":4,"threads":8,"features":"sse4.2 avx"})";
    json += extra;
    json += "}";
    return json;
}

inline std::string session_json(std::string_view game, unsigned long long started, std::string_view report_extra = "",
                                std::string_view record_extra = "") {
    std::string json = R"({"report":)" + report_json(game, report_extra) + R"(,"started":)" + std::to_string(started);
    json += record_extra;
    json += "}";
    return json;
}

}  // namespace testing_support
