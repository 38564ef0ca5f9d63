// A loopback fake of the update service: one scripted manifest answer, packages by name, a
// request log.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quillmark::fakes {

// Whether a package's answer announces its length (Content-Length) or comes in chunks without it.
enum class PackageLength { Announced, Unannounced };

class UpdateFake {
public:
    // Listens on 127.0.0.1 on a port the system picks.
    UpdateFake();
    ~UpdateFake();
    UpdateFake(const UpdateFake &) = delete;
    UpdateFake &operator=(const UpdateFake &) = delete;

    [[nodiscard]] std::string origin() const;

    // What every check (GET /<target>/<arch>/<version>) is answered with; 204 without a body
    // until set.
    void set_manifest(int status, std::string body);
    // Serves `bytes` at /packages/<name>; answers its address.
    std::string set_package(const std::string &name, std::string bytes,
                            PackageLength length = PackageLength::Announced);

    // Checks wait unanswered from now on (at most a minute) until `release_checks`.
    void hold_checks();
    void release_checks();

    // The paths asked for, in arrival order.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock; // guards what follows
    int m_manifest_status = 204;
    std::string m_manifest;
    struct Package {
        std::string name;
        std::shared_ptr<const std::string> bytes;
        PackageLength length;
    };
    std::vector<Package> m_packages;
    std::vector<std::string> m_requests;
    bool m_holding = false;
    std::condition_variable m_released;
};

} // namespace quillmark::fakes
