#include "launcher/desktop_integration/desktop_integration.hpp"

#include "core/files.hpp"
#include "core/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/xdg.hpp"

extern char** environ;

namespace desktop_integration {
namespace {

// An entry of ours is a few hundred bytes and the icon a few dozen kilobytes; the limits
// only keep a stray huge file from being read whole into memory.
constexpr std::size_t entry_limit = 1 << 20;
constexpr std::size_t icon_limit = 16 << 20;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The next code point of strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), advancing `at`; nothing when the bytes there are not UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    if (byte(at + 1) < low || byte(at + 1) > high) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(byte(at + i))) return std::nullopt;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return value;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void print_failure(const std::string& error) {
    // One write, so that the line is never interleaved with another thread's output.
    const std::string line = "Desktop integration failed: " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::optional<Inputs> inputs_from_environment(std::string_view app_id, std::string_view app_name) {
    auto appimage = variable("APPIMAGE");
    auto appdir = variable("APPDIR");
    if (!appimage || !appdir) return std::nullopt;
    auto data = xdg::data_folder();
    if (!data) return std::nullopt;
    return Inputs{std::move(*data), std::move(*appimage), std::filesystem::path(std::move(*appdir)),
                  std::string(app_id), std::string(app_name)};
}

void install_in_background(std::string_view app_id, std::string_view app_name) {
    auto inputs = inputs_from_environment(app_id, app_name);
    if (!inputs) return;
    try {
        std::thread worker(install, std::move(*inputs));
        // Named before start-up goes on, for tools like top. Linux keeps 15 bytes of a
        // thread's name, so "desktop-integration" would be refused whole.
        pthread_setname_np(worker.native_handle(), "desktop-integra");
        worker.detach();
    } catch (const std::system_error&) {
        // Without the thread the launcher simply stays out of the menus this time.
    }
}

void install(const Inputs& inputs) {
    const auto wrote = install_files(inputs);
    if (!wrote) {
        print_failure(wrote.error());
        return;
    }
    if (!*wrote) return;
    refresh_caches("update-desktop-database", {(inputs.data_folder / "applications").string()});
    refresh_caches("gtk-update-icon-cache", {"-f", "-q", "-i", (inputs.data_folder / "icons/hicolor").string()});
}

std::filesystem::path entry_path(const Inputs& inputs) {
    return inputs.data_folder / "applications" / (inputs.app_id + ".desktop");
}

std::filesystem::path icon_path(const Inputs& inputs) {
    return inputs.data_folder / "icons/hicolor/256x256/apps" / (inputs.app_id + ".png");
}

std::filesystem::path icon_source_path(const Inputs& inputs) {
    return inputs.appdir / "usr/share/icons/hicolor/256x256/apps" / (inputs.app_id + ".png");
}

Result<bool> install_files(const Inputs& inputs) {
    if (!usable_path(inputs.appimage)) return Error{std::string(unusable_path_error)};
    const std::string text = entry_text(inputs.app_name, exec_quoted(inputs.appimage), inputs.app_id);

    // The icon first: an entry without its icon would show a blank in the menus.
    const auto icon = read_small_file(icon_source_path(inputs), icon_limit);
    if (icon.state != FileRead::State::read) return Error{icon.error};

    bool wrote = false;
    const auto entry = entry_path(inputs);
    const auto existing = read_small_file(entry, entry_limit);
    switch (existing.state) {
        case FileRead::State::failed:
            // An entry we cannot read may well be someone else's: leave it be, but say so.
            return Error{existing.error};
        case FileRead::State::read:
            if (!has_marker(existing.bytes)) return false;
            if (existing.bytes == text) break;
            [[fallthrough]];
        case FileRead::State::missing:
            if (auto written = write_atomically(entry, text); !written) return Error{written.error()};
            wrote = true;
            break;
    }

    const auto icon_target = icon_path(inputs);
    const auto installed_icon = read_small_file(icon_target, icon_limit);
    if (installed_icon.state != FileRead::State::read || installed_icon.bytes != icon.bytes) {
        if (auto written = write_atomically(icon_target, icon.bytes); !written) return Error{written.error()};
        wrote = true;
    }
    return wrote;
}

bool usable_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (std::size_t at = 0; at < path.size();) {
        const auto c = next_code_point(path, at);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
    }
    return true;
}

