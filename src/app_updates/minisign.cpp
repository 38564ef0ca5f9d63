// minisign public keys and signatures, checked with libsodium's Ed25519.
#include "app_updates/minisign.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base64.hpp"

namespace quillmark {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Counted without the "trusted comment: " prefix; exactly 1024 bytes still passes.
constexpr std::size_t max_comment_bytes = 1024;
// 1 MiB, the size of the one buffer verify_prehashed reuses for each read.
constexpr std::size_t read_piece = std::size_t{1} << 20;

// The file's lines without their "\n" or "\r\n" endings; a last line break is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while
    // "a\n\n" gives "a" and an empty line. That extra line counts, so the parsers' exact line
    // counts refuse a file with a blank line at its end.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes and does not look at the length of `from`; callers check the decoded size
// first.
template <std::size_t N> void copy_bytes(std::array<std::uint8_t, N> &out, std::string_view from) {
    std::memcpy(out.data(), from.data(), N);
}

// sodium_init returns 0 the first time, 1 when it was done before and -1 on failure, hence the
// comparison with 0. The static runs it once, even with several threads, and a failure is
// remembered for the life of the process.
bool ready_sodium() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::expected<void, Error> check_signed(const std::uint8_t *message, std::size_t length,
                                        const std::array<std::uint8_t, 64> &signature,
                                        const MinisignPublicKey &key) {
    if (crypto_sign_ed25519_verify_detached(signature.data(), message, length, key.key.data()) != 0)
        return reject(ErrorCode::Refused, "the package's signature does not match it");
    return {};
}

// pread takes its own offset, so the hash starts at byte 0 wherever the descriptor's position
// stands, and leaves that position alone.
std::expected<void, Error> verify_prehashed(int fd, const MinisignSignature &signature,
                                            const MinisignPublicKey &key) {
    MinisignPrehashCheck check;
    std::vector<std::byte> piece(read_piece);
    off_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), offset);
        // A signal interrupted the read before any byte arrived, so the same offset is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(in_context("could not read the package: ", errno_error(errno)));
        if (got == 0)
            break;
        // A read may return less than the buffer holds; only the `got` bytes are hashed, as the
        // rest is left over from an earlier round.
        check.add(std::span(piece).first(static_cast<std::size_t>(got)));
        offset += got;
    }
    return check.finish(signature, key);
}

std::expected<void, Error> verify_plain(int fd, const MinisignSignature &signature,
                                        const MinisignPublicKey &key) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::unexpected(in_context("could not read the package: ", errno_error(errno)));
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file is checked as an empty message without
    // mapping.
    if (size == 0)
        return check_signed(nullptr, 0, signature.signature, key);
    void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return std::unexpected(in_context("could not read the package: ", errno_error(errno)));
    // The result is kept in a variable because the mapping must last until the verification has
    // read it and be released on success and failure alike.
    auto checked =
        check_signed(static_cast<const std::uint8_t *>(mapped), size, signature.signature, key);
    ::munmap(mapped, size);
    return checked;
}

} // namespace

std::expected<MinisignPublicKey, Error> parse_minisign_public_key(std::string_view file_text) {
    std::vector<std::string_view> lines = lines_of(file_text);
    // The comment line is dropped only when a second line follows, so a lone comment line goes on
    // to the base64 step and is refused there.
    if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return reject(ErrorCode::Damaged, "the update key is not a minisign public key");
    auto decoded = base64_decode(lines[0]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the offsets 0, 2 and 10
    // used below. The size check keeps both copies in range.
    if (!decoded || decoded->size() != 42 || !decoded->starts_with("Ed"))
        return reject(ErrorCode::Damaged, "the update key is not a minisign Ed25519 public key");
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*decoded).substr(2, 8));
    copy_bytes(key.key, std::string_view(*decoded).substr(10, 32));
    return key;
}

