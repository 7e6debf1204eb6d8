/*
 * Logs the end of each piece, which comes when its last owner lets go.
 */
#include "Cookie.h"

#include "engine/Log.h"

Cookie::Cookie(int columnValue, int rowValue, CookieType type) : column(columnValue), row(rowValue), cookieType(type) {}

Cookie::~Cookie() { engine::log("deleted cookie"); }
