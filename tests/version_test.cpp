// The order of release versions: what decides whether a published launcher is offered.
#include "update/version.hpp"

#include <gtest/gtest.h>

#include "support/build_info.hpp"

namespace vortelin {
namespace {

// Each row is a pair in rising order, checked from both sides.
TEST(Version, OrdersPartByPartAsNumbersWithPreReleasesBelowTheirRelease) {
    struct Case {
        std::string_view lower;
        std::string_view higher;
    };
    // Numbers compare by value: 1.10.0 is above 1.9.0, though as text it would sort below, and
    // rc.10 is above rc.9 likewise. Missing parts count as zero, so 1.4 is below 1.4.1. Among
    // pre-releases a longer one wins when the rest is equal (alpha, then alpha.1), and a number
    // ranks below a word (alpha.1, then alpha.beta).
    for (const auto& [lower, higher] : {Case{"1.9.0", "1.10.0"},
                                        {"1.4.0", "1.4.1"},
                                        {"1.4", "1.4.1"},
                                        {"1.4.0", "1.4.0.1"},
                                        {"0.9.9", "1"},
                                        {"v1.9.9", "2.0.0-rc1"},
                                        {"1.4.0-rc1", "1.4.0"},
                                        {"1.4.0-rc.9", "1.4.0-rc.10"},
                                        {"1.4.0-alpha", "1.4.0-alpha.1"},
                                        {"1.4.0-alpha.1", "1.4.0-alpha.beta"},
                                        {"1.4.0-beta", "1.4.0-rc"},
                                        {"1.4.0-rc1", "1.4.0-rc2"}}) {
        SCOPED_TRACE(std::string(lower) + " < " + std::string(higher));
        const auto a = Version::parse(lower);
        const auto b = Version::parse(higher);
        // Stops here if either text does not parse, since the lines below dereference both
        // results.
        ASSERT_TRUE(a && b);
        EXPECT_LT(*a, *b);
        EXPECT_GT(*b, *a);
        EXPECT_NE(*a, *b);
    }
}

TEST(Version, OneVersionHasSeveralSpellings) {
    struct Case {
        std::string_view one;
        std::string_view other;
    };
    // These compare equal because trailing zero parts, a leading v, build data after the + and
    // leading zeros do not count.
    for (const auto& [one, other] : {Case{"1.4", "1.4.0"},
                                     {"1", "1.0.0.0"},
                                     {"v1.4.0", "1.4.0"},
                                     {"1.4.0+build.7", "1.4.0"},
                                     {"01.4.0", "1.4.0"},
                                     {"1.4.0-rc.01", "1.4.0-rc.1"}}) {
        SCOPED_TRACE(std::string(one) + " == " + std::string(other));
        const auto a = Version::parse(one);
        const auto b = Version::parse(other);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
    }
}

TEST(Version, TextsThatAreNoVersion) {
    for (const auto text : {"",
                            "v",
                            "latest",
                            "1.",
                            ".1",
                            "1..0",
                            "1.4.0 ",
                            " 1.4.0",
                            "V1.4.0",
                            "vv1.4.0",
                            "1.4.x",
                            "-1.4.0",
                            "+1",
                            "1.2.3.4.5",
                            "1.4.0-",
                            "1.4.0-rc..1",
                            "1.4.0-rc_1",
                            "1.4.0-rc 1",
                            "1.4.0+",
                            "1.4.0+a+b",
                            "1.4.0-\xc3\xbc",
                            "1234567890123456789.0",
                            "1.4.0-1234567890123456789",
                            "1/4/0",
                            "1.4.0\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Version::parse(text));
    }
}

TEST(Version, OnlyAHigherVersionIsNewer) {
    // If the running version did not parse, no release would count as newer, as the last check of
    // this test shows.
    ASSERT_TRUE(Version::parse(kRunningVersion));
    struct Case {
        std::string_view published;
        bool newer;
    };
    for (const auto& [published, newer] : {Case{"1.5.0", true},
                                           {"1.10.0", true},
                                           {"1.4.0.1", true},
                                           {"1.5.0-rc1", true},
                                           {"1.4.0", false},
                                           {"1.4", false},
                                           {"v1.4.0", false},
                                           {"1.4.0-rc1", false},
                                           {"1.3.99", false},
                                           {"", false},
                                           {"9.9.9 ", false}}) {
        SCOPED_TRACE(published);
        // Compared with a fixed 1.4.0 and not with kRunningVersion, so the rows hold whatever
        // version is built.
        EXPECT_EQ(is_newer_version(published, "1.4.0"), newer);
    }
    // A text that does not parse on either side gives false: here the current version, in the rows
    // above the published one.
    EXPECT_FALSE(is_newer_version("1.5.0", "not a version"));
}

}  // namespace
}  // namespace vortelin
