// A reply the client cannot follow to its end, or bytes that wait when a
// request is about to go out, put the link out of step with its replies:
// the link is closed, so that no later call answers with another's reply.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/columns/lob_fetch.h"
#include "client/lob/lob.h"
#include "client/results/result_life.h"
#include "client/values/type_codes.h"
#include "client/vmc.h"
#include "link/link_cipher.h"
#include "platform/lock.h"
#include "tests/cpp/support/reply_bytes.h"
#include "tests/cpp/support/scripted_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(const char* sql) { return ReplyBytes().letter('?').text(sql).u8(0).u32(0).bytes; }

// A client on a socket pair with its lock, as an open connection has it.
struct Client {
  testpeer::LinkPair link;
  VMC_Handle h = link.client;
  Client() {
    link.client->lock = lock_create(0, 2000000000);
    lock_release(link.client->lock);
  }
  ~Client() {
    VMC_ClearParams(&h);
    lock_close(link.client->lock);
  }
};

constexpr const char* kNext = "INSERT INTO t VALUES (1)";

// What a call handed out, beside its code: a result, a cursor's
// description, a prepared statement, a value.
struct Answer {
  int code;
  bool handed;
};

// One reader as a call of the library reaches it: the answers to the
// requests that go ahead of the one whose reply is under test, and to those
// that may come behind it (the CLOSE of a cursor whose rows are all in).
struct Reader {
  std::vector<Bytes> ahead;
  std::vector<Bytes> behind;
  std::function<Answer(Client&)> call;
};

ReplyBytes rows_of(std::initializer_list<int> values) {
  ReplyBytes r;
  r.letter('A').u32(1).field("v", ST_INT32);
  for (const int v : values) r.letter('R').u32(4).u32(static_cast<uint32_t>(v));
  return r;
}

Answer select_rows(Client& c) {
  VMC_Handle result = nullptr;
  int64_t rows = -1;
  const int rc = VMC_ExecuteQuery(&c.h, "SELECT v FROM t", &result, nullptr, &rows, nullptr);
  const bool handed = result != nullptr;
  VMC_FreeResult(&result);
  return {rc, handed};
}

}  // namespace

