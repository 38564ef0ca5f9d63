// A loopback fake of the update service: one scripted manifest answer, packages by name, a
// request log.
#include "update-fake/update_fake.hpp"

#include <stdexcept>

#include <httplib.h>

namespace quillmark::fakes {
namespace {

// Answers GET requests on loopback from state the test sets, and logs the path of each one. Paths
// below the package prefix get stored bytes or a 404; any other path counts as a check and gets
// the current manifest. The handler runs on the server's threads while the test calls the setters,
// so both sides share the state under m_lock, and the handler copies what it needs before it
// builds the answer.
constexpr std::string_view package_prefix = "/packages/";
constexpr std::size_t package_piece = 256 * 1024;

} // namespace

UpdateFake::UpdateFake() : m_server(std::make_unique<httplib::Server>()) {
    m_server->set_payload_max_length(64 * 1024);
    m_server->Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        std::shared_ptr<const std::string> package;
        PackageLength length = PackageLength::Announced;
        int status = 0;
        std::string manifest;
        {
            // A unique_lock because the wait below must give the mutex up. The path is logged
            // before that wait, so a held check already shows in requests().
            std::unique_lock lock(m_lock);
            m_requests.push_back(request.path);
            if (request.path.starts_with(package_prefix)) {
                const std::string name = request.path.substr(package_prefix.size());
                // No break on a match: of several packages with one name, the last one set is
                // served.
                for (const Package &known : m_packages) {
                    if (known.name == name) {
                        package = known.bytes;
                        length = known.length;
                    }
                }
            } else {
                // Waiting frees m_lock, so set_manifest still works during a hold, and its values
                // are the ones sent, as they are read after the wait. After a minute the check is
                // answered even if still held.
                m_released.wait_for(lock, std::chrono::minutes(1), [this] { return !m_holding; });
                status = m_manifest_status;
                manifest = m_manifest;
            }
        }
        if (request.path.starts_with(package_prefix)) {
            if (!package) {
                response.status = 404;
                return;
            }
            response.status = 200;
            if (length == PackageLength::Unannounced) {
                response.set_chunked_content_provider(
                    "application/octet-stream",
                    [package](std::size_t offset, httplib::DataSink &sink) {
                        // With 600000 bytes the calls send 262144, 262144 and 75712; the next one,
                        // at offset 600000, ends the body.
                        if (offset >= package->size()) {
                            sink.done();
                            return true;
                        }
                        return sink.write(package->data() + offset,
                                          std::min(package->size() - offset, package_piece));
                    });
                return;
            }
            response.set_content_provider(
                package->size(), "application/octet-stream",
                [package](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                    sink.write(package->data() + offset, std::min(length, package_piece));
                    return true;
                });
            return;
        }
        response.status = status;
        if (status != 204)
            response.set_content(manifest, "application/json");
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the update fake could not listen on 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

UpdateFake::~UpdateFake() {
    // Must come before stop and join, or a held check would keep the server's thread from ending
    // for up to a minute.
    release_checks();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string UpdateFake::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void UpdateFake::set_manifest(int status, std::string body) {
    std::lock_guard lock(m_lock);
    m_manifest_status = status;
    m_manifest = std::move(body);
}

std::string UpdateFake::set_package(const std::string &name, std::string bytes,
                                    PackageLength length) {
    std::lock_guard lock(m_lock);
    // Shared ownership lets an answer still being sent keep its bytes without holding m_lock.
    m_packages.push_back({name, std::make_shared<const std::string>(std::move(bytes)), length});
    return origin() + std::string(package_prefix) + name;
}

void UpdateFake::hold_checks() {
    std::lock_guard lock(m_lock);
    m_holding = true;
}

void UpdateFake::release_checks() {
    {
        std::lock_guard lock(m_lock);
        m_holding = false;
    }
    m_released.notify_all();
}

std::vector<std::string> UpdateFake::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

} // namespace quillmark::fakes
