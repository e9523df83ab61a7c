/*
 * Tests the parsing of connection texts into the fields of a bare connection. Items are split at
 * semicolons, or at commas when the text has none, and blanks around keys and values are trimmed.
 * Known keys fill fields, the first refused value is recorded in refused_item, and IPS items build
 * an address list. Most tests use a fresh BareConn, but one reuses a parsed connection to show
 * that later items overwrite earlier ones.
 */
#include "client/connection/conn_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/cpp/support/bare_conn.h"

namespace {

std::string address_list(int n) {
  std::string s = "IPS=";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
  }
  return s;
}

}  // namespace

// "A=1;" has a separator yet is refused, so length alone can refuse a text; a refused text leaves
// the connection's fields untouched.
TEST(ConnString, RefusesTextsWithoutSeparatorOrTooShort) {
  BareConn c;
  EXPECT_FALSE(parse_conn_string("IP=10.0.0.1", c.conn));
  EXPECT_FALSE(parse_conn_string("A=1;", c.conn));
  EXPECT_FALSE(parse_conn_string(nullptr, c.conn));
  EXPECT_STREQ(c->server_ip, "");
  EXPECT_EQ(c->has_ips, 0);
  // Any separator makes a readable text, recognised keys or not.
  EXPECT_TRUE(parse_conn_string("nothing;known", c.conn));
}

TEST(ConnString, TrimsBlanksAndSplitsAtTheFirstEquals) {
  BareConn c;
  // Shows that an item splits at its first equals sign, so "PWD=a=b" yields "a=b", that the empty
  // item between ";;" is skipped, and that the spaced key "USER ID" fills the user.
  ASSERT_TRUE(parse_conn_string(" IP = 10.0.0.1 ; PORT = 5138 ; DB=SYSTEM ;PWD=a=b;;USER ID=  \tx ", c.conn));
  EXPECT_STREQ(c->server_ip, "10.0.0.1");
  EXPECT_EQ(c->port, 5138);
  EXPECT_STREQ(c->database, "SYSTEM");
  EXPECT_STREQ(c->password, "a=b");
  EXPECT_STREQ(c->user, "\tx") << "only spaces are blanks";

  char key[kKeyValueBufSize];
  char value[kKeyValueBufSize];
  // Even blanks around a bare equals sign split successfully into two empty strings; only a
  // missing '=' fails.
  ASSERT_TRUE(split_key_value("   =   ", key, value));
  EXPECT_STREQ(key, "");
  EXPECT_STREQ(value, "");
  EXPECT_FALSE(split_key_value("no equals here", key, value));
}

TEST(ConnString, CommaSeparatesWhenThereIsNoSemicolon) {
  BareConn c;
  ASSERT_TRUE(parse_conn_string("IP=1.1.1.1,PORT=5138", c.conn));
  EXPECT_STREQ(c->server_ip, "1.1.1.1");
  EXPECT_EQ(c->port, 5138);

  // The address list is cut at its first comma like any other item.
  BareConn d;
  ASSERT_TRUE(parse_conn_string("IPS=10.0.0.1,10.0.0.2,PORT=1", d.conn));
  ASSERT_NE(d->ips, nullptr);
  EXPECT_EQ(d->ips->ips_count, 1);
  EXPECT_EQ(d->port, 1);
}

TEST(ConnString, KeySynonymsAndValueWords) {
  BareConn c;
  // Synonyms map to the same fields; "Off", "OFF" and "false" set the *_off flags regardless of
  // case.
  ASSERT_TRUE(parse_conn_string(
      "database=d;uid=u;password=p;server=10.1.1.1;character set=GBK;iso level=RC;current_schema=s;"
      "COMPATIBLE_MODE=m;KEYWORD_FILTER=k;lock timeout=-1;VERBOSE_MODE=7;USE SSL=Yes;AUTO_COMMIT=Off;"
      "RETURN CURSOR_ID=false;USE_SRVCURSOR=OFF;LOB_RET=off;time zone=+8;RETURN_ROWID=on",
      c.conn));
  EXPECT_STREQ(c->database, "d");
  EXPECT_STREQ(c->user, "u");
  EXPECT_STREQ(c->password, "p");
  EXPECT_STREQ(c->server_ip, "10.1.1.1");
  EXPECT_STREQ(c->char_set, "GBK");
  EXPECT_STREQ(c->iso_level, "RC");
  EXPECT_STREQ(c->current_schema, "s");
  EXPECT_STREQ(c->compatible_mode, "m");
  EXPECT_STREQ(c->keyword_filter, "k");
  EXPECT_EQ(c->lock_timeout, -1);
  EXPECT_EQ(c->verbose_mode, 7);
  EXPECT_EQ(c->link.use_ssl, 1);
  EXPECT_EQ(c->auto_commit_off, 1);
  EXPECT_EQ(c->return_cursor_id_off, 1);
  EXPECT_EQ(c->srvcursor_off, 1);
  EXPECT_EQ(c->lob_ret, 1) << "any LOB_RET value turns descriptors on";

  // Later items win; words other than off/false leave the feature on.
  ASSERT_TRUE(parse_conn_string("AUTO_COMMIT=no;use_ssl=1;PORT=070;LOCK_TIMEOUT=99999999999999999999", c.conn));
  EXPECT_EQ(c->auto_commit_off, 0);
  EXPECT_EQ(c->link.use_ssl, 0);
  EXPECT_EQ(c->port, 70);
  EXPECT_EQ(c->lock_timeout, INT32_MAX);
  EXPECT_EQ(c->refused_item.key, nullptr);
}

