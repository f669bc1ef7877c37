#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::board {

// A player's name: 1 to 12 of the characters the game's font draws (ASCII 32 to 126), with no
// space at either end, so that two names never look alike by their spaces alone. Returns what
// is wrong with it, or nothing.
std::string nameProblem(std::string_view name);

// A new secret for a name: 32 random bytes, URL-safe base64.
std::string newToken();
// What the store keeps of a token: its SHA-256, in hex. A token is 256 random bits, so a
// plain hash is as strong as any slow one would be.
std::string tokenHash(std::string_view token);
// Constant-time comparison of two hashes.
bool sameHash(std::string_view a, std::string_view b);

// A random generator state from the system's random source: unguessable, never 0.
std::uint32_t freshRandomState();

// The SHA-256 of a demo, in hex: the run's identity.
std::string sha256Hex(std::string_view data);

}  // namespace kv::board
