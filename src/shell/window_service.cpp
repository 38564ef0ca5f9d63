// The window operations pages ask for, answered once for every backend.
#include "shell/window_service.hpp"

#include <string>
#include <utility>
#include <variant>

#include "shell/link_policy.hpp"

namespace quillmark {
namespace {

// Turns a page's JSON message into calls on the shell and one reply. The message is parsed into a
// variant, a visitor with one handler per request type runs it, and the result goes back through
// the caller's callback. File dialogs are the exception: they take the callback along and answer
// when the shell reports the choice. A chosen path is kept here under the window's id and the page
// gets a handle, which a later write request sends back. Closes asked for by a page take the same
// route as any other call to request_close.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Clang before 17 deduces no aggregate's template arguments by itself.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

std::unexpected<CommandError> window_not_found(std::string_view label) {
    return reject(ErrorCode::NotFound, "window " + std::string(label) + " not found");
}

} // namespace

// The `charts` window's size when it is not maximised, and its least size.
constexpr int charts_width = 1800;
constexpr int charts_height = 1000;
constexpr int charts_minimum_width = 900;
constexpr int charts_minimum_height = 600;

// Holds the shell by reference, so the shell must outlive this service. An empty close_requested
// is accepted and counts as allowing every close.
WindowService::WindowService(Shell &shell,
                             std::function<CloseDecision(std::string_view label)> close_requested,
                             std::string charts_url)
    : m_shell(shell), m_close_requested(std::move(close_requested)),
      m_charts_url(std::move(charts_url)) {}

void WindowService::answer(const WindowCaller &caller, const Json &message, WindowReply reply) {
    auto request = read_window_request(message);
    if (!request) {
        reply(std::unexpected(std::move(request.error())));
        return;
    }
    // An empty result means the reply was moved away for a dialog, so it must not be called here;
    // any other result leaves it intact.
    if (auto answered = answer_now(caller, *request, reply))
        reply(std::move(*answered));
}

// Takes the reply by reference so that only the dialog handler moves it out; every other handler
// returns its answer.
std::optional<CommandResult> WindowService::answer_now(const WindowCaller &caller,
                                                       const WindowRequest &request,
                                                       WindowReply &reply) {
    using Answer = std::optional<CommandResult>;
    const Answer done = CommandResult(nullptr);
    // No handler is a catch-all, so a type added to WindowRequest without its own handler does not
    // compile.
    return std::visit(
        Overloaded{
            [&](const EmitRequest &emit) -> Answer {
                m_shell.emit(emit.event, emit.payload, emit.target, caller.label);
                return done;
            },
            [&](const ListRequest &) -> Answer { return Json(m_shell.window_labels()); },
            [&](const LabelRequest &) -> Answer { return Json(caller.label); },
            [&](const CreateRequest &create) -> Answer {
                if (m_shell.has_window(create.label)) {
                    return reject(ErrorCode::Conflict,
                                  "a window labelled " + create.label + " already exists");
                }
                // The shell's own result is the answer, so its refusal reaches the page unchanged.
                return m_shell.open_window(WindowSpec{create.label, create.query, create.title,
                                                      create.width, create.height});
            },
            [&](const WindowActionRequest &action) -> Answer {
                // One check covers all six actions, so none reaches the shell with an unknown
                // label.
                if (!m_shell.has_window(action.label))
                    return window_not_found(action.label);
                switch (action.action) {
                case WindowAction::Close:
                    // Goes through request_close, not straight to destroy_window, so the hook and
                    // the page's interception still apply. The page is answered with success even
                    // if the window then stays open.
                    request_close(action.label);
                    break;
                case WindowAction::Show:
                    m_shell.show_window(action.label);
                    break;
                case WindowAction::Hide:
                    m_shell.hide_window(action.label);
                    break;
                case WindowAction::Focus:
                    m_shell.focus_window(action.label);
                    break;
                case WindowAction::Maximize:
                    m_shell.maximize_window(action.label);
                    break;
                case WindowAction::Unminimize:
                    m_shell.unminimize_window(action.label);
                    break;
                }
                return done;
            },
            [&](const TitleRequest &title) -> Answer {
                if (!m_shell.has_window(title.label))
                    return window_not_found(title.label);
                m_shell.set_window_title(title.label, title.title);
                return done;
            },
            [&](const InterceptCloseRequest &intercept) -> Answer {
                // The request carries no label: a page can change interception for its own window
                // only.
                m_shell.set_intercept_close(caller, intercept.enabled);
                return done;
            },
            [&](const FileDialogRequest &dialog) -> Answer {
                choose_file_path(caller, dialog, std::move(reply));
                return std::nullopt;
            },
            [&](const WriteChosenFileRequest &write) -> Answer {
                // Looked up under the caller's id, the same id the path was remembered with when
                // the dialog ended.
                auto written = m_chosen_files.write(caller.id, write.handle, write.text);
                if (!written)
                    return std::unexpected(std::move(written.error()));
                return done;
            },
            [&](const OpenLinkRequest &link) -> Answer {
                // Checked before the shell is asked, so a refused address never reaches
                // open_external.
                if (!is_openable_link(link.url)) {
                    return reject(
                        ErrorCode::Refused,
                        "Only mailto:, tel:, http:// and https:// addresses can be opened.");
                }
                return m_shell.open_external(link.url);
            },
            [&](const OpenChartsRequest &charts) -> Answer {
                // The label, address and sizes are fixed on this side; the page supplies only the
                // title. The fixed label also limits the shell to one such window at a time.
                const std::string label(charts_window_label);
                if (m_shell.has_window(label))
                    return reject(ErrorCode::Conflict,
                                  "a window labelled " + label + " already exists");
                return m_shell.open_outside_window(OutsideWindowSpec{
                    label, m_charts_url, charts.title, charts_width, charts_height,
                    charts_minimum_width, charts_minimum_height, true});
            },
        },
        request);
}

void WindowService::choose_file_path(const WindowCaller &caller, const FileDialogRequest &dialog,
                                     WindowReply reply) {
    // The callback may run after this call returns, so it copies the id instead of keeping the
    // caller reference, and it owns the reply. It also holds this service by pointer, which must
    // still exist then.
    m_shell.choose_file_path(
        caller, dialog,
        [this, id = caller.id, reply = std::move(reply)](
            std::expected<std::optional<std::filesystem::path>, CommandError> chosen) {
            if (!chosen) {
                reply(std::unexpected(std::move(chosen.error())));
                return;
            }
            // The outer level tells failure from success, the inner one a cancel from a path;
            // hence the double dereference below.
            if (!*chosen) {
                reply(Json(nullptr)); // the user cancelled
                return;
            }
            auto handle = m_chosen_files.remember(id, std::move(**chosen));
            if (!handle) {
                reply(std::unexpected(CommandError(std::move(handle.error()))));
                return;
            }
            reply(Json(std::move(*handle)));
        });
}

void WindowService::request_close(std::string_view label) {
    // The window and its label may be gone once it is destroyed.
    const std::string owned(label);
    // The hook runs even for a window that intercepts its close, so whatever it does happens in
    // both cases.
    CloseDecision decision = m_close_requested ? m_close_requested(owned) : CloseDecision::Allow;
    // Interception is tested before the decision: if the hook does not allow the close but the
    // page intercepts, the page still gets the event and nothing is destroyed here.
    if (m_shell.intercepts_close(owned)) {
        m_shell.emit(close_requested_event, nullptr, owned);
    } else if (decision == CloseDecision::Allow) {
        m_shell.destroy_window(owned);
    }
}

// Needs the same id the window's requests carried as caller.id, since its chosen files are stored
// under it.
void WindowService::window_gone(std::uint64_t id) { m_chosen_files.forget_window(id); }

} // namespace quillmark
