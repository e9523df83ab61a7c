/*
 * Tests the client's login. build_login_text assembles clauses from login_settings_of a connection
 * record. refuse_login_values and login_value_refusal reject values the text cannot carry.
 * pad_login_chunks lays out the text for the encrypted link. The remaining tests run
 * conn_open_socket then conn_login, or conn_reconnect, against a ScriptedPeer on a local port.
 * Each LoginServer accepts one connection, records the login it read, then answers through its
 * callback. Tests join the server before reading what it saw.
 */
#include "link/login.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/connection/conn_link.h"
#include "link/link_cipher.h"
#include "link/socket_link.h"
#include "link/wire_io.h"
#include "platform/net.h"
#include "tests/cpp/support/scripted_peer.h"

using testpeer::PeerConn;
using testpeer::ScriptedPeer;

namespace {

// Client records come from testpeer::new_client_conn and must go back through
// testpeer::free_client_conn.
struct ConnDeleter {
  void operator()(Conn* c) const { testpeer::free_client_conn(c); }
};
using ConnPtr = std::unique_ptr<Conn, ConnDeleter>;

// Port 0 is the default, for tests that only build texts and never connect.
ConnPtr client(uint16_t port = 0) { return ConnPtr(testpeer::new_client_conn(port)); }

// snprintf cuts the value to cap - 1 characters and always terminates it. SET passes the field's
// array size, so it only works on array fields.
void set(char* field, size_t cap, const std::string& value) { std::snprintf(field, cap, "%s", value.c_str()); }
#define SET(conn, field, value) set((conn)->field, sizeof (conn)->field, value)

// The login text with room to spare, to measure texts beyond the limits too.
std::string text_of(Conn* c, bool encrypted) {
  char buf[2048] = {};
  EXPECT_TRUE(build_login_text(login_settings_of(c), encrypted, buf, sizeof buf));
  return buf;
}

}  // namespace

TEST(LoginText, ClausesInOrderOnBothLinks) {
  auto c = client();
  SET(c, database, "db1");
  SET(c, user, "sys");
  SET(c, password, "pw");
  // The clause spacing is irregular, with two blanks before '=' in return_cursor_id, and the test
  // pins it exactly.
  EXPECT_EQ(text_of(c.get(), false),
            "login database = db1 user='sys' password='pw' lock_timeout = 300 auto_commit = 'on'"
            " return_cursor_id  = 'on' version = '301'");
  // With these settings both links produce the same text.
  EXPECT_EQ(text_of(c.get(), true), text_of(c.get(), false));

  SET(c, char_set, "GBK");
  SET(c, iso_level, "RC");
  SET(c, current_schema, "s1");
  SET(c, compatible_mode, "pg");
  SET(c, keyword_filter, "kw");
  // Any nonzero return_cursor_id_off drops that clause. auto_commit_off of 1 turns the value to
  // 'off'. lob_ret adds a clause whose spacing differs between the links, as the two expectations
  // below show.
  c->auto_commit_off = 1;
  c->return_cursor_id_off = 1;
  c->lob_ret = 1;
  SET(c, version, "201");
  const std::string head =
      "login database = db1 user='sys' password='pw' char_set = 'GBK' iso_level = 'RC' current_schema = 's1'"
      " compatible_mode = 'pg' keyword_filter='kw' lock_timeout = 300 auto_commit = 'off'";
  EXPECT_EQ(text_of(c.get(), false), head + " lob_ret  =descriptor version = '201'");
  EXPECT_EQ(text_of(c.get(), true), head + " lob_ret=descriptor version = '201'");
}

TEST(LoginText, LockTimeoutRulesDifferByLink) {
  auto c = client();
  c->lock_timeout = -1;
  // A lock timeout of -1 is written on the plain link but dropped on the encrypted one. A timeout
  // of 0 is dropped on the plain link as well.
  EXPECT_NE(text_of(c.get(), false).find(" lock_timeout = -1 auto_commit"), std::string::npos);
  EXPECT_EQ(text_of(c.get(), true).find("lock_timeout"), std::string::npos);
  c->lock_timeout = 0;
  EXPECT_EQ(text_of(c.get(), false).find("lock_timeout"), std::string::npos);
  // auto-commit values other than 1 log in with auto-commit on
  c->auto_commit_off = 2;
  EXPECT_NE(text_of(c.get(), false).find("auto_commit = 'on'"), std::string::npos);
}

