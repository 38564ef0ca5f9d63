// A shell without windows that keeps the events it is asked to send.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/json.hpp"
#include "support/null_shell.hpp"

namespace quillmark::testing_support {

struct SentEvent {
    std::string name;
    Json payload;
    std::optional<std::string> target;
};

// A shell without windows that keeps the events it is asked to send.
class RecordingShell final : public NullShell {
public:
    void emit(std::string_view event, const Json &payload, std::optional<std::string_view> target,
              std::optional<std::string_view>) override {
        std::lock_guard lock(m_lock);
        m_events.push_back({std::string(event), payload,
                            target ? std::optional<std::string>(*target) : std::nullopt});
    }
    std::vector<SentEvent> events() {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<SentEvent> m_events;
};

} // namespace quillmark::testing_support
