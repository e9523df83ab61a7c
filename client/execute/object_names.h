// The names of server cursors and prepared statements that callers hand in.
// Such a name goes into a command text as it is, where it must stand as one
// word: a name that carried blanks or a ';' would carry more SQL with it.
#ifndef RIZEZOVA_CLIENT_EXECUTE_OBJECT_NAMES_H
#define RIZEZOVA_CLIENT_EXECUTE_OBJECT_NAMES_H

struct Conn;

// RC_SUCCESS for a name of ASCII letters, digits and '_' (at least one). Any
// other name: RC_ERROR with the EC067 text on the connection; the caller
// sends nothing.
int check_object_name(Conn* conn, const char* name);

#endif
