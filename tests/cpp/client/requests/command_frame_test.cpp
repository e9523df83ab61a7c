/*
 * Checks the bytes the client writes for a '?' query frame and the parameter records that follow
 * it, over a socket pair. Each test binds parameters, either through handle_, which points at the
 * client connection so the binds land in conn()->params, or through a set it allocates itself.
 * While the test sends, a reader thread on the peer's end collects exactly the expected number of
 * bytes, then the test checks that no further bytes arrived. The expected bytes are built with
 * ReplyBytes using frame and head.
 */
#include "client/handles/handle.h"
#include "client/requests/command_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/lob/lob.h"
#include "link/wire_io.h"
#include "tests/cpp/support/reply_bytes.h"
#include "tests/cpp/support/scripted_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The '?' frame of a text and its count word.
ReplyBytes& frame(ReplyBytes& w, const char* sql, uint32_t count) {
  // The text goes out followed by one zero byte, then the 32-bit count. In
  // EmptyTextAndNoParameters the whole frame is 10 bytes, so an empty text takes four bytes here.
  return w.letter('?').text(sql).u8(0).u32(count);
}
// A record's head: name length and name, direction.
ReplyBytes& head(ReplyBytes& w, const char* name, uint16_t direction) {
  // The name goes out without a terminator, so an empty name is just a zero length word. Callers
  // then append the record's 16-bit wire type, its 32-bit length and the value bytes.
  return w.u16(static_cast<uint16_t>(std::strlen(name))).raw(name).u16(direction);
}

// The client's end of a socket pair, read by a thread on the peer's end.
class FrameWire : public ::testing::Test {
 protected:
  // The connection itself serves as the bind handle, which is why execute finds the bound records
  // in conn()->params.
  void SetUp() override { handle_ = link_.client; }
  // Releases whatever the test bound through the connection, so each test starts with no
  // parameters.
  void TearDown() override { VMC_ClearParams(&handle_); }
  Conn* conn() const { return link_.client; }

  // Runs send (which ends in a flush) while the peer reads the expected
  // number of bytes, then checks that nothing more came.
  template <typename Send>
  Bytes exchange(size_t expected, Send send) {
    Bytes got;
    // The reader writes got, and the test reads it only after join, so the two threads never touch
    // it at the same time.
    std::thread reader([&] { got = link_.peer_read(expected); });
    send();
    reader.join();
    // A byte that is still readable means the sender wrote past the expected frame. The check
    // fails, but the bytes collected are still returned for comparison.
    EXPECT_TRUE(link_.peer_read_available(20).empty()) << "bytes beyond the expected ones";
    return got;
  }
  // The frame and the records of the connection's current set.
  Bytes execute(const char* sql, size_t expected) {
    return exchange(expected, [&] {
      ParamSet* set = conn()->params;
      // The count word is the set's count, or 0 when nothing is bound. In the named test the
      // return value is counted here even though no record is written for it.
      send_query(conn(), sql, set ? static_cast<uint32_t>(set->count) : 0);
      send_params(conn(), set);
      send_flush(&conn()->link);
    });
  }

  testpeer::LinkPair link_;
  VMC_Handle handle_ = nullptr;
};

