// The VMC_ functions that make, attach, empty and bind parameter sets.
#include <cstdio>

#include "client/handles/conn.h"
#include "client/handles/handle.h"
#include "client/params/param_array.h"
#include "client/params/param_set.h"
#include "client/results/result_life.h"
#include "client/vmc.h"

// Makes a zero-filled set marked CallerOwned. VMC_SetParams and VMC_ClearParams only detach such a
// set from a connection and never release it, so its owner keeps it.
int VMC_AllocParams(VMC_Handle* params) {
  if (!params) return RC_INVALID_HANDLE;
  ParamSet* set = static_cast<ParamSet*>(alloc_zeroed(sizeof(ParamSet)));
  if (!set) return RC_NO_MEMORY;
  set->handle_type = static_cast<uint32_t>(HandleType::ParamSet);
  set->mode = static_cast<uint32_t>(ParamSetMode::CallerOwned);
  *params = set;
  return RC_SUCCESS;
}

int VMC_ClearParams(VMC_Handle* handle) {
  if (!handle || !*handle) return RC_INVALID_HANDLE;
  // The first field of either record is its handle type, which tells a set from a connection.
  const uint32_t type = *static_cast<uint32_t*>(*handle);
  if (type == static_cast<uint32_t>(HandleType::ParamSet)) {
    // A set handed in directly goes to free_param_copies and stays the caller's handle; no
    // connection is touched.
    free_param_copies(static_cast<ParamSet*>(*handle));
    return RC_SUCCESS;
  }
  if (type != static_cast<uint32_t>(HandleType::Conn)) return RC_INVALID_HANDLE;
  Conn* conn = static_cast<Conn*>(*handle);
  // A set the connection owns is released and a caller's set only detached. The last PREPARE's
  // description goes as well, so the next execution starts with neither.
  if (conn->params && conn->params->mode != static_cast<uint32_t>(ParamSetMode::CallerOwned)) {
    release_param_set(conn->params);
  }
  conn->params = nullptr;
  free_result(conn->prepare_desc);
  conn->prepare_desc = nullptr;
  return RC_SUCCESS;
}

int VMC_SetParams(VMC_Handle* conn_handle, VMC_Handle* params) {
  if (!conn_handle || !*conn_handle || !params || !*params) return RC_INVALID_HANDLE;
  if (*static_cast<uint32_t*>(*conn_handle) != static_cast<uint32_t>(HandleType::Conn) ||
      *static_cast<uint32_t*>(*params) != static_cast<uint32_t>(HandleType::ParamSet)) {
    return RC_INVALID_HANDLE;
  }
  Conn* conn = static_cast<Conn*>(*conn_handle);
  ParamSet* set = static_cast<ParamSet*>(*params);
  // The attached set is not released when it is the one being attached again; that would leave
  // conn->params pointing at freed memory.
  if (conn->params && conn->params != set &&
      conn->params->mode != static_cast<uint32_t>(ParamSetMode::CallerOwned)) {
    release_param_set(conn->params);
  }
  // The connection keeps the caller's pointer, so later binds on the set go out with the next
  // execution.
  conn->params = set;
  return RC_SUCCESS;
}

int VMC_BindParamByName(VMC_Handle* handle, const char* name, int direction, int ctype, void* value,
                        int buf_size, int* reserved, int* length) {
  if (!name) return RC_INVALID_HANDLE;
  Conn* conn;
  ParamSet* set = param_bind_target(handle, &conn);
  if (!set) return RC_INVALID_HANDLE;
  // A set laid out for a batch takes no single value. The text reports 1 row against the rows it
  // holds.
  if (set->batch_rows > 0) return refuse_single_into_array(conn, set);
  char text[80] = {};
  // The direction is checked before the name, so a call with both wrong reports EC052.
  if (!valid_direction(direction)) {
    std::snprintf(text, sizeof text, "[EC052]Error invalis param type %d", direction);
    param_bind_fail(conn, set, text);
    return RC_PARAM_DIRECTION;
  }
  if (const int refused = check_param_name(conn, set, name); refused != RC_SUCCESS) return refused;
  const int rc = bind_param_by_name(set, name, direction, ctype, value, buf_size, reserved, length);
  if (rc >= 0) return rc;
  // Running out of memory is no fault of the name.
  if (rc == RC_NO_MEMORY) return rc;
  // A bind on a bare set has no connection for the EC053 text; the code alone tells the caller.
  if (conn) {
    char named[100] = {};
    std::snprintf(named, sizeof named, "[EC053]Error invalid  param_name :%s out  of prepared ", name);
    conn_set_error(conn, named);
  }
  return RC_ERROR;
}

int VMC_BindParam(VMC_Handle* handle, int position, int direction, int ctype, void* value, int buf_size,
                  int* length) {
  Conn* conn;
  ParamSet* set = param_bind_target(handle, &conn);
  if (!set) return RC_INVALID_HANDLE;
  if (set->batch_rows > 0) return refuse_single_into_array(conn, set);
  char text[80] = {};
  // The upper bound is tested before the direction and the lower one after it. Position 0 with a
  // bad direction yields RC_PARAM_DIRECTION; with a good one it yields RC_PARAM_SEQUENCE.
  if (position > kMaxParamPosition) {
    std::snprintf(text, sizeof text, "[EC051]Error invalid param NO %d out of range paramnum", position);
    param_bind_fail(conn, set, text);
    return RC_PARAM_POSITION;
  }
  if (!valid_direction(direction)) {
    std::snprintf(text, sizeof text, "[EC052]Error invalid param type %d", direction);
    param_bind_fail(conn, set, text);
    return RC_PARAM_DIRECTION;
  }
  if (position < 1) {
    std::snprintf(text, sizeof text, "[EC054]Error param_no  param seq %d invalid", position);
    param_bind_fail(conn, set, text);
    return RC_PARAM_SEQUENCE;
  }
  const int rc = bind_param_by_pos(set, position, direction, ctype, value, buf_size, length);
  // Only these two refusals get a text here. Any other code from bind_param_by_pos goes back as it
  // came.
  if (rc == RC_PARAM_TOO_FAR) {
    std::snprintf(text, sizeof text, "[EC055]Error bindparam jump long %d invalid", rc);
    param_bind_fail(conn, set, text);
  } else if (rc == RC_DIRECTION_UNSUPPORTED) {
    std::snprintf(text, sizeof text, "[EC056]Error bindparam unsurpported ret %d invalid", rc);
    param_bind_fail(conn, set, text);
  }
  return rc;
}
