// The connection object: construction, connect, end, destry and disconnect.
#include "src/vm_connection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/vmc_internal.h"
#include "src/script_util.h"
#include "src/vm_query.h"

namespace zorezu {

v8::Persistent<v8::Function> VMConnection::constructor;

namespace {

constexpr char kAlreadyOpen[] = "The Connection is already Opened !";
constexpr char kEndCalled[] = "The Connection has called .end()!";
constexpr char kDefaultPort[] = "5138";
constexpr size_t kErrorBufSize = 1024;

char* copy_text(const std::string& text) { return strndup(text.data(), text.size()); }

// Throws the options' TypeError, naming the option refused.
void refuse_option(v8::Isolate* isolate, const char* name, const char* reason) {
  throw_type_error(isolate, ("The args Error:" + std::string(name) + " " + reason + " ").c_str());
}

// An option's text: a string's UTF-8 text, empty when the option is missing
// (undefined or null). Any other value is refused as no string when `strict`
// (a number or a String object would otherwise log in with an empty text),
// else it gives the empty text too. False when it was refused.
bool option_text(v8::Isolate* isolate, const char* name, v8::Local<v8::Value> value, bool strict,
                 std::string* text) {
  if (value->IsString()) {
    *text = utf8_text(isolate, value);
  } else if (!strict || value->IsNullOrUndefined()) {
    text->clear();
  } else {
    refuse_option(isolate, name, "is not a string");
    return false;
  }
  return true;
}

// The port's digits. Without one the default; else an integer from 1 to
// 65535, given as a number or as a string of digits alone: anything else
// would reach some other port, and is refused. False when it was refused.
bool option_port(v8::Isolate* isolate, v8::Local<v8::Value> value, std::string* port) {
  if (value->IsUndefined()) {
    *port = kDefaultPort;
    return true;
  }
  uint32_t n = 0;
  if (value->IsNumber()) {
    const double d = value.As<v8::Number>()->Value();
    if (d >= 1 && d <= 65535 && d == std::floor(d)) n = static_cast<uint32_t>(d);
  } else if (value->IsString()) {
    const std::string text = utf8_text(isolate, value);
    for (const char c : text) {
      if (c < '0' || c > '9') {
        n = 0;
        break;
      }
      n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(c - '0'), 65536);
    }
    if (n > 65535) n = 0;
  }
  if (n == 0) {
    refuse_option(isolate, "port", "is not an integer from 1 to 65535");
    return false;
  }
  *port = std::to_string(n);
  return true;
}

// Why an option's text would not reach the connection record as it is once
// put into the connection string; empty when it would. A ';' would end its
// item and begin items of its own; the parser reads an item that holds
// "IPS=" or "ips=" anywhere as a list of server addresses; it trims blanks
// from both ends of a value and refuses a value longer than it keeps; a zero
// byte would end the whole string. A ',' or '=' is carried: the string always
// holds ';', which then separates alone, and an item splits at its first '='.
std::string option_refusal(const std::string& text, size_t max) {
  if (text.find(';') != std::string::npos) return "holds ';'";
  if (text.find('\0') != std::string::npos) return "holds a zero byte";
  for (const char* list : {"IPS=", "ips="}) {
    if (text.find(list) != std::string::npos) return std::string("holds '") + list + "'";
  }
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return "begins or ends with a blank";
  if (text.size() > max) return "is longer than " + std::to_string(max) + " bytes";
  return {};
}

// Whether an option's text can go into the connection string as it is and,
// for a text of the login, be sent as it stands; if not, a TypeError that
// names the option is thrown.
bool option_fits(v8::Isolate* isolate, const char* name, const std::string& text, size_t max, bool login) {
  const std::string refusal = option_refusal(text, max);
  if (!refusal.empty()) {
    refuse_option(isolate, name, refusal.c_str());
    return false;
  }
  if (const char* reason = login ? vmc_login_value_refusal(name, text.data(), text.size()) : nullptr) {
    refuse_option(isolate, name, reason);
    return false;
  }
  return true;
}

// "IP=...;Port=...;..." from an options object, its properties read in
// order. False when a getter threw, or when an option was refused (its
// TypeError thrown): then nothing is opened.
bool options_conn_str(v8::Isolate* isolate, v8::Local<v8::Object> options, std::string* out) {
  enum { kHost, kPort, kUser, kPassword, kDatabase, kCharSet, kOptions };
  const char* const names[kOptions] = {"host", "port", "user", "password", "database", "char_set"};
  v8::Local<v8::Value> values[kOptions];
  for (int i = 0; i < kOptions; ++i) {
    if (!options->Get(isolate->GetCurrentContext(), key_string(isolate, names[i])).ToLocal(&values[i])) return false;
  }
  std::string texts[kOptions];
  for (int i = 0; i < kOptions; ++i) {
    const bool ok = i == kPort ? option_port(isolate, values[i], &texts[i])
                               : option_text(isolate, names[i], values[i], i != kHost, &texts[i]) &&
                                     option_fits(isolate, names[i], texts[i],
                                                 i == kHost ? VMC_CONN_ADDRESS_MAX : VMC_CONN_VALUE_MAX, i != kHost);
    if (!ok) return false;
  }
  *out = "IP=" + texts[kHost] + ";Port=" + texts[kPort] + ";Database=" + texts[kDatabase] + ";USER=" +
         texts[kUser] + ";PWD=" + texts[kPassword] + ";CHAR_SET=" + texts[kCharSet];
  return true;
}

// What a successful connect hands back: the client connection record's first
// bytes up to a zero, its handle type as a little-endian word.
v8::Local<v8::String> record_head(v8::Isolate* isolate, VMC_Handle conn) {
  char head[4];
  std::memcpy(head, conn, sizeof head);
  return utf8_string(isolate, head, strnlen(head, sizeof head));
}

}  // namespace

