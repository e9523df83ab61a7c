// The names of server cursors and prepared statements that callers hand in.
#include "client/execute/object_names.h"

#include "client/handles/conn.h"
#include "client/vmc.h"

namespace {

// Tested by hand, not by the locale's classes: only ASCII is plain.
bool plain_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

int check_object_name(Conn* conn, const char* name) {
  bool plain = name[0] != '\0';
  for (const char* p = name; plain && *p; ++p) plain = plain_char(*p);
  if (plain) return RC_SUCCESS;
  conn_set_error(conn, "[EC067]Error cursor or statement name is not made of letters, digits and _ ");
  return RC_ERROR;
}