TEST(LoginText, TooLongTextsAreRefusedNotOverrun) {
  auto c = client();
  const size_t base = text_of(c.get(), false).size();
  // The database field holds 127 characters; grow the text through the
  // user and password fields to reach exactly the plain limit.
  std::string filler(kMaxPlainLoginText - base, 'x');
  // 127 + 63 + 63 characters fill database, user and password. keyword_filter takes the rest, so
  // the text reaches exactly kMaxPlainLoginText if the fields hold them.
  SET(c, database, filler.substr(0, 127));
  SET(c, user, filler.substr(127, 63));
  SET(c, password, filler.substr(190, 63));
  SET(c, keyword_filter, filler.substr(253));
  const size_t len = text_of(c.get(), false).size();
  char buf[kLoginBufSize + 8];
  std::memset(buf, 'Z', sizeof buf);
  // The build into a kLoginBufSize buffer succeeds just when the text fits the plain limit.
  EXPECT_EQ(build_login_text(login_settings_of(c.get()), false, buf, kLoginBufSize), len <= kMaxPlainLoginText);
  // The sentinel just past the buffer shows the build wrote nothing beyond the capacity it was
  // given.
  EXPECT_EQ(buf[kLoginBufSize], 'Z');
  // Even with one byte past the encrypted limit as capacity, this text is refused on the encrypted
  // link.
  EXPECT_FALSE(build_login_text(login_settings_of(c.get()), true, buf, kMaxEncryptedLoginText + 1));
}

TEST(LoginText, ValuesThatWouldChangeWhatIsAskedAreRefused) {
  // Each field with a value the login text cannot carry, and values that
  // stay allowed (reason null).
  const struct {
    std::string_view LoginSettings::*field;
    const char* name;
    std::string value;
    const char* reason;
  } cases[] = {
      {&LoginSettings::database, "database", "x user='bar' password='secret'", "holds a blank"},
      {&LoginSettings::database, "database", "a\"b", "holds a quote"},
      {&LoginSettings::database, "database", "x'", "holds a quote"},
      {&LoginSettings::database, "database", "a=b", "holds '='"},
      {&LoginSettings::database, "database", "db\x01", "holds a control character"},
      {&LoginSettings::user, "user", "bar' password='secret", "holds a quote"},
      {&LoginSettings::user, "user", "bar\nx", "holds a control character"},
      {&LoginSettings::password, "password", "p\x7f", "holds a control character"},
      {&LoginSettings::password, "password", "pw'", "holds a quote"},
      {&LoginSettings::char_set, "char_set", "G'BK", "holds a quote"},
      {&LoginSettings::iso_level, "iso_level", "X' lock_timeout = '1", "holds a quote"},
      {&LoginSettings::current_schema, "current_schema", "s\t", "holds a control character"},
      {&LoginSettings::compatible_mode, "compatible_mode", "'", "holds a quote"},
      {&LoginSettings::keyword_filter, "keyword_filter", "k'", "holds a quote"},
      {&LoginSettings::user, "user", "John Smith", nullptr},
      {&LoginSettings::password, "password", " p a = \"s\" ", nullptr},
      {&LoginSettings::database, "database", "shop_1.main", nullptr},
  };
  for (const auto& k : cases) {
    LoginSettings s{};
    // The field is a string_view into k.value, which lives through the loop body where s is used.
    s.*k.field = k.value;
    const LoginRefusal r = refuse_login_values(s);
    // The field name is reported only for refused cases. Allowed values leave both field and
    // reason null.
    EXPECT_STREQ(r.field, k.reason ? k.name : nullptr) << k.value;
    EXPECT_STREQ(r.reason, k.reason) << k.value;
    // Refusing by field name gives the same reason as refusing the whole settings.
    EXPECT_STREQ(login_value_refusal(k.name, k.value), k.reason) << k.value;
  }
  // The first field in the order of the text is the one named.
  LoginSettings both{};
  both.password = "a'";
  both.user = "b'";
  // user's clause comes before password's in the text, so user is named.
  EXPECT_STREQ(refuse_login_values(both).field, "user");
  EXPECT_EQ(login_value_refusal("host", "a'b"), nullptr) << "no login text of that name";
}

