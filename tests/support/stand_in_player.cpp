// A stand-in for the player program, for tests: it records how it was started, then
// behaves as its environment asks.
//
//   STAND_IN_RECORD=FILE         write {"argv": [...], "env": {NIMBO_*...}, "pid": N, "fds": [...]} to
//                                FILE; "fds" are the descriptors it was started with
//   STAND_IN_DELETE_AFTER_MS=N   delete $NIMBO_LAUNCHER_STARTING after N ms (else never)
//   STAND_IN_SESSIONS=FOLDER     first write FOLDER/{pid}.json and FOLDER/{pid}.lock
//   STAND_IN_EXIT_AFTER_MS=N     end N ms after the start (default 0); "never" waits for a signal
//   STAND_IN_EXIT_STATUS=N       exit with N (default 0)
//   STAND_IN_SIGNAL=N            end by raising signal N instead of exiting
//   STAND_IN_IGNORE_TERM=1       ignore SIGTERM

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

long number(const char* name, long otherwise) {
    const std::string text = variable(name);
    return text.empty() ? otherwise : std::strtol(text.c_str(), nullptr, 10);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    const auto temporary = path.string() + ".part";
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, path);
}

// The descriptors open now, in order.
std::vector<int> open_descriptors() {
    std::vector<int> fds;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return fds;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(folder)) fds.push_back(fd);
    }
    ::closedir(folder);
    std::sort(fds.begin(), fds.end());
    return fds;
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<int> inherited = open_descriptors();
    if (variable("STAND_IN_IGNORE_TERM") == "1") ::signal(SIGTERM, SIG_IGN);
    const std::string sessions = variable("STAND_IN_SESSIONS");
    if (!sessions.empty()) {
        const std::string pid = std::to_string(::getpid());
        std::filesystem::create_directories(sessions);
        write_file(std::filesystem::path(sessions) / (pid + ".json"), "{}");
        write_file(std::filesystem::path(sessions) / (pid + ".lock"), "");
    }
    const std::string record = variable("STAND_IN_RECORD");
    if (!record.empty()) {
        nlohmann::json out{{"argv", nlohmann::json::array()},
                           {"env", nlohmann::json::object()},
                           {"pid", ::getpid()},
                           {"fds", inherited}};
        for (int i = 0; i < argc; ++i) out["argv"].push_back(argv[i]);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (text.rfind("NIMBO_", 0) != 0) continue;
            const auto equals = text.find('=');
            out["env"][text.substr(0, equals)] = text.substr(equals + 1);
        }
        write_file(record, out.dump());
    }

    const long delete_after = number("STAND_IN_DELETE_AFTER_MS", -1);
    const std::string starting = variable("NIMBO_LAUNCHER_STARTING");
    const bool never = variable("STAND_IN_EXIT_AFTER_MS") == "never";
    const long exit_after = never ? -1 : number("STAND_IN_EXIT_AFTER_MS", 0);
    if (delete_after >= 0 && !starting.empty() && (never || delete_after <= exit_after)) {
        std::this_thread::sleep_until(started + std::chrono::milliseconds(delete_after));
        std::filesystem::remove(starting);
    }
    if (never) {
        for (;;) ::pause();
    }
    std::this_thread::sleep_until(started + std::chrono::milliseconds(exit_after));
    const long signal = number("STAND_IN_SIGNAL", 0);
    if (signal > 0) {
        // No core files from the tests.
        ::signal(int(signal), SIG_DFL);
        ::raise(int(signal));
    }
    return int(number("STAND_IN_EXIT_STATUS", 0));
}
