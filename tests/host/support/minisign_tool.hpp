// Keys and signatures made during a test with Debian's minisign, in a test folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/temp_dir.hpp"

extern char **environ;

namespace quillmark::testing_support {

// Runs a program found on PATH with `arguments`, no shell involved and its output dropped;
// answers its exit status.
inline int run_program(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One minisign key pair without a password, kept in its own folder.
class MinisignKey {
public:
    MinisignKey() {
        const int status = run_program({"minisign", "-G", "-W", "-f", "-p", public_path().string(),
                                        "-s", secret_path().string()});
        EXPECT_EQ(status, 0) << "minisign must be installed (scripts/deps installs it)";
    }

    // The public-key file's text.
    [[nodiscard]] std::string public_file() const { return read_file_bytes(public_path()); }

    // The signature file's text for `bytes`, with `trusted_comment`; `legacy` signs the bytes
    // themselves instead of their digest.
    [[nodiscard]] std::string sign(const std::string &bytes, const std::string &trusted_comment,
                                   bool legacy = false) const {
        const auto message = m_folder.path() / "message";
        const auto signature = m_folder.path() / "message.minisig";
        write_file_bytes(message, bytes);
        std::vector<std::string> arguments{"minisign", "-S",
                                           "-s",       secret_path().string(),
                                           "-m",       message.string(),
                                           "-t",       trusted_comment,
                                           "-x",       signature.string()};
        if (legacy)
            arguments.push_back("-l");
        EXPECT_EQ(run_program(arguments), 0);
        return read_file_bytes(signature);
    }

private:
    [[nodiscard]] std::filesystem::path public_path() const { return m_folder.path() / "key.pub"; }
    [[nodiscard]] std::filesystem::path secret_path() const { return m_folder.path() / "key.sec"; }

    TempDir m_folder;
};

} // namespace quillmark::testing_support