std::string exec_quoted(std::string_view path) {
    // Inside quotes the Exec rules want ", $, ` and \ escaped by a backslash, and the
    // string-value rules of the file then double every backslash. UTF-8 sequences hold
    // no ASCII bytes, so working byte by byte is safe.
    std::string quoted = "\"";
    for (const char c : path) {
        switch (c) {
            case '"':
            case '$':
            case '`':
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string entry_text(std::string_view app_name, std::string_view quoted_exec, std::string_view app_id) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text.append("Name=").append(app_name).append("\n");
    text += "Comment=Play Orvane Entertainment's Flash games with Nimbo\n";
    text.append("Exec=").append(quoted_exec).append(" %U\n");
    text.append("Icon=").append(app_id).append("\n");
    text += "Categories=Game;\n";
    text += "Terminal=false\n";
    text.append("StartupWMClass=").append(app_id).append("\n");
    text.append(marker_line).append("\n");
    return text;
}

bool has_marker(std::string_view file_bytes) {
    // The file counts as UTF-8 with invalid sequences replaced. The marker is ASCII and a
    // replacement never spans a line feed, so comparing the raw bytes of each line gives
    // the same answer without decoding.
    std::size_t start = 0;
    while (start <= file_bytes.size()) {
        const auto end = file_bytes.find('\n', start);
        std::string_view line = file_bytes.substr(start, end == std::string_view::npos ? end : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line == marker_line) return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> exec_program(std::string_view file_bytes) {
    std::optional<std::string_view> value;
    bool in_entry_group = false;
    for (std::size_t start = 0; start <= file_bytes.size() && !value;) {
        const auto end = file_bytes.find('\n', start);
        std::string_view line = file_bytes.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            in_entry_group = line == "[Desktop Entry]";
        } else if (in_entry_group && line.starts_with("Exec")) {
            // "Exec", then optional blanks around "=".
            std::string_view rest = line.substr(4);
            while (rest.starts_with(' ')) rest.remove_prefix(1);
            if (rest.starts_with('=')) {
                rest.remove_prefix(1);
                while (rest.starts_with(' ')) rest.remove_prefix(1);
                value = rest;
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!value) return std::nullopt;

    // First the escapes of a string value...
    std::string text;
    for (std::size_t at = 0; at < value->size(); ++at) {
        const char c = (*value)[at];
        if (c != '\\' || at + 1 == value->size()) {
            text += c;
            continue;
        }
        switch ((*value)[++at]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:
                return std::nullopt;
        }
    }

    // ...then the quoting of the first argument, then field codes.
    std::string program;
    if (text.starts_with('"')) {
        std::size_t at = 1;
        for (;; ++at) {
            if (at >= text.size()) return std::nullopt;  // no closing quote
            const char c = text[at];
            if (c == '"') break;
            if (c == '\\') {
                if (at + 1 >= text.size()) return std::nullopt;
                const char next = text[++at];
                if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                program += next;
            } else {
                program += c;
            }
        }
    } else {
        program = text.substr(0, text.find(' '));
    }
    std::string unescaped;
    for (std::size_t at = 0; at < program.size(); ++at) {
        unescaped += program[at];
        if (program[at] == '%' && at + 1 < program.size() && program[at + 1] == '%') ++at;
    }
    if (unescaped.empty()) return std::nullopt;
    return unescaped;
}

std::filesystem::path temporary_path(const std::filesystem::path& path, long pid) {
    return files::temporary_path(path, pid);
}

Status write_atomically(const std::filesystem::path& path, std::string_view bytes) {
    return files::replace_file(path, bytes).status;
}

FileRead read_small_file(const std::filesystem::path& path, std::size_t limit) {
    FileRead out;
    auto read = files::read_regular(path, limit);
    if (read.bytes) {
        out.state = FileRead::State::read;
        out.bytes = std::move(*read.bytes);
        return out;
    }
    if (read.error == ENOENT) out.state = FileRead::State::missing;
    out.error = "can't read " + path.string() + ": " + read.why;
    return out;
}

void refresh_caches(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The program gets the null device for its standard streams and nothing else of ours.
    const auto spawned = process::spawn(argv, {.search_path = true, .quiet = true});
    if (spawned.error != 0) return;
    int status = 0;
    while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace desktop_integration
