// The login handshake on a plain or an encrypted link.
#include "link/login.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/link_cipher.h"
#include "link/mp_arith.h"
#include "link/reply_letters.h"
#include "link/socket_link.h"
#include "link/wire_io.h"
#include "platform/net.h"
#include "platform/os_random.h"

namespace {

// Each enciphered block is 32 bytes, read as eight 32-bit digits. pad_login_chunks fills each
// 30-byte piece of text out to a block with two kPadByte bytes.
constexpr uint32_t kBlockBytes = 32;
constexpr uint32_t kBlockDigits = 8;
constexpr uint32_t kPieceBytes = 30;
constexpr uint8_t kPadByte = 0x07;

// The login's texts, in the order of the login text. The database name
// alone goes in without quotes.
struct LoginField {
  const char* name;
  std::string_view LoginSettings::*value;
  bool bare;
};
constexpr LoginField kLoginFields[] = {
    {"database", &LoginSettings::database, true},
    {"user", &LoginSettings::user, false},
    {"password", &LoginSettings::password, false},
    {"char_set", &LoginSettings::char_set, false},
    {"iso_level", &LoginSettings::iso_level, false},
    {"current_schema", &LoginSettings::current_schema, false},
    {"compatible_mode", &LoginSettings::compatible_mode, false},
    {"keyword_filter", &LoginSettings::keyword_filter, false},
};

// Checks byte by byte and reports the first offence met. A control byte or DEL is refused in any
// field. A single quote is refused everywhere, and a double quote only in a bare value, where a
// blank or '=' is refused too.
const char* value_refusal(std::string_view value, bool bare) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return "holds a control character";
    if (c == '\'' || (bare && c == '"')) return "holds a quote";
    if (bare && c == ' ') return "holds a blank";
    if (bare && c == '=') return "holds '='";
  }
  return nullptr;
}

// Appends to a bounded text; remembers when anything did not fit.
struct TextBuilder {
  char* out;
  size_t cap;
  size_t len = 0;
  bool overflow = false;

  void add(const char* s, size_t n) {
    // Keeps a byte free for the terminator, so len stays below cap. With cap 10 and len 6, a
    // 4-byte add is refused and a 3-byte add fits.
    if (overflow || n >= cap - len) {
      overflow = true;
      return;
    }
    std::memcpy(out + len, s, n);
    len += n;
    out[len] = '\0';
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void add_field(std::string_view field) { add(field.data(), field.size()); }
};

// head ends with the opening quote. An empty field leaves out the whole clause, not an empty
// quoted value.
void add_quoted_clause(TextBuilder& b, const char* head, std::string_view field) {
  if (field.empty()) return;
  b.add(head);
  b.add_field(field);
  b.add("'");
}

// Reads up to n bytes straight from the socket; a closed or failed link ends
// the read early and leaves the rest of dst as it was.
void recv_raw(Link* link, uint8_t* dst, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    int got = net_recv(link->sock, dst + done, n - done);
    if (got <= 0) return;
    done += static_cast<uint32_t>(got);
  }
}

// Every failed login ends here: close_link drops the socket, any buffered bytes and the ciphers
// before the outcome goes back.
LoginOutcome fail_login(Link* link, LoginOutcome outcome) {
  close_link(link);
  return outcome;
}

// The server's answer to the login: 'K', or 'N', four bytes and 'K'.
LoginOutcome finish_login(Link* link, uint8_t first, uint8_t* reply_letter) {
  // 'K' alone accepts. 'N' must be followed by four bytes and then the end letter, five bytes read
  // in all; any other answer is taken as a refusal.
  if (first == REPLY_END) {
    *reply_letter = first;
    return LoginOutcome::LoggedIn;
  }
  if (first == REPLY_LOGIN_LEVEL) {
    *reply_letter = first;
    uint8_t reply[32] = {};
    if (recv_bytes(link, reply, 5) && reply[4] == REPLY_END) return LoginOutcome::LoggedIn;
  }
  // The server explains its refusal in a text; the caller gets our own.
  char* explanation = nullptr;
  recv_str(link, &explanation);
  std::free(explanation);
  return fail_login(link, LoginOutcome::NoK);
}

