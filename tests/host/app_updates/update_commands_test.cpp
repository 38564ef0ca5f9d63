// check_app_update and install_app_update against the loopback update fake.
#include "app_updates/update_commands.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/settings.hpp"
#include "build_settings.hpp"
#include "main/command_table.hpp"
#include "platform/base64.hpp"
#include "support/minisign_tool.hpp"
#include "support/null_shell.hpp"
#include "update-fake/update_fake.hpp"

namespace quillmark {
namespace {

using testing_support::MinisignKey;
using testing_support::read_file_bytes;
using testing_support::TempDir;

struct Emitted {
    std::string event;
    Json payload;
    // Empty when the event was sent without a target.
    std::string target;
};

// Records the events sent and answers the window list a test sets.
class RecordingShell : public testing_support::NullShell {
public:
    void emit(std::string_view event, const Json &payload, std::optional<std::string_view> target,
              std::optional<std::string_view>) override {
        // A test may run a command on another thread, so the events and the window list are
        // touched under the lock.
        std::lock_guard lock(m_lock);
        m_events.push_back({std::string(event), payload, std::string(target.value_or(""))});
    }
    std::vector<std::string> window_labels() const override {
        std::lock_guard lock(m_lock);
        return m_windows;
    }
    void set_windows(std::vector<std::string> labels) {
        std::lock_guard lock(m_lock);
        m_windows = std::move(labels);
    }
    // Returns a copy, so a test can walk the events without holding the lock while more arrive.
    std::vector<Emitted> events() const {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    mutable std::mutex m_lock;
    // With "main" as the single open window, an install passes its check for other windows unless
    // a test calls set_windows.
    std::vector<std::string> m_windows{"main"};
    std::vector<Emitted> m_events;
};

// A version this many steps past the running one in its last number.
std::string version_after(int steps) {
    std::string running(build::product_version);
    // For a running version of 1.0.64, one step gives "1.0." and 64 + 1, so "1.0.65". Without a
    // dot, rfind returns npos, and npos + 1 wraps to 0, so the whole text is taken as the number.
    const std::size_t dot = running.rfind('.');
    return running.substr(0, dot + 1) + std::to_string(std::stoi(running.substr(dot + 1)) + steps);
}

const std::string installed_bytes = "#!/bin/sh\necho installed\n";

// The fixture plays both sides: it publishes signed releases on the fake service and runs the
// commands against an executable in a temporary folder. The usual order is offer, check, install,
// because install works from the release that the last check remembered.
class UpdateCommands : public ::testing::Test {
protected:
    UpdateCommands() {
        m_settings.update_url = m_fake.origin();
        // The setting holds the complete public key file, comment line included, as base64.
        m_settings.update_public_key = base64_encode(m_key.public_file());
        m_executable = m_folder.path() / "quillmark";
        testing_support::write_file_bytes(m_executable, installed_bytes);
        ::chmod(m_executable.c_str(), 0755);
    }

    // Runs the command's body directly as the main window. The command table's caller rule is not
    // applied on this path, which is why a separate test reads the table.
    CommandResult call(CommandBody body) {
        CallContext ctx{m_app, "main", {}};
        return body(Args{}, ctx);
    }

    // Installs over the temporary executable. The restart callback notes the path and returns a
    // text instead of replacing the process, and a successful install still answers success after
    // that. A smaller `package_cap` lets a test reach the limit with a small package.
    CommandResult install(std::uint64_t package_cap = max_package_bytes) {
        CallContext ctx{m_app, "main", {}};
        return install_pending_update(ctx, {.executable = m_executable,
                                            .restart =
                                                [this](const std::filesystem::path &path) {
                                                    m_restarted = path;
                                                    return std::string("not restarted in tests");
                                                },
                                            .package_cap = package_cap});
    }

    // Offers `package` as `version`, signed with `comment` by `signer`.
    void offer(const std::string &version, const std::string &package, const MinisignKey &signer,
               const std::string &comment, bool legacy = false) {
        // The package is registered first because the manifest needs the address the fake gives
        // it. The served bytes are also the signed ones, so tests that need them to differ build
        // their own manifest.
        const std::string url = m_fake.set_package("quillmark-" + version, package);
        Json manifest{{"version", version},
                      {"notes", "Faster <b>x</b>"},
                      {"pub_date", "2026-12-01T10:00:00Z"},
                      {"platforms",
                       {{"linux-x86_64",
                         {{"url", url},
                          {"signature", base64_encode(signer.sign(package, comment, legacy))}}}}}};
        m_fake.set_manifest(200, manifest.dump());
    }

    // Adds up the progress of every install in the current test, since recorded events are not
    // cleared in between.
    std::uint64_t progress_total() const {
        std::uint64_t total = 0;
        for (const Emitted &event : m_shell.events()) {
            if (event.event == update_progress_event)
                total += event.payload["chunkLength"].get<std::uint64_t>();
        }
        return total;
    }

