/*
 * Holds the one shared configuration, built with its defaults on first use.
 */
#include "ServicesConfig.h"

ServicesConfig& ServicesConfig::shared() {
  static ServicesConfig config;
  return config;
}