TEST_F(FrameWire, EmptyTextAndNoParameters) {
  // The 10 bytes are the '?', four bytes for the empty text, its zero byte, and a four-byte count
  // of 0.
  EXPECT_EQ(exchange(10, [&] { send_query_flush(conn(), ""); }), (Bytes{'?', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FrameWire, PositionalRecordsOfTheFixedWidthTypes) {
  int32_t i32 = 0x01020304;
  int len4 = 4, len0 = 0, len2 = 2, len8 = 8;
  int64_t i64 = 0x0102030405060708LL;
  int16_t i16 = 0x0A0B;
  double d = 1.5;
  ASSERT_EQ(VMC_BindParam(&handle_, 1, 1, 0, nullptr, 0, &len0), 0);   // null
  ASSERT_EQ(VMC_BindParam(&handle_, 2, 1, 5, &i32, 4, &len0), 0);      // CType 5, length 0
  ASSERT_EQ(VMC_BindParam(&handle_, 3, 1, 5, &i32, 4, &len2), 0);      // CType 5, any length: 4, 2 bytes read
  ASSERT_EQ(VMC_BindParam(&handle_, 4, 1, 6, &i64, 8, &len4), 0);      // CType 6 keeps length 4: 4 bytes read, 8 sent
  ASSERT_EQ(VMC_BindParam(&handle_, 5, 1, 4, &i16, 2, &len2), 0);
  ASSERT_EQ(VMC_BindParam(&handle_, 6, 1, 8, &d, 8, &len8), 0);
  ASSERT_EQ(VMC_BindParam(&handle_, 7, 1, 58, &d, 8, &len8), 0);      // wire type 1008, no value
  uint64_t dbits;
  std::memcpy(&dbits, &d, 8);
  ReplyBytes w;
  frame(w, "x", 7);
  // A null binding goes out as wire type 30 with length 0 and no value.
  head(w, "", 1).u16(30).u32(0);
  // CType 5 bound with a length of 0 goes out as its own wire type with length 0 and no value
  // bytes.
  head(w, "", 1).u16(5).u32(0);
  // Only the bound bytes are read from the caller; the rest go out as zero.
  head(w, "", 1).u16(5).u32(4).u32(0x0304);
  // The length word keeps the bound 4, but a full 8-byte value follows, holding only 0x05060708,
  // the low four bytes of i64.
  head(w, "", 1).u16(6).u32(4).u64(0x05060708ULL);
  head(w, "", 1).u16(4).u32(2).u16(0x0A0B);
  // CType 8 travels as wire type 9, carrying the double's bit pattern copied through dbits.
  head(w, "", 1).u16(9).u32(8).u64(dbits);
  head(w, "", 1).u16(1008).u32(0);
  EXPECT_EQ(execute("x", w.bytes.size()), w.bytes);
  EXPECT_EQ(conn()->params->count, 0) << "a transient set has no copies left after sending";
}

TEST_F(FrameWire, NamedRecordsWithTextsAGapAndAReturnValue) {
  int len5 = 5, len0 = 0;
  ASSERT_EQ(VMC_BindParamByName(&handle_, "name", 1, 2, const_cast<char*>("hello"), 5, nullptr, &len5), 0);
  ASSERT_EQ(VMC_BindParamByName(&handle_, "empty", 1, 2, const_cast<char*>(""), 0, nullptr, &len0), 0);
  int out = 0, out_len = 4;
  ASSERT_EQ(VMC_BindParamByName(&handle_, "ret", 6, 5, &out, 4, nullptr, &out_len), 0);
  ReplyBytes w;
  frame(w, "call p", 3);  // the return value counts in the count word
  // CType 2 texts travel as wire type 30 with their raw bytes. The expected bytes stop after the
  // two text records, so the 'ret' slot adds to the count word but writes no record.
  head(w, "name", 1).u16(30).u32(5).raw("hello");
  head(w, "empty", 1).u16(30).u32(0);
  EXPECT_EQ(execute("call p", w.bytes.size()), w.bytes);
}

// A name's length goes out in 16 bits. A longer name is refused where it is
// bound, by name and as an array, and nothing of it goes out; the longest
// that fits goes out whole.
TEST_F(FrameWire, ANameLongerThanItsLengthFieldIsRefusedWhenBound) {
  // 32767 is the longest name the refusal text allows, and it must still be bound and sent whole.
  const std::string longest(32767, 'n');
  const std::string too_long(70000, 'n');
  const char* const refusal = "[EC066]Error param_name of 70000 bytes is longer than 32767";
  int len1 = 1;
  ASSERT_EQ(VMC_BindParamByName(&handle_, longest.c_str(), 1, 2, const_cast<char*>("a"), 1, nullptr, &len1), 0);
  // The refusal is returned from the bind, and its text is left on the connection.
  EXPECT_EQ(VMC_BindParamByName(&handle_, too_long.c_str(), 1, 2, const_cast<char*>("b"), 1, nullptr, &len1),
            RC_PARAM_NAME_TOO_LONG);
  EXPECT_STREQ(conn()->error_text, refusal);

  VMC_Handle own = nullptr;
  ASSERT_EQ(VMC_AllocParams(&own), 0);
  int32_t rows[2] = {1, 2};
  int lengths[2] = {4, 4};
  // The same check applies to array binds on a set the caller owns. The text goes on that set, and
  // a count of 0 shows nothing was stored.
  EXPECT_EQ(VMC_BindParamArrayByName(&own, too_long.c_str(), 1, 1, CT_INT32, 2, rows, 8, lengths),
            RC_PARAM_NAME_TOO_LONG);
  EXPECT_STREQ(static_cast<ParamSet*>(own)->error_text, refusal);
  EXPECT_EQ(static_cast<ParamSet*>(own)->count, 0);
  VMC_FreeHandle(&own);

  ReplyBytes w;
  frame(w, "x", 1);
  head(w, longest.c_str(), 1).u16(30).u32(1).raw("a");
  EXPECT_EQ(execute("x", w.bytes.size()), w.bytes);
}

TEST_F(FrameWire, UnboundPositionsGoOutAsNulls) {
  int len = 1;
  // Only position 3 is bound, so the count word is 3, and positions 1 and 2 are filled with null
  // records of wire type 30.
  ASSERT_EQ(VMC_BindParam(&handle_, 3, 1, 1, const_cast<char*>("\x01"), 1, &len), 0);
  ReplyBytes w;
  frame(w, "q", 3);
  head(w, "", 1).u16(30).u32(0);
  head(w, "", 1).u16(30).u32(0);
  head(w, "", 1).u16(2).u32(1).u8(1);  // CType 1 travels as wire type 2
  EXPECT_EQ(execute("q", w.bytes.size()), w.bytes);
}

TEST_F(FrameWire, OutputSlotsAreReadNoFurtherThanTheirBuffers) {
  char buf[4] = {'a', 'b', 'c', 'd'};
  int len = 100;  // longer than the buffer the caller gave
  // With direction 3 and a claimed length of 100, only the 4 buffer bytes go out, and the length
  // word says 4.
  ASSERT_EQ(VMC_BindParam(&handle_, 1, 3, 2, buf, 4, &len), 0);
  int16_t small = 0x0102;
  int len8 = 8;
  // The 2-byte buffer fills only the low bytes of an 8-byte value. 0x0102 goes out zero-extended
  // under a length of 8.
  ASSERT_EQ(VMC_BindParam(&handle_, 2, 3, 6, &small, 2, &len8), 0);  // 64-bit type, 2-byte buffer
  ReplyBytes w;
  frame(w, "q", 2);
  head(w, "", 3).u16(30).u32(4).raw("abcd");
  head(w, "", 3).u16(6).u32(8).u64(0x0102);
  EXPECT_EQ(execute("q", w.bytes.size()), w.bytes);
}

TEST_F(FrameWire, LobsGoOutWholeOnlyWhenComplete) {
  VMC_Handle partial = nullptr, one = nullptr, two = nullptr;
  ASSERT_EQ(VMC_CreateLob(&partial), 0);
  ASSERT_EQ(VMC_CreateLob(&one), 0);
  ASSERT_EQ(VMC_CreateLob(&two), 0);
  // One byte past a chunk, so two's data spans more than one chunk.
  Bytes data(kLobChunkSize + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // partial gets no null put with length 0xFFFFFFFF after its data. It goes out as wire type 34
  // with length 0, while one and two, which get that put, go out whole.
  ASSERT_EQ(VMC_PutLobData(&partial, data.data(), 10), 0);  // state 1: not sent
  ASSERT_EQ(VMC_PutLobData(&one, data.data(), kLobChunkSize), 0);
  ASSERT_EQ(VMC_PutLobData(&one, nullptr, 0xFFFFFFFFu), 0);
  ASSERT_EQ(VMC_PutLobData(&two, data.data(), kLobChunkSize + 1), 0);
  ASSERT_EQ(VMC_PutLobData(&two, nullptr, 0xFFFFFFFFu), 0);

  int len = 8;
  ASSERT_EQ(VMC_BindParam(&handle_, 1, 1, 42, &partial, 8, &len), 0);
  ASSERT_EQ(VMC_BindParam(&handle_, 2, 1, 41, &one, 8, &len), 0);
  ASSERT_EQ(VMC_BindParam(&handle_, 3, 1, 42, &two, 8, &len), 0);
  uint32_t not_a_lob = 4;
  void* wrong = &not_a_lob;
  // The bound pointer does not lead to a LOB object. CType 44 then goes out as wire type 64 with
  // length 0.
  ASSERT_EQ(VMC_BindParam(&handle_, 4, 1, 44, &wrong, 8, &len), 0);
  ReplyBytes w;
  frame(w, "lobs", 4);
  head(w, "", 1).u16(34).u32(0);
  // CType 41 travels as wire type 32 and CType 42 as 34. Both are followed by the LOB's whole
  // data.
  head(w, "", 1).u16(32).u32(kLobChunkSize);
  w.bytes.insert(w.bytes.end(), data.begin(), data.begin() + kLobChunkSize);
  head(w, "", 1).u16(34).u32(kLobChunkSize + 1);
  w.bytes.insert(w.bytes.end(), data.begin(), data.end());
  head(w, "", 1).u16(64).u32(0);
  EXPECT_EQ(execute("lobs", w.bytes.size()), w.bytes);
  // Sending leaves the objects as they were.
  EXPECT_EQ(static_cast<LobObject*>(two)->lob_size, kLobChunkSize + 1);
  VMC_FreeLob(&partial);
  VMC_FreeLob(&one);
  VMC_FreeLob(&two);
}

TEST_F(FrameWire, ABinaryLobPieceThatCannotGoOutEndsTheRecords) {
  VMC_Handle lob = nullptr;
  ASSERT_EQ(VMC_CreateLob(&lob), 0);
  Bytes data(3000, 0x5A);  // above the size that is queued
  ASSERT_EQ(VMC_PutLobData(&lob, data.data(), 3000), 0);
  ASSERT_EQ(VMC_PutLobData(&lob, nullptr, 0xFFFFFFFFu), 0);
  int len = 8;
  ASSERT_EQ(VMC_BindParam(&handle_, 1, 1, 41, &lob, 8, &len), 0);
  ASSERT_EQ(VMC_BindParam(&handle_, 2, 1, 42, &lob, 8, &len), 0);
  // The peer's end is closed before sending, so writing the LOB data fails.
  link_.peer_close();

  // The frame is only queued here. The failure has to come from send_params, which returns -1 and
  // prints its message.
  send_query(conn(), "x", 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(send_params(conn(), conn()->params), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "send param net Error for BLOB");
  EXPECT_EQ(conn()->params->count, 2) << "the copies stay when the records were cut short";
  VMC_FreeLob(&lob);
}

// A set the caller allocated is sent twice before a single flush, and both copies must be byte for
// byte the same, so sending does not consume its values. The caller frees it with
// release_param_set.
TEST_F(FrameWire, CallerOwnedSetCanBeSentAgain) {
  VMC_Handle own = nullptr;
  ASSERT_EQ(VMC_AllocParams(&own), 0);
  int v = 9, len = 4;
  ASSERT_EQ(VMC_BindParam(&own, 1, 1, 5, &v, 4, &len), 0);
  ParamSet* set = static_cast<ParamSet*>(own);
  ReplyBytes once;
  head(frame(once, "a", 1), "", 1).u16(5).u32(4).u32(9);
  ReplyBytes w;
  for (int i = 0; i < 2; ++i) w.bytes.insert(w.bytes.end(), once.bytes.begin(), once.bytes.end());
  EXPECT_EQ(exchange(w.bytes.size(), [&] {
              for (int i = 0; i < 2; ++i) {
                send_query(conn(), "a", 1);
                send_params(conn(), set);
              }
              send_flush(&conn()->link);
            }),
            w.bytes);
  release_param_set(set);
}

TEST_F(FrameWire, RowBoundSetsWriteNothing) {
  // A set with batch_rows 3 and count 2 returns 0 without queueing a byte, as send_fill staying 0
  // shows.
  ParamSet set{};
  set.handle_type = static_cast<uint32_t>(HandleType::ParamSet);
  set.batch_rows = 3;
  set.count = 2;
  EXPECT_EQ(send_params(conn(), &set), 0);
  EXPECT_EQ(conn()->link.send_fill, 0);
}

TEST(WireTypes, BatchRowsMapClientTypes) {
  // The batch mapping sends CTypes 1 and 3 as wire type 3. CTypes 42, 58 and 0 all fall to 30,
  // unlike the single-row path above, where 58 went out as 1008.
  EXPECT_EQ(ctype_to_wire_type(1), 3);
  EXPECT_EQ(ctype_to_wire_type(3), 3);
  EXPECT_EQ(ctype_to_wire_type(5), 5);
  EXPECT_EQ(ctype_to_wire_type(7), 8);
  EXPECT_EQ(ctype_to_wire_type(15), 33);
  EXPECT_EQ(ctype_to_wire_type(23), 13);
  EXPECT_EQ(ctype_to_wire_type(42), 30);
  EXPECT_EQ(ctype_to_wire_type(58), 30);
  EXPECT_EQ(ctype_to_wire_type(0), 30);
}

}  // namespace
