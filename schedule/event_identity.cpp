/*
 * Feeds the fields one after another into a single running 64-bit state, so the result depends on
 * their order and byte widths as well as their values.
 */
#include "schedule/event_identity.h"

#include <cstddef>
#include <cstring>

namespace tempolet {
namespace {

constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kPrime = 0x100000001b3ull;

class Fnv1a {
  public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            // The XOR must precede the multiply, or this is not FNV-1a; the unsigned product wraps
            // modulo 2^64.
            hash_ = (hash_ ^ p[i]) * kPrime;
        }
    }
    // The text and its end, so that "ab","c" and "a","bc" differ.
    void text(const char* text, std::size_t most) {
        // The bound stops the read at the array's end when a text fills it without a terminator.
        bytes(text, strnlen(text, most));
        bytes("", 1);
    }
    // Least significant byte first, whatever the machine's order.
    void number(std::uint32_t value, int size) {
        // `size` is at most 4, as a shift by 32 is undefined; 0x0582 with size 2 feeds 0x82, then
        // 0x05.
        for (int i = 0; i < size; ++i) {
            const unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
            bytes(&byte, 1);
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = kOffsetBasis;
};

}  // namespace

std::uint64_t eventIdentity(const Event& event) {
    Fnv1a hash;
    hash.text(event.name, sizeof event.name);
    hash.number(event.dayMask, 4);
    hash.number(event.weekdayMask, 1);
    hash.number(event.weekMask, 1);
    hash.number(event.monthMask, 2);
    hash.number(event.timeOfDay, 2);
    hash.text(event.command, sizeof event.command);
    hash.number(event.flags, 2);
    return hash.value();
}

std::uint64_t settingsIdentity(const char* batchFile, const char* logFile) {
    Fnv1a hash;
    // Paths that differ only after their first 4096 bytes hash alike.
    hash.text(batchFile, 4096);
    hash.text(logFile, 4096);
    return hash.value();
}

}  // namespace tempolet
