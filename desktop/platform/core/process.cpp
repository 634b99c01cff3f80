/*
 * Launches a child through posix_spawn, turning the options into file actions that run in the
 * child and signal attributes set there. The argument and environment arrays only borrow the
 * caller's strings, so those must stay unchanged until the call returns. A failed start comes back
 * as an error number with a pid of -1, and waiting for the child is left to the caller.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace process {
namespace {

// Ends with the null pointer that exec-style arrays need; the extra reserved slot is for it.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    const auto args = pointers(argv);
    std::vector<char*> env;
    if (options.environment != nullptr) env = pointers(*options.environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (options.error_output >= 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, options.error_output, 2);
    }
    // File actions run in the order added, so this must follow the dup2 calls: error_output is
    // normally 3 or higher and would already be closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Ignored signals stay ignored across exec, so each one is put back to its default action.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    Spawned spawned;
    char* const* envp = options.environment != nullptr ? env.data() : environ;
    const auto start = options.search_path ? ::posix_spawnp : ::posix_spawn;
    spawned.error = start(&spawned.pid, args[0], &actions, &attributes, args.data(), envp);
    if (spawned.error != 0) spawned.pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

}  // namespace process
