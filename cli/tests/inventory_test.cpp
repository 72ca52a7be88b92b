// Reading a fleet's inventory: both forms, every kind of bad line named by its number, and
// choosing printers by name and tag.
#include "inventory.h"

#include <gtest/gtest.h>

namespace qzcli {
namespace {

// Covers indentation, a tab between name and port, a comment after the port, and a tag list whose
// comma does not end the field.
TEST(Inventory, PlainLinesWithKeysTagsAndComments) {
    std::string error;
    const auto p = parseInventory("# the north stores\n"
                                  "\n"
                                  "store12-till1 till1.store12.example:9100 tags=north,drive-in model=QZ4100\n"
                                  "  store12-till2\t10.1.2.3   # the back office\n"
                                  "lab COM3 baud=9600\n",
                                  error);
    // The assertions stop the test here, because the lines below dereference the result and index
    // into it.
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->size(), 3u);
    EXPECT_EQ((*p)[0].name, "store12-till1");
    EXPECT_EQ((*p)[0].port, "till1.store12.example:9100");
    EXPECT_EQ((*p)[0].tags, (std::vector<std::string>{"north", "drive-in"}));
    EXPECT_EQ((*p)[0].keys.at("model"), "QZ4100");
    EXPECT_EQ((*p)[0].line, 3);
    EXPECT_EQ((*p)[1].port, "10.1.2.3");
    EXPECT_EQ((*p)[1].line, 4);
    EXPECT_EQ((*p)[2].keys.at("baud"), "9600");
}

// The CSV form is recognised even with a comment above the header, and column names match in any
// case: the column Store is looked up as "store".
TEST(Inventory, CsvWithHeaderQuotesAndExtraColumns) {
    std::string error;
    const auto p = parseInventory("# exported\n"
                                  "Name,Port,Tags,Store\n"
                                  "a,127.0.0.1:9100,\"north,south\",12\n"
                                  "b,\"tcp://127.0.0.2\",,\"the \"\"big\"\" one\"\n",
                                  error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->size(), 2u);
    // The quotes keep the comma inside one CSV field; that field is then split into two tags.
    EXPECT_EQ((*p)[0].tags, (std::vector<std::string>{"north", "south"}));
    EXPECT_EQ((*p)[0].keys.at("store"), "12");
    EXPECT_EQ((*p)[1].port, "tcp://127.0.0.2");
    // An empty tags field gives no tags, not one empty tag.
    EXPECT_TRUE((*p)[1].tags.empty());
    // Inside a quoted field a doubled quote stands for one quote character.
    EXPECT_EQ((*p)[1].keys.at("store"), "the \"big\" one");
    EXPECT_EQ((*p)[1].line, 4);
}

struct BadCase {
    const char *text;
    const char *error; // the start of the message
};

class BadInventory : public ::testing::TestWithParam<BadCase> {};

// Some rows put a good line before the bad one, so a refusal must also drop printers already read.
TEST_P(BadInventory, FirstBadLineIsNamedAndNothingIsReturned) {
    std::string error;
    EXPECT_FALSE(parseInventory(GetParam().text, error));
    // Only the expected length is compared, which leaves the rest of the message free to change.
    // If the message is shorter, substr returns what there is and the comparison fails.
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadInventory,
    ::testing::Values(BadCase{"a 127.0.0.1:9100\nb\n", "line 2: no port after the name b"},
                      BadCase{"# x\nbad/name 127.0.0.1\n", "line 2: \"bad/name\" is not a printer name"},
                      BadCase{"a 127.0.0.1:99999\n", "line 1: \"127.0.0.1:99999\" is not a port"},
                      BadCase{"a 127.0.0.1:0\n", "line 1: \"127.0.0.1:0\" is not a port"},
                      BadCase{"a host_name:9100\n", "line 1: \"host_name:9100\" is not a port"},
                      BadCase{"a -rf\n", "line 1: \"-rf\" is not a port"},
                      BadCase{"a 127.0.0.1 tags\n", "line 1: \"tags\" is not key=value"},
                      BadCase{"a 127.0.0.1 =x\n", "line 1: \"=x\" is not key=value"},
                      BadCase{"a 127.0.0.1\nb 127.0.0.2\na 127.0.0.3\n", "line 3: the name a is given twice"},
                      BadCase{"name,port\na,127.0.0.1,extra\n", "line 2: 3 fields, the header names 2"},
                      BadCase{"name,port\na,\"127.0.0.1\n", "line 2: a quote is left open"},
                      BadCase{"name,port\n,127.0.0.1\n", "line 2: \"\" is not a printer name"},
                      BadCase{"# only comments\n\n", "no printer in it"}));

// The 17 characters before the filler put the line past kMaxInventoryLine, whether or not the
// newline is counted.
TEST(Inventory, LongLineIsRefused) {
    std::string error;
    EXPECT_FALSE(parseInventory("a 127.0.0.1 note=" + std::string(kMaxInventoryLine, 'x') + "\n", error));
    EXPECT_EQ(error.rfind("line 1: longer than", 0), 0u) << error;
}

TEST(Inventory, SelectByNameAndTag) {
    std::string error;
    const auto all = parseInventory("a 127.0.0.1 tags=north\nb 127.0.0.2 tags=south\nc 127.0.0.3 tags=north,x\n",
                                    error);
    ASSERT_TRUE(all);
    // Joins the names in result order, so one string comparison checks both which printers were
    // chosen and their order.
    auto names = [](const std::vector<InventoryPrinter> &v) {
        std::string s;
        for (const auto &p : v)
            s += p.name;
        return s;
    };
    // An empty name list and an empty tag list each mean no filter.
    EXPECT_EQ(names(*selectPrinters(*all, {}, {}, error)), "abc");
    EXPECT_EQ(names(*selectPrinters(*all, {}, {"north"}, error)), "ac");
    // The result keeps the order of the inventory, not of the request: asking for c, b gives b, c.
    EXPECT_EQ(names(*selectPrinters(*all, {"c", "b"}, {}, error)), "bc");
    // Names and tags must both match: a and b are named, but only a is tagged north.
    EXPECT_EQ(names(*selectPrinters(*all, {"a", "b"}, {"north"}, error)), "a");
    EXPECT_FALSE(selectPrinters(*all, {"zz"}, {}, error));
    EXPECT_EQ(error, "--only: no printer named zz in the inventory");
    // A tag that no printer carries is refused, rather than giving an empty selection.
    EXPECT_FALSE(selectPrinters(*all, {}, {"east"}, error));
}

} // namespace
} // namespace qzcli
