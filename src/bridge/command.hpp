// What a command body sees and answers: its arguments, the calling window, the application.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_state.hpp"
#include "bridge/json.hpp"
#include "bridge/task_runner.hpp"
#include "platform/error.hpp"

namespace quillmark {

class Shell;
struct Settings;

// A rejection is the host's one error value (platform/error.hpp): the user-facing text, exactly as
// written, and its kind.
using CommandError = Error;

// A body's outcome: the reply value, or the rejection the page's call fails with.
using CommandResult = std::expected<Json, CommandError>;

enum class ArgKind {
    Text,          // a JSON string
    OptionalText,  // a JSON string or null; absent reads as null
    Integer,       // a JSON integer within the signed 64-bit range
    Value,         // any JSON value, null included; must be present
    OptionalValue, // any JSON value; absent and null are the same
    OptionalBool,  // true, false or null; absent reads as null
    Records,       // a JSON array of records, read by the argument's record reader
    Bytes,         // the bytes a bytes request carried (bridge/bytes_request.hpp); never JSON text
};

// Reads a records argument into its typed form (held in std::any); the error is the reason text.
using RecordReader = std::expected<std::any, Error> (*)(const Json &);

struct ArgSpec {
    std::string_view name;
    ArgKind kind;
    RecordReader read_records = nullptr;
};

// The arguments of one call, read and checked in declaration order before the body runs.
// Reading an argument the command's table line does not declare (or records as another type than
// their reader built) is a fault of the body: it throws std::logic_error naming the argument, which
// the dispatcher answers as the command's failure.
class Args {
public:
    void set(std::string_view name, Json value);
    void set_records(std::string_view name, std::any records);

    [[nodiscard]] const std::string &text(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view name) const;
    [[nodiscard]] std::int64_t integer(std::string_view name) const;
    [[nodiscard]] const Json &value(std::string_view name) const; // null for an absent optional
    [[nodiscard]] std::optional<bool> optional_bool(std::string_view name) const;
    [[nodiscard]] std::string_view bytes(std::string_view name) const;
    // The SHA-256 digest of the request's bytes (`request_bytes_arg`) as 64 lower-case hexadecimal
    // digits: the one taken where they were received, or taken now when they came without it.
    [[nodiscard]] std::string request_bytes_sha256_hex() const;
    template <typename T> [[nodiscard]] const T &records(std::string_view name) const {
        const T *typed = std::any_cast<T>(&declared_records(name));
        if (!typed)
            undeclared(name, "records of another type than its reader built");
        return *typed;
    }

private:
    [[nodiscard]] const std::any &declared_records(std::string_view name) const;
    [[noreturn]] static void undeclared(std::string_view name, std::string_view what);

    std::map<std::string, Json, std::less<>> m_values;
    std::map<std::string, std::any, std::less<>> m_records;
};

// The services and shared state a body may use. Owned by app_main; outlives every call. A test
// builds a fresh one instead of resetting process-wide state.
struct AppContext {
    Shell &shell;
    const Settings &settings;
    // The application-data folder, or the message every operation that needs it answers.
    std::expected<std::filesystem::path, Error> data_dir;
    StoreLocks store{};
    MarketState market{};
    AccountState account{};
    UpdateState updates{};
    AiState ai{};
    // Workers a body hands part of its own work to while it does the rest (a save checks the
    // stored document on one and writes the new one on another, while large documents are
    // serialised on the others too); started on first use and kept.
    TaskRunner helpers{8};
    // Held by each command that drives the `charts` window, so their keys and waits never
    // interleave.
    std::mutex charts_window{};
};

// One call as its body sees it. The window label is always set by the host.
struct CallContext {
    AppContext &app;
    std::string window;
    std::stop_token stop; // requested when the process is shutting down (async bodies only)
};

using CommandBody = CommandResult (*)(const Args &, CallContext &);

// Where a command runs. Sync commands run one at a time in arrival order on one worker sequence,
// never on the main thread; MainThread commands (they drive windows) take their turn in that
// sequence but run on the main thread; Async commands run on a pool, side by side.
enum class RunMode { Sync, Async, MainThread };

// Which windows may call a command; the dispatcher refuses the others before reading arguments.
// AppPagesOnly refuses the `charts` window, which shows an outside site.
enum class Caller { AnyWindow, MainWindowOnly, AppPagesOnly };

struct CommandSpec {
    std::string_view name;
    RunMode mode;
    std::span<const ArgSpec> args;
    CommandBody body; // null only for commands the dispatcher answers itself
    Caller caller = Caller::AnyWindow;
    std::string_view refusal = {}; // the text a caller not allowed is refused with (kind Refused)
};

} // namespace quillmark
