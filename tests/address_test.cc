// FidoNet addresses as the command line gives them: what reads, what is refused and why, and
// the forms the packet writes them in.
#include "fidonet/address.h"

#include <gtest/gtest.h>

#include <string>

namespace logsum::fidonet {
namespace {

TEST(FidonetAddress, ReadsZoneNetNodeAndPoint) {
  struct Case {
    const char* text;
    Address address;
  };
  const Case cases[] = {
      {"2:200/108", {2, 200, 108, 0}},
      {"2:200/108.7", {2, 200, 108, 7}},
      {"2:200/108.0", {2, 200, 108, 0}},  // point 0 is the node
      {"1:1/0", {1, 1, 0, 0}},            // a host is node 0
      {"65535:65535/65535.65535", {65535, 65535, 65535, 65535}},
      {"02:0200/0108", {2, 200, 108, 0}},
      {"2:200/108@fidonet", {2, 200, 108, 0}},  // the domain is dropped
      {"2:200/108.7@fidonet.org", {2, 200, 108, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    std::optional<Address> a = parse_address(c.text, error);
    ASSERT_TRUE(a.has_value()) << error;
    EXPECT_EQ(*a, c.address);
  }
}

TEST(FidonetAddress, RefusesWhatIsNotAnAddressAndSaysWhy) {
  struct Case {
    const char* text;
    const char* said;
  };
  const char* kForm = "is not a FidoNet address (zone:net/node or zone:net/node.point)";
  const Case cases[] = {
      {"", kForm},
      {"2:200", kForm},
      {"2:200/", kForm},
      {"200/108", kForm},
      {"2/200:108", kForm},
      {"2:200/108.", kForm},
      {"2:200/108.7.1", kForm},
      {"2:200/108/1", kForm},
      {"a:1/1", kForm},
      {" 2:200/108", kForm},
      {"2:200/108 ", kForm},
      {"2: 200/108", kForm},
      {"+2:200/108", kForm},
      {"-2:200/108", kForm},
      {"2:-200/108", kForm},
      {"2:200/108@", kForm},
      {"2:200/108@fido net", kForm},
      {"2:200/108@fido\x01", kForm},
      {"2:200/108fidonet", kForm},
      {"0:200/108", "zone 0 is out of range: a zone is 1 to 65535"},
      {"2:0/108", "net 0 is out of range: a net is 1 to 65535"},
      {"65536:1/1", "zone 65536 is out of range: a zone is at most 65535"},
      {"1:65536/1", "net 65536 is out of range: a net is at most 65535"},
      {"1:1/65536", "node 65536 is out of range: a node is at most 65535"},
      {"1:1/1.65536", "point 65536 is out of range: a point is at most 65535"},
      {"1:1/99999999999999999999999", "node 99999999999999999999999 is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(parse_address(c.text, error).has_value());
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

TEST(FidonetAddress, IsWrittenWithThePointOnlyWhenThereIsOne) {
  EXPECT_EQ(format_address({2, 200, 108, 0}), "2:200/108");
  EXPECT_EQ(format_address({2, 200, 108, 7}), "2:200/108.7");
  EXPECT_EQ(format_address({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  EXPECT_EQ(format_net_node({2, 200, 108, 7}), "200/108");
  EXPECT_EQ(format_net_node({1, 1, 0, 0}), "1/0");
}

}  // namespace
}  // namespace logsum::fidonet
