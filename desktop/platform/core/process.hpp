#pragma once

// Starting another program the way the launcher always does: default signal handling
// whatever the calling thread has blocked, and no descriptor of ours beyond the three
// standard ones (some libraries open theirs without close-on-exec).

#include <sys/types.h>

#include <string>
#include <vector>

namespace process {

struct SpawnOptions {
    // Look the program up on PATH when its name has no slash.
    bool search_path = false;
    // Standard input, output and error on the null device instead of ours.
    bool quiet = false;
    // Standard error into this descriptor, with input and output on the null device, for
    // a program whose complaint the caller reads; -1 leaves them to `quiet`.
    int error_output = -1;
    // The whole environment as "NAME=value" strings; ours when absent.
    const std::vector<std::string>* environment = nullptr;
};

struct Spawned {
    pid_t pid = -1;
    int error = 0;  // the errno of a failed start; 0 when started
};

// Starts argv[0] with `argv` (which must not be empty).
Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace process