TEST(LoginPadding, PiecesOfThirtyGainTwoPadBytes) {
  char buf[kLoginBufSize] = {};
  std::string text(100, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
  std::memcpy(buf, text.data(), text.size());
  // 100 characters become three 30-character pieces, each followed by two bytes of 7, then the
  // last 10 characters: 3 × 32 + 10 = 106.
  pad_login_chunks(buf);
  ASSERT_EQ(std::strlen(buf), 106u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::string(buf + 32 * k, 30), text.substr(30 * k, 30));
    EXPECT_EQ(buf[32 * k + 30], 7);
    EXPECT_EQ(buf[32 * k + 31], 7);
  }
  EXPECT_EQ(std::string(buf + 96), text.substr(90));

  char exact[kLoginBufSize] = {};
  std::memset(exact, 'q', 60);
  pad_login_chunks(exact);
  EXPECT_EQ(std::strlen(exact), 64u);  // no remainder piece, the terminator opens a new block
  char empty[kLoginBufSize] = {};
  pad_login_chunks(empty);
  // An empty text gains nothing.
  EXPECT_EQ(empty[0], 0);
}

namespace {

// A server that reads a login and answers it; records what it saw.
struct LoginServer {
  // Filled by read_login. The test reads it only after join.
  standin::LoginRequest seen;
  bool got = false;
  std::unique_ptr<ScriptedPeer> peer;

  explicit LoginServer(std::function<void(PeerConn&)> answer) {
    // The lambda keeps this, and the peer thread writes seen and got through it.
    peer = std::make_unique<ScriptedPeer>([this, answer](ScriptedPeer::Listener& l) {
      auto conn = l.accept();
      // If no connection is accepted, got stays false and the callback never runs.
      if (!conn) return;
      got = conn->read_login(&seen);
      if (got) answer(*conn);
    });
  }
  uint16_t port() const { return peer->port(); }
  void join() { peer->join(); }
};

}  // namespace

TEST(LoginPlain, AcceptedRefusedAndOldLevel) {
  LoginServer k([](PeerConn& p) { standin::accept_login(p.link()); });
  auto c = client(k.port());
  SET(c, database, "db");
  ASSERT_TRUE(conn_open_socket(c.get()));
  // The plain login succeeds with no text set. The server's answer sets version to "201" and state
  // to 1.
  EXPECT_TRUE(conn_login(c.get()));
  k.join();
  EXPECT_STREQ(c->version, "201");
  EXPECT_EQ(c->state, 1);
  EXPECT_FALSE(k.seen.encrypted);
  // The next login of this record announces the level the server answered.
  EXPECT_EQ(k.seen.text, "login database = db user='' password='' lock_timeout = 300 auto_commit = 'on'"
                         " return_cursor_id  = 'on' version = '301'");

  // The server's answer carries these four info bytes, and version stays at "301".
  const uint8_t info[4] = {0, 'K', 0xFF, 'N'};
  LoginServer n([&](PeerConn& p) { standin::accept_login_with_level(p.link(), info); });
  auto c2 = client(n.port());
  ASSERT_TRUE(conn_open_socket(c2.get()));
  EXPECT_TRUE(conn_login(c2.get()));
  n.join();
  EXPECT_STREQ(c2->version, "301");
  EXPECT_EQ(c2->state, 1);

  // A refusal with 'E' fails the login with the EC0196 text, closes the socket to 0, and sets
  // state 123.
  LoginServer no([](PeerConn& p) { standin::refuse_login(p.link(), 'E', "bad password"); });
  auto c3 = client(no.port());
  ASSERT_TRUE(conn_open_socket(c3.get()));
  EXPECT_FALSE(conn_login(c3.get()));
  no.join();
  EXPECT_STREQ(c3->error_text, "[EC0196]Error Can't finish build connect ,Receives K failed");
  EXPECT_EQ(c3->link.sock, 0);
  EXPECT_EQ(c3->state, 123);
}

