// A connection's link opened, logged in and reconnected with the record's settings.
#include "client/connection/conn_link.h"

#include <cstdio>
#include <cstring>

#include "client/text/bounded_copy.h"
#include "client/vmc_internal.h"
#include "link/reply_letters.h"
#include "link/socket_link.h"

namespace {

// The state conn_login gives a connection once the server accepts its login.
constexpr int32_t kStateLoggedIn = 1;

// Reads a fixed array up to its first NUL and never past N bytes, so a field that fills its array
// with no terminator still gives a bounded view.
template <size_t N>
std::string_view field(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// Each failed outcome has its own error text; LoggedIn has none, so it gives null.
const char* text_of(LoginOutcome outcome) {
  switch (outcome) {
    case LoginOutcome::RecvFailed: return "[EC0195]Error when RECIEVING ,Net Recieve Error";
    case LoginOutcome::NoK: return "[EC0196]Error Can't finish build connect ,Receives K failed";
    case LoginOutcome::TextTooLong: return "[EC0194]Error when LOGIN ,login text too long";
    case LoginOutcome::BadServerNumbers: return "[EC0193]Error when LOGIN ,unusable encryption values from server";
    case LoginOutcome::NoLinkKey: return "[EC0192]Error when LOGIN ,no random source for the link key";
    case LoginOutcome::NoCipherMemory: return "[EC0191]Error when LOGIN ,no memory for the link ciphers";
    case LoginOutcome::RefusedValue: return "[EC0190]Error when LOGIN ,a value the login text cannot carry";
    case LoginOutcome::LoggedIn: break;
  }
  return nullptr;
}

// "[EC0190]Error when LOGIN ,user holds a quote": the text of a login value
// refused, naming its field.
void set_refusal_text(Conn* conn, const LoginRefusal& refusal) {
  char text[128];
  // The text is cut to 127 characters if the field and reason are long, and it stays terminated.
  std::snprintf(text, sizeof text, "[EC0190]Error when LOGIN ,%s %s", refusal.field, refusal.reason);
  conn_set_error(conn, text);
}

}  // namespace

// Every text is a view into the record's own arrays, so the settings hold only while the record
// lives and those fields are unchanged.
LoginSettings login_settings_of(Conn* conn) {
  LoginSettings s{};
  s.database = field(conn->database);
  s.user = field(conn->user);
  s.password = field(conn->password);
  s.char_set = field(conn->char_set);
  s.iso_level = field(conn->iso_level);
  s.current_schema = field(conn->current_schema);
  s.compatible_mode = field(conn->compatible_mode);
  s.keyword_filter = field(conn->keyword_filter);
  s.version = field(conn->version);
  s.lock_timeout = conn->lock_timeout;
  s.auto_commit_off = conn->auto_commit_off;
  s.return_cursor_id_off = conn->return_cursor_id_off;
  s.lob_ret = conn->lob_ret;
  s.server_exponent = conn->login_exponent;
  s.server_modulus = conn->login_modulus;
  return s;
}

// The connection string's first refused item is checked before the login values. For example, a
// SERVER of 40 bytes gives RC_SOCKET_FAILED, while a USER of 70 bytes gives RC_LOGIN_FAILED.
int conn_check_settings(Conn* conn) {
  const RefusedItem& item = conn->refused_item;
  if (item.key) {
    char text[128];
    std::snprintf(text, sizeof text, "[EC0189]Error in connection string ,%s %s", item.key, item.reason);
    conn_set_error(conn, text);
    return item.address ? RC_SOCKET_FAILED : RC_LOGIN_FAILED;
  }
  const LoginRefusal refusal = refuse_login_values(login_settings_of(conn));
  if (refusal.field) {
    set_refusal_text(conn, refusal);
    return RC_LOGIN_FAILED;
  }
  return RC_SUCCESS;
}

bool conn_open_socket(Conn* conn) {
  return open_socket(&conn->link, conn->server_ip, conn->port, conn->recv_timeout, &conn->server_addr);
}

bool conn_login(Conn* conn) {
  // Level starts at 0, so a login that fails before any answer leaves the version as it was.
  uint8_t level = 0;
  const LoginSettings settings = login_settings_of(conn);
  const LoginOutcome outcome = login_database(&conn->link, settings, &level);
  // The answer's first letter tells the protocol level the next login announces.
  if (level == REPLY_END) copy_bounded(conn->version, sizeof conn->version, "201");
  if (level == REPLY_LOGIN_LEVEL) copy_bounded(conn->version, sizeof conn->version, "301");
  // The refusal is worked out again from the same settings, so the error text names the field
  // instead of the generic EC0190 text.
  if (outcome == LoginOutcome::RefusedValue) {
    set_refusal_text(conn, refuse_login_values(settings));
    return false;
  }
  if (outcome != LoginOutcome::LoggedIn) {
    conn_set_error(conn, text_of(outcome));
    return false;
  }
  // The state is set only here, after the server has accepted the login.
  conn->state = kStateLoggedIn;
  return true;
}

int conn_reconnect(Conn* conn) {
  // Refused settings end the old link as a failed reconnect would, and
  // open no new one.
  if (const int rc = conn_check_settings(conn); rc != RC_SUCCESS) {
    close_link(&conn->link);
    return rc;
  }
  // The reconnect texts are set last, after any text that conn_login has set.
  if (!conn_open_socket(conn)) {
    conn_set_error(conn, "[EC0197]Error when RECONNECT Sock Failure");
    return RC_SOCKET_FAILED;
  }
  if (!conn_login(conn)) {
    conn_set_error(conn, "[EC0198]Error when LOGIN database Failure");
    return RC_LOGIN_FAILED;
  }
  return RC_RECONNECTED;
}

// A null field, or a null value with a nonzero length, gives null. A null value of length 0 is
// read as an empty text. The length counts bytes, so the value needs no terminator.
extern "C" const char* vmc_login_value_refusal(const char* field, const char* value, size_t length) {
  if (!field || (!value && length != 0)) return nullptr;
  return login_value_refusal(field, std::string_view(value ? value : "", length));
}
