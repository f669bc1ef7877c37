/*
 * Makes the board's random values and hashes with libsodium. Whatever draws random bytes or hashes
 * goes through ready() first, and tokenHash() is sha256Hex() under another name, so tokens and
 * demos share one hash format.
 */
#include "board/identity.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "records/board_address.h"

namespace kv::board {

namespace {

void ready() {
    // Runs once, on the first call, even with several threads; sodium_init() gives 1 when already
    // initialised, hence >= 0. After a failure each later call throws too.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium could not be initialised");
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    // One extra byte because sodium_bin2hex writes a closing NUL: 32 bytes need 65, and pop_back()
    // leaves 64 digits.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, size);
    out.pop_back();
    return out;
}

}  // namespace

std::string nameProblem(std::string_view name) {
    return boardNameProblem(name);
}

std::uint32_t freshRandomState() {
    ready();
    for (;;) {
        const std::uint32_t state = randombytes_random();
        if (state != 0) return state;  // the generator never leaves 0
    }
}

std::string newToken() {
    ready();
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length counts the closing NUL: 32 bytes make 43 characters plus one, and the resize cuts
    // at the NUL.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.find('\0'));
    sodium_memzero(bytes.data(), bytes.size());
    return out;
}

std::string tokenHash(std::string_view token) {
    return sha256Hex(token);
}

bool sameHash(std::string_view a, std::string_view b) {
    // sodium_memcmp reads the same count from both sides, so unequal lengths must be ruled out
    // first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256Hex(std::string_view data) {
    ready();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
    return hex(digest.data(), digest.size());
}

}  // namespace kv::board
