#pragma once

// The anonymous device identifier every report carries: a salted one-way hash of the
// machine's own identifier, so the same machine always gives the same text while the
// machine identifier itself never leaves it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reports::device_id {

// The identifier of this process, worked out once (the reports folder's parent holds the
// "device-id" file). Safe to call from several threads at once.
std::string standard();

// Fills the process-wide identifier on first use, with "device-id" in `folder` (the bare
// name when the folder is empty) as the made-up identifier's home; later calls answer the
// same text whatever their folder.
std::string device_id(const std::filesystem::path& folder);

// The identifier from the first usable machine file, else from the device-id file in
// `folder`, else from a new random identifier written there. Not cached.
std::string compute(const std::vector<std::filesystem::path>& machine_files, const std::filesystem::path& folder);

// The machine files tried first, in order.
std::vector<std::filesystem::path> machine_files();

// The first 16 bytes as 32 lower-case hexadecimal digits.
std::string hex(std::string_view bytes);

}  // namespace reports::device_id
