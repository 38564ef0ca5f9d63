// Stored trade images by address in the browser backend: answered to the pages' own requests that
// carry the image cookie their session set, with the stored file's type; refused to everything
// else.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "main/command_table.hpp"
#include "shell/running_browser_shell.hpp"
#include "support/png_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quillmark {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Starts a real browser shell over a temporary directory for each test and talks to it over
// loopback HTTP, as a page would. The stored files are written first, then the host starts, and
// only then can a session be opened. Opening one yields a Set-Cookie header, whose name and value
// part the tests send back when they ask for images by path. What comes back is checked by status,
// body and headers, for requests that should be served and for ones that differ from them in a
// single respect.
class ImageAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path trade = dir.path() / "screenshots" / "p1" / "t1";
        write_file_bytes(trade / "executed-ab.png", png_bytes);
        write_file_bytes(trade / "annotated_0-cd.webp", "webp bytes");
        write_file_bytes(trade / "entry_evidence-ef.jpg", "jpeg bytes");
        write_file_bytes(dir.path() / "data" / "profiles" / "p1.json", R"({"trades":[]})");
        // This file and the profile above exist outside the screenshots folder, so a refusal of a
        // path leading to them cannot be explained by a missing file.
        write_file_bytes(dir.path() / "secret.png", "outside the screenshots");
        fs::create_symlink(dir.path() / "secret.png", trade / "linked-out.png");
        // A fatal failure here keeps the test body from running, so no test sends requests to a
        // host that did not start.
        ASSERT_TRUE(host.start(command_table()));
        origin = "127.0.0.1:" + std::to_string(host.port);
    }

    // Opens a page session as the page does; answers the Set-Cookie header of its answer.
    std::string session_cookie() const {
        httplib::Client client("127.0.0.1", host.port);
        auto reply = client.Post("/_qm/session", {{"X-Quillmark-Token", host.token}}, "{}",
                                 "application/json");
        // EXPECT is used because ASSERT macros return without a value and so do not compile in a
        // function that returns a string. On failure the caller gets an empty string.
        EXPECT_TRUE(reply && reply->status == 200);
        return reply ? reply->get_header_value("Set-Cookie") : std::string();
    }

    // The result is empty when no answer arrived at all, so callers assert on it before reading
    // the status.
    httplib::Result get(const std::string &path, const httplib::Headers &headers) const {
        httplib::Client client("127.0.0.1", host.port);
        return client.Get(path, headers);
    }

    // Declared before the host, which is built from its path. Members are destroyed in reverse
    // order, so the host goes before the directory.
    TempDir dir;
    RunningBrowserShell host{dir.path()};
    std::string origin;
};

TEST_F(ImageAddressTest, ThePageSessionSetsAnHttpOnlyStrictCookieOfItsOwn) {
    const std::string set_cookie = session_cookie();
    // Browsers do not separate cookies by port, so the port in the name keeps two runs on
    // different ports from overwriting each other's cookie.
    const std::string name = "qm-images-" + std::to_string(host.port) + "=";
    ASSERT_TRUE(set_cookie.starts_with(name)) << set_cookie;
    // With port 8080 the name and its equals sign take 15 characters. A 64-character value then
    // puts the first semicolon at index 79, and 79 - 15 gives the length to cut.
    const std::string value = set_cookie.substr(name.size(), set_cookie.find(';') - name.size());
    EXPECT_EQ(value.size(), 64u);
    EXPECT_NE(value, host.token) << "the run token never travels in a cookie";
    EXPECT_NE(set_cookie.find("; Path=/_qm/image/"), std::string::npos) << set_cookie;
    EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos) << set_cookie;
    EXPECT_NE(set_cookie.find("; SameSite=Strict"), std::string::npos) << set_cookie;
    EXPECT_EQ(session_cookie(), set_cookie) << "one cookie for every page of this run";
}

