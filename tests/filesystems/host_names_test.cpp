// Atari names for host files next to the names a directory holds already:
// aliases are numbered past the stored ones, a name of its own is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystems/host_names.h"

namespace {

TEST(AtariNamesForHost, AliasesMeetNoStoredNameAndOwnNamesStay) {
    struct Case {
        const char* what;
        std::vector<std::string> host, stored, expected;
    };
    const Case cases[] = {
        {"no stored names", {"long name.text"}, {}, {"LONGNA_1.TEX"}},
        {"the first alias stored", {"long nameX.text"}, {"LONGNA_1.TEX"}, {"LONGNA_2.TEX"}},
        {"stored names compared without regard to case",
         {"long name.text"},
         {"longna_1.tex", "LONGNA_2.TEX"},
         {"LONGNA_3.TEX"}},
        {"a gap in the stored aliases taken",
         {"long name.text"},
         {"LONGNA_1.TEX", "LONGNA_3.TEX"},
         {"LONGNA_2.TEX"}},
        {"an alias that meets a stored name once '-' is '_'",
         {"long-name.txt"},
         {"LONG_N_1.TXT"},
         {"LONG_N_2.TXT"}},
        {"aliases of one directory apart from each other and the stored ones",
         {"long name one.txt", "long name two.txt"},
         {"LONGNA_1.TXT"},
         {"LONGNA_2.TXT", "LONGNA_3.TXT"}},
        // A valid name is its own, stored or not: a replacement, for the
        // caller to refuse.
        {"an 8.3 name that is stored", {"readme.txt"}, {"README.TXT"}, {"README.TXT"}},
        {"an 8.3 name that meets a stored one once '-' is '_'",
         {"a-b.txt"},
         {"A_B.TXT"},
         {"A_B.TXT"}},
        {"stored names of another extension leave the alias", {"long name.text"},
         {"LONGNA_1.TXT"}, {"LONGNA_1.TEX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(atarifs::atariNamesForHost(c.host, c.stored), c.expected);
    }
    // The DOS view is the host directory's alone.
    EXPECT_EQ(atarifs::dosViewNames({"long name.text"}), std::vector<std::string>{"LONGNA~1.TEX"});
}

}  // namespace
