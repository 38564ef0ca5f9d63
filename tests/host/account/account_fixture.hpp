// An application context pointed at the account fake, with a credential store in memory whose
// operations can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account-fake/account_fake.hpp"
#include "bridge/command.hpp"
#include "bridge/settings.hpp"
#include "desktop_auth/account_state.hpp"
#include "desktop_auth/session_store.hpp"
#include "support/recording_shell.hpp"

namespace quillmark::testing_support {

// Gives a test an application context whose account service is a local fake and whose credential
// store lives in memory. The fixture's constructor points the settings at the fake and installs
// the store, after which call runs a command body directly. The test shares the store with the
// commands, so it can seed or inspect the token, or set an error that makes an operation fail
// until it is reset.
class MemorySessionStore final : public SessionStore {
public:
    std::expected<void, Error> open() override {
        std::lock_guard lock(m_lock);
        if (open_error)
            return reject(ErrorCode::Io, *open_error);
        return {};
    }
    std::optional<std::string> read() override {
        std::lock_guard lock(m_lock);
        return token;
    }
    std::expected<void, Error> write(const std::string &value) override {
        std::lock_guard lock(m_lock);
        if (write_error)
            return std::unexpected(*write_error);
        token = value;
        return {};
    }
    std::expected<void, Error> remove() override {
        std::lock_guard lock(m_lock);
        if (remove_error)
            return std::unexpected(*remove_error);
        token.reset();
        return {};
    }
    // Like save, this ignores the error fields, so a test can seed or inspect the token while the
    // commands' own operations fail.
    std::optional<std::string> saved() {
        std::lock_guard lock(m_lock);
        return token;
    }
    void save(std::string value) {
        std::lock_guard lock(m_lock);
        token = std::move(value);
    }

    std::optional<std::string> open_error;
    std::optional<std::string> write_error;
    std::optional<std::string> remove_error;

private:
    // Tests run commands on other threads, so each method takes this lock. The error fields are
    // public and set without it; change them while no command is using the store.
    std::mutex m_lock;
    std::optional<std::string> token;
};

class AccountTest : public ::testing::Test {
protected:
    AccountTest() {
        settings.account_url = fake.origin();
        use_session_store(app.account, store);
    }

    CommandResult call(CommandBody body,
                       std::initializer_list<std::pair<std::string, Json>> named = {},
                       std::string window = "main") {
        Args args;
        // Arguments are matched by name, so their order in the braces does not matter.
        for (const auto &[name, value] : named)
            args.set(name, value);
        CallContext ctx{app, std::move(window), {}};
        return body(args, ctx);
    }

    fakes::AccountFake fake;
    Settings settings;
    RecordingShell shell;
    std::shared_ptr<MemorySessionStore> store = std::make_shared<MemorySessionStore>();
    // Declared after shell and settings because members are built in that order and this one is
    // constructed from both.
    AppContext app{shell, settings, std::string("no data folder in these tests")};
};

inline constexpr const char *start_path = "/api/device/authorize/start";
inline constexpr const char *poll_path = "/api/device/authorize/poll";
inline constexpr const char *cancel_path = "/api/device/authorize/cancel";
inline constexpr const char *me_path = "/api/desktop/me";
inline constexpr const char *logout_path = "/api/desktop/logout";

// A start answer whose approval page is on `origin`.
inline std::string start_body(const std::string &origin,
                              const std::string &device_code = "device-1") {
    return R"({"deviceCode":")" + device_code + R"(","userCode":"ABCD-EFGH","verificationUri":")" +
           origin + R"(/device","expiresIn":600,"interval":5})";
}

} // namespace quillmark::testing_support
