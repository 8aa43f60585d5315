#pragma once
// Who an access control list lets write, read from the bytes that Linux keeps
// in the extended attributes system.posix_acl_access and
// system.posix_acl_default: a version word (2), then entries of a tag (16
// bits), permissions (16 bits) and an id (32 bits), all little-endian. Read
// here, so that no library is needed to ask.

#include <cstddef>
#include <cstdint>

namespace tempolet {

// No group: for a user who has no private group.
inline constexpr std::uint32_t kNoAclGroup = 0xffffffffu;

// Who an ACL lets write besides the file's owner. The owning group's entry
// and the named entries count only within the ACL's mask, as the system
// grants them.
struct AclWriter {
    enum Kind {
        none,
        owningGroup,  // the file's own group (`id`)
        user,         // a named user (`id`)
        group,        // a named group (`id`)
        unreadable,   // bytes of another form: nothing can be told of them
    } kind = none;
    std::uint32_t id = 0;
};

// The first writer that is neither `user` nor root, nor the group
// `privateGroup` (the user's own, or kNoAclGroup), in the ACL of `size` bytes
// at `data`, of a file whose group is `owningGroup`: the owning group first,
// then named users, then named groups, in the order of the entries. The entry
// for everyone else is left to the mode bits, which always show it.
AclWriter writerInAcl(const unsigned char* data, std::size_t size, std::uint32_t user,
                      std::uint32_t privateGroup, std::uint32_t owningGroup);

}  // namespace tempolet