void VMConnection::Init(v8::Isolate* isolate) {
  struct Method {
    const char* name;
    v8::FunctionCallback callback;
  };
  // The prototype's methods in their order.
  const Method methods[] = {
      {"end", end},
      {"connect", connect},
      {"query", query},
      {"beginTransaction", beginTransaction},
      {"rollback", rollback},
      {"commit", commit},
      {"disconnect", disconnect},
      {"destry", destry},
      {"querymany", querymany},
  };
  v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate, New);
  tpl->SetClassName(key_string(isolate, "VMConnection"));
  tpl->InstanceTemplate()->SetInternalFieldCount(4);
  for (const Method& m : methods) {
    NODE_SET_PROTOTYPE_METHOD(tpl, m.name, m.callback);
  }
  constructor.Reset(isolate, tpl->GetFunction(isolate->GetCurrentContext()).ToLocalChecked());
}

void VMConnection::New(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (!args.IsConstructCall()) {
    NewInstance(args);
    return;
  }
  char* conn_str = nullptr;
  v8::Local<v8::Value> arg = args[0];
  if (arg->IsString()) {
    // A zero byte would end the string there, and what follows it be lost.
    const std::string text = utf8_text(isolate, arg);
    if (text.find('\0') != std::string::npos) {
      return throw_type_error(isolate, "The args Error:connection string holds a zero byte ");
    }
    conn_str = copy_text(text);
  } else if (arg->IsObject()) {
    std::string text;
    if (!options_conn_str(isolate, arg.As<v8::Object>(), &text)) return;
    conn_str = copy_text(text);
  }
  auto* self = new VMConnection(conn_str);
  self->Wrap(args.This());
  args.GetReturnValue().Set(args.This());
}

void VMConnection::NewInstance(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Value> argv[] = {args[0]};
  v8::Local<v8::Object> instance;
  if (constructor.Get(isolate)->NewInstance(isolate->GetCurrentContext(), 1, argv).ToLocal(&instance)) {
    args.GetReturnValue().Set(instance);
  }
}

VMConnection::~VMConnection() {
  // A connection object that goes away while open closes its client
  // connection; nothing else would. The garbage collector runs this, so its
  // cursors close with the link rather than one by one.
  close_client(false);
  std::free(conn_str);
}

void release_result(VMC_Handle* result, bool talk) {
  if (!*result) return;
  if (!talk) vmc_forget_cursor(result);
  if (VMC_FreeResult(result) == RC_ERROR) {
    vmc_forget_cursor(result);
    VMC_FreeResult(result);
  }
  *result = nullptr;
}

VMC_Handle VMConnection::begin_call() {
  close_collected(true);
  return p_conn;
}

int VMConnection::open_client(VMC_Handle* conn) {
  *conn = nullptr;
  const int rc = VMC_OpenConn(conn_str, conn);
  if (rc < 0 && *conn) VMC_CloseConn(conn);
  return rc;
}

bool VMConnection::open_implicitly(v8::Isolate* isolate) {
  if (state != kNotConnected && state != kOpen) {
    throw_type_error(isolate, "The Connection is Not Open!");
    return false;
  }
  if (state == kOpen) {
    close_collected(true);
    return true;
  }
  VMC_Handle conn = nullptr;
  if (open_client(&conn) < 0) {
    throw_type_error(isolate, "Connect to Database failed! connection params error or Server can't reach");
    return false;
  }
  store_client(conn);
  return true;
}

void VMConnection::store_client(VMC_Handle conn) {
  if (p_conn) close_client();
  p_conn = conn;
  p_res = nullptr;
  state = kOpen;
}

