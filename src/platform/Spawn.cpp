#include "platform/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <string_view>

#include "platform/RunError.h"

extern char** environ;

namespace starsail {

namespace {
SpawnHook& Hook()
{
    static SpawnHook hook;
    return hook;
}
}  // namespace

void SetSpawnHook(SpawnHook hook) { Hook() = std::move(hook); }

void SpawnProgram(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty()) RaiseError(err::FileNotFound);
    if (Hook()) {
        Hook()(argv);
        return;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // It needs no input; a session of its own keeps a closing terminal from taking it along.
    // It needs no terminal either: output to our pipes would keep whoever reads them waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The program learns who started it even if we end before it looks at its parent.
    const std::string player = "STARSAIL_PLAYER=" + std::to_string(::getpid());
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).rfind("STARSAIL_PLAYER=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(player.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) RaiseError(err::FileNotFound, "无法启动程序: " + argv[0]);
}

}  // namespace starsail