TEST(LoginPlain, NWithoutClosingKOrNoAnswerFails) {
  LoginServer bad([](PeerConn& p) {
    // The reply starts with 'N', but the next letter is 'X' where a 'K' is awaited, so this fails
    // with the same EC0196 text and leaves version at "301".
    const uint8_t reply[] = {'N', 1, 2, 3, 4, 'X', 0, 0, 0, 0};
    p.write_raw(reply, sizeof reply);
  });
  auto c = client(bad.port());
  ASSERT_TRUE(conn_open_socket(c.get()));
  EXPECT_FALSE(conn_login(c.get()));
  bad.join();
  EXPECT_STREQ(c->error_text, "[EC0196]Error Can't finish build connect ,Receives K failed");
  EXPECT_STREQ(c->version, "301");

  // A server that closes without answering gives the receive error EC0195 and leaves the socket
  // closed.
  LoginServer silent([](PeerConn&) {});  // closes without a word
  auto c2 = client(silent.port());
  ASSERT_TRUE(conn_open_socket(c2.get()));
  EXPECT_FALSE(conn_login(c2.get()));
  silent.join();
  EXPECT_STREQ(c2->error_text, "[EC0195]Error when RECIEVING ,Net Recieve Error");
  EXPECT_EQ(c2->link.sock, 0);
}

TEST(LoginEncrypted, FullHandshakeThenTalkThroughTheKeystream) {
  std::string peer_got;
  uint32_t peer_int = 0;
  LoginServer s([&](PeerConn& p) {
    standin::accept_login(p.link());
    char* text = nullptr;
    if (recv_int(p.link(), &peer_int) && recv_str(p.link(), &text) == 0) peer_got = text;
    std::free(text);
    send_int(p.link(), 5);
    send_bytes(p.link(), "hello", 5);
    send_flush(p.link());
  });
  auto c = client(s.port());
  // use_ssl selects the encrypted login. The -1 lock timeout is left out of that text, and lob_ret
  // uses the compact spacing.
  c->link.use_ssl = 1;
  SET(c, database, "enc");
  SET(c, user, "u");
  SET(c, password, "secret");
  c->lock_timeout = -1;
  c->lob_ret = 1;
  ASSERT_TRUE(conn_open_socket(c.get()));
  ASSERT_TRUE(conn_login(c.get())) << c->error_text;
  EXPECT_STREQ(c->version, "201");
  ASSERT_NE(c->link.send_cipher, nullptr);

  // Talk both ways: the client's writes and reads run on the keystream.
  send_int(&c->link, 0xCAFEF00D);
  send_int(&c->link, 3);
  send_bytes(&c->link, "abc", 3);
  ASSERT_EQ(send_flush(&c->link), 0);
  char* back = nullptr;
  ASSERT_EQ(recv_str(&c->link, &back), 0);
  EXPECT_STREQ(back, "hello");
  std::free(back);
  s.join();

  ASSERT_TRUE(s.got);
  EXPECT_TRUE(s.seen.encrypted);
  EXPECT_EQ(s.seen.text, "login database = enc user='u' password='secret' auto_commit = 'on'"
                         " return_cursor_id  = 'on' lob_ret=descriptor version = '301'");
  EXPECT_EQ(s.seen.key[31] & 0x80, 0) << "the link key must stay below the modulus";
  EXPECT_EQ(peer_int, 0xCAFEF00Du);
  EXPECT_EQ(peer_got, "abc");
}

