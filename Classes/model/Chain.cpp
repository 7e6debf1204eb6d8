/*
 * Logs the end of a chain and drops its shares of the pieces.
 */
#include "Chain.h"

#include "engine/Log.h"

Chain::~Chain() {
  engine::log("Deleted Chain");
  cookies.clear();
}