TEST_F(ImageAddressTest, StoredImagesAreServedWithTheirTypeToThePagesOwnRequests) {
    const std::string set_cookie = session_cookie();
    // A Cookie header carries only name=value, so the attributes from the first semicolon on are
    // dropped.
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    struct Served {
        std::string path;
        std::string type;
        std::string bytes;
    };
    // The webp and jpg files hold plain words rather than image data, so their expected types can
    // follow only from the file extension.
    const Served served[] = {
        {"p1/t1/executed-ab.png", "image/png", png_bytes},
        {"p1/t1/annotated_0-cd.webp", "image/webp", "webp bytes"},
        {"p1/t1/entry_evidence-ef.jpg", "image/jpeg", "jpeg bytes"},
    };
    // The second header set also puts the cookie between two others, so it has to be found
    // anywhere in the list.
    for (const Served &s : served) {
        // A browser that sends no Sec-Fetch-Site (an older one) is answered on its cookie alone.
        for (const httplib::Headers &headers :
             {httplib::Headers{{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}},
              httplib::Headers{{"Cookie", "other=1; " + cookie + "; more=2"}}}) {
            auto reply = get("/_qm/image/" + s.path, headers);
            ASSERT_TRUE(reply) << s.path;
            EXPECT_EQ(reply->status, 200) << s.path << ": " << reply->body;
            EXPECT_EQ(reply->body, s.bytes) << s.path;
            EXPECT_EQ(reply->get_header_value("Content-Type"), s.type) << s.path;
            // With nosniff a browser keeps to the declared type, and the resource policy stops
            // pages of other origins from embedding the image.
            EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(reply->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
        }
    }
}

TEST_F(ImageAddressTest, EverythingElseIsRefused) {
    const std::string set_cookie = session_cookie();
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    const std::string name = cookie.substr(0, cookie.find('='));
    const std::string image = "/_qm/image/p1/t1/executed-ab.png";
    struct Case {
        std::string name;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    // Down to the foreign host name, the rows ask for an image that exists, so only the headers
    // can cause the refusal. The rest carry the good cookie, so only the path can. The wrong
    // cookie has the right length, and the doubled one has the right value first, yet both get
    // 403. Another loopback port counts as the same site, so SameSite=Strict alone would not hold
    // the cookie back there. The dot segment would resolve to a stored image and still gets 404,
    // while the link out gets 403.
    const Case cases[] = {
        {"no cookie", image, {}, 403},
        {"no cookie, the run token in its header", image, {{"X-Quillmark-Token", host.token}}, 403},
        {"a wrong cookie", image, {{"Cookie", name + "=" + std::string(64, 'a')}}, 403},
        {"the run token as the cookie", image, {{"Cookie", name + "=" + host.token}}, 403},
        {"the cookie twice", image, {{"Cookie", cookie + "; " + name + "=x"}}, 403},
        {"another port's cookie",
         image,
         {{"Cookie", "qm-images-1" + cookie.substr(cookie.find('='))}},
         403},
        {"a page of the same site (another loopback port)",
         image,
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}},
         403},
        {"another site's page", image, {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"another origin", image, {{"Cookie", cookie}, {"Origin", "http://evil.test"}}, 403},
        {"another host name",
         image,
         {{"Cookie", cookie}, {"Host", "evil.test:" + std::to_string(host.port)}},
         403},
        {"climbing out", "/_qm/image/p1/../../data/profiles/p1.json", {{"Cookie", cookie}}, 404},
        {"climbing out, encoded",
         "/_qm/image/p1/%2e%2e/%2e%2e/secret.png",
         {{"Cookie", cookie}},
         404},
        {"a dot segment", "/_qm/image/p1/./t1/executed-ab.png", {{"Cookie", cookie}}, 404},
        {"a link out", "/_qm/image/p1/t1/linked-out.png", {{"Cookie", cookie}}, 403},
        {"a missing file", "/_qm/image/p1/t1/executed-none.png", {{"Cookie", cookie}}, 404},
        {"a folder", "/_qm/image/p1/t1", {{"Cookie", cookie}}, 404},
        {"no path", "/_qm/image/", {{"Cookie", cookie}}, 404},
    };
    for (const Case &c : cases) {
        auto reply = get(c.path, c.headers);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
        // These two texts come from the secret file and the profile, so a leak in the body shows
        // even when the status is right.
        EXPECT_EQ(reply->body.find("outside the screenshots"), std::string::npos) << c.name;
        EXPECT_EQ(reply->body.find("trades"), std::string::npos) << c.name;
    }
    httplib::Client client("127.0.0.1", host.port);
    // The cookie and path are the ones a GET is served with, so the method alone leads to 405.
    auto posted = client.Post(image, {{"Cookie", cookie}}, "", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
}

} // namespace
} // namespace quillmark