LoginOutcome login_plain(Link* link, const LoginSettings& settings, uint8_t* reply_letter) {
  char text[kLoginBufSize] = {};
  if (!build_login_text(settings, false, text, sizeof text)) return fail_login(link, LoginOutcome::TextTooLong);
  // The plain login text goes straight to the socket, bypassing the send queue.
  net_send(link->sock, text, std::strlen(text));
  uint8_t first = 0;
  if (!recv_bytes(link, &first, 1)) return fail_login(link, LoginOutcome::RecvFailed);
  return finish_login(link, first, reply_letter);
}

// The link key: 32 random bytes mixed with the password, kept below 2^255 as
// a little-endian number so that it fits under the server's modulus.
bool make_link_key(std::string_view password, uint8_t (&key)[kLinkKeySize]) {
  if (!os_random_bytes(key, sizeof key)) return false;
  const size_t plen = password.size();
  for (size_t i = 0, j = 0; plen != 0 && i < sizeof key; ++i, j = (j + 1) % plen) {
    key[i] ^= static_cast<uint8_t>(password[j]);
  }
  key[31] &= 0x7f;
  return true;
}

LoginOutcome login_encrypted(Link* link, const LoginSettings& settings, uint8_t* reply_letter) {
  // Frees any ciphers left from before and clears the send queue, so nothing queued or keyed
  // earlier is sent before the marker.
  free_link_ciphers(link);
  link->send_fill = 0;
  net_send(link->sock, "~ssl~", 5);
  // The server's exponent and modulus are read straight from the socket, bypassing the link's
  // receive buffer. A short read leaves those bytes as they were, and a zero exponent is caught
  // just below.
  recv_raw(link, settings.server_exponent, kLoginNumberSize);
  recv_raw(link, settings.server_modulus, kLoginNumberSize);

  uint32_t exponent[kBlockDigits];
  mp_from_le_bytes(exponent, settings.server_exponent, kBlockDigits);
  if (mp_digits_used(exponent, kBlockDigits) == 0) return fail_login(link, LoginOutcome::BadServerNumbers);

  uint8_t buf[kLoginBufSize] = {};
  uint8_t key[kLinkKeySize];
  LoginOutcome outcome = LoginOutcome::LoggedIn;
  if (!make_link_key(settings.password, key)) {
    outcome = LoginOutcome::NoLinkKey;
  } else {
    // buf holds the link key in its first 32 bytes and the padded login text behind it, and both
    // are enciphered together. With the longest text of 449 bytes, padding adds 14 pairs to make
    // 477, and the terminator lands at byte 509 of 512.
    std::memcpy(buf, key, sizeof key);
    char* text = reinterpret_cast<char*>(buf + kLinkKeySize);
    if (!build_login_text(settings, true, text, kMaxEncryptedLoginText + 1)) {
      outcome = LoginOutcome::TextTooLong;
    } else {
      pad_login_chunks(text);
      uint32_t l = static_cast<uint32_t>(std::strlen(text)) + 1;
      encrypt_login_block(settings.server_exponent, settings.server_modulus, buf, l + kBlockBytes);
      // The packet covers the key block plus whole blocks for the text and its terminator. For l =
      // 478 that is 32 + 32 × 15 = 512 bytes.
      uint32_t packet = kBlockBytes + kBlockBytes * ((l + kBlockBytes - 1) / kBlockBytes);
      net_send(link->sock, buf, packet);
      if (!init_link_ciphers(link, key, sizeof key)) outcome = LoginOutcome::NoCipherMemory;
    }
  }
  // The key lives on only inside the cipher contexts.
  explicit_bzero(key, sizeof key);
  explicit_bzero(buf, sizeof buf);
  if (outcome != LoginOutcome::LoggedIn) return fail_login(link, outcome);

  uint8_t first = 0;
  recv_bytes(link, &first, 1);  // a failed read leaves 0, which fails below
  return finish_login(link, first, reply_letter);
}

}  // namespace

LoginRefusal refuse_login_values(const LoginSettings& settings) {
  for (const LoginField& f : kLoginFields) {
    if (const char* reason = value_refusal(settings.*f.value, f.bare)) return {f.name, reason};
  }
  return {nullptr, nullptr};
}

