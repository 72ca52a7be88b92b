// Client subcommands with -o server-port=PORT are pointed at that port of localhost.
#include "client_args.h"
#include "server_client.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// in is the command line given and out the one expected. name becomes part of the test's name, so
// it must be unique in the table and use only letters, digits and underscores.
struct Case {
    const char *name;
    Args in, out;
};

class ServerPortArgs : public ::testing::TestWithParam<Case> {};

// Whole vectors are compared, so the order and the arguments that should stay untouched are
// checked too.
TEST_P(ServerPortArgs, Rewritten) {
    EXPECT_EQ(qzapp::withServerPort(GetParam().in), GetParam().out);
}

// Rewritten rows gain -u and a URI in front and keep the rest, the server-port option included.
// The printer "my printer?" becomes my_printer in the URI, and without -d the path ends at
// /ipp/print. status is rewritten only with a printer, and a port such as 0x leaves the line
// alone. The last row checks that status as the value of -d is not taken for the subcommand.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerPortArgs,
    ::testing::Values(
        Case{"submit_to_printer",
             {"submit", "-o", "server-port=8631", "-d", "r1", "-o", "cut=none", "a.png"},
             {"-u", "ipp://localhost:8631/ipp/print/r1", "submit", "-o", "server-port=8631", "-d", "r1", "-o",
              "cut=none", "a.png"}},
        Case{"add_several_options_in_one",
             {"add", "-o", "a=b server-port=9000", "-d", "my printer?", "-v", "socket://127.0.0.1:9100", "-m", "x"},
             {"-u", "ipp://localhost:9000/ipp/print/my_printer", "add", "-o", "a=b server-port=9000", "-d",
              "my printer?", "-v", "socket://127.0.0.1:9100", "-m", "x"}},
        Case{"submit_to_default_printer",
             {"submit", "-o", "server-port=9000", "f"},
             {"-u", "ipp://localhost:9000/ipp/print", "submit", "-o", "server-port=9000", "f"}},
        Case{"status_of_printer",
             {"status", "-o", "server-port=9000", "-d", "r1"},
             {"-u", "ipp://localhost:9000/ipp/print/r1", "status", "-o", "server-port=9000", "-d", "r1"}},
        Case{"server_unchanged", {"server", "-o", "server-port=9000"}, {"server", "-o", "server-port=9000"}},
        Case{"server_status_unchanged", {"status", "-o", "server-port=9000"}, {"status", "-o", "server-port=9000"}},
        Case{"uri_given_unchanged",
             {"submit", "-o", "server-port=9000", "-u", "ipp://h/ipp/print/x", "f"},
             {"submit", "-o", "server-port=9000", "-u", "ipp://h/ipp/print/x", "f"}},
        Case{"no_port_unchanged", {"submit", "-d", "r1", "f"}, {"submit", "-d", "r1", "f"}},
        Case{"bad_port_unchanged", {"submit", "-o", "server-port=0x", "f"}, {"submit", "-o", "server-port=0x", "f"}},
        Case{"printer_named_like_a_subcommand",
             {"jobs", "-d", "status", "-o", "server-port=1"},
             {"-u", "ipp://localhost:1/ipp/print/status", "jobs", "-d", "status", "-o", "server-port=1"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The first of the pair is the name given to modify -o, the second the attribute expected.
class ModifyNames : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(ModifyNames, DefaultAttribute) {
    EXPECT_EQ(qzapp::defaultName(GetParam().first), GetParam().second);
}

// Covers a bare name that gains -default, names that already carry either suffix, and the two
// kinds kept without one: printer-location and media-ready. No name generator is passed, so these
// cases are numbered from 0.
INSTANTIATE_TEST_SUITE_P(Table, ModifyNames,
                         ::testing::Values(std::pair{"cut", "cut-default"}, std::pair{"cut-default", "cut-default"},
                                           std::pair{"media", "media-default"},
                                           std::pair{"printer-darkness-configured", "printer-darkness-configured"},
                                           std::pair{"printer-location", "printer-location"},
                                           std::pair{"media-ready", "media-ready"}));

} // namespace
