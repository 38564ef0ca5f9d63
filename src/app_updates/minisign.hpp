// minisign public keys and signatures, checked with libsodium's Ed25519.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sodium/crypto_generichash.h>

#include "platform/file_descriptor.hpp"

#include "platform/error.hpp"

namespace quillmark {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

// What the signature covers: the file's bytes ("Ed", minisign's legacy form) or their BLAKE2b-512
// digest ("ED", the prehashed form minisign writes by default).
enum class SignedForm { Plain, Prehashed };

struct MinisignSignature {
    SignedForm form = SignedForm::Prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // trusted only once check_trusted_comment accepted it
    std::array<std::uint8_t, 64> global_signature{};
};

// A public key file ("untrusted comment: …" line, then the base64 key line); a bare key line is
// accepted too. Only Ed25519 keys ("Ed") are read.
[[nodiscard]] std::expected<MinisignPublicKey, Error>
parse_minisign_public_key(std::string_view file_text);

// A signature file: the untrusted comment line, the signature line, the "trusted comment: …"
// line and the global signature line (a last line break is optional, "\r\n" is accepted).
// Signatures of any algorithm but "Ed" and "ED" are refused.
[[nodiscard]] std::expected<MinisignSignature, Error>
parse_minisign_signature(std::string_view file_text);

// Whether `signature` was made by `key` and its trusted comment is the one that was signed.
[[nodiscard]] std::expected<void, Error> check_trusted_comment(const MinisignSignature &signature,
                                                               const MinisignPublicKey &key);

// Whether the whole file open at `fd` (read from its start) carries `signature` by `key`. The
// trusted comment is checked too. The file is read in pieces (prehashed) or mapped (plain),
// never copied whole into memory.
[[nodiscard]] std::expected<void, Error> verify_minisign_file(const FileDescriptor &file,
                                                              const MinisignSignature &signature,
                                                              const MinisignPublicKey &key);

// The check of a prehashed signature over bytes that arrive in pieces (a download): each piece
// is added in order as it comes, so the file need not be read again once it is complete.
class MinisignPrehashCheck {
public:
    MinisignPrehashCheck();
    void add(std::span<const std::byte> piece);
    // Whether the bytes added carry `signature` (prehashed) by `key`; the trusted comment is
    // checked too. Ends the check.
    [[nodiscard]] std::expected<void, Error> finish(const MinisignSignature &signature,
                                                    const MinisignPublicKey &key);

private:
    crypto_generichash_state m_state{};
};

} // namespace quillmark