std::expected<MinisignSignature, Error> parse_minisign_signature(std::string_view file_text) {
    const std::vector<std::string_view> lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix))
        return reject(ErrorCode::Damaged, "the signature is not a minisign signature file");
    auto decoded = base64_decode(lines[1]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    if (!decoded || decoded->size() != 74)
        return reject(ErrorCode::Damaged, "the signature line is not a minisign signature");
    MinisignSignature signature;
    const std::string_view algorithm = std::string_view(*decoded).substr(0, 2);
    // The two forms differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (algorithm == "ED")
        signature.form = SignedForm::Prehashed;
    else if (algorithm == "Ed")
        signature.form = SignedForm::Plain;
    else
        return reject(ErrorCode::Damaged, "the signature's algorithm is not Ed25519");
    copy_bytes(signature.key_id, std::string_view(*decoded).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*decoded).substr(10, 64));
    // Kept byte for byte after the prefix, because the global signature covers this exact text.
    // Trimming or normalising it would make check_trusted_comment fail.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    if (signature.trusted_comment.size() > max_comment_bytes)
        return reject(ErrorCode::Damaged, "the signature's trusted comment is too long");
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return reject(ErrorCode::Damaged, "the signature's global signature is not readable");
    copy_bytes(signature.global_signature, *global);
    return signature;
}

std::expected<void, Error> check_trusted_comment(const MinisignSignature &signature,
                                                 const MinisignPublicKey &key) {
    if (!ready_sodium())
        return reject(ErrorCode::Io, "libsodium could not be initialised");
    // The id only selects the clearer error message for a wrong key; the proof is the verification
    // below.
    if (signature.key_id != key.key_id)
        return reject(ErrorCode::Refused, "the package was signed by another key");
    // The global signature covers the 64 signature bytes followed directly by the comment, so a
    // 10-byte comment makes a 74-byte message. This binds the comment to this one signature: a
    // comment taken from another signature file does not verify.
    std::vector<std::uint8_t> signed_text(signature.signature.begin(), signature.signature.end());
    signed_text.insert(signed_text.end(), signature.trusted_comment.begin(),
                       signature.trusted_comment.end());
    if (crypto_sign_ed25519_verify_detached(signature.global_signature.data(), signed_text.data(),
                                            signed_text.size(), key.key.data()) != 0)
        return reject(ErrorCode::Refused, "the signature's trusted comment does not match it");
    return {};
}

MinisignPrehashCheck::MinisignPrehashCheck() {
    (void)
        ready_sodium(); // picks the fastest BLAKE2b for this processor; finish says when it failed
    // Hashes without a key, for a 64-byte digest. The length given here must equal the one finish
    // asks for, as BLAKE2b mixes it into its starting state.
    crypto_generichash_init(&m_state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignPrehashCheck::add(std::span<const std::byte> piece) {
    crypto_generichash_update(&m_state, reinterpret_cast<const unsigned char *>(piece.data()),
                              piece.size());
}

// Call it once, after the last add: finalising uses up the hash state. The form and the trusted
// comment are checked first, so a wrong key is reported as such and not as a mismatch of the
// package.
std::expected<void, Error> MinisignPrehashCheck::finish(const MinisignSignature &signature,
                                                        const MinisignPublicKey &key) {
    if (signature.form != SignedForm::Prehashed)
        return reject(ErrorCode::Damaged, "the signature does not cover a digest");
    if (auto trusted = check_trusted_comment(signature, key); !trusted)
        return trusted;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&m_state, digest.data(), digest.size());
    // The Ed25519 message is the 64-byte digest itself, not the bytes that were hashed.
    return check_signed(digest.data(), digest.size(), signature.signature, key);
}

std::expected<void, Error> verify_minisign_file(const FileDescriptor &file,
                                                const MinisignSignature &signature,
                                                const MinisignPublicKey &key) {
    // The prehashed path leaves the trusted comment to finish, after the file was read. The plain
    // path checks it here, before the file is mapped.
    if (signature.form == SignedForm::Prehashed)
        return verify_prehashed(file.get(), signature, key);
    if (auto trusted = check_trusted_comment(signature, key); !trusted)
        return trusted;
    return verify_plain(file.get(), signature, key);
}

} // namespace quillmark
