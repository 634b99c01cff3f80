#pragma once

// A temporary folder that stands in for the user's XDG folders during a test. While it
// lives, a test that unsets $HOME finds no home at all rather than the real one of
// whoever runs the tests.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/xdg.hpp"

class TempHome {
public:
    TempHome() : lookup_(xdg::set_home_lookup([]() -> std::optional<std::filesystem::path> { return std::nullopt; })) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        set("HOME", root_);
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_CACHE_HOME", root_ / "cache");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_RUNTIME_DIR", root_ / "runtime");
    }
    ~TempHome() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        xdg::set_home_lookup(lookup_);
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }

    void set(const std::string& name, const std::filesystem::path& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    xdg::HomeLookup lookup_;
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
