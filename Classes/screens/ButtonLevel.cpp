// Filled in with the world map.
