/*
 * Works out whether WebKit's web process can run under bubblewrap on this machine, and checks two
 * extra paths it may need to see. Probe::start gathers the cheap findings and, when decide sees
 * nothing in them against the sandbox, runs trial on a second thread with its own copy of the
 * environment. Probe::finish waits for the answer and adds it to the findings, from which decide
 * gives the verdict and off_line its wording. Findings judged before finish may still lack a
 * refusal, so the order matters.
 */
#include "launcher/startup/sandbox.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "core/process.hpp"
#include "core/text.hpp"

// Declared outside the namespace, since inside it the name would mean another variable than the C
// library's.
extern char** environ;

namespace sandbox {

namespace {

const std::string pages_unconfined = "so pages run with all of this user's rights";

bool executable_file(std::string_view path) {
    const std::string name(path);
    struct stat info {};
    // A folder can carry the execute bit too, hence the test for a regular file. AT_EACCESS asks
    // for the effective user, the one an exec is judged by.
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) == 0;
}

// bubblewrap's words are one line in ours: its first line that says something, cut short.
std::string complaint_of(std::string_view output) {
    for (const auto line : text::split_lines(output)) {
        const auto trimmed = text::trim(line);
        if (trimmed.empty()) continue;
        return text::valid_or_lossy_utf8(std::string(text::first_chars(trimmed, 200)));
    }
    return {};
}

// Asks bubblewrap for the namespaces and mounts WebKit asks for its web process; what runs
// inside is bubblewrap itself again, the one program sure to be there. Gives bubblewrap's
// complaint when it could not, else nothing. Never throws: it runs on the probe's thread.
std::optional<std::string> trial(const std::vector<std::string>& environment) noexcept {
    try {
        int pipe_ends[2];
        // Close-on-exec, because a program started meanwhile by another thread would otherwise
        // inherit the write end and keep the read loop below from seeing the end.
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return "no pipe to hear it: " + std::string(std::strerror(errno));
        const std::string bwrap(bwrap_path);
        const std::vector<std::string> argv = {
            bwrap,      "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--ro-bind", "/",
            "/",        "--proc",        "/proc",         "--dev",         "/dev",          "--",        bwrap,
            "--version"};
        process::SpawnOptions options;
        options.error_output = pipe_ends[1];
        options.environment = &environment;
        // Our write end is closed right after this, whether or not the start worked: read gives 0
        // only once no write end is left open.
        const auto spawned = process::spawn(argv, options);
        ::close(pipe_ends[1]);
        if (spawned.pid < 0) {
            ::close(pipe_ends[0]);
            return "it can't be started: " + std::string(std::strerror(spawned.error));
        }
        // Its complaint is a line or two; the pipe ends when bubblewrap and what it ran end.
        std::string output;
        char buffer[1024];
        for (;;) {
            const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
            if (got > 0) {
                // Past the limit the bytes are still read but dropped, so that a talkative child
                // never blocks on a full pipe. At 8191 bytes one more full read fits, so at most
                // 9215 are kept.
                if (output.size() < 8192) output.append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pipe_ends[0]);
        int status = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(spawned.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped < 0) return "its end went unseen: " + std::string(std::strerror(errno));
        // Tested before the exit code, which means something only after a normal exit.
        if (WIFSIGNALED(status)) return "bwrap ended by signal " + std::to_string(WTERMSIG(status));
        if (WEXITSTATUS(status) == 0) return std::nullopt;
        auto complaint = complaint_of(output);
        if (complaint.empty()) return "bwrap ended with code " + std::to_string(WEXITSTATUS(status));
        return complaint;
    } catch (...) {
        return "the trial failed on this machine";
    }
}

}  // namespace

// The first obstacle found wins, so a set variable hides a missing program. A variable set to
// nothing counts as set; only "0" or its absence lets the sandbox through.
Decision decide(const Findings& found) {
    Decision decision;
    if (found.disable_value && *found.disable_value != "0") {
        decision.reason = Reason::turned_off;
        decision.why = std::string(disable_variable) + " is set";
        decision.fix = "Unset " + std::string(disable_variable) + " to confine them again.";
    } else if (!found.bwrap) {
        decision.reason = Reason::bwrap_missing;
        decision.why = std::string(bwrap_path) + " is missing";
        decision.fix = "Install bubblewrap (the package WebKit's own depends on) to confine them.";
    } else if (!found.dbus_proxy) {
        decision.reason = Reason::dbus_proxy_missing;
        decision.why = std::string(dbus_proxy_path) + " is missing";
        decision.fix = "Install xdg-dbus-proxy (the package WebKit's own depends on) to confine them.";
    } else if (found.refusal) {
        decision.reason = Reason::refused;
        decision.why = "bwrap can't make a sandbox here (" + *found.refusal + ")";
        decision.fix =
            "Let bwrap create user namespaces (sysctl kernel.unprivileged_userns_clone=1, or an AppArmor profile that "
            "allows them for bwrap), or in a container allow it to make namespaces and mount /proc, to confine them.";
    } else {
        decision.on = true;
    }
    return decision;
}

// Only for a decision that is off: one that is on leaves both why and fix empty.
std::string off_line(const Decision& decision) {
    return "Web sandbox off: " + decision.why + ", " + pages_unconfined + ". " + decision.fix;
}

Probe Probe::start() {
    Probe probe;
    auto& found = probe.findings_;
    if (const char* value = std::getenv(std::string(disable_variable).c_str())) found.disable_value = value;
    found.bwrap = executable_file(bwrap_path);
    found.dbus_proxy = executable_file(dbus_proxy_path);
    // No refusal is known yet, so "on" here means that only the trial can still say no.
    if (!decide(found).on) return probe;
    // Taken here, on start-up's one thread: the toolkit may change the environment while
    // the trial starts bubblewrap.
    auto environment = std::make_shared<std::vector<std::string>>();
    for (char** entry = environ; *entry != nullptr; ++entry) environment->emplace_back(*entry);
    try {
        // The thread holds the shared copy and no reference to probe, which may move to the caller
        // while the trial runs.
        probe.trial_ = std::async(std::launch::async, [environment] {
            ::pthread_setname_np(::pthread_self(), "sandbox probe");
            return trial(*environment);
        });
    } catch (const std::system_error&) {
        // No thread could be started, so the trial runs here and start-up waits for it. trial_
        // stays invalid, and finish returns this refusal untouched.
        found.refusal = trial(*environment);
    }
    return probe;
}

Findings Probe::finish() {
    // get() leaves the future invalid, so a second call skips it; so does a probe that never
    // started a trial.
    if (trial_.valid()) findings_.refusal = trial_.get();
    return findings_;
}

std::optional<std::filesystem::path> image_folder(const std::optional<std::string>& appdir) {
    if (!appdir || appdir->empty()) return std::nullopt;
    const std::filesystem::path folder(*appdir);
    // Normalised first, so that "/usr/.." is recognised as the root too; the path returned keeps
    // its original spelling.
    if (!folder.is_absolute() || folder.lexically_normal() == "/") return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> wayland_socket(const std::optional<std::string>& wayland_display) {
    // A plain name such as "wayland-1" gives nothing, as WebKit's own rule covers it.
    if (!wayland_display || !wayland_display->starts_with('/')) return std::nullopt;
    const std::filesystem::path socket(*wayland_display);
    std::error_code error;
    if (!std::filesystem::exists(socket, error)) return std::nullopt;
    return socket;
}

}  // namespace sandbox