// How each reader ends a reply: a reply read to its 'K' with nothing behind
// it is answered, the link staying in step for the next call. A first letter
// the reader cannot follow, bytes behind the 'K' (a 'K' among rows, say, that
// ended the reply early) or a letter unknown inside it fail the call as a
// reply cut short does, whatever it had read: nothing is handed out, and the
// link is closed, so that the next call fails without a word sent.
TEST(OutOfStep, ReplyEndingsThroughEachReader) {
  const Bytes k = {'K'};
  const ReplyBytes unknown = ReplyBytes().u8(0xb1).text("no").letter('K');  // no letter of the grammar
  const Reader close = {{}, {}, [](Client& c) { return Answer{VMC_CloseCursor(&c.h, "C1"), false}; }};
  const Reader open = {{rows_of({}).letter('K').bytes}, {}, [](Client& c) {
                         ResultSet* declared = nullptr;
                         const int rc = VMC_DeclareCursor(&c.h, "SELECT v FROM t", "C1", &declared, nullptr);
                         const bool handed = declared != nullptr;
                         free_result_chain(declared);
                         return Answer{rc, handed};
                       }};
  const Reader prepare = {{}, {}, [](Client& c) {
                            const int rc = VMC_Prepare2(&c.h, "INSERT INTO t VALUES (?)", nullptr);
                            return Answer{rc, c.link.client->prepare_pending == 1};
                          }};
  const Reader through_cursor = {{k, k}, {k}, select_rows};  // DECLARE and OPEN; CLOSE
  const Reader direct = {{}, {}, [](Client& c) {
                           c.link.client->srvcursor_off = 1;
                           return select_rows(c);
                         }};
  const Reader count = {{}, {}, [](Client& c) {
                         return Answer{VMC_ExecuteNoQuery(&c.h, "UPDATE t SET v = 1"), false};
                       }};
  const Reader value = {{}, {}, [](Client& c) {
                          char out[VALUE_AREA_SIZE] = {};
                          int type = 0;
                          const int rc = VMC_ExecuteValue(&c.h, "SELECT v FROM t", out, &type);
                          return Answer{rc, type != 0 || out[0] != 0};
                        }};
  const Reader lob = {{}, {}, [](Client& c) {
                        VMC_Handle handle = nullptr;
                        VMC_CreateLob(&handle);
                        auto* object = static_cast<LobObject*>(handle);
                        object->descriptor = strdup("C000000000001:9");
                        const int rc = fetch_lob(c.link.client, object);
                        const bool handed = object->lob_size != 0;
                        VMC_FreeLob(&handle);
                        return Answer{rc, handed};
                      }};

  ReplyBytes rows_200 = rows_of({});
  for (int i = 0; i < 200; ++i) rows_200.letter('R').u32(4).u32(static_cast<uint32_t>(i));
  const ReplyBytes described = ReplyBytes().letter('$').u32(1).text("a").u32(0).u32(ST_INT32).u32(4);
  const ReplyBytes lob_value = ReplyBytes().letter('A').u32(1).field("LOB", ST_CLOB).letter('R').u32(1).text("x");
  const struct {
    const char* what;
    const Reader& reader;
    ReplyBytes reply;
    int code;
    bool handed;
  } cases[] = {
      {"CLOSE refused", close, ReplyBytes().letter('E').text("no").letter('K'), RC_ERROR, false},
      {"CLOSE answered by a warning", close, ReplyBytes().letter('W').text("no").letter('K'), RC_ERROR, false},
      {"CLOSE, an unknown first letter", close, unknown, RC_READ_FAILED, false},
      {"CLOSE refused, an unknown letter behind the text", close,
       ReplyBytes().letter('E').text("no").letter('Z').letter('K'), RC_READ_FAILED, false},
      {"CLOSE, a reply behind the 'K'", close, ReplyBytes().letter('K').letter('K'), RC_READ_FAILED, false},
      {"OPEN, an unknown first letter", open, unknown, RC_READ_FAILED, false},
      {"PREPARE", prepare, ReplyBytes(described).letter('K'), RC_SUCCESS, true},
      {"PREPARE, an unknown first letter", prepare, unknown, RC_READ_FAILED, false},
      {"PREPARE, a reply behind the 'K'", prepare, ReplyBytes(described).letter('K').letter('K'), RC_READ_FAILED,
       false},
      {"SELECT through a cursor, a count behind the 'K'", through_cursor,
       rows_of({1}).letter('K').letter('U').u32(5).letter('K'), RC_READ_FAILED, false},
      {"SELECT through a cursor, a 'K' among the rows", through_cursor,
       rows_of({1}).letter('K').letter('R').u32(4).u32(2).letter('R').u32(4).u32(3).letter('K'), RC_READ_FAILED,
       false},
      {"SELECT, a 'K' among the rows", direct,
       rows_of({1}).letter('K').letter('R').u32(4).u32(2).letter('R').u32(4).u32(3).letter('K'), RC_READ_FAILED,
       false},
      {"a count, an unknown letter behind it", count, ReplyBytes().letter('U').u32(1).letter('Z').letter('K'),
       RC_READ_FAILED, false},
      {"a count, another behind the 'K'", count,
       ReplyBytes().letter('U').u32(5).letter('K').letter('U').u32(6).letter('K'), RC_READ_FAILED, false},
      // A first batch of 200 rows that the 'K' follows ends the reply itself.
      {"a value", value, ReplyBytes(rows_200).letter('K'), RC_SUCCESS, true},
      {"a value, a count behind its rows' 'K'", value,
       ReplyBytes(rows_200).letter('K').letter('U').u32(1).letter('K'), RC_READ_FAILED, false},
      // A LOB's pieces end its reply: nothing comes behind their closing 0.
      // The bytes that came stay in the object beside the failure.
      {"a LOB", lob, ReplyBytes(lob_value).u32(0), RC_SUCCESS, true},
      {"a LOB, an unknown letter before its pieces", lob,
       ReplyBytes().letter('A').u32(1).field("LOB", ST_CLOB).letter('Z').u32(1).text("x"), RC_READ_FAILED, false},
      {"a LOB, a 'K' behind its pieces", lob, ReplyBytes(lob_value).u32(0).letter('K'), RC_READ_FAILED, true},
  };
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client;
    for (const Bytes& answer : c.reader.ahead) client.link.peer_answer(answer);
    client.link.peer_answer(c.reply.bytes);
    for (const Bytes& answer : c.reader.behind) client.link.peer_answer(answer);
    const Answer got = c.reader.call(client);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.handed, c.handed);
    const bool closed = c.code == RC_READ_FAILED;
    EXPECT_EQ(client.link.client->link.sock == 0, closed);
    client.link.peer_read_available(20);
    client.link.peer_answer(ReplyBytes().letter('U').u32(7).letter('K').bytes);
    EXPECT_EQ(VMC_ExecuteNoQuery(&client.h, kNext), closed ? RC_READ_FAILED : 7);
    if (closed) {
      EXPECT_TRUE(client.link.peer_read_available(20).empty()) << "the next request never went out";
    }
  }
  testing::internal::GetCapturedStdout();
}

