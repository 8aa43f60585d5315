// The ACL bytes as the kernel gives them, entry by entry: who besides the
// owner may write, within the mask.

#include "platform/acl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tempolet {
namespace {

constexpr std::uint32_t kUs = 1000;
constexpr std::uint32_t kOurGroup = 1000;
constexpr std::uint32_t kBob = 70001;  // more than 16 bits: the id's upper half counts
constexpr std::uint32_t kStaff = 50;

// Written out again, since the constants in acl.cpp are local to that file: the two sets must stay
// equal.
enum Tag : std::uint16_t {
    owner = 0x01,
    user = 0x02,
    owningGroup = 0x04,
    group = 0x08,
    mask = 0x10,
    other = 0x20,
};

struct Entry {
    // A plain number, not a Tag, so that a case can hold 0x40, which the enum lacks.
    std::uint16_t tag;
    std::uint16_t permissions;  // 4 read, 2 write, 1 execute
    // Entries that name nobody leave this out; the reader uses the id of named users and groups
    // only.
    std::uint32_t id = 0xffffffffu;
};

void putLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        // The cast keeps the low byte of each shift: 70001 (0x11171) in four bytes becomes 71 11
        // 01 00, hex, whatever the host's own byte order.
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// Makes 4 bytes for the version and 8 for each entry, so five entries take 44. Tags and version go
// in unchecked, which lets a case build bytes the reader must refuse.
std::vector<unsigned char> encode(const std::vector<Entry>& entries, std::uint32_t version) {
    std::vector<unsigned char> bytes;
    putLittleEndian(bytes, version, 4);
    for (const Entry& entry : entries) {
        putLittleEndian(bytes, entry.tag, 2);
        putLittleEndian(bytes, entry.permissions, 2);
        putLittleEndian(bytes, entry.id, 4);
    }
    return bytes;
}

// Takes the entries exactly as given, for cases that need no mask, another version or an unknown
// tag.
std::vector<unsigned char> layout(std::initializer_list<Entry> entries, std::uint32_t version = 2) {
    return encode(entries, version);
}

// The minimal entries around the ones a case adds: rwx for the owner, r-x
// for everyone, and the owning group and the mask as given.
std::vector<unsigned char> with(std::initializer_list<Entry> named, std::uint16_t groupRights = 5,
                                std::uint16_t maskRights = 7) {
    std::vector<Entry> entries{{owner, 7}};
    // Named entries go in ahead of the owning group and the mask, so the reader must know the mask
    // before it judges them, and must read on past a named writer.
    entries.insert(entries.end(), named.begin(), named.end());
    entries.push_back({owningGroup, groupRights});
    entries.push_back({mask, maskRights});
    entries.push_back({other, 5});
    return encode(entries, 2);
}

TEST(AclWriter, NamedAndGroupEntriesCountWithinTheMask) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::uint32_t owningGroupId;
        AclWriter::Kind kind;
        std::uint32_t id;
    };
    // Bob's 7 under mask 5 leaves 7 & 5 & 2 = 0, so no writer. Where the owning group is kStaff
    // with 7, Bob's entry comes first and still loses to it.
    const Case cases[] = {
        {"minimal: the mode bits tell all", layout({{owner, 7}, {owningGroup, 5}, {other, 5}}),
         kOurGroup, AclWriter::none, 0},
        {"a user who may write", with({{user, 7, kBob}}), kOurGroup, AclWriter::user, kBob},
        {"the same user, masked to reading", with({{user, 7, kBob}}, 5, 5), kOurGroup,
         AclWriter::none, 0},
        {"write alone is write", with({{user, 2, kBob}}), kOurGroup, AclWriter::user, kBob},
        {"we and root are no others", with({{user, 7, kUs}, {user, 7, 0}}), kOurGroup,
         AclWriter::none, 0},
        {"a group that may write", with({{group, 7, kStaff}}), kOurGroup, AclWriter::group, kStaff},
        {"our own private group", with({{group, 7, kOurGroup}}), kOurGroup, AclWriter::none, 0},
        {"a named user before a named group, whatever the order",
         with({{group, 7, kStaff}, {user, 7, kBob}}), kOurGroup, AclWriter::user, kBob},
        {"a reader only", with({{user, 5, kBob}, {group, 4, kStaff}}), kOurGroup, AclWriter::none,
         0},
        {"the owning group may write, and is not ours", with({{user, 7, kBob}}, 7), kStaff,
         AclWriter::owningGroup, kStaff},
        {"the owning group masked", with({}, 7, 5), kStaff, AclWriter::none, 0},
        {"the owning group is ours", with({}, 7), kOurGroup, AclWriter::none, 0},
        {"no mask: the owning group's own entry",
         layout({{owner, 7}, {owningGroup, 6}, {other, 4}}), kStaff, AclWriter::owningGroup,
         kStaff},
        {"everyone is the mode bits' to tell", layout({{owner, 7}, {owningGroup, 5}, {other, 7}}),
         kOurGroup, AclWriter::none, 0},
        {"another version", layout({{owner, 7}, {owningGroup, 5}, {other, 5}}, 1), kOurGroup,
         AclWriter::unreadable, 0},
        {"an unknown tag", layout({{owner, 7}, {0x40, 0}, {other, 5}}), kOurGroup,
         AclWriter::unreadable, 0},
        {"the version word alone", layout({}), kOurGroup, AclWriter::none, 0},
    };
    for (const Case& c : cases) {
        const AclWriter writer =
            writerInAcl(c.bytes.data(), c.bytes.size(), kUs, kOurGroup, c.owningGroupId);
        EXPECT_EQ(writer.kind, c.kind) << c.what;
        EXPECT_EQ(writer.id, c.id) << c.what;
    }
}

TEST(AclWriter, BytesThatAreNoWholeEntriesAreUnreadable) {
    const std::vector<unsigned char> whole = with({{user, 7, kBob}});
    // 0 and 3 are short of the version word. The whole is 44 bytes: 43 leaves 39 after the header
    // and 37 leaves 33, neither a multiple of 8.
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, whole.size() - 1, whole.size() - 7}) {
        EXPECT_EQ(writerInAcl(whole.data(), size, kUs, kOurGroup, kOurGroup).kind,
                  AclWriter::unreadable)
            << size;
    }
    EXPECT_EQ(writerInAcl(nullptr, 0, kUs, kOurGroup, kOurGroup).kind, AclWriter::unreadable);
}

TEST(AclWriter, WithoutAPrivateGroupEveryGroupCounts) {
    // The table above finds no writer in these same bytes when kOurGroup is private. kNoAclGroup
    // differs from the entry's id, so here it counts; the owning group's 5 lacks write and cannot
    // be the answer.
    const std::vector<unsigned char> bytes = with({{group, 7, kOurGroup}});
    EXPECT_EQ(writerInAcl(bytes.data(), bytes.size(), kUs, kNoAclGroup, kOurGroup).kind,
              AclWriter::group);
}

}  // namespace
}  // namespace tempolet