    // Lists the statuses in the order they were sent, earlier installs in the same test included.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const Emitted &event : m_shell.events()) {
            if (event.event == update_status_event)
                out.push_back(event.payload["status"]);
        }
        return out;
    }

    fakes::UpdateFake m_fake;
    MinisignKey m_key;
    TempDir m_folder;
    std::filesystem::path m_executable;
    // Stays empty until the restart callback runs, so it also tells whether an install got as far
    // as restarting.
    std::optional<std::filesystem::path> m_restarted;
    RecordingShell m_shell;
    Settings m_settings;
    // Built from m_shell and m_settings, so it has to stay declared after them. The fixture's
    // constructor fills in the update address and key once this member already exists.
    AppContext m_app{m_shell, m_settings, std::filesystem::path("/nonexistent")};
};

// The answer is compared as dumped text, so the order of its fields counts as well as their
// values. The markup in the notes has to come through unchanged.
TEST_F(UpdateCommands, ANewerReleaseAnswersItsNotesAndDateInOrder) {
    const std::string version = version_after(1);
    offer(version, "new program", m_key, "version:" + version);
    auto answer = call(check_app_update);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"supported":true,"available":true,"notes":"Faster <b>x</b>",)"
                              R"("date":"2026-12-01T10:00:00Z"})");
    // The path asked for is made of the system, the architecture and the running version.
    EXPECT_EQ(m_fake.requests().front(), "/linux/x86_64/" + std::string(build::product_version));
}

// The first check remembers a release, so the refused install shows that the second check cleared
// it. A release with the running version is no error: it answers as not available but still passes
// on its notes.
TEST_F(UpdateCommands, NoContentOrTheSameVersionIsNotAvailableAndForgetsTheRelease) {
    const std::string version = version_after(1);
    offer(version, "new program", m_key, "version:" + version);
    ASSERT_TRUE(call(check_app_update));
    m_fake.set_manifest(204, "");
    auto answer = call(check_app_update);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"supported":true,"available":false,"notes":"","date":null})");
    EXPECT_EQ(install().error(), "Check for updates again before installing.");

    // The signed comment names version 1 rather than the offered version, and the check still
    // answers normally.
    offer(std::string(build::product_version), "same", m_key, "version:1");
    answer = call(check_app_update);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["available"], false);
    EXPECT_EQ((*answer)["notes"], "Faster <b>x</b>");
}

// The check's prefix keeps the kind of what went wrong: a service that answers an error is out of
// reach, a manifest that does not read is damaged.
TEST_F(UpdateCommands, ServiceFailuresAreReportedWithTheCheckPrefix) {
    const struct {
        int status;
        std::string text;
        ErrorCode kind;
    } cases[] = {
        {500, "Could not check for updates: the update service answered status 500",
         ErrorCode::Unreachable},
        {200, "Could not check for updates: the manifest is not JSON", ErrorCode::Damaged},
    };
    for (const auto &[status, text, kind] : cases) {
        // Both cases send the same broken body. With status 500 the status is what gets reported,
        // and with 200 the body is read and found not to be JSON.
        m_fake.set_manifest(status, "{");
        auto answer = call(check_app_update);
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().message.starts_with(text)) << answer.error();
        EXPECT_EQ(answer.error().code, kind) << answer.error();
    }
}

// The flag is first set by hand to see both commands refused, then held by a real check that is
// waiting on the service.
TEST_F(UpdateCommands, OnlyOneUpdateOperationRunsAtATime) {
    m_app.updates.in_progress.store(true);
    EXPECT_EQ(call(check_app_update).error(), "An update operation is already running.");
    EXPECT_EQ(install().error(), "An update operation is already running.");
    // Must be cleared again, or the check started below would be refused as well.
    m_app.updates.in_progress.store(false);

    // A second check while the first waits for the service is refused at once.
    m_fake.set_manifest(204, "");
    // The hold has to be in place before the first check starts, otherwise that check could finish
    // before the second one is tried.
    m_fake.hold_checks();
    auto first = std::async(std::launch::async, [this] { return call(check_app_update); });
    // Once the fake has seen the request, the first check is under way and holds the flag. Calling
    // earlier could let the second check win the race.
    while (m_fake.requests().empty())
        std::this_thread::yield();
    // These two are EXPECT and not ASSERT for a reason: an early return would destroy `first`,
    // whose destructor waits for the check, while the fake is still holding it.
    EXPECT_EQ(call(check_app_update).error(), "An update operation is already running.");
    EXPECT_EQ(install().error(), "An update operation is already running.");
    m_fake.release_checks();
    EXPECT_TRUE(first.get());
    // The finished check has to give the flag back, or later update operations would be refused.
    EXPECT_FALSE(m_app.updates.in_progress.load());
}