const char* login_value_refusal(std::string_view field, std::string_view value) {
  for (const LoginField& f : kLoginFields) {
    if (field == f.name) return value_refusal(value, f.bare);
  }
  return nullptr;
}

bool build_login_text(const LoginSettings& settings, bool encrypted, char* out, size_t cap) {
  if (cap == 0) return false;
  out[0] = '\0';
  TextBuilder b{out, cap};
  b.add("login database = ");
  b.add_field(settings.database);
  b.add(" user='");
  b.add_field(settings.user);
  b.add("' password='");
  b.add_field(settings.password);
  b.add("'");
  add_quoted_clause(b, " char_set = '", settings.char_set);
  add_quoted_clause(b, " iso_level = '", settings.iso_level);
  add_quoted_clause(b, " current_schema = '", settings.current_schema);
  add_quoted_clause(b, " compatible_mode = '", settings.compatible_mode);
  add_quoted_clause(b, " keyword_filter='", settings.keyword_filter);
  // The encrypted login sends only a positive lock_timeout; the plain login sends any nonzero
  // value, negative ones included.
  if (encrypted ? settings.lock_timeout > 0 : settings.lock_timeout != 0) {
    char clause[32];
    std::snprintf(clause, sizeof clause, " lock_timeout = %d", settings.lock_timeout);
    b.add(clause);
  }
  // auto_commit is 'off' only when auto_commit_off is exactly 1, and return_cursor_id is sent for
  // every value but 1.
  b.add(settings.auto_commit_off == 1 ? " auto_commit = 'off'" : " auto_commit = 'on'");
  if (settings.return_cursor_id_off != 1) b.add(" return_cursor_id  = 'on'");
  if (settings.lob_ret != 0) b.add(encrypted ? " lob_ret=descriptor" : " lob_ret  =descriptor");
  b.add(" version = '");
  b.add_field(settings.version);
  b.add("'");
  return !b.overflow;
}

void pad_login_chunks(char* text) {
  size_t n = std::strlen(text);
  // Runs from the last full piece backwards, so each move lands beyond every piece still to be
  // moved. For 65 bytes, the pieces end up at 0, 32 and 64, with pad pairs at 30–31 and 62–63.
  for (size_t k = n / kPieceBytes; k >= 1; --k) {
    std::memmove(text + kBlockBytes * k, text + kPieceBytes * k, kPieceBytes);
    text[kBlockBytes * k - 2] = kPadByte;
    text[kBlockBytes * k - 1] = kPadByte;
  }
}

void encrypt_login_block(const uint8_t* exponent, const uint8_t* modulus, uint8_t* buf, uint32_t len) {
  uint32_t e[kBlockDigits], m[kBlockDigits], x[kBlockDigits], y[kBlockDigits];
  mp_from_le_bytes(e, exponent, kBlockDigits);
  mp_from_le_bytes(m, modulus, kBlockDigits);
  // Each block is taken as a little-endian number x and replaced by x^e mod m. A short last block
  // is zero-filled before this, and all 32 bytes of the result are written back.
  for (uint32_t pos = 0; pos < len; pos += kBlockBytes) {
    uint8_t block[kBlockBytes] = {};
    std::memcpy(block, buf + pos, len - pos < kBlockBytes ? len - pos : kBlockBytes);
    mp_from_le_bytes(x, block, kBlockDigits);
    mp_mod_exp(y, x, e, m, kBlockDigits);
    mp_to_le_bytes(buf + pos, y, kBlockDigits);
  }
  // x and y held the key and login text in the clear.
  explicit_bzero(x, sizeof x);
  explicit_bzero(y, sizeof y);
}

LoginOutcome login_database(Link* link, const LoginSettings& settings, uint8_t* reply_letter) {
  *reply_letter = 0;
  // Whoever the caller, a login that would ask for something else than its
  // values say never leaves.
  if (refuse_login_values(settings).field) return fail_login(link, LoginOutcome::RefusedValue);
  return link->use_ssl != 0 ? login_encrypted(link, settings, reply_letter) : login_plain(link, settings, reply_letter);
}