TEST(ConnString, ValuesOfKnownKeysThatCannotBeTakenWholeAreRefused) {
  const std::string pwd63(63, 'p');
  const std::string ip31 = std::string(22, '0') + "127.0.0.1";
  // Shown limits: password value 63 bytes, IP 31, LOCK_TIMEOUT value 63, whole item 127 counting
  // blanks, and PORT 1 to 65535 with no trailing letters or empty value; IP, SERVER and PORT
  // refusals set the address flag.
  const struct {
    std::string text;
    const char* key;  // null: nothing refused
    const char* reason;
    bool address;
  } cases[] = {
      {"PWD=" + std::string(64, 'p'), "PWD", "is longer than 63 bytes", false},
      {"password=" + std::string(100, 'p'), "PASSWORD", "is longer than 63 bytes", false},
      {"IP=" + std::string(32, '1'), "IP", "is longer than 31 bytes", true},
      {"USER=" + std::string(130, 'u'), "USER", "item is longer than 127 bytes", false},
      {"LOCK_TIMEOUT=" + std::string(120, ' ') + "5", "LOCK_TIMEOUT", "item is longer than 127 bytes", false},
      {"LOCK_TIMEOUT=" + std::string(70, '0') + "5", "LOCK_TIMEOUT", "is longer than 63 bytes", false},
      {"SERVER " + std::string(130, ' ') + "=1.2.3.4", "SERVER", "item is longer than 127 bytes", true},
      {"PORT=0", "PORT", "is not an integer from 1 to 65535", true},
      {"PORT=65558", "PORT", "is not an integer from 1 to 65535", true},
      {"PORT=5138abc", "PORT", "is not an integer from 1 to 65535", true},
      {"PORT=", "PORT", "is not an integer from 1 to 65535", true},
      // Taken whole, or not a key the parser knows.
      {"PWD=" + pwd63 + ";IP=" + ip31 + ";PORT= 65535 ", nullptr, nullptr, false},
      {"NO_SUCH_KEY=" + std::string(300, 'x'), nullptr, nullptr, false},
      {std::string(300, 'x'), nullptr, nullptr, false},
      // The first refusal is the one kept.
      {"PWD=" + std::string(64, 'p') + ";PORT=0", "PWD", "is longer than 63 bytes", false},
  };
  for (const auto& k : cases) {
    BareConn c;
    // ";DB=kept" is appended to every case to prove parsing continues after a refusal.
    ASSERT_TRUE(parse_conn_string((k.text + ";DB=kept").c_str(), c.conn)) << k.text;
    EXPECT_STREQ(c->refused_item.key, k.key) << k.text;
    EXPECT_STREQ(c->refused_item.reason, k.reason) << k.text;
    EXPECT_EQ(c->refused_item.address, k.address ? 1 : 0) << k.text;
    // A refused value sets nothing; the items after it are still read.
    if (k.key) {
      EXPECT_STREQ(c->password, "");
      EXPECT_STREQ(c->user, "");
      EXPECT_STREQ(c->server_ip, "");
      EXPECT_EQ(c->port, 0);
      EXPECT_EQ(c->lock_timeout, 0);
    } else {
      EXPECT_EQ(c->refused_item.key, nullptr);
    }
    EXPECT_STREQ(c->database, "kept");
  }
  BareConn whole;
  // Values exactly at their limits are kept: a 63-byte password, a 31-byte IP, and a trimmed "
  // 65535 ".
  ASSERT_TRUE(parse_conn_string(("PWD=" + pwd63 + ";IP=" + ip31 + ";PORT= 65535 ").c_str(), whole.conn));
  EXPECT_EQ(whole->password, pwd63);
  EXPECT_EQ(whole->server_ip, ip31);
  EXPECT_EQ(whole->port, 65535);
}