// The rule lives in the command table as data, so the test looks up both entries and compares
// caller, run mode and refusal text. No command runs here.
TEST_F(UpdateCommands, OtherWindowsAreRefusedBeforeTheFlag) {
    for (std::string_view name : {"check_app_update", "install_app_update"}) {
        const CommandSpec *spec = nullptr;
        for (const CommandSpec &line : command_table()) {
            // The pointer is used after the loop, so the entries must outlive the call to
            // command_table().
            if (line.name == name)
                spec = &line;
        }
        // Stops the test if the name is not in the table, before the pointer is dereferenced.
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->caller, Caller::MainWindowOnly);
        EXPECT_EQ(spec->mode, RunMode::Async);
        EXPECT_EQ(spec->refusal,
                  name == "check_app_update" ? check_elsewhere_text : install_elsewhere_text);
    }
}

TEST_F(UpdateCommands, InstallIsRefusedWhileAnotherWindowIsOpen) {
    const std::string version = version_after(1);
    offer(version, "new program", m_key, "version:" + version);
    ASSERT_TRUE(call(check_app_update));
    // The second window appears after the check has succeeded, so the refusal belongs to the
    // install step.
    m_shell.set_windows({"main", "charts"});
    EXPECT_EQ(install().error(), "Close the other Quillmark windows before installing the update.");
    EXPECT_EQ(read_file_bytes(m_executable), installed_bytes);
}

TEST_F(UpdateCommands, InstallReplacesTheExecutableAndRestartsIntoIt) {
    const std::string version = version_after(1);
    // The script is padded to 3,000,000 bytes with '#', which the shell reads as a comment on the
    // line after the echo. That size is also the exact progress total expected below.
    std::string package = "#!/bin/sh\necho " + version + "\n";
    package.resize(3'000'000, '#');
    offer(version, package, m_key, "timestamp:1\tversion:" + version);
    ASSERT_TRUE(call(check_app_update));
    auto answer = install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_file_bytes(m_executable), package);
    struct stat status {};
    ASSERT_EQ(::stat(m_executable.c_str(), &status), 0);
    // The mask keeps the permission bits and drops the file type. The replaced program must still
    // be executable, with the mode the fixture gave the old one.
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(m_restarted, m_executable);
    // Equal sums mean that no downloaded piece went unreported or was counted twice.
    EXPECT_EQ(progress_total(), package.size());
    EXPECT_EQ(statuses(), (std::vector<std::string>{"PENDING", "DOWNLOADED", "DONE"}));
    for (const Emitted &event : m_shell.events())
        EXPECT_EQ(event.target, "main");
    // A single entry in the folder is the executable itself, so the install left no temporary file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The release stays remembered after an install.
    EXPECT_TRUE(m_app.updates.pending.has_value());
}

// minisign's legacy form signs the plain bytes, which are read back once the download is complete.
TEST_F(UpdateCommands, APackageSignedOverItsPlainBytesInstallsToo) {
    const std::string version = version_after(1);
    const std::string package(300'000, 'p');
    // The last argument asks for the legacy signature. The commands are not told, so the install
    // has to recognise the form from the signature.
    offer(version, package, m_key, "version:" + version, true);
    ASSERT_TRUE(call(check_app_update));
    auto answer = install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_file_bytes(m_executable), package);
    EXPECT_EQ(m_restarted, m_executable);
}