TEST(LoginEncrypted, PacketSizesFollowThePadding) {
  // login text lengths: 100 characters pad to 106 bytes -> key block + 4 blocks;
  // 449 characters pad to 477 bytes -> the whole 512-byte buffer.
  for (auto [text_len, packet] : {std::pair<size_t, uint32_t>{100, 160}, {449, 512}}) {
    LoginServer s([](PeerConn& p) { standin::accept_login(p.link()); });
    auto c = client(s.port());
    c->link.use_ssl = 1;
    c->lock_timeout = 0;
    c->return_cursor_id_off = 1;
    // The fields are filled in slices of 127 and 63 until the text length is reached, then trimmed
    // back below.
    const size_t base = text_of(c.get(), true).size();
    ASSERT_LE(base, text_len);
    std::string fill(text_len - base, 'd');
    SET(c, database, fill.substr(0, 127));
    if (fill.size() > 127) SET(c, current_schema, fill.substr(127, 63));
    if (fill.size() > 190) SET(c, compatible_mode, fill.substr(190, 63));
    if (fill.size() > 253) SET(c, keyword_filter, fill.substr(253, 63));
    if (fill.size() > 316) SET(c, iso_level, fill.substr(316));
    // Each non-empty optional field adds its clause's own characters; trim
    // the database name until the whole text has the length wanted.
    size_t now = text_of(c.get(), true).size();
    ASSERT_GE(now, text_len);
    // Each non-empty field adds its clause's own characters. The overshoot, now - text_len, is
    // taken off the database name.
    SET(c, database, std::string(std::strlen(c->database) - (now - text_len), 'd'));
    const std::string sent = text_of(c.get(), true);
    ASSERT_EQ(sent.size(), text_len);
    ASSERT_TRUE(conn_open_socket(c.get()));
    ASSERT_TRUE(conn_login(c.get())) << c->error_text;
    s.join();
    EXPECT_EQ(s.seen.packet_bytes, packet) << text_len;
    EXPECT_EQ(s.seen.text, sent);
  }
}

TEST(LoginEncrypted, RefusalZeroExponentAndFreshKeys) {
  LoginServer no([](PeerConn& p) { standin::refuse_login(p.link(), 'E', "no"); });
  auto c = client(no.port());
  c->link.use_ssl = 1;
  ASSERT_TRUE(conn_open_socket(c.get()));
  EXPECT_FALSE(conn_login(c.get()));
  no.join();
  EXPECT_STREQ(c->error_text, "[EC0196]Error Can't finish build connect ,Receives K failed");
  // A refused encrypted login leaves neither cipher set and the socket closed.
  EXPECT_EQ(c->link.recv_cipher, nullptr);
  EXPECT_EQ(c->link.send_cipher, nullptr);
  EXPECT_EQ(c->link.sock, 0);

  // A server whose exponent is zero: nothing may be enciphered with it.
  ScriptedPeer zero([](ScriptedPeer::Listener& l) {
    auto p = l.accept();
    if (!p) return;
    // The peer reads the client's first 5 bytes and answers with 64 bytes in which the exponent is
    // zero. The client must refuse with an EC0193 text.
    p->read_raw(5);
    uint8_t numbers[64] = {};
    numbers[32] = 0x35;
    p->write_raw(numbers, sizeof numbers);
    // The peer keeps reading until the link goes quiet before it returns.
    p->read_until_quiet(200);
  });
  auto z = client(zero.port());
  z->link.use_ssl = 1;
  ASSERT_TRUE(conn_open_socket(z.get()));
  EXPECT_FALSE(conn_login(z.get()));
  EXPECT_NE(std::string(z->error_text).find("[EC0193]"), std::string::npos);
  EXPECT_EQ(z->link.sock, 0);
  zero.join();

  // Each login draws a new key.
  uint8_t keys[2][32];
  // Two separate encrypted logins must send different keys.
  for (auto& key : keys) {
    LoginServer s([](PeerConn& p) { standin::accept_login(p.link()); });
    auto k = client(s.port());
    k->link.use_ssl = 1;
    ASSERT_TRUE(conn_open_socket(k.get()));
    ASSERT_TRUE(conn_login(k.get()));
    s.join();
    std::memcpy(key, s.seen.key, 32);
  }
  EXPECT_NE(std::memcmp(keys[0], keys[1], 32), 0);
}

TEST(LoginRefusal, NothingIsSentOnEitherLink) {
  for (const int ssl : {0, 1}) {
    std::vector<uint8_t> got{'?'};
    ScriptedPeer peer([&](ScriptedPeer::Listener& l) {
      if (auto p = l.accept()) got = p->read_until_quiet(200);
    });
    auto c = client(peer.port());
    c->link.use_ssl = ssl;
    SET(c, user, "bar' password='secret");
    ASSERT_TRUE(conn_open_socket(c.get()));
    uint8_t letter = 1;
    // The value is refused before anything is written, on both links. The letter is cleared to 0,
    // the socket is closed, and the peer reads no bytes.
    EXPECT_EQ(login_database(&c->link, login_settings_of(c.get()), &letter), LoginOutcome::RefusedValue) << ssl;
    EXPECT_EQ(letter, 0);
    EXPECT_EQ(c->link.sock, 0) << "the link is closed";
    peer.join();
    EXPECT_TRUE(got.empty()) << "ssl " << ssl << ": " << got.size() << " bytes sent";

    // Through the record's login, the text names the field.
    EXPECT_FALSE(conn_login(c.get()));
    EXPECT_STREQ(c->error_text, "[EC0190]Error when LOGIN ,user holds a quote");
  }
}