// Bytes that come behind a reply fail it (see above); bytes that arrive
// once it was read wait when the next request is about to go out, in the
// receive buffer or on the socket, and are no reply to it: the link is closed
// instead, and neither that call nor a later one reads them. A link in step
// goes on, on either kind of link: the checks take and decipher nothing.
TEST(OutOfStep, BytesLeftBehindAReplyCloseTheLinkBeforeTheNextRequest) {
  struct Case {
    const char* what;
    bool encrypted;
    Bytes stray;     // behind the first reply
    bool later;      // written once the first reply was read, rather than with it
    int first;       // what the first call answers
    int second;      // what the second call answers
  };
  const Case cases[] = {
      {"a letter behind the 'K', encrypted", true, {'Z'}, false, RC_READ_FAILED, RC_READ_FAILED},
      {"a letter arriving after the reply was read", false, {'K'}, true, 1, RC_READ_FAILED},
      {"nothing behind the reply", false, {}, false, 1, 2},
      {"nothing behind the reply, encrypted", true, {}, false, 1, 2},
  };
  const uint8_t key[32] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                           2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client;
    Link server{};
    if (c.encrypted) {
      ASSERT_TRUE(init_link_ciphers(&client.link.client->link, key, sizeof key));
      client.link.client->link.use_ssl = 1;
      ASSERT_TRUE(init_link_ciphers(&server, key, sizeof key));
    }
    // The server's bytes in wire order, enciphered as it would send them,
    // and the client's requests as it reads them.
    auto wire = [&](Bytes bytes) {
      if (c.encrypted) cipher_send_bytes(&server, bytes.data(), static_cast<int>(bytes.size()));
      return bytes;
    };
    auto sent = [&] {
      Bytes bytes = client.link.peer_read_available(20);
      if (c.encrypted) cipher_recv_bytes(&server, bytes.data(), static_cast<int>(bytes.size()));
      return bytes;
    };
    Bytes first = ReplyBytes().letter('U').u32(1).letter('K').bytes;
    if (!c.later) first.insert(first.end(), c.stray.begin(), c.stray.end());
    client.link.peer_answer(wire(first));
    EXPECT_EQ(VMC_ExecuteNoQuery(&client.h, "UPDATE t SET a = 1"), c.first);
    EXPECT_EQ(sent(), frame("UPDATE t SET a = 1"));
    if (c.later) {
      client.link.peer_write(wire(c.stray));
      pollfd pfd{static_cast<int>(client.link.client->link.sock), POLLIN, 0};
      ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    }

    client.link.peer_answer(wire(ReplyBytes().letter('U').u32(2).letter('K').bytes));
    EXPECT_EQ(VMC_ExecuteNoQuery(&client.h, kNext), c.second);
    if (c.second < 0) {
      EXPECT_TRUE(sent().empty()) << "the request never went out";
      EXPECT_EQ(VMC_ExecuteNoQuery(&client.h, kNext), RC_READ_FAILED);
    } else {
      EXPECT_EQ(sent(), frame(kNext));
    }
    free_link_ciphers(&server);
  }
  testing::internal::GetCapturedStdout();
}