void VMConnection::mark_closed(uint32_t closed_state) {
  state = closed_state;
  opening_ = false;
  closes_++;
}

void VMConnection::free_result() { release_result(&p_res, true); }

void VMConnection::close_collected(bool talk) {
  for (VMC_Handle& result : closing_) release_result(&result, talk);
  closing_.clear();
}

void VMConnection::close_client(bool talk) {
  // Results that hold a server cursor go before the link they would close
  // it over.
  std::unordered_set<VMQuery*> readers;
  readers.swap(readers_);
  for (VMQuery* reader : readers) reader->connection_closed(talk);
  close_collected(talk);
  release_result(&p_res, talk);
  if (p_conn) VMC_CloseConn(&p_conn);
  p_conn = nullptr;
}

void VMConnection::connect(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  VMConnection* self = holder_of<VMConnection>(args);
  if (!self) return;
  v8::Local<v8::Value> arg = args[0];
  VMC_Handle conn = nullptr;
  if (arg->IsUndefined()) {
    if (self->state == kOpen) return throw_type_error(isolate, kAlreadyOpen);
    if (self->state == kEnded || self->state == kDestroyed) return throw_type_error(isolate, kEndCalled);
    if (self->open_client(&conn) < 0) {
      throw_type_error(isolate, "Connect to Database failed! connection params error or Server can't reach 2");
      self->close_client();
      self->state = kNotConnected;
      return;
    }
  } else {
    const bool with_callback = arg->IsFunction();
    if (with_callback && (self->state == kOpen || self->state == kEnded || self->state == kDestroyed)) {
      call_status_callback(-1, arg.As<v8::Function>(), isolate, self->state == kOpen ? kAlreadyOpen : kEndCalled);
      return;
    }
    const int rc = self->open_client(&conn);
    if (with_callback) {
      // The callback sees the connection as it was before this call, and
      // what it does there stands: a connection it opened (a query opens
      // one) is kept in place of this one, and a close it made holds.
      const uint32_t state = self->state;
      const VMC_Handle client = self->p_conn;
      const uint32_t closes = self->closes_;
      const bool opening = self->opening_;
      self->opening_ = rc >= 0;
      call_status_callback(rc, arg.As<v8::Function>(), isolate,
                           "Connect to Database failed! connection params error or Server can't reach 1");
      self->opening_ = opening && self->closes_ == closes;
      if (self->state != state || self->p_conn != client || self->closes_ != closes) {
        if (conn) VMC_CloseConn(&conn);
        if (self->state == kOpen) args.GetReturnValue().Set(record_head(isolate, self->p_conn));
        return;
      }
    }
    if (rc < 0) {
      self->close_client();
      self->state = kNotConnected;
      return;
    }
  }
  self->store_client(conn);
  args.GetReturnValue().Set(record_head(isolate, conn));
}

void VMConnection::end(const v8::FunctionCallbackInfo<v8::Value>& args) {
  VMConnection* self = holder_of<VMConnection>(args);
  if (!self) return;
  if (self->state != kOpen && !self->opening_) {
    return throw_type_error(args.GetIsolate(), "The Connection is Not Open!");
  }
  self->close_client();
  self->mark_closed(kEnded);
}

void VMConnection::destry(const v8::FunctionCallbackInfo<v8::Value>& args) {
  VMConnection* self = holder_of<VMConnection>(args);
  if (!self) return;
  self->close_client();
  std::free(self->conn_str);
  self->conn_str = nullptr;
  self->mark_closed(kDestroyed);
}

void VMConnection::disconnect(const v8::FunctionCallbackInfo<v8::Value>& args) {
  VMConnection* self = holder_of<VMConnection>(args);
  if (!self) return;
  if (self->state == kOpen) self->close_client();
  self->mark_closed(kDisconnected);
}

void call_status_callback(int code, v8::Local<v8::Function> callback, v8::Isolate* isolate, const char* message) {
  v8::Local<v8::Value> argv[] = {code >= 0 ? v8::Null(isolate).As<v8::Value>()
                                           : utf8_string(isolate, message, std::strlen(message)).As<v8::Value>()};
  call_back(isolate, callback, 1, argv);
}

std::string last_error_text(VMC_Handle conn) {
  const int length = VMC_GetErrorLength(&conn);
  const size_t size = std::max(kErrorBufSize, static_cast<size_t>(std::max(length, 0)) + 1);
  std::string buf(size, '\0');
  int len = 0;
  VMC_GetError(&conn, buf.data(), &len);
  buf.resize(strnlen(buf.c_str(), size));
  return buf;
}

std::string execution_error_text(int code, VMC_Handle conn) {
  return code == RC_READ_FAILED ? std::string(kLinkClosed) : last_error_text(conn);
}

}  // namespace zorezu
