/*
 * Derives a stable identifier by hashing a fixed label followed by a machine text with SHA-256 and
 * keeping half of the digest as hexadecimal. The text comes from the first usable machine file,
 * then from the stored "device-id" file, and failing both is made up at random and stored for
 * later runs. The process-wide entry points run this once and share the result.
 */
#include "reports/device_id.hpp"

#include <gcrypt.h>
#include <sys/random.h>

#include <mutex>
#include <random>
#include <system_error>

#include "core/text.hpp"
#include "reports/files.hpp"
#include "reports/folder.hpp"

namespace reports::device_id {
namespace {

// Mixed into the hash so that the identifier cannot be matched against machine
// identifiers seen elsewhere.
constexpr std::string_view label = "plum-otter-rivet-basalt-quorn-k7z";
// Changing the label changes the identifier of each device; this check notices only a change of
// length.
static_assert(label.size() == 33);

// A file that is missing, not UTF-8 or blank counts as unusable, so the next source gets its turn.
// The text is returned untrimmed; compute trims it.
std::optional<std::string> usable_text(const std::filesystem::path& path) {
    auto content = files::read_text(path);
    if (!content || text::trim(*content).empty()) return std::nullopt;
    return content;
}

std::string made_up_identifier() {
    unsigned char bytes[16];
    // An error or a short count both lead to the fallback, which refills all 16 bytes.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // The standard library's generator, when the kernel's cannot be read directly.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    return hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace

std::vector<std::filesystem::path> machine_files() { return {"/etc/machine-id", "/var/lib/dbus/machine-id"}; }

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

std::string compute(const std::vector<std::filesystem::path>& machine_files, const std::filesystem::path& folder) {
    const std::filesystem::path id_file = folder.empty() ? std::filesystem::path("device-id") : folder / "device-id";
    std::optional<std::string> machine;
    for (const auto& path : machine_files) {
        if ((machine = usable_text(path))) break;
    }
    if (!machine) machine = usable_text(id_file);
    if (!machine) {
        machine = made_up_identifier();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
        // A failed write is tolerated: this run still gets an identifier, but the next finds
        // nothing stored.
        files::replace_file(id_file, *machine);
    }

    // Trimming keeps a line end in the file from changing the hash.
    const std::string_view trimmed = text::trim(*machine);
    std::string input(label);
    input.append(trimmed);
    // libgcrypt rather than a larger library: WebKit has already loaded it into the
    // launcher, so the hash costs no library of its own at start.
    gcry_check_version(nullptr);
    unsigned char digest[32];
    static_assert(sizeof digest >= 16);
    // libgcrypt expects the version check above before other calls. Of the 32 digest bytes, hex
    // uses the first 16, giving 32 digits.
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, input.data(), input.size());
    return hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string device_id(const std::filesystem::path& folder) {
    static std::once_flag once;
    static std::string id;
    // Threads arriving during the first call wait for it; if it throws, the next caller tries
    // again.
    std::call_once(once, [&] { id = compute(machine_files(), folder); });
    return id;
}

std::string standard() {
    const auto reports = folder();
    return device_id(reports ? reports->parent_path() : std::filesystem::path());
}

}  // namespace reports::device_id