TEST(ConnString, AddressListItems) {
  BareConn c;
  // "USER=u" between the two lists is still read.
  ASSERT_TRUE(parse_conn_string("IPS=10.0.0.1,10.0.0.2,10.0.0.3;USER=u;iPs=9.9.9.9;x ips=1.2.3.4,", c.conn));
  ASSERT_EQ(c->has_ips, 1);
  ASSERT_NE(c->ips, nullptr);
  // The second list (from "x ips=...", read from its fifth character on)
  // replaced the first; "iPs=" is no list at all.
  EXPECT_EQ(c->ips->ips_count, 2);
  EXPECT_STREQ(c->ips->ips_addresses[0], "s=1.2.3.4");
  EXPECT_STREQ(c->ips->ips_addresses[1], "") << "empty pieces count";
  EXPECT_STREQ(c->user, "u");

  BareConn d;
  // A freshly parsed list starts with ips_current and ips_remaining at 0 and has one null
  // ips_failed entry for each address.
  ASSERT_TRUE(parse_conn_string("IPS=10.0.0.1,10.0.0.2,10.0.0.3;USER=u", d.conn));
  ASSERT_EQ(d->ips->ips_count, 3);
  EXPECT_STREQ(d->ips->ips_addresses[2], "10.0.0.3");
  EXPECT_EQ(d->ips->ips_current, 0);
  EXPECT_EQ(d->ips->ips_remaining, 0);
  ASSERT_NE(d->ips->ips_failed, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d->ips->ips_failed[i], nullptr);
}

TEST(ConnString, AddressListGrowsToAHundredAndRefusesMore) {
  // Lists of 20, 21 and 100 addresses are taken whole, each in order.
  for (int n : {20, 21, 100}) {
    BareConn c;
    ASSERT_TRUE(parse_conn_string((address_list(n) + ";DB=x").c_str(), c.conn));
    ASSERT_EQ(c->ips->ips_count, n);
    EXPECT_STREQ(c->ips->ips_addresses[n - 1], ("10.0.0." + std::to_string(n - 1)).c_str());
  }

  IpsList* list = static_cast<IpsList*>(alloc_zeroed(sizeof(IpsList)));
  std::string item = address_list(101);
  testing::internal::CaptureStdout();
  // parse_ips_list fails at 101 addresses, prints "set ips error ", keeps 99 addresses and leaves
  // ips_failed unallocated.
  EXPECT_FALSE(parse_ips_list(list, kIpsFirstCapacity, item.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "set ips error \n");
  EXPECT_EQ(list->ips_count, 99);
  EXPECT_EQ(list->ips_failed, nullptr);
  free_ips_list(list);

  BareConn c;
  testing::internal::CaptureStdout();
  // Through parse_conn_string the same overflow still returns true with 99 addresses, and the DB
  // item after the list is read.
  ASSERT_TRUE(parse_conn_string((address_list(150) + ";DB=x").c_str(), c.conn));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c->has_ips, 1);
  EXPECT_EQ(c->ips->ips_count, 99);
  EXPECT_STREQ(c->database, "x");
}

TEST(ConnString, CopyOfAnAddressListForAWalk) {
  BareConn c;
  std::string addr40(40, '7');
  ASSERT_TRUE(parse_conn_string(("IPS=a,b," + addr40 + ";DB=x").c_str(), c.conn));
  // A 40-character address is cut to 31 characters, the length that fits server_ip.
  EXPECT_EQ(std::string(c->ips->ips_addresses[2]), std::string(31, '7')) << "addresses fit server_ip";
  // The copy owns its own address strings and sets ips_remaining to the count; its ips_failed
  // array holds count+1 null entries.
  IpsList* copy = copy_ips_list(c->ips);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ips_count, 3);
  EXPECT_EQ(copy->ips_remaining, 3);
  EXPECT_NE(copy->ips_addresses[0], c->ips->ips_addresses[0]);
  EXPECT_STREQ(copy->ips_addresses[1], "b");
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(copy->ips_failed[i], nullptr);
  free_ips_list(copy);
}
