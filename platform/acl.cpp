/*
 * Walks the raw bytes of an ACL and names one writer other than the given user. writerInAcl first
 * has wellFormed check length, version and tags, which the later reads rely on: entryAt checks no
 * bounds itself. One pass then finds the mask, and a second judges each entry against it, since
 * the mask may stand behind the entries it limits. No state outlives a call.
 */
#include "platform/acl.h"

namespace tempolet {
namespace {

constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;

constexpr std::uint16_t kOwnerEntry = 0x01;
constexpr std::uint16_t kUserEntry = 0x02;
constexpr std::uint16_t kOwningGroupEntry = 0x04;
constexpr std::uint16_t kGroupEntry = 0x08;
constexpr std::uint16_t kMaskEntry = 0x10;
constexpr std::uint16_t kOtherEntry = 0x20;

constexpr std::uint16_t kWrite = 0x02;
constexpr std::uint16_t kEverything = 0x07;
constexpr std::uint32_t kRoot = 0;

struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

std::uint16_t halfWord(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t word(const unsigned char* at) {
    // Widened before the shift: a half word promotes to int, where an upper half of 0x8000 or more
    // would not fit. The id 70001 is stored as 71 11 01 00 (hex): 0x1171 + 0x10000.
    return halfWord(at) | static_cast<std::uint32_t>(halfWord(at + 2)) << 16;
}

Entry entryAt(const unsigned char* data, std::size_t index) {
    const unsigned char* at = data + kHeaderSize + index * kEntrySize;
    return {halfWord(at), halfWord(at + 2), word(at + 4)};
}

bool knownTag(std::uint16_t tag) {
    switch (tag) {
        case kOwnerEntry:
        case kUserEntry:
        case kOwningGroupEntry:
        case kGroupEntry:
        case kMaskEntry:
        case kOtherEntry:
            return true;
        default:
            return false;
    }
}

// The version word, whole entries, and tags that this reader knows.
bool wellFormed(const unsigned char* data, std::size_t size) {
    // The length test comes first: below 4 the subtraction would wrap and word() would read too
    // far. A size of exactly 4 passes, with no entries.
    if (size < kHeaderSize || (size - kHeaderSize) % kEntrySize != 0 || word(data) != kVersion) {
        return false;
    }
    for (std::size_t i = 0; i < (size - kHeaderSize) / kEntrySize; ++i) {
        if (!knownTag(entryAt(data, i).tag)) {
            return false;
        }
    }
    return true;
}

// What the mask lets the owning group and the named entries have; an ACL
// without one (only owner, group and everyone) limits nothing.
std::uint16_t maskOf(const unsigned char* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = entryAt(data, i);
        if (entry.tag == kMaskEntry) {
            return entry.permissions;
        }
    }
    return kEverything;
}

}  // namespace

AclWriter writerInAcl(const unsigned char* data, std::size_t size, std::uint32_t user,
                      std::uint32_t privateGroup, std::uint32_t owningGroup) {
    if (data == nullptr || !wellFormed(data, size)) {
        return {AclWriter::unreadable, 0};
    }
    const std::size_t count = (size - kHeaderSize) / kEntrySize;
    const std::uint16_t mask = maskOf(data, count);
    AclWriter named;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = entryAt(data, i);
        // Permissions 7 under mask 5 give 7 & 5 & 2 = 0: skipped. Owner and everyone entries may
        // get past this, but match no branch below.
        if ((entry.permissions & mask & kWrite) == 0) {
            continue;
        }
        if (entry.tag == kOwningGroupEntry && owningGroup != privateGroup) {
            return {AclWriter::owningGroup, owningGroup};
        }
        const bool otherUser = entry.tag == kUserEntry && entry.id != user && entry.id != kRoot;
        const bool otherGroup = entry.tag == kGroupEntry && entry.id != privateGroup;
        // A named user before a named group, whatever their order.
        if ((otherUser && named.kind != AclWriter::user) ||
            (otherGroup && named.kind == AclWriter::none)) {
            // No return yet, as the owning group's entry may still follow and outranks both kinds.
            // The first user found is kept.
            named = {otherUser ? AclWriter::user : AclWriter::group, entry.id};
        }
    }
    return named;
}

}  // namespace tempolet