TEST(SocketLink, OpenReplacesTheOldLinkAndRefusesNames) {
  auto c = client(1);
  SET(c, server_ip, "localhost");
  const int64_t old = net_tcp_socket();
  c->link.sock = old;
  // "localhost" is not an address (see the cases below), so opening fails. The old socket is
  // closed even so, and sock is reset to 0.
  EXPECT_FALSE(conn_open_socket(c.get()));
  EXPECT_EQ(c->link.sock, 0);
  EXPECT_EQ(fcntl(static_cast<int>(old), F_GETFD), -1) << "the old socket must be closed";

  ScriptedPeer peer([](ScriptedPeer::Listener& l) { auto p = l.accept(); });
  auto d = client(peer.port());
  // A successful open clears the receive fill, pushback letter and send fill left from the old
  // link.
  d->link.recv_fill = 10;
  d->link.recv_pos = 3;
  d->link.pushback_letter = 'K';
  d->link.send_fill = 9;
  ASSERT_TRUE(conn_open_socket(d.get()));
  EXPECT_GT(d->link.sock, 0);
  EXPECT_EQ(d->link.recv_fill, 0);
  EXPECT_EQ(d->link.pushback_letter, 0);
  EXPECT_EQ(d->link.send_fill, 0);
  peer.join();
  SET(d, server_ip, "127.0.0.1");
  d->port = 1;  // nothing listens there: the old socket is closed all the same
  EXPECT_FALSE(conn_open_socket(d.get()));
  EXPECT_EQ(d->link.sock, 0);
}

TEST(SocketLink, AddressesInEveryFormOfTheClassicConversion) {
  const struct {
    const char* text;
    uint32_t host_order;  // 0xFFFFFFFF: not an address
  } cases[] = {{"127.0.0.1", 0x7F000001},       {"127.1", 0x7F000001},     {"127.000.000.001", 0x7F000001},
               {"0x7f.0.0.1", 0x7F000001},      {"10.1.2", 0x0A010002},   {"localhost", 0xFFFFFFFF},
               {"256.1.1.1", 0xFFFFFFFF},       {"1.2.3.4.5", 0xFFFFFFFF}, {"", 0xFFFFFFFF}};
  for (const auto& k : cases) EXPECT_EQ(ntohl(net_inet_addr(k.text)), k.host_order) << k.text;

  ScriptedPeer peer([](ScriptedPeer::Listener& l) { auto p = l.accept(); });
  auto c = client(peer.port());
  SET(c, server_ip, "127.1");
  EXPECT_TRUE(conn_open_socket(c.get()));
  peer.join();
}

TEST(SocketLink, ReconnectReportsItsOwnTexts) {
  auto c = client(1);
  // conn_reconnect returns -8 when the socket cannot open, -9 when the login is refused, and 1
  // with state 1 on success. Each failure leaves its own text.
  EXPECT_EQ(conn_reconnect(c.get()), -8);
  EXPECT_STREQ(c->error_text, "[EC0197]Error when RECONNECT Sock Failure");

  LoginServer no([](PeerConn& p) { standin::refuse_login(p.link(), 'E', "gone"); });
  c->port = no.port();
  EXPECT_EQ(conn_reconnect(c.get()), -9);
  no.join();
  EXPECT_STREQ(c->error_text, "[EC0198]Error when LOGIN database Failure");

  LoginServer yes([](PeerConn& p) { standin::accept_login(p.link()); });
  c->port = yes.port();
  EXPECT_EQ(conn_reconnect(c.get()), 1);
  yes.join();
  EXPECT_EQ(c->state, 1);
}
