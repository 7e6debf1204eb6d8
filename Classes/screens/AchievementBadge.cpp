// Filled in with the achievements screen.