TEST_F(UpdateCommands, ABadPackageLeavesTheInstalledExecutableAlone) {
    MinisignKey other;
    const std::string version = version_after(1);
    const std::string package(200'000, 'n');
    std::string changed = package;
    changed[1234] = 'x';
    // `served` is what the fake hands out, while the signature is made over the unchanged
    // `package`. A case can therefore alter the bytes, the signer or the signed comment
    // separately.
    struct Case {
        const char *name;
        std::string served;
        const MinisignKey *signer;
        std::string comment;
        std::string error;
        // Kept last with a default, so cases that use the newer signature form can leave it out.
        bool legacy = false;
    };
    const Case cases[] = {
        {"one byte changed", changed, &m_key, "version:" + version,
         "the package's signature does not match it"},
        {"one byte changed, plain bytes signed", changed, &m_key, "version:" + version,
         "the package's signature does not match it", true},
        {"another key", package, &other, "version:" + version,
         "the package was signed by another key"},
        {"older signed version", package, &m_key, "version:1.0.1",
         "the signature is for version 1.0.1, not " + version},
    };
    for (const Case &item : cases) {
        // Each check adds to the recorded requests, so their count gives every case its own
        // package name.
        const std::string url =
            m_fake.set_package(std::to_string(m_fake.requests().size()), item.served);
        // This manifest uses the flat form, with address and signature at the top level, where
        // offer() writes a "platforms" entry.
        Json manifest{
            {"version", version},
            {"url", url},
            {"signature", base64_encode(item.signer->sign(package, item.comment, item.legacy))}};
        m_fake.set_manifest(200, manifest.dump());
        ASSERT_TRUE(call(check_app_update)) << item.name;
        auto answer = install();
        ASSERT_FALSE(answer) << item.name;
        // The "older signed version" case fails because 1.0.1 differs from the offered version.
        // That mismatch is the message expected, not the one about a version that is not newer.
        EXPECT_EQ(answer.error(), "Update could not be installed: " + item.error) << item.name;
        EXPECT_EQ(read_file_bytes(m_executable), installed_bytes) << item.name;
        // Statuses pile up over the cases, so the last one belongs to the install that just
        // failed.
        EXPECT_EQ(statuses().back(), "ERROR") << item.name;
        EXPECT_FALSE(m_restarted) << item.name;
    }
    // Checked once after the loop: a temporary file left by any of the failed installs would raise
    // the count above 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The cap counts the bytes as they arrive: a package past it is refused whether its length was
// announced first or never (a chunked answer), and only the installed program remains.
TEST_F(UpdateCommands, APackagePastTheCapIsRefusedAnnouncedOrNot) {
    constexpr std::uint64_t cap = 64 * 1024;
    const std::string version = version_after(1);
    // Three times the cap, 196,608 bytes against 65,536, so the limit is passed well before the
    // download ends.
    const std::string package(3 * cap, 'p');
    const std::pair<const char *, fakes::PackageLength> cases[] = {
        {"no length announced", fakes::PackageLength::Unannounced},
        {"its length announced", fakes::PackageLength::Announced},
    };
    // `item` must be a reference, because its distance from the start of `cases` is the index used
    // in the package name. A copy would have an unrelated address.
    for (const auto &item : cases) {
        const auto &[name, length] = item;
        const std::string url =
            m_fake.set_package("capped-" + std::to_string(&item - cases), package, length);
        Json manifest{{"version", version},
                      {"url", url},
                      {"signature", base64_encode(m_key.sign(package, "version:" + version))}};
        m_fake.set_manifest(200, manifest.dump());
        ASSERT_TRUE(call(check_app_update)) << name;
        auto answer = install(cap);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "Update could not be installed: the package is larger than " +
                                      std::to_string(cap) + " bytes")
            << name;
        EXPECT_EQ(read_file_bytes(m_executable), installed_bytes) << name;
        // Earlier events are kept, so this bound covers the progress of both cases together, not
        // just the current one.
        EXPECT_LE(progress_total(), cap) << name;
        EXPECT_EQ(statuses().back(), "ERROR") << name;
        EXPECT_FALSE(m_restarted) << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << name;
    }
}

// The address points at a package that was never registered with the fake. The failure is reported
// by its status, and the signature, made over other bytes, never comes into the message.
TEST_F(UpdateCommands, AMissingPackageFailsWithItsStatus) {
    const std::string version = version_after(1);
    Json manifest{{"version", version},
                  {"url", m_fake.origin() + "/packages/absent"},
                  {"signature", base64_encode(m_key.sign("x", "version:" + version))}};
    m_fake.set_manifest(200, manifest.dump());
    ASSERT_TRUE(call(check_app_update));
    EXPECT_EQ(install().error(),
              "Update could not be installed: the update service answered status 404");
    EXPECT_EQ(read_file_bytes(m_executable), installed_bytes);
}

// The real restart: a child process installs a script and is replaced by it; the new program
// writes the version it carries where the test can read it.
TEST_F(UpdateCommands, TheRestartRunsTheNewProgram) {
    const std::string version = version_after(2);
    const auto marker = m_folder.path() / "reported";
    // The marker path stands in single quotes so the shell takes it as one word even if it
    // contains spaces.
    const std::string package = "#!/bin/sh\necho " + version + " > '" + marker.string() + "'\n";
    offer(version, package, m_key, "version:" + version);
    // The check runs before the fork, so the child starts with its own copy of the remembered
    // release and can install straight away.
    ASSERT_TRUE(call(check_app_update));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CallContext ctx{m_app, "main", {}};
        // Takes the real restart from running_program() and changes just the executable, so the
        // temporary copy is replaced and not the test binary.
        InstallTarget target = running_program();
        target.executable = m_executable;
        (void)install_pending_update(ctx, target);
        ::_exit(3); // only reached when the restart failed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 0 can come only from the installed script, because a child whose restart failed
    // leaves through _exit(3). That call also keeps the child from running the parent's test
    // cleanup.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The newline is the one echo adds.
    EXPECT_EQ(read_file_bytes(marker), version + "\n");
}

} // namespace
} // namespace quillmark
